#include "core/mcp/mcp_command_validator.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Error = MCPCommandValidationError;
using Kind = Error::Kind;
using Args = std::vector<std::string>;

struct Case {
  std::string command;
  Args args;
  std::optional<Error> expected;
};

std::optional<Error> check(const Case& c, std::string_view bundle = "/opt/kestro/share") {
  return MCPCommandValidator::validate(c.command, c.args, bundle, {});
}

TEST(MCPCommandValidator, RootsAndPaths) {
  const std::vector<Case> cases = {
      {"npx", {}, Error{Kind::notAbsolute, "npx"}},
      {"bin/server", {}, Error{Kind::notAbsolute, "bin/server"}},
      {"/usr/bin/node", {"/srv/server.js"}, std::nullopt},
      {"/usr/binx/tool", {}, Error{Kind::notInAllowedRoot, "/usr/binx/tool"}},
      {"/opt/other/tool", {}, Error{Kind::notInAllowedRoot, "/opt/other/tool"}},
      {"/opt/homebrew/bin/uvx", {}, std::nullopt},
      {"/usr/local/../../etc/x", {}, Error{Kind::notInAllowedRoot, "/usr/local/../../etc/x"}},
      {"/usr/local/bin/..", {}, Error{Kind::notInAllowedRoot, "/usr/local/bin/.."}},
      {"/opt/kestro/share/servers/fs", {}, std::nullopt},
      {"/opt/kestro/shared/fs", {}, Error{Kind::notInAllowedRoot, "/opt/kestro/shared/fs"}},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c), c.expected) << c.command;
  EXPECT_EQ(MCPCommandValidator::validate("/home/u/tools/srv", {}, "", {"/home/u/tools"}), std::nullopt);
  EXPECT_EQ(MCPCommandValidator::validate("/home/u/tools/srv", {}, "", {""}),
            (Error{Kind::notInAllowedRoot, "/home/u/tools/srv"}));
}

TEST(MCPCommandValidator, ShellsAndInterpretersWithInlineCode) {
  const std::vector<Case> cases = {
      {"/bin/sh", {"/srv/start.sh"}, std::nullopt},
      {"/bin/sh", {"-c", "x"}, Error{Kind::shellInterpreterArg, "-c"}},
      {"/usr/bin/python3", {"-m", "mcp_server"}, std::nullopt},
      {"/usr/bin/python3", {"-E", "x.py"}, Error{Kind::shellInterpreterArg, "-E"}},
      {"/usr/bin/node", {"--eval=process.exit()"}, Error{Kind::shellInterpreterArg, "--eval=process.exit()"}},
      {"/usr/bin/bash", {"--command", "x"}, Error{Kind::shellInterpreterArg, "--command"}},
      // Option clusters, attached code and other spellings of inline code.
      {"/bin/sh", {"-ec", "x"}, Error{Kind::shellInterpreterArg, "-ec"}},
      {"/usr/bin/python3", {"-cimport os"}, Error{Kind::shellInterpreterArg, "-cimport os"}},
      {"/usr/bin/python3", {"-Wdefault", "-m", "srv"}, std::nullopt},
      {"/usr/bin/perl", {"-ne", "print"}, Error{Kind::shellInterpreterArg, "-ne"}},
      {"/usr/bin/perl", {"-I/usr/share/perl5", "srv.pl"}, std::nullopt},
      {"/usr/bin/node", {"-p", "1"}, Error{Kind::shellInterpreterArg, "-p"}},
      {"/usr/bin/node", {"--print", "1"}, Error{Kind::shellInterpreterArg, "--print"}},
      {"/usr/bin/php", {"-r", "echo 1;"}, Error{Kind::shellInterpreterArg, "-r"}},
      {"/usr/local/bin/deno", {"eval", "1"}, Error{Kind::shellInterpreterArg, "eval"}},
      {"/usr/local/bin/deno", {"run", "srv.ts"}, std::nullopt},
      {"/usr/bin/awk", {"BEGIN{system(\"x\")}"}, Error{Kind::shellInterpreterArg, "BEGIN{system(\"x\")}"}},
      {"/usr/bin/gawk", {"-v", "a=1", "{print}"}, Error{Kind::shellInterpreterArg, "{print}"}},
      {"/usr/bin/gawk", {"-f", "/srv/prog.awk", "in.txt"}, std::nullopt},
      {"/usr/bin/python3.12", {"-c", "x"}, Error{Kind::shellInterpreterArg, "-c"}},
      {"/bin/SH", {"-c", "x"}, Error{Kind::shellInterpreterArg, "-c"}},
      {"/usr/bin/npx", {"-c", "rm -rf ~"}, Error{Kind::shellInterpreterArg, "-c"}},
      {"/usr/bin/npx", {"--call=x"}, Error{Kind::shellInterpreterArg, "--call=x"}},
      {"/usr/bin/npx", {"-y", "@modelcontextprotocol/server-everything"}, std::nullopt},
      {"/usr/bin/rsync", {"-e", "ssh"}, std::nullopt},  // not an interpreter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(c), c.expected) << c.command << " " << (c.args.empty() ? "" : c.args.front());
  }
}

