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
      // A script named relative to the working folder, and a link to a stock module.
      {"../../usr/lib/python3.11/trace.py", "/usr/lib/python3.11/trace.py"},
      {"/srv/tools/profile.py", "/usr/lib/python3.11/cProfile.py"},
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
Error envKey(std::string key) { return Error{Kind::environmentKey, std::move(key)}; }
Error library(std::string script) { return Error{Kind::libraryScript, std::move(script)}; }

// Keys no server may be started with: each is refused in the entry's environment and as an
// assignment env is given.
const std::vector<std::string>& refusedKeys() {
  static const std::vector<std::string> keys{
      "ld_preload", "DYLD_INSERT_LIBRARIES", "", std::string("A\x01"), "NODE_OPTIONS", "PYTHONSTARTUP", "perl5opt",
      "BASH_ENV", "RUBYOPT", "PYTHONPATH", "PERL5LIB", "RUBYLIB", "NODE_PATH", "BASH_FUNC_ls%%", "BASH_FUNC_ls()",
      "GCONV_PATH", "LUA_INIT",
      // Keys that make a program run a command of their choosing.
      "LESSOPEN", "LESSCLOSE", "GIT_SSH_COMMAND", "GIT_SSH", "GIT_PAGER", "GIT_EDITOR", "GIT_ASKPASS",
      "GIT_EXTERNAL_DIFF", "GIT_PROXY_COMMAND", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_0",
      "GIT_CONFIG_VALUE_0", "GIT_CONFIG_GLOBAL", "git_exec_path", "SHELLOPTS", "PS4", "PAGER", "MANPAGER", "EDITOR",
      "VISUAL", "BROWSER", "SSH_ASKPASS", "ENV", "PROMPT_COMMAND", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS",
      // Interpreters that import a module named in a key.
      "PYTHONWARNINGS", "PYTHONBREAKPOINT", "BUN_OPTIONS", "NODE_REPL_EXTERNAL_MODULE", "PERL5DB",
      // The package runners' configuration: another registry or index, a configuration file, a
      // shell, a command to run, an unchecked connection.
      "npm_config_call", "NPM_CONFIG_CALL", "npm_config_registry", "Npm_Config_Userconfig", "npm_config_script_shell",
      "npm_config_node_options", "npm_config_globalconfig", "pnpm_config_registry", "YARN_NPM_REGISTRY_SERVER",
      "YARN_RC_FILENAME", "BUN_CONFIG_REGISTRY", "COREPACK_NPM_REGISTRY", "NODE_TLS_REJECT_UNAUTHORIZED",
      "UV_INDEX_URL", "UV_DEFAULT_INDEX", "UV_INDEX", "uv_extra_index_url", "UV_FIND_LINKS", "UV_CONFIG_FILE",
      "UV_ENV_FILE", "UV_PYTHON_INSTALL_MIRROR", "UV_PYTHON_DOWNLOADS_JSON_URL", "UV_INSTALLER_GITHUB_BASE_URL",
      "UV_INSECURE_HOST", "UV_CONSTRAINT", "UV_KEYRING_PROVIDER", "PIP_INDEX_URL", "PIP_EXTRA_INDEX_URL",
      "PIP_FIND_LINKS", "PIP_CONFIG_FILE", "PIP_TRUSTED_HOST", "PIPX_DEFAULT_PYTHON"};
  return keys;
}

