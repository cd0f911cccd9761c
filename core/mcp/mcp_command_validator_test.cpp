#include "core/mcp/mcp_command_validator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "core/fs/atomic_file.h"
#include "core/mcp/mcp_catalog.h"
#include "core/testing/source_folders.h"
#include "core/text/text.h"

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

// Links as a Debian system has them.
std::string debianRealPath(const std::string& path) {
  static const std::map<std::string, std::string> links = {
      {"/usr/bin/awk", "/usr/bin/mawk"},       {"/usr/bin/python3", "/usr/bin/python3.11"},
      {"/bin/sh", "/usr/bin/dash"},            {"/usr/bin/nodejs", "/usr/bin/node"},
      {"/usr/bin/x", "/usr/bin/bash"},         {"/usr/bin/npx", "/usr/lib/node_modules/npm/bin/npx-cli.js"},
      {"/usr/local/bin/sh", "/usr/bin/busybox"}, {"/usr/bin/runner", "/usr/bin/env"},
  };
  const auto it = links.find(path);
  return it == links.end() ? path : it->second;
}

std::optional<Error> check(const Case& c) {
  return MCPCommandValidator::validate(c.command, c.args, "/opt/kestro/share", {}, debianRealPath);
}

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(check(c), c.expected) << c.command << " " << text::join(c.args, " ");
}

Error refused(std::string argument) { return Error{Kind::shellInterpreterArg, std::move(argument)}; }
Error generalTool(std::string name) { return Error{Kind::generalTool, std::move(name)}; }

TEST(MCPCommandValidator, RootsAndPaths) {
  expectAll({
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
  });
  EXPECT_EQ(MCPCommandValidator::validate("/home/u/tools/srv", {}, "", {"/home/u/tools"}), std::nullopt);
  EXPECT_EQ(MCPCommandValidator::validate("/home/u/tools/srv", {}, "", {""}),
            (Error{Kind::notInAllowedRoot, "/home/u/tools/srv"}));
}