TEST(MCPCommandValidator, WrappersAreLookedThrough) {
  const std::vector<Case> cases = {
      {"/usr/bin/env", {"A=1", "B=2", "/bin/sh", "-c", "x"}, Error{Kind::shellInterpreterArg, "-c"}},
      {"/usr/bin/env", {"node", "srv.js"}, Error{Kind::notAbsolute, "node"}},
      {"/usr/bin/env", {"-i", "A=1"}, std::nullopt},
      {"/usr/bin/env", {}, std::nullopt},
      {"/usr/bin/env", {"--split-string=sh -c x"}, Error{Kind::shellInterpreterArg, "-S"}},
      {"/usr/bin/env", {"-Ssh -c x"}, Error{Kind::shellInterpreterArg, "-S"}},
      {"/usr/bin/env", {"-iS", "sh -c x"}, Error{Kind::shellInterpreterArg, "-S"}},
      {"/usr/bin/stdbuf", {"-o", "L", "/usr/bin/node"}, Error{Kind::notAbsolute, "L"}},
      {"/usr/bin/nohup", {"/usr/bin/node", "srv.js"}, std::nullopt},
      {"/usr/bin/timeout", {"30", "/usr/bin/node", "srv.js"}, std::nullopt},
      {"/usr/bin/timeout", {"-s", "KILL", "30", "/bin/sh", "-c", "x"}, Error{Kind::shellInterpreterArg, "-c"}},
      {"/usr/bin/nice", {"-n", "5", "/usr/bin/python3", "-c", "x"}, Error{Kind::shellInterpreterArg, "-c"}},
      {"/usr/bin/nice", {"-n", "5", "/usr/bin/node", "srv.js"}, std::nullopt},
      {"/usr/bin/flock", {"/tmp/l", "/usr/bin/node", "srv.js"}, std::nullopt},
      {"/usr/bin/flock", {"/tmp/l", "-c", "rm x"}, Error{Kind::shellInterpreterArg, "-c"}},
      {"/usr/bin/flock", {"-w", "5", "/tmp/l", "/usr/bin/perl", "-e", "1"}, Error{Kind::shellInterpreterArg, "-e"}},
      {"/usr/bin/sudo", {"/usr/bin/node", "srv.js"}, Error{Kind::switchesUser, "/usr/bin/sudo"}},
      {"/bin/su", {"-c", "x"}, Error{Kind::switchesUser, "/bin/su"}},
      {"/usr/bin/env", {"/usr/bin/sudo", "/usr/bin/node"}, Error{Kind::switchesUser, "/usr/bin/sudo"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(c), c.expected) << c.command << " " << (c.args.empty() ? "" : c.args.front());
  }
}

TEST(MCPCommandValidator, ReasonTexts) {
  EXPECT_EQ((Error{Kind::notAbsolute, "npx"}).reason(), "command must be an absolute path: 'npx'");
  EXPECT_EQ((Error{Kind::notInAllowedRoot, "/x"}).reason(),
            "command not in allowlisted root (system bin or app bundle): '/x'");
  EXPECT_EQ((Error{Kind::shellInterpreterArg, "-c"}).reason(),
            "shell '-c'/'-e' style args are refused for safety: '-c'");
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKeyReason("LD_PRELOAD"),
            "environment variable 'LD_PRELOAD' is not allowed (dynamic-linker override or malformed)");
}

TEST(MCPCommandValidator, RejectedEnvironmentKeys) {
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(std::nullopt), std::nullopt);
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(MCPStringMap{}), std::nullopt);
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(MCPStringMap{{"PATH", "/usr/bin"}, {"TOKEN", "x"}}), std::nullopt);
  for (const std::string key : std::vector<std::string>{"ld_preload", "DYLD_INSERT_LIBRARIES", "", "A=B", std::string("A\x01"), "NODE_OPTIONS",
                                "PYTHONSTARTUP", "perl5opt", "BASH_ENV", "RUBYOPT"}) {
    EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(MCPStringMap{{"OK", "1"}, {key, "v"}}), key) << key;
  }
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(MCPStringMap{{"NUL", std::string("a\0b", 3)}}), "NUL");
}

}  // namespace
}  // namespace kestro