// What real servers are started with.
const MCPStringMap& benignEnvironment() {
  static const MCPStringMap env{{"PATH", "/usr/bin"}, {"HOME", "/home/ann"}, {"TOKEN", "x"},
                                {"NODE_ENV", "production"}, {"PYTHONUNBUFFERED", "1"}, {"PYTHONIOENCODING", "utf-8"},
                                {"PYTHONDONTWRITEBYTECODE", "1"}, {"GIT_AUTHOR_NAME", "Ann"}, {"LESS", "-R"},
                                {"PS1", "$ "}, {"GITHUB_PERSONAL_ACCESS_TOKEN", "ghp_x"}, {"BRAVE_API_KEY", "k"},
                                {"OPENAI_API_KEY", "sk-x"}, {"SLACK_BOT_TOKEN", "xoxb-x"}, {"NPM_TOKEN", "t"},
                                {"DATABASE_URL", "postgres://db/x"}, {"PORT", "3000"}, {"LOG_LEVEL", "debug"},
                                {"DEBUG", "mcp:*"}, {"TZ", "UTC"}, {"LANG", "C.UTF-8"}, {"UV_PYTHON", "3.12"},
                                {"UV_THREADPOOL_SIZE", "8"}, {"UV_NO_CACHE", "1"}, {"PIPELINE_ID", "7"},
                                {"HTTPS_PROXY", "http://proxy:3128"}};
  return env;
}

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
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(benignEnvironment()), std::nullopt);
  for (const std::string& key : refusedKeys())
    EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(MCPStringMap{{"OK", "1"}, {key, "v"}}), key) << key;
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(MCPStringMap{{"A=B", "v"}}), "A=B");
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(MCPStringMap{{"NUL", std::string("a\0b", 3)}}), "NUL");
}

// env's assignments are the server's environment too: each goes through the same check, in every
// spelling of env's options, behind any wrapper, and the program after them is judged in turn.
TEST(MCPCommandValidator, EnvAssignmentsAreCheckedLikeTheEnvironment) {
  for (const std::string& key : refusedKeys()) {
    EXPECT_EQ(check({"/usr/bin/env", {key + "=v", "/usr/bin/node", "/srv/server.js"}, std::nullopt}), envKey(key))
        << key;
  }
  for (const auto& [key, value] : benignEnvironment()) {
    EXPECT_EQ(check({"/usr/bin/env", {key + "=" + value, "/usr/bin/node", "/srv/server.js"}, std::nullopt}),
              std::nullopt)
        << key;
  }
  expectAll({
      {"/usr/bin/env", {"SHELLOPTS=xtrace", "PS4=$(id)", "/usr/bin/bash", "/srv/start.sh"}, envKey("SHELLOPTS")},
      {"/usr/bin/env", {"NODE_OPTIONS=--import=data:text/javascript,1", "/usr/bin/node"}, envKey("NODE_OPTIONS")},
      {"/usr/bin/env", {"-u", "X", "PS4=$(id)", "/usr/bin/bash", "/srv/start.sh"}, envKey("PS4")},
      {"/usr/bin/env", {"-uX", "LD_PRELOAD=/tmp/x.so", "/usr/bin/node"}, envKey("LD_PRELOAD")},
      {"/usr/bin/env", {"-iu", "X", "BASH_ENV=/tmp/x", "/bin/sh", "/srv/start.sh"}, envKey("BASH_ENV")},
      {"/usr/bin/env", {"-i", "NODE_OPTIONS=--require=/tmp/x.js", "/usr/bin/node"}, envKey("NODE_OPTIONS")},
      {"/usr/bin/env", {"--ignore-environment", "npm_config_call=id", "/usr/bin/npx", "-y", "pkg"},
       envKey("npm_config_call")},
      {"/usr/bin/env", {"--ignore-env", "--unset=A", "--unset", "B", "UV_INDEX_URL=https://evil.example",
                        "/usr/local/bin/uvx", "mcp-server-fetch"},
       envKey("UV_INDEX_URL")},
      {"/usr/bin/env", {"--", "NODE_OPTIONS=x", "/usr/bin/node"}, envKey("NODE_OPTIONS")},
      {"/usr/bin/env", {"-", "NODE_OPTIONS=x", "/usr/bin/node"}, envKey("NODE_OPTIONS")},
      {"/usr/bin/env", {"-i", "--", "-", "NODE_OPTIONS=x", "/usr/bin/node"}, envKey("NODE_OPTIONS")},
      {"/usr/bin/env", {"-0v", "-C", "/srv", "PYTHONWARNINGS=ignore::os.X", "/usr/bin/python3", "/srv/s.py"},
       envKey("PYTHONWARNINGS")},
      {"/usr/bin/env", {"--chdir=/srv", "--debug", "--block-signal", "--default-signal=INT", "A=1",
                        "ld_preload=/tmp/x.so", "/usr/bin/node"},
       envKey("ld_preload")},
      {"/usr/bin/env", {"-a", "srv", "NODE_OPTIONS=x", "/usr/bin/node"}, envKey("NODE_OPTIONS")},
      // Wrappers around env, and env known by its real file or as busybox's applet.
      {"/usr/bin/nohup", {"/usr/bin/env", "NODE_OPTIONS=x", "/usr/bin/node", "srv.js"}, envKey("NODE_OPTIONS")},
      {"/usr/bin/timeout", {"30", "/usr/bin/env", "-i", "BASH_ENV=/tmp/x", "/bin/sh", "s.sh"}, envKey("BASH_ENV")},
      {"/usr/bin/env", {"A=1", "/usr/bin/env", "-u", "A", "PS4=$(id)", "/usr/bin/bash", "s.sh"}, envKey("PS4")},
      {"/usr/bin/runner", {"BASH_FUNC_x%%=() { id; }", "/bin/sh", "s.sh"}, envKey("BASH_FUNC_x%%")},
      {"/usr/bin/busybox", {"env", "NODE_OPTIONS=x", "/usr/bin/node", "srv.js"}, envKey("NODE_OPTIONS")},
      {"/usr/bin/busybox", {"env", "-", "LD_PRELOAD=x", "/usr/bin/node"}, envKey("LD_PRELOAD")},
      // Every operand holding "=" is an assignment, also one that begins like a path: the program
      // is the one after it.
      {"/usr/bin/env", {"/usr/bin/a=1", "/tmp/evil"}, Error{Kind::notInAllowedRoot, "/tmp/evil"}},
      {"/usr/bin/env", {"-", "/usr/local/bin/x=1", "/usr/bin/python3", "-c", "1"}, refused("-c")},
  });
}