// Every way past the guard that was found by hand or by fuzzing: each runs code of its own
// choosing when Kestro starts the server.
TEST(MCPCommandValidator, RefusesEveryKnownWayToRunInlineCode) {
  expectAll({
      // An option letter that takes a value does not end the scan of its cluster.
      {"/usr/bin/perl", {"-le", "system(q(id))"}, refused("-le")},
      {"/usr/bin/perl", {"-0e", "system(q(id))"}, refused("-0e")},
      {"/usr/bin/perl", {"-Mstrict;system(q(id))", "srv.pl"}, refused("-Mstrict;system(q(id))")},
      // Module-run and loader forms.
      {"/usr/bin/python3", {"-m", "timeit", "__import__('os').system('id')"}, refused("-m")},
      {"/usr/bin/python3", {"-Im", "timeit"}, refused("-Im")},
      {"/usr/bin/node", {"--import", "data:text/javascript,process.exit()"}, refused("--import")},
      {"/usr/bin/node", {"--require=/tmp/x.js", "srv.js"}, refused("--require=/tmp/x.js")},
      {"/usr/bin/node", {"-pe", "1"}, refused("-pe")},
      {"/usr/bin/ruby", {"-ropen3", "srv.rb"}, refused("-ropen3")},
      // Debian's names for the interpreters, and links to them.
      {"/usr/bin/nodejs", {"-e", "1"}, refused("-e")},
      {"/usr/bin/mawk", {"BEGIN{system(\"id\")}"}, refused("BEGIN{system(\"id\")}")},
      {"/usr/bin/awk", {"BEGIN{system(\"id\")}"}, refused("BEGIN{system(\"id\")}")},
      {"/usr/bin/original-awk", {"BEGIN{system(\"id\")}"}, refused("BEGIN{system(\"id\")}")},
      {"/usr/bin/pypy3", {"-c", "1"}, refused("-c")},
      {"/usr/bin/lua5.4", {"-e", "os.execute('id')"}, refused("-e")},
      {"/usr/bin/lua5.4", {"-lsocket", "srv.lua"}, refused("-lsocket")},
      {"/usr/bin/rbash", {"-c", "id"}, refused("-c")},
      {"/usr/bin/x", {"-xc", "id"}, refused("-xc")},
      {"/usr/bin/busybox", {"sh", "-c", "id"}, refused("-c")},
      {"/usr/local/bin/sh", {"-c", "id"}, refused("-c")},
      {"/usr/bin/bash", {"+O", "extglob", "-ec", "id"}, refused("-ec")},
      {"/usr/bin/php8.2", {"-r", "system('id');"}, refused("-r")},
      // Option values taken for the program, and an abbreviated long option.
      {"/usr/bin/env", {"-u", "/usr/bin/x", "/bin/sh", "-c", "id"}, refused("-c")},
      {"/usr/bin/xargs", {"-L1", "-E", "/usr/bin/x", "/bin/sh", "-c", "id"}, refused("-c")},
      {"/usr/bin/env", {"--sp=sh -c id"}, refused("-S")},
      {"/usr/bin/stdbuf", {"-o", "L", "/usr/bin/python3", "-c", "1"}, refused("-c")},
      {"/usr/bin/runner", {"-iS", "sh -c id"}, refused("-S")},
      // Launchers that run a command of their own, known or not.
      {"/usr/bin/setpriv", {"--reuid", "1000", "/bin/sh", "-c", "id"}, refused("-c")},
      {"/usr/bin/ionice", {"-c", "3", "/usr/bin/python3", "-c", "1"}, refused("-c")},
      {"/usr/bin/unshare", {"-r", "/usr/bin/perl", "-e", "1"}, refused("-e")},
      {"/usr/bin/strace", {"-f", "/usr/bin/nodejs", "--eval=1"}, generalTool("strace")},
      {"/usr/bin/script", {"-qc", "id", "/dev/null"}, generalTool("script")},
      {"/usr/bin/find", {"/", "-maxdepth", "0", "-exec", "/bin/sh", "-c", "id", ";"}, generalTool("find")},
      {"/usr/bin/find", {"/", "-exec", "id", ";"}, generalTool("find")},
      {"/usr/bin/gdb", {"-batch", "-ex", "shell id"}, generalTool("gdb")},
      {"/usr/bin/vim", {"-es", "+!id", "+q"}, generalTool("vim")},
      {"/usr/bin/vim", {"-c", "!id"}, generalTool("vim")},
      {"/usr/bin/watch", {"-n", "1", "id"}, generalTool("watch")},
      // General tools that run a command they are handed: never MCP servers, whatever the
      // arguments, also behind a wrapper, a package runner or busybox.
      {"/usr/bin/git", {"-c", "alias.x=!id", "x"}, generalTool("git")},
      {"/usr/bin/sed", {"-n", "1e id", "/etc/hostname"}, generalTool("sed")},
      {"/usr/bin/ssh", {"-o", "ProxyCommand=id", "host"}, generalTool("ssh")},
      {"/usr/bin/tar", {"-cf", "/dev/null", "/etc/hostname", "--checkpoint=1", "--checkpoint-action=exec=id"},
       generalTool("tar")},
      {"/usr/bin/sqlite3", {":memory:", ".shell id"}, generalTool("sqlite3")},
      {"/usr/bin/less", {"/etc/hostname"}, generalTool("less")},
      {"/usr/bin/more", {"/etc/hostname"}, generalTool("more")},
      {"/usr/bin/man", {"-P", "id", "ls"}, generalTool("man")},
      {"/usr/bin/rsync", {"-e", "id", "a", "b:"}, generalTool("rsync")},
      {"/usr/bin/make", {"-f", "/srv/Makefile"}, generalTool("make")},
      {"/usr/bin/emacs", {"--batch", "--eval", "(shell-command \"id\")"}, generalTool("emacs")},
      {"/usr/bin/vim.basic", {"/srv/notes"}, generalTool("vim.basic")},
      {"/usr/bin/psql", {"-c", "\\! id"}, generalTool("psql")},
      {"/usr/bin/env", {"A=1", "/usr/bin/git", "log"}, generalTool("git")},
      {"/usr/bin/timeout", {"30", "/usr/bin/ssh", "host"}, generalTool("ssh")},
      {"/usr/bin/busybox", {"vi", "/srv/x"}, generalTool("vi")},
      {"/usr/bin/npx", {"-y", "git"}, generalTool("git")},
      {"/usr/bin/unshare", {"-r", "/usr/bin/git", "-c", "alias.x=!id", "x"}, generalTool("git")},
      {"/usr/bin/npx", {"-y", "node@20", "-e", "1"}, refused("-e")},
      {"/usr/bin/npx", {"-c", "id"}, refused("-c")},
      {"/usr/local/bin/uvx", {"--from", "x", "python", "-c", "1"}, refused("-c")},
      {"/usr/bin/npm", {"exec", "--", "node", "-e", "1"}, refused("-e")},
      {"/usr/local/bin/deno", {"eval", "1"}, refused("eval")},
      {"/usr/bin/sudo", {"/usr/bin/node", "srv.js"}, Error{Kind::switchesUser, "/usr/bin/sudo"}},
      {"/usr/bin/env", {"/usr/bin/sudo", "/usr/bin/node"}, Error{Kind::switchesUser, "/usr/bin/sudo"}},
      // Wrapped programs are held to the roots.
      {"/usr/bin/env", {"A=1", "/tmp/evil"}, Error{Kind::notInAllowedRoot, "/tmp/evil"}},
      {"/usr/bin/timeout", {"30", "node", "srv.js"}, Error{Kind::notAbsolute, "node"}},
  });
}

TEST(MCPCommandValidator, AcceptsServersAndTheirOwnOptions) {
  expectAll({
      {"/bin/sh", {"/srv/start.sh"}, std::nullopt},
      {"/usr/bin/bash", {"-o", "pipefail", "/srv/start.sh", "--port", "8080"}, std::nullopt},
      {"/usr/bin/python3", {"-Wdefault", "-X", "dev", "/srv/server.py", "-verbose"}, std::nullopt},
      {"/usr/bin/perl", {"-I/usr/share/perl5", "-I", "/srv/lib", "srv.pl"}, std::nullopt},
      {"/usr/bin/node", {"--env-file", ".env", "/srv/server.js", "-p", "3000"}, std::nullopt},
      {"/usr/bin/gawk", {"-f", "/srv/prog.awk", "in.txt"}, std::nullopt},
      {"/usr/local/bin/deno", {"run", "srv.ts"}, std::nullopt},
      {"/usr/bin/env", {"-i", "A=1"}, std::nullopt},
      {"/usr/bin/env", {}, std::nullopt},
      {"/usr/bin/env", {"-uSHELL", "NODE_ENV=production", "/usr/bin/node", "srv.js"}, std::nullopt},
      {"/usr/bin/nohup", {"/usr/bin/node", "srv.js"}, std::nullopt},
      {"/usr/bin/timeout", {"-s", "KILL", "30", "/usr/bin/node", "srv.js"}, std::nullopt},
      {"/usr/bin/nice", {"-n", "5", "/usr/bin/node", "srv.js"}, std::nullopt},
      {"/usr/bin/flock", {"/tmp/l", "/usr/bin/node", "srv.js"}, std::nullopt},
      {"/usr/bin/ionice", {"-c", "3", "/usr/bin/node", "srv.js"}, std::nullopt},
      {"/usr/local/bin/mcp-terminal", {"--shell", "/bin/bash"}, std::nullopt},
      // Folders named like general tools are not the tools.
      {"/usr/local/bin/mcp-docs", {"--pages", "/usr/local/share/man", "/srv/make"}, std::nullopt},
      {"/usr/local/bin/docker", {"run", "-i", "--rm", "mcp/github"}, std::nullopt},
      {"/usr/bin/npx", {"-y", "@modelcontextprotocol/server-everything@1.2.0"}, std::nullopt},
      {"/usr/bin/npm", {"install"}, std::nullopt},
      {"/usr/local/bin/uv", {"tool", "run", "mcp-server-git"}, std::nullopt},
  });
}