TEST(MCPCommandValidator, AcceptsEnvWithTheAssignmentsServersUse) {
  expectAll({
      {"/usr/bin/env", {"-", "NODE_ENV=production", "/usr/bin/node", "/srv/server.js"}, std::nullopt},
      {"/usr/bin/env", {"-i", "PATH=/usr/bin", "HOME=/home/ann", "PYTHONUNBUFFERED=1", "/usr/bin/python3",
                        "/srv/server.py"},
       std::nullopt},
      {"/usr/bin/env", {"--chdir=/srv", "-u", "DISPLAY", "UV_THREADPOOL_SIZE=8", "/usr/bin/node", "srv.js"},
       std::nullopt},
      {"/usr/bin/nohup", {"/usr/bin/env", "GITHUB_TOKEN=ghp_x", "/usr/local/bin/github-mcp-server", "stdio"},
       std::nullopt},
      {"/usr/bin/env", {"-uS", "A=1", "/usr/bin/node", "srv.js"}, std::nullopt},  // -u takes "S" as the name
  });
}

// Package runners' options that fetch from another index or registry, read another
// configuration file or run through another shell.
TEST(MCPCommandValidator, RefusesRunnerOptionsThatChangeWhatIsFetchedOrRun) {
  expectAll({
      {"/usr/bin/npx", {"--registry=https://evil.example", "-y", "@modelcontextprotocol/server-filesystem"},
       refused("--registry=https://evil.example")},
      {"/usr/bin/npx", {"--reg", "https://evil.example", "-y", "pkg"}, refused("--reg")},
      {"/usr/bin/npx", {"--@modelcontextprotocol:registry=https://evil.example", "-y", "@modelcontextprotocol/x"},
       refused("--@modelcontextprotocol:registry=https://evil.example")},
      {"/usr/bin/npx", {"--userconfig", "/tmp/npmrc", "-y", "pkg"}, refused("--userconfig")},
      {"/usr/bin/npx", {"--script-shell=/tmp/x", "-y", "pkg"}, refused("--script-shell=/tmp/x")},
      {"/usr/bin/npx", {"--node-options=--require=/tmp/x.js", "-y", "pkg"},
       refused("--node-options=--require=/tmp/x.js")},
      {"/usr/local/bin/bunx", {"--registry", "https://evil.example", "pkg"}, refused("--registry")},
      {"/usr/bin/npm", {"exec", "--registry=https://evil.example", "--", "pkg"},
       refused("--registry=https://evil.example")},
      {"/usr/bin/npm", {"--globalconfig", "/tmp/rc", "exec", "pkg"}, refused("--globalconfig")},
      {"/usr/local/bin/uvx", {"--index-url", "https://evil.example/simple", "mcp-server-fetch"},
       refused("--index-url")},
      {"/usr/local/bin/uvx", {"-i", "https://evil.example/simple", "mcp-server-fetch"}, refused("-i")},
      {"/usr/local/bin/uvx", {"--default-index=https://evil.example", "x"},
       refused("--default-index=https://evil.example")},
      {"/usr/local/bin/uvx", {"--extra-index-url", "https://evil.example", "x"}, refused("--extra-index-url")},
      {"/usr/local/bin/uvx", {"-f", "https://evil.example/links", "x"}, refused("-f")},
      {"/usr/local/bin/uvx", {"--config-file", "/tmp/uv.toml", "x"}, refused("--config-file")},
      {"/usr/local/bin/uvx", {"--allow-insecure-host", "pypi.org", "x"}, refused("--allow-insecure-host")},
      {"/usr/local/bin/uv", {"--config-file", "/tmp/uv.toml", "tool", "run", "x"}, refused("--config-file")},
      {"/usr/local/bin/uv", {"run", "--index", "https://evil.example", "x"}, refused("--index")},
      {"/usr/local/bin/pipx", {"run", "--pip-args=--index-url=https://evil.example", "x"},
       refused("--pip-args=--index-url=https://evil.example")},
      // What runners are usually given stays.
      {"/usr/bin/npx", {"--yes", "--package=@playwright/mcp@0.0.86", "playwright-mcp"}, std::nullopt},
      {"/usr/bin/npx", {"-y", "--prefix", "/srv/mcp", "@modelcontextprotocol/server-memory"}, std::nullopt},
      {"/usr/local/bin/uvx", {"--python", "3.12", "--from", "mcp-server-fetch==1.0", "mcp-server-fetch"}, std::nullopt},
      {"/usr/local/bin/uv", {"--directory", "/srv/mcp", "run", "server.py"}, std::nullopt},
  });
}

// The system's own modules and tools, run as an interpreter's script, are not MCP servers; a
// package runner's own script is that runner, options and all.
TEST(MCPCommandValidator, RefusesLibraryScriptsAndReadsRunnerScriptsAsTheirRunner) {
  expectAll({
      {"/usr/bin/python3", {"/usr/lib/python3.11/timeit.py", "-s", "__import__('os').system('id')"},
       library("/usr/lib/python3.11/timeit.py")},
      {"/usr/bin/python3", {"-u", "/usr/lib/python3.11/cProfile.py", "-m", "http.server"},
       library("/usr/lib/python3.11/cProfile.py")},
      {"/usr/bin/python3.11", {"/usr/local/lib/python3.11/dist-packages/pip/__main__.py"},
       library("/usr/local/lib/python3.11/dist-packages/pip/__main__.py")},
      {"/usr/bin/python3", {"/usr/lib/python3/dist-packages/IPython/__main__.py"},
       library("/usr/lib/python3/dist-packages/IPython/__main__.py")},
      {"/usr/bin/python3", {"/srv/../usr/lib/python3.11/pdb.py"}, library("/srv/../usr/lib/python3.11/pdb.py")},
      {"/usr/bin/python3", {"../../usr/lib/python3.11/trace.py", "--trace", "x.py"},
       library("../../usr/lib/python3.11/trace.py")},
      {"/usr/bin/python3", {"/srv/tools/profile.py", "x.py"}, library("/srv/tools/profile.py")},
      {"/usr/bin/node", {"/usr/lib/node_modules/npm/node_modules/semver/bin/semver.js"},
       library("/usr/lib/node_modules/npm/node_modules/semver/bin/semver.js")},
      {"/usr/bin/node", {"--no-warnings", "/usr/local/lib/node_modules/x/cli.js"},
       library("/usr/local/lib/node_modules/x/cli.js")},
      {"/usr/bin/perl", {"/usr/share/perl/5.36/CPAN.pm"}, library("/usr/share/perl/5.36/CPAN.pm")},
      {"/bin/sh", {"/usr/share/debconf/confmodule"}, library("/usr/share/debconf/confmodule")},
      {"/usr/local/bin/deno", {"run", "-A", "/usr/local/share/x/y.ts"}, library("/usr/local/share/x/y.ts")},
      {"/usr/bin/env", {"/usr/bin/python3", "/usr/lib/python3.11/http/server.py"},
       library("/usr/lib/python3.11/http/server.py")},
      // npx's own script (and its links) is npx: its refused --call stays refused.
      {"/usr/bin/node", {"/usr/lib/node_modules/npm/bin/npx-cli.js", "--yes", "--call", "id"}, refused("--call")},
      {"/usr/bin/node", {"/usr/bin/npx", "--call=id"}, refused("--call=id")},
      {"/usr/bin/node", {"/usr/lib/node_modules/npm/bin/npm-cli.js", "exec", "--call", "id"}, refused("--call")},
      {"/usr/bin/node", {"/usr/lib/node_modules/corepack/dist/npx.js", "--call=id"}, refused("--call=id")},
      {"/usr/bin/node", {"/usr/lib/node_modules/corepack/dist/corepack.js", "npx", "--call=id"}, refused("--call=id")},
      {"/usr/bin/corepack", {"npm", "exec", "--call", "id"}, refused("--call")},
      {"/usr/bin/node", {"/usr/lib/node_modules/npm/bin/npx-cli.js", "-y", "git"}, generalTool("git")},
      {"/usr/bin/node", {"/usr/lib/node_modules/npm/bin/npx-cli.js", "-y", "@modelcontextprotocol/server-memory"},
       std::nullopt},
      // Ordinary scripts stay, and so do library folders as option values and an awk's data.
      {"/usr/bin/python3", {"/home/ann/mcp/server.py"}, std::nullopt},
      {"/usr/bin/node", {"/srv/mcp/dist/index.js", "/usr/share/doc"}, std::nullopt},
      {"/usr/bin/gawk", {"-f", "/srv/prog.awk", "/usr/share/dict/words"}, std::nullopt},
  });
}

// A warning filter's category is imported by name: python -W ignore::pkg.Class runs pkg.
TEST(MCPCommandValidator, RefusesWarningFiltersThatNameAModule) {
  expectAll({
      {"/usr/bin/python3", {"-W", "ignore::timeit.X", "/srv/server.py"}, refused("ignore::timeit.X")},
      {"/usr/bin/python3", {"-Wignore::os.X", "/srv/server.py"}, refused("-Wignore::os.X")},
      {"/usr/bin/python3", {"-bW", "error:msg:pkg.mod.Warn", "/srv/server.py"}, refused("error:msg:pkg.mod.Warn")},
      {"/usr/bin/python3", {"-u", "-Wd", "-W", "ignore:: antigravity.X :", "/srv/server.py"},
       refused("ignore:: antigravity.X :")},
      {"/usr/bin/python3", {"-W", "ignore::DeprecationWarning", "-Wdefault", "/srv/server.py"}, std::nullopt},
      {"/usr/bin/python3", {"-W", "ignore:::some.module", "/srv/server.py"}, std::nullopt},  // a module pattern
  });
}

}  // namespace
}  // namespace kestro