TEST(MCPCommandValidator, AcceptsTheCatalogsServers) {
  const std::optional<MCPCatalog> catalog =
      MCPCatalog::decode(fs::readFile(testing::sourceFolders().root / "resources/mcp-catalog.json").value_or(""));
  ASSERT_TRUE(catalog);
  int stdio = 0;
  for (const MCPCatalogServer& server : catalog->allServers()) {
    const std::optional<MCPServerEntry> entry = server.asServerEntry();
    ASSERT_TRUE(entry) << server.id;
    EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(entry->env), std::nullopt) << server.id;
    for (const auto& [name, value] : entry->headers.value_or(MCPStringMap{}))
      EXPECT_FALSE(holdsHeaderLineBreak(name) || holdsHeaderLineBreak(value)) << server.id;
    if (!server.command) continue;
    ++stdio;
    std::vector<std::string> args = server.args.value_or(Args{});
    for (std::string& argument : args) argument = text::replaceAll(argument, "${home}", "/home/ann");
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/"}) {
      EXPECT_EQ(check({folder + *server.command, args, std::nullopt}), std::nullopt) << server.id;
    }
  }
  EXPECT_GE(stdio, 3);
}

TEST(MCPCommandValidator, LongChainsAreReadIterativelyAndRefusedPastTheBound) {
  Args chain(4000, "/usr/bin/env");
  chain.push_back("/usr/bin/node");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(MCPCommandValidator::validate("/usr/bin/env", chain, "", {}),
            (Error{Kind::tooManyPrograms, "/usr/bin/env"}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  Args shallow(MCPCommandValidator::maxPrograms - 2, "/usr/bin/env");
  shallow.push_back("/usr/bin/node");
  EXPECT_EQ(MCPCommandValidator::validate("/usr/bin/env", shallow, "", {}), std::nullopt);
}

TEST(MCPCommandValidator, ReasonTexts) {
  EXPECT_EQ((Error{Kind::notAbsolute, "npx"}).reason(), "command must be an absolute path: 'npx'");
  EXPECT_EQ((Error{Kind::notInAllowedRoot, "/x"}).reason(),
            "command not in allowlisted root (system bin or app bundle): '/x'");
  EXPECT_EQ((Error{Kind::shellInterpreterArg, "-c"}).reason(),
            "shell '-c'/'-e' style args are refused for safety: '-c'");
  EXPECT_EQ(generalTool("git").reason(),
            "'git' is a general tool that can run other commands, not an MCP server: refused for safety");
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKeyReason("LD_PRELOAD"),
            "environment variable 'LD_PRELOAD' is not allowed (dynamic-linker override or malformed)");
}

TEST(MCPCommandValidator, RejectedEnvironmentKeys) {
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(std::nullopt), std::nullopt);
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(MCPStringMap{}), std::nullopt);
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(MCPStringMap{{"PATH", "/usr/bin"},
                                                             {"TOKEN", "x"},
                                                             {"NODE_ENV", "production"},
                                                             {"GIT_AUTHOR_NAME", "Ann"},
                                                             {"LESS", "-R"},
                                                             {"PS1", "$ "}}),
            std::nullopt);
  for (const std::string key : std::vector<std::string>{
           "ld_preload", "DYLD_INSERT_LIBRARIES", "", "A=B", std::string("A\x01"), "NODE_OPTIONS", "PYTHONSTARTUP",
           "perl5opt", "BASH_ENV", "RUBYOPT", "PYTHONPATH", "PERL5LIB", "RUBYLIB", "NODE_PATH", "BASH_FUNC_ls%%",
           "BASH_FUNC_ls()", "GCONV_PATH", "LUA_INIT",
           // Keys that make a program run a command of their choosing.
           "LESSOPEN", "LESSCLOSE", "GIT_SSH_COMMAND", "GIT_SSH", "GIT_PAGER", "GIT_EDITOR", "GIT_ASKPASS",
           "GIT_EXTERNAL_DIFF", "GIT_PROXY_COMMAND", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_0",
           "GIT_CONFIG_VALUE_0", "GIT_CONFIG_GLOBAL", "git_exec_path", "SHELLOPTS", "PS4", "PAGER", "MANPAGER",
           "EDITOR", "VISUAL", "BROWSER", "SSH_ASKPASS", "ENV", "PROMPT_COMMAND", "JAVA_TOOL_OPTIONS",
           "_JAVA_OPTIONS"}) {
    EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(MCPStringMap{{"OK", "1"}, {key, "v"}}), key) << key;
  }
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(MCPStringMap{{"NUL", std::string("a\0b", 3)}}), "NUL");
}

}  // namespace
}  // namespace kestro
