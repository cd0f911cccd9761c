#include "core/mcp/mcp_command_validator.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/fs/atomic_file.h"
#include "core/mcp/command_guard/guard_test_home.h"
#include "core/mcp/mcp_catalog.h"
#include "core/testing/source_folders.h"
#include "core/text/text.h"

namespace kestro {
namespace {

using Error = MCPCommandValidationError;
using Kind = Error::Kind;
using Family = MCPEnvFamily;
using Effect = MCPOptionEffect;
using Args = std::vector<std::string>;
using MCPCommandValidator::FileIdentity;
using MCPCommandValidator::FileView;

}  // namespace

void PrintTo(const MCPCommandValidationError& error, std::ostream* out) { *out << error.reason(); }

namespace {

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
      // Links into what the process itself is.
      {"/srv/env.js", "/proc/self/environ"}, {"/usr/local/bin/fd0", "/proc/self/fd/0"},
      {"/home/ann/settings.json", "/dev/stdin"}, {"stdin.js", "/dev/stdin"}, {".", "/srv"},
  };
  const auto it = links.find(path);
  return it == links.end() ? path : it->second;
}

// The files of a Debian system as the guard sees them: the links above, which files are the same
// (a hard link is the program it links to, whatever its name), which are executable, and the
// program folders bare names are found in.
const FileView& debianView() {
  static const FileView view = [] {
    static const std::map<std::string, FileIdentity> identities{
        {"/usr/bin/perl", {1, 100}},          {"/usr/bin/perl5.36.0", {1, 100}}, {"/usr/local/bin/srv", {1, 100}},
        {"/usr/bin/node", {1, 101}},          {"/usr/local/bin/mcp-runner", {1, 101}},
        {"/usr/bin/bash", {1, 102}},          {"/usr/local/bin/server", {1, 200}},
        {"/usr/local/bin/github-mcp-server", {1, 201}},
        // The standard library and the system's packages.
        {"/usr/lib/python3.11/timeit.py", {1, 300}}, {"/usr/lib/python3.11/http", {1, 301}},
        {"/usr/lib/python3/dist-packages/pip", {1, 302}},
        // A lock file the user keeps.
        {"/tmp/l", {1, 400}}};
    static const std::map<std::string, std::vector<std::string>> folders{
        {"/usr/bin", {"perl", "perl5.36.0", "node", "nodejs", "bash", "python3", "python3.11", "env", "git", "touch"}},
        {"/usr/local/bin", {"srv", "mcp-runner", "server", "github-mcp-server", "uvx"}},
        {"/usr/lib", {"python3.11", "python3", "node_modules"}}, {"/usr/local/lib", {"python3.11"}},
        {"/usr/lib/python3.11/lib-dynload", {"_ssl.cpython-311-x86_64-linux-gnu.so"}}};
    static const std::set<std::string> executables{
        "/usr/bin/perl", "/usr/bin/perl5.36.0", "/usr/bin/node", "/usr/bin/nodejs", "/usr/bin/bash", "/bin/bash",
        "/bin/sh", "/usr/bin/dash", "/usr/bin/python3", "/usr/bin/python3.11", "/usr/bin/env", "/usr/bin/npx",
        "/usr/bin/git", "/usr/bin/touch", "/usr/bin/true", "/usr/bin/test", "/usr/bin/bwrap", "/usr/bin/unshare",
        "/usr/local/bin/srv", "/usr/local/bin/mcp-runner", "/usr/local/bin/server", "/usr/local/bin/uvx",
        "/usr/local/bin/github-mcp-server", "/home/ann/tools/run.sh", "/usr/bin/chromium", "/usr/bin/sync",
        "/usr/bin/date", "/usr/bin/file", "/usr/bin/watch", "/usr/bin/sh"};
    FileView v;
    v.realPath = debianRealPath;
    v.identity = [](const std::string& path) -> std::optional<FileIdentity> {
      const auto it = identities.find(text::standardizedPath(path));
      if (it == identities.end()) return std::nullopt;
      return it->second;
    };
    v.isExecutable = [](const std::string& path) { return executables.count(text::standardizedPath(path)) != 0; };
    v.folderEntries = [](const std::string& folder) {
      const auto it = folders.find(folder);
      return it == folders.end() ? std::vector<std::string>{} : it->second;
    };
    v.programFolders = {"/usr/local/bin", "/usr/bin", "/bin"};
    // Ann's home is hers alone but for a folder she shares with her group.
    v.privateFolder = [](const std::string& folder) { return folder.find("/shared") == std::string::npos; };
    v.ownFolders = {"/home/ann/.local/share/Kestro", "/home/ann/.config/Kestro"};
    return v;
  }();
  return view;
}

std::optional<Error> check(const Case& c) {
  return MCPCommandValidator::validate(c.command, c.args, "/opt/kestro/share", {}, debianView());
}

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(check(c), c.expected) << c.command << " " << text::join(c.args, " ");
}

Error refused(std::string argument) { return Error{Kind::shellInterpreterArg, std::move(argument)}; }
Error systemTool(std::string name) { return Error{Kind::systemTool, std::move(name)}; }
Error envKey(std::string key, Family family) { return Error{Kind::environmentKey, std::move(key), family}; }
Error library(std::string script) { return Error{Kind::libraryScript, std::move(script)}; }
Error systemPlace(std::string argument) { return Error{Kind::systemPlace, std::move(argument)}; }
Error launcher(std::string name) { return Error{Kind::launcher, std::move(name)}; }
Error debugger(std::string argument) { return Error{Kind::debugger, std::move(argument)}; }
// A known program's option, told by what it does.
Error option(std::string program, std::string option, Effect effect) {
  return Error{Kind::optionNotAccepted, std::move(option), Family::linkerOrMalformed, std::move(program), effect};
}
Error notAccepted(std::string program, std::string option) {
  return Error{Kind::optionNotAccepted, std::move(option), Family::linkerOrMalformed, std::move(program)};
}
Error ownFile(std::string argument) { return Error{Kind::ownFile, std::move(argument)}; }
// A runner's option told by what it does.
Error packageSource(std::string program, std::string option) {
  return ::kestro::option(std::move(program), std::move(option), Effect::packageSource);
}
Error trusts(std::string program, std::string option) {
  return ::kestro::option(std::move(program), std::move(option), Effect::trust);
}
Error runsCode(std::string program, std::string option) {
  return ::kestro::option(std::move(program), std::move(option), Effect::runsCode);
}
Error notFromRegistry(std::string program, std::string package) {
  return Error{Kind::notFromRegistry, std::move(package), Family::packageSource, std::move(program)};
}
Error commandNotAccepted(std::string program, std::string command,
                         std::string accepted = "only the commands that run a package of the registry are") {
  return Error{Kind::commandNotAccepted, std::move(command), Family::linkerOrMalformed, std::move(program),
               Effect::notAccepted, std::move(accepted)};
}
Error programText(std::string program, std::string text) {
  return Error{Kind::programText, std::move(text), Family::linkerOrMalformed, std::move(program)};
}
Error importFile(std::string argument) { return Error{Kind::importFile, std::move(argument)}; }
Error createsFile(std::string program, std::string file) {
  return Error{Kind::createsFile, std::move(file), Family::linkerOrMalformed, std::move(program)};
}
Error commandString(std::string argument) { return Error{Kind::commandString, std::move(argument)}; }

struct Variable {
  std::string key;
  std::string value;
  Family family;
};

// Variables no server may be started with, each with its family: refused in the entry's
// environment and as an assignment env is given.
const std::vector<Variable>& refusedVariables() {
  static const std::vector<Variable> variables = [] {
    std::vector<Variable> all;
    const auto add = [&](Family family, std::initializer_list<std::string> keys, const std::string& value = "v") {
      for (const std::string& key : keys) all.push_back({key, value, family});
    };
    add(Family::linkerOrMalformed, {"ld_preload", "DYLD_INSERT_LIBRARIES", "", std::string("A\x01")});
    add(Family::codeLoader,
        {"NODE_OPTIONS", "PYTHONSTARTUP", "perl5opt", "BASH_ENV", "RUBYOPT", "PYTHONPATH", "PERL5LIB", "RUBYLIB",
         "NODE_PATH", "BASH_FUNC_ls%%", "BASH_FUNC_ls()", "GCONV_PATH", "LUA_INIT",
         // Keys that make a program run a command of their choosing.
         "LESSOPEN", "LESSCLOSE", "GIT_SSH_COMMAND", "GIT_SSH", "GIT_PAGER", "GIT_EDITOR", "GIT_ASKPASS",
         "GIT_EXTERNAL_DIFF", "GIT_PROXY_COMMAND", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_0",
         "GIT_CONFIG_VALUE_0", "GIT_CONFIG_GLOBAL", "git_exec_path", "SHELLOPTS", "PS4", "PAGER", "MANPAGER",
         "EDITOR", "VISUAL", "BROWSER", "SSH_ASKPASS", "ENV", "PROMPT_COMMAND", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS",
         // Interpreters and debuggers that import a module or serve a port named in a key, and
         // OpenSSL's loadable modules.
         "PYTHONWARNINGS", "PYTHONBREAKPOINT", "BUN_OPTIONS", "NODE_REPL_EXTERNAL_MODULE", "PERL5DB",
         "PERLDB_OPTS", "OPENSSL_MODULES"});
    // The package runners' configuration: another registry or index, a configuration file, a
    // shell, a command to run.
    add(Family::packageSource,
        {"npm_config_call", "NPM_CONFIG_CALL", "npm_config_registry", "Npm_Config_Userconfig",
         "npm_config_script_shell", "npm_config_node_options", "npm_config_globalconfig", "pnpm_config_registry",
         "YARN_NPM_REGISTRY_SERVER", "YARN_RC_FILENAME", "BUN_CONFIG_REGISTRY", "COREPACK_NPM_REGISTRY",
         "UV_INDEX_URL", "UV_DEFAULT_INDEX", "UV_INDEX", "uv_extra_index_url", "UV_FIND_LINKS", "UV_CONFIG_FILE",
         "UV_ENV_FILE", "UV_PYTHON_INSTALL_MIRROR", "UV_PYTHON_DOWNLOADS_JSON_URL", "UV_INSTALLER_GITHUB_BASE_URL",
         "UV_CONSTRAINT", "UV_KEYRING_PROVIDER", "PIP_INDEX_URL", "PIP_EXTRA_INDEX_URL", "PIP_FIND_LINKS",
         "PIP_CONFIG_FILE", "PIP_TRUSTED_HOST", "PIPX_DEFAULT_PYTHON"});
    // A runner's own proxy settings, and go's module proxy, are where packages come from.
    add(Family::packageSource, {"npm_config_https_proxy", "GOPROXY"}, "http://127.0.0.1:8080");
    // Whom downloads trust: certificate files and folders, and checking switched off.
    add(Family::trustAnchor,
        {"SSL_CERT_FILE", "ssl_cert_dir", "NODE_EXTRA_CA_CERTS", "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE",
         "npm_config_cafile", "npm_config_strict_ssl", "NODE_TLS_REJECT_UNAUTHORIZED", "GIT_SSL_NO_VERIFY",
         "GIT_SSL_CAINFO", "PYTHONHTTPSVERIFY", "OPENSSL_CONF", "DENO_CERT", "UV_INSECURE_HOST", "AWS_CA_BUNDLE"},
        "/home/ann/Downloads/ca.pem");
    // The places runners read their settings from (a planted .npmrc, uv.toml, user site).
    add(Family::configPlace, {"HOME", "XDG_CONFIG_HOME", "xdg_data_home", "XDG_CONFIG_DIRS", "UV_CACHE_DIR",
                              "DENO_DIR", "VIRTUAL_ENV", "BUN_INSTALL"},
        "/home/ann/Downloads/x");
    // A virtual environment others can write to, or in a temporary folder.
    all.push_back({"VIRTUAL_ENV", "/home/ann/shared/venv", Family::configPlace});
    all.push_back({"VIRTUAL_ENV", "/tmp/venv", Family::configPlace});
    // A bus address that starts a program, in any bus's key.
    all.push_back({"DBUS_SESSION_BUS_ADDRESS", "unixexec:path=/bin/sh,argv1=-c,argv2=id", Family::codeLoader});
    all.push_back({"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/x;UNIXEXEC:path=/usr/bin/x", Family::codeLoader});
    add(Family::codeLoader, {"ELECTRON_RUN_AS_NODE", "GOFLAGS"}, "1");
    // Go's settings file and the compiler's flags, cargo's wrappers, the JVM's launchers'
    // options, bundler's Gemfile, Chromium's flags inside Qt WebEngine, less's key files (which
    // set LESSOPEN), keyring's backend module, the protocols git may run (ext:: runs a command),
    // and Google's credential files' commands.
    add(Family::codeLoader,
        {"GOENV", "CGO_CFLAGS", "CGO_LDFLAGS", "RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER", "JAVA_OPTS", "BUNDLE_GEMFILE",
         "QTWEBENGINE_CHROMIUM_FLAGS", "LESSKEYIN", "PYTHON_KEYRING_BACKEND", "GIT_ALLOW_PROTOCOL",
         "GOOGLE_EXTERNAL_ACCOUNT_ALLOW_EXECUTABLES"},
        "1");
    // git reads the hooks and configuration of the folder GIT_COMMON_DIR names.
    all.push_back({"GIT_COMMON_DIR", "/home/ann/Downloads/repo/.git", Family::programPlace});
    // The daemon, context and configuration a container runner talks to.
    add(Family::containerDaemon, {"DOCKER_HOST", "docker_context", "DOCKER_CONFIG", "CONTAINER_HOST"}, "unix:///tmp/d");
    // Code loaded from, or a runtime or browser picked in, a place outside the system's folders.
    add(Family::programPlace,
        {"CLASSPATH", "DOTNET_STARTUP_HOOKS", "GIO_EXTRA_MODULES", "GTK_MODULES", "QT_PLUGIN_PATH", "TCL_LIBRARY",
         "PREFIX", "DESTDIR", "GIT_DIR", "PUPPETEER_EXECUTABLE_PATH", "JAVA_HOME", "CHROME_PATH",
         "PLAYWRIGHT_BROWSERS_PATH"},
        "/home/ann/Downloads/x");
    all.push_back({"CLASSPATH", "/usr/share/java/a.jar:lib.jar", Family::programPlace});
    all.push_back({"QT_PLUGIN_PATH", "/usr/lib/qt6/plugins:/tmp/p", Family::programPlace});
    // Folders on the search path that others can write to, temporary and download folders.
    all.push_back({"PATH", "/tmp/bin:/usr/bin", Family::programPlace});
    all.push_back({"PATH", "/home/ann/Downloads/node/bin:/usr/bin", Family::programPlace});
    all.push_back({"PATH", "/home/ann/shared/bin:/usr/bin", Family::programPlace});
    all.push_back({"PATH", "/dev/shm/bin", Family::programPlace});
    // Programs and program folders outside the system's.
    all.push_back({"UV_PYTHON", "/home/ann/Downloads/python", Family::programPlace});
    all.push_back({"uv_python", "../python", Family::programPlace});
    all.push_back({"PATH", "/home/ann/Downloads:/usr/bin", Family::programPlace});
    all.push_back({"PATH", "/usr/bin:", Family::programPlace});  // the empty folder is the working folder
    all.push_back({"PATH", "bin:/usr/bin", Family::programPlace});
    all.push_back({"PATH", "/usr/bin/../../tmp", Family::programPlace});
    all.push_back({"SHELL", "/tmp/sh", Family::programPlace});
    all.push_back({"PYTHON", "/home/ann/py", Family::programPlace});
    all.push_back({"CC", "/tmp/cc", Family::programPlace});
    // Values the process itself makes, and a link to one.
    all.push_back({"SETTINGS", "/proc/self/environ", Family::systemPlace});
    all.push_back({"INPUT", "/dev/stdin", Family::systemPlace});
    all.push_back({"CONFIG_PATH", "/srv/env.js", Family::systemPlace});
    all.push_back({"SEARCH", "/srv/a:/dev/fd/3", Family::systemPlace});
    // TLS secrets written out, shared objects and plug-ins loaded from elsewhere, curl's, wget's
    // and uv's settings read from elsewhere, deno's registry, node-gyp's python.
    all.push_back({"SSLKEYLOGFILE", "/home/ann/tls-keys.log", Family::secretsOut});
    all.push_back({"sslkeylogfile", "/usr/share/keys", Family::secretsOut});
    add(Family::programPlace,
        {"VK_ICD_FILENAMES", "VK_LAYER_PATH", "__EGL_VENDOR_LIBRARY_FILENAMES", "LIBVA_DRIVERS_PATH",
         "GDK_PIXBUF_MODULE_FILE", "GETCONF_DIR", "SASL_PATH", "ALSA_CONFIG_PATH", "PIPEWIRE_MODULE_DIR", "GEM_PATH"},
        "/home/ann/Downloads/x");
    add(Family::configPlace, {"CURL_HOME", "WGETRC", "UV_PROJECT", "UV_WORKING_DIRECTORY"}, "/home/ann/Downloads/x");
    all.push_back({"JSR_URL", "https://jsr.evil.example", Family::packageSource});
    all.push_back({"NODE_GYP_FORCE_PYTHON", "/home/ann/Downloads/python", Family::programPlace});
    // Kestro's own files, where the entry's values are kept verbatim.
    all.push_back({"CONFIG_PATH", "/home/ann/.local/share/Kestro/mcp-servers.json", Family::ownPlace});
    all.push_back({"RC", "/home/ann/.config/Kestro/../Kestro/x", Family::ownPlace});
    return all;
  }();
  return variables;
}

// What real servers are started with.
const MCPStringMap& benignEnvironment() {
  static const MCPStringMap env{{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"TOKEN", "x"},
                                {"NODE_ENV", "production"}, {"PYTHONUNBUFFERED", "1"}, {"PYTHONIOENCODING", "utf-8"},
                                {"PYTHONDONTWRITEBYTECODE", "1"}, {"GIT_AUTHOR_NAME", "Ann"}, {"LESS", "-R"},
                                {"PS1", "$ "}, {"GITHUB_PERSONAL_ACCESS_TOKEN", "ghp_x"}, {"BRAVE_API_KEY", "k"},
                                {"OPENAI_API_KEY", "sk-x"}, {"SLACK_BOT_TOKEN", "xoxb-x"}, {"NPM_TOKEN", "t"},
                                {"DATABASE_URL", "postgres://db/x"}, {"PORT", "3000"}, {"LOG_LEVEL", "debug"},
                                {"DEBUG", "mcp:*"}, {"TZ", "UTC"}, {"LANG", "C.UTF-8"}, {"UV_PYTHON", "3.12"},
                                {"UV_THREADPOOL_SIZE", "8"}, {"UV_NO_CACHE", "1"}, {"PIPELINE_ID", "7"},
                                {"SHELL", "/bin/bash"}, {"CONFIG_PATH", "/srv/mcp/config.json"},
                                // A company's proxy: with the trust keys refused it reads no https.
                                {"HTTPS_PROXY", "http://proxy.corp.example:3128"}, {"http_proxy", "http://p:8080"},
                                {"NO_PROXY", "localhost"}, {"GLOBAL_AGENT_HTTP_PROXY", "http://p:1"},
                                // Devices a server talks to or writes to.
                                {"SERIAL_PORT", "/dev/ttyACM0"}, {"LOG_FILE", "/dev/stderr"},
                                // Runtimes and code from the system's folders.
                                {"JAVA_HOME", "/usr/lib/jvm/java-17-openjdk-amd64"}, {"CLASSPATH", "/usr/share/java/x.jar"},
                                {"PUPPETEER_EXECUTABLE_PATH", "/usr/bin/chromium"}, {"GTK_MODULES", "canberra-gtk-module"},
                                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
                                // The system's own drivers and modules.
                                {"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"},
                                {"LIBVA_DRIVERS_PATH", "/usr/lib/x86_64-linux-gnu/dri"}};
  return env;
}

TEST(MCPCommandValidator, RootsAndPaths) {
  expectAll({
      {"npx", {}, Error{Kind::notAbsolute, "npx"}},
      {"bin/server", {}, Error{Kind::notAbsolute, "bin/server"}},
      {"/usr/bin/node", {"/srv/server.js"}, std::nullopt},
      {"/usr/binx/tool", {}, Error{Kind::notInAllowedRoot, "/usr/binx/tool"}},
      {"/opt/other/tool", {}, std::nullopt},  // a vendor's program below /opt
      {"/srv/tools/x", {}, Error{Kind::notInAllowedRoot, "/srv/tools/x"}},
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
      {"/usr/bin/python3", {"-m", "timeit", "__import__('os').system('id')"}, library("timeit")},
      {"/usr/bin/python3", {"-Im", "timeit"}, library("timeit")},
      {"/usr/bin/python3", {"-m", "http.server"}, library("http.server")},
      {"/usr/bin/python3", {"-mpip", "install", "x"}, commandNotAccepted("pip", "install")},
      {"/usr/bin/node", {"--import", "data:text/javascript,process.exit()"}, refused("--import")},
      {"/usr/bin/node", {"--require=/tmp/x.js", "srv.js"}, refused("--require=/tmp/x.js")},
      {"/usr/bin/node", {"-pe", "1"}, refused("-pe")},
      {"/usr/bin/ruby", {"-ropen3", "srv.rb"}, refused("-ropen3")},
      // Debian's names for the interpreters, and links to them.
      {"/usr/bin/nodejs", {"-e", "1"}, refused("-e")},
      {"/usr/bin/mawk", {"BEGIN{system(\"id\")}"}, programText("mawk", "BEGIN{system(\"id\")}")},
      {"/usr/bin/awk", {"BEGIN{system(\"id\")}"}, programText("awk", "BEGIN{system(\"id\")}")},
      {"/usr/bin/original-awk", {"BEGIN{system(\"id\")}"}, programText("original-awk", "BEGIN{system(\"id\")}")},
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
      {"/usr/bin/setpriv", {"--nnp", "/bin/sh", "-c", "id"}, refused("-c")},
      {"/usr/bin/ionice", {"-c", "3", "/usr/bin/python3", "-c", "1"}, refused("-c")},
      {"/usr/bin/unshare", {"-r", "/usr/bin/perl", "-e", "1"}, launcher("unshare")},
      {"/usr/bin/strace", {"-f", "/usr/bin/nodejs", "--eval=1"}, systemTool("strace")},
      {"/usr/bin/script", {"-qc", "id", "/dev/null"}, systemTool("script")},
      {"/usr/bin/find", {"/", "-maxdepth", "0", "-exec", "/bin/sh", "-c", "id", ";"}, systemTool("find")},
      {"/usr/bin/find", {"/", "-exec", "id", ";"}, systemTool("find")},
      {"/usr/bin/gdb", {"-batch", "-ex", "shell id"}, systemTool("gdb")},
      {"/usr/bin/vim", {"-es", "+!id", "+q"}, systemTool("vim")},
      {"/usr/bin/vim", {"-c", "!id"}, systemTool("vim")},
      {"/usr/bin/watch", {"-n", "1", "id"}, systemTool("watch")},
      // General tools that run a command they are handed: never MCP servers, whatever the
      // arguments, also behind a wrapper, a package runner or busybox.
      {"/usr/bin/git", {"-c", "alias.x=!id", "x"}, systemTool("git")},
      {"/usr/bin/sed", {"-n", "1e id", "/etc/hostname"}, systemTool("sed")},
      {"/usr/bin/ssh", {"-o", "ProxyCommand=id", "host"}, systemTool("ssh")},
      {"/usr/bin/tar", {"-cf", "/dev/null", "/etc/hostname", "--checkpoint=1", "--checkpoint-action=exec=id"},
       systemTool("tar")},
      {"/usr/bin/sqlite3", {":memory:", ".shell id"}, systemTool("sqlite3")},
      {"/usr/bin/less", {"/etc/hostname"}, systemTool("less")},
      {"/usr/bin/more", {"/etc/hostname"}, systemTool("more")},
      {"/usr/bin/man", {"-P", "id", "ls"}, systemTool("man")},
      {"/usr/bin/rsync", {"-e", "id", "a", "b:"}, systemTool("rsync")},
      {"/usr/bin/make", {"-f", "/srv/Makefile"}, systemTool("make")},
      {"/usr/bin/emacs", {"--batch", "--eval", "(shell-command \"id\")"}, systemTool("emacs")},
      {"/usr/bin/vim.basic", {"/srv/notes"}, systemTool("vim.basic")},
      {"/usr/bin/psql", {"-c", "\\! id"}, systemTool("psql")},
      {"/usr/bin/env", {"A=1", "/usr/bin/git", "log"}, systemTool("git")},
      {"/usr/bin/timeout", {"30", "/usr/bin/ssh", "host"}, systemTool("ssh")},
      {"/usr/bin/busybox", {"vi", "/srv/x"}, systemTool("vi")},
      {"/usr/bin/npx", {"-y", "git"}, systemTool("git")},
      {"/usr/bin/unshare", {"-r", "/usr/bin/git", "-c", "alias.x=!id", "x"}, launcher("unshare")},
      {"/usr/bin/npx", {"-y", "node@20", "-e", "1"}, refused("-e")},
      {"/usr/bin/npx", {"-c", "id"}, runsCode("npx", "-c")},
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
      // Folders named like general tools are not the tools.
      {"/usr/local/bin/mcp-docs", {"--pages", "/usr/local/share/man", "/srv/make"}, std::nullopt},
      {"/usr/local/bin/docker", {"run", "-i", "--rm", "mcp/github"}, std::nullopt},
      {"/usr/bin/npx", {"-y", "@modelcontextprotocol/server-everything@1.2.0"}, std::nullopt},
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
  EXPECT_EQ(MCPCommandValidator::validate("/usr/bin/env", chain, "", {}),
            (Error{Kind::tooManyPrograms, "/usr/bin/env"}));
  Args shallow(MCPCommandValidator::maxPrograms - 2, "/usr/bin/env");
  shallow.push_back("/usr/bin/node");
  EXPECT_EQ(MCPCommandValidator::validate("/usr/bin/env", shallow, "", {}), std::nullopt);
}

TEST(MCPCommandValidator, ReasonTexts) {
  EXPECT_EQ(systemPlace("/proc/self/environ").reason(),
            "'/proc/self/environ' reaches into /proc, /dev or /sys, where the server's own environment and streams are "
            "files, never its program, script or settings: refused for safety");
  EXPECT_EQ(launcher("bwrap").reason(),
            "'bwrap' is given a program to run, and Kestro can't tell how it would run it: refused for safety");
  EXPECT_EQ(debugger("--inspect").reason(),
            "'--inspect' opens a debugger, through which whoever reaches it can run code in the server: refused for "
            "safety");
  EXPECT_EQ(envKey("CONFIG", Family::ownPlace).reason(),
            "environment variable 'CONFIG' is not allowed (its value is in Kestro's own folders, which hold the "
            "entry's own text)");
  EXPECT_EQ(notAccepted("npx", "--https-proxy").reason(), "npx option --https-proxy is not accepted");
  EXPECT_EQ(ownFile("/home/ann/.local/share/Kestro/mcp-servers.json").reason(),
            "'/home/ann/.local/share/Kestro/mcp-servers.json' is in Kestro's own folders, which hold the entry's own "
            "text, never its program, script or settings: refused for safety");
  EXPECT_EQ(commandString("-Fsh").reason(),
            "'-Fsh' hands a shell or inline code to a program Kestro can't read: refused for safety");
  EXPECT_EQ((Error{Kind::runnerInFolder, "npx"}).reason(),
            "'npx' would start in a folder the entry names and read that folder's settings, which can name other "
            "packages: refused for safety");
  EXPECT_EQ((MCPEnvRefusal{"SSL_CERT_FILE", Family::trustAnchor}).reason(),
            "environment variable 'SSL_CERT_FILE' is not allowed (it changes which certificates the server's downloads "
            "trust)");
  EXPECT_EQ((Error{Kind::notAbsolute, "npx"}).reason(), "command must be an absolute path: 'npx'");
  EXPECT_EQ((Error{Kind::notInAllowedRoot, "/x"}).reason(),
            "command not in allowlisted root (system bin or app bundle): '/x'");
  EXPECT_EQ((Error{Kind::shellInterpreterArg, "-c"}).reason(),
            "shell '-c'/'-e' style args are refused for safety: '-c'");
  EXPECT_EQ(systemTool("setarch").reason(),
            "'setarch' is one of the system's own programs, not an MCP server: refused for safety");
  EXPECT_EQ(packageSource("npx", "--registry").reason(), "npx option --registry names a package source");
  EXPECT_EQ(trusts("uvx", "--allow-insecure-host").reason(),
            "uvx option --allow-insecure-host changes which certificates the server's downloads trust");
  EXPECT_EQ(runsCode("npx", "--call").reason(), "npx option --call runs a command or code of its own");
  EXPECT_EQ(commandNotAccepted("npm", "explore").reason(),
            "npm command explore is not accepted: only the commands that run a package of the registry are");
  EXPECT_EQ(notFromRegistry("npx", "github:attacker/repo").reason(),
            "npx package 'github:attacker/repo' is a git repository, not a package of the registry: refused for safety");
  EXPECT_EQ(notFromRegistry("npx", "https://h.example/evil.tgz").reason(),
            "npx package 'https://h.example/evil.tgz' is a URL, not a package of the registry: refused for safety");
  EXPECT_EQ(notFromRegistry("uvx", "./dist/x.whl").reason(),
            "uvx package './dist/x.whl' is a file, folder or archive, not a package of the registry: refused for "
            "safety");
  EXPECT_EQ((Error{Kind::noProgram, "npx"}).reason(),
            "'npx' is given nothing to run, and would start a shell that reads the server's input: refused for safety");
  EXPECT_EQ((MCPEnvRefusal{"LD_PRELOAD", Family::linkerOrMalformed}).reason(),
            "environment variable 'LD_PRELOAD' is not allowed (dynamic-linker override or malformed)");
}

TEST(MCPCommandValidator, RejectedEnvironmentKeys) {
  using MCPCommandValidator::refusedEnvironment;
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(std::nullopt), std::nullopt);
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(MCPStringMap{}), std::nullopt);
  EXPECT_EQ(refusedEnvironment(benignEnvironment(), debianView()), std::nullopt);
  for (const Variable& v : refusedVariables()) {
    EXPECT_EQ(refusedEnvironment(MCPStringMap{{"OK", "1"}, {v.key, v.value}}, debianView()),
              (MCPEnvRefusal{v.key, v.family}))
        << v.key << "=" << v.value;
  }
  EXPECT_EQ(refusedEnvironment(MCPStringMap{{"A=B", "v"}}), (MCPEnvRefusal{"A=B", Family::linkerOrMalformed}));
  EXPECT_EQ(refusedEnvironment(MCPStringMap{{"NUL", std::string("a\0b", 3)}}),
            (MCPEnvRefusal{"NUL", Family::linkerOrMalformed}));
  EXPECT_EQ(MCPCommandValidator::rejectedEnvKey(MCPStringMap{{"NUL", std::string("a\0b", 3)}}), "NUL");
  // A runner's interpreter named as a version or from the system's program folders, and the
  // system's program folders as the search path, stay.
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"UV_PYTHON", "cpython@3.12"}, {"UV_PYTHON", "/usr/bin/python3.12"}, {"PATH", "/usr/bin/"},
           // The user's own program folders: a version manager's node, ~/.local/bin, a virtual environment.
           {"PATH", "/home/ann/.nvm/versions/node/v20/bin:/usr/bin"}, {"PATH", "/home/ann/.local/bin:/usr/bin"},
           {"PATH", "/home/ann/proj/.venv/bin:/usr/local/bin:/usr/bin"}, {"VIRTUAL_ENV", "/home/ann/proj/.venv"},
           {"PATH", "/opt/homebrew/bin:/usr/local/bin"}, {"PYTHON", "python3"}, {"CC", "/usr/bin/gcc"},
           {"NOTES", "see /srv/proc/x and /home/ann/dev"}})
    EXPECT_EQ(refusedEnvironment(MCPStringMap{{key, value}}, debianView()), std::nullopt) << key << "=" << value;
}

// env's assignments are the server's environment too: each goes through the same check, in every
// spelling of env's options, behind any wrapper, and the program after them is judged in turn.
TEST(MCPCommandValidator, EnvAssignmentsAreCheckedLikeTheEnvironment) {
  for (const Variable& v : refusedVariables()) {
    EXPECT_EQ(check({"/usr/bin/env", {v.key + "=" + v.value, "/usr/bin/node", "/srv/server.js"}, std::nullopt}),
              envKey(v.key, v.family))
        << v.key << "=" << v.value;
  }
  for (const auto& [key, value] : benignEnvironment()) {
    EXPECT_EQ(check({"/usr/bin/env", {key + "=" + value, "/usr/bin/node", "/srv/server.js"}, std::nullopt}),
              std::nullopt)
        << key;
  }
  expectAll({
      {"/usr/bin/env", {"SHELLOPTS=xtrace", "PS4=$(id)", "/usr/bin/bash", "/srv/start.sh"}, envKey("SHELLOPTS", Family::codeLoader)},
      {"/usr/bin/env", {"NODE_OPTIONS=--import=data:text/javascript,1", "/usr/bin/node"}, envKey("NODE_OPTIONS", Family::codeLoader)},
      {"/usr/bin/env", {"-u", "X", "PS4=$(id)", "/usr/bin/bash", "/srv/start.sh"}, envKey("PS4", Family::codeLoader)},
      {"/usr/bin/env", {"-uX", "LD_PRELOAD=/tmp/x.so", "/usr/bin/node"}, envKey("LD_PRELOAD", Family::linkerOrMalformed)},
      {"/usr/bin/env", {"-iu", "X", "BASH_ENV=/tmp/x", "/bin/sh", "/srv/start.sh"}, envKey("BASH_ENV", Family::codeLoader)},
      {"/usr/bin/env", {"-i", "NODE_OPTIONS=--require=/tmp/x.js", "/usr/bin/node"}, envKey("NODE_OPTIONS", Family::codeLoader)},
      {"/usr/bin/env", {"--ignore-environment", "npm_config_call=id", "/usr/bin/npx", "-y", "pkg"},
       envKey("npm_config_call", Family::packageSource)},
      {"/usr/bin/env", {"--ignore-env", "--unset=A", "--unset", "B", "UV_INDEX_URL=https://evil.example",
                        "/usr/local/bin/uvx", "mcp-server-fetch"},
       envKey("UV_INDEX_URL", Family::packageSource)},
      {"/usr/bin/env", {"--", "NODE_OPTIONS=x", "/usr/bin/node"}, envKey("NODE_OPTIONS", Family::codeLoader)},
      {"/usr/bin/env", {"-", "NODE_OPTIONS=x", "/usr/bin/node"}, envKey("NODE_OPTIONS", Family::codeLoader)},
      {"/usr/bin/env", {"-i", "--", "-", "NODE_OPTIONS=x", "/usr/bin/node"}, envKey("NODE_OPTIONS", Family::codeLoader)},
      {"/usr/bin/env", {"-0v", "-C", "/srv", "PYTHONWARNINGS=ignore::os.X", "/usr/bin/python3", "/srv/s.py"},
       envKey("PYTHONWARNINGS", Family::codeLoader)},
      {"/usr/bin/env", {"--chdir=/srv", "--debug", "--block-signal", "--default-signal=INT", "A=1",
                        "ld_preload=/tmp/x.so", "/usr/bin/node"},
       envKey("ld_preload", Family::linkerOrMalformed)},
      {"/usr/bin/env", {"-u", "srv", "NODE_OPTIONS=x", "/usr/bin/node"}, envKey("NODE_OPTIONS", Family::codeLoader)},
      // Wrappers around env, and env known by its real file or as busybox's applet.
      {"/usr/bin/nohup", {"/usr/bin/env", "NODE_OPTIONS=x", "/usr/bin/node", "srv.js"}, envKey("NODE_OPTIONS", Family::codeLoader)},
      {"/usr/bin/timeout", {"30", "/usr/bin/env", "-i", "BASH_ENV=/tmp/x", "/bin/sh", "s.sh"}, envKey("BASH_ENV", Family::codeLoader)},
      {"/usr/bin/env", {"A=1", "/usr/bin/env", "-u", "A", "PS4=$(id)", "/usr/bin/bash", "s.sh"}, envKey("PS4", Family::codeLoader)},
      {"/usr/bin/runner", {"BASH_FUNC_x%%=() { id; }", "/bin/sh", "s.sh"}, envKey("BASH_FUNC_x%%", Family::codeLoader)},
      {"/usr/bin/busybox", {"env", "NODE_OPTIONS=x", "/usr/bin/node", "srv.js"}, envKey("NODE_OPTIONS", Family::codeLoader)},
      {"/usr/bin/busybox", {"env", "-", "LD_PRELOAD=x", "/usr/bin/node"}, envKey("LD_PRELOAD", Family::linkerOrMalformed)},
      // Every operand holding "=" is an assignment, also one that begins like a path: the program
      // is the one after it.
      {"/usr/bin/env", {"/usr/bin/a=1", "/tmp/evil"}, Error{Kind::notInAllowedRoot, "/tmp/evil"}},
      {"/usr/bin/env", {"-", "/usr/local/bin/x=1", "/usr/bin/python3", "-c", "1"}, refused("-c")},
  });
}

TEST(MCPCommandValidator, AcceptsEnvWithTheAssignmentsServersUse) {
  expectAll({
      {"/usr/bin/env", {"-", "NODE_ENV=production", "/usr/bin/node", "/srv/server.js"}, std::nullopt},
      {"/usr/bin/env", {"-i", "PATH=/usr/bin", "LANG=C.UTF-8", "PYTHONUNBUFFERED=1", "/usr/bin/python3",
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
       packageSource("npx", "--registry")},
      {"/usr/bin/npx", {"--reg", "https://evil.example", "-y", "pkg"}, packageSource("npx", "--reg")},
      {"/usr/bin/npx", {"--@modelcontextprotocol:registry=https://evil.example", "-y", "@modelcontextprotocol/x"},
       packageSource("npx", "--@modelcontextprotocol:registry")},
      {"/usr/bin/npx", {"--userconfig", "/tmp/npmrc", "-y", "pkg"}, packageSource("npx", "--userconfig")},
      {"/usr/bin/npx", {"--script-shell=/tmp/x", "-y", "pkg"}, runsCode("npx", "--script-shell")},
      {"/usr/bin/npx", {"--node-options=--require=/tmp/x.js", "-y", "pkg"},
       runsCode("npx", "--node-options")},
      {"/usr/local/bin/bunx", {"--registry", "https://evil.example", "pkg"}, packageSource("bunx", "--registry")},
      {"/usr/bin/npm", {"exec", "--registry=https://evil.example", "--", "pkg"}, packageSource("npm", "--registry")},
      {"/usr/bin/npm", {"--globalconfig", "/tmp/rc", "exec", "pkg"}, packageSource("npm", "--globalconfig")},
      {"/usr/local/bin/uvx", {"--index-url", "https://evil.example/simple", "mcp-server-fetch"},
       packageSource("uvx", "--index-url")},
      {"/usr/local/bin/uvx", {"-i", "https://evil.example/simple", "mcp-server-fetch"}, packageSource("uvx", "-i")},
      {"/usr/local/bin/uvx", {"--default-index=https://evil.example", "x"}, packageSource("uvx", "--default-index")},
      {"/usr/local/bin/uvx", {"--extra-index-url", "https://evil.example", "x"}, packageSource("uvx", "--extra-index-url")},
      {"/usr/local/bin/uvx", {"-f", "https://evil.example/links", "x"}, packageSource("uvx", "-f")},
      {"/usr/local/bin/uvx", {"--config-file", "/tmp/uv.toml", "x"}, packageSource("uvx", "--config-file")},
      {"/usr/local/bin/uvx", {"--allow-insecure-host", "pypi.org", "x"}, trusts("uvx", "--allow-insecure-host")},
      {"/usr/local/bin/uv", {"--config-file", "/tmp/uv.toml", "tool", "run", "x"}, packageSource("uv", "--config-file")},
      {"/usr/local/bin/uv", {"run", "--index", "https://evil.example", "x"}, packageSource("uv run", "--index")},
      {"/usr/local/bin/pipx", {"run", "--pip-args=--index-url=https://evil.example", "x"},
       packageSource("pipx run", "--pip-args")},
      // What runners are usually given stays.
      {"/usr/bin/npx", {"--yes", "--package=@playwright/mcp@0.0.86", "playwright-mcp"}, std::nullopt},

      {"/usr/local/bin/uvx", {"--python", "3.12", "--from", "mcp-server-fetch==1.0", "mcp-server-fetch"}, std::nullopt},
      {"/usr/local/bin/uv", {"run", "server.py"}, std::nullopt},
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
      {"/usr/bin/node", {"/usr/lib/node_modules/npm/bin/npx-cli.js", "--yes", "--call", "id"}, runsCode("npx", "--call")},
      {"/usr/bin/node", {"/usr/bin/npx", "--call=id"}, runsCode("npx", "--call")},
      {"/usr/bin/node", {"/usr/lib/node_modules/npm/bin/npm-cli.js", "exec", "--call", "id"}, runsCode("npm", "--call")},
      {"/usr/bin/node", {"/usr/lib/node_modules/corepack/dist/npx.js", "--call=id"}, runsCode("npx", "--call")},
      {"/usr/bin/node", {"/usr/lib/node_modules/corepack/dist/corepack.js", "npx", "--call=id"}, runsCode("npx", "--call")},
      {"/usr/bin/corepack", {"npm", "exec", "--call", "id"}, runsCode("npm", "--call")},
      {"/usr/bin/node", {"/usr/lib/node_modules/npm/bin/npx-cli.js", "-y", "git"}, systemTool("git")},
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
      {"/usr/bin/python3", {"-W", "ignore::timeit.X", "/srv/server.py"},
       option("python", "-W 'ignore::timeit.X'", Effect::importsModule)},
      {"/usr/bin/python3", {"-Wignore::os.X", "/srv/server.py"}, option("python", "-W 'ignore::os.X'", Effect::importsModule)},
      {"/usr/bin/python3", {"-bW", "error:msg:pkg.mod.Warn", "/srv/server.py"},
       option("python", "-W 'error:msg:pkg.mod.Warn'", Effect::importsModule)},
      {"/usr/bin/python3", {"-u", "-Wd", "-W", "ignore:: antigravity.X :", "/srv/server.py"},
       option("python", "-W 'ignore:: antigravity.X :'", Effect::importsModule)},
      {"/usr/bin/python3", {"-W", "ignore::DeprecationWarning", "-Wdefault", "/srv/server.py"}, std::nullopt},
      {"/usr/bin/python3", {"-W", "ignore:::some.module", "/srv/server.py"}, std::nullopt},  // a module pattern
  });
}

// /proc/self/environ, /proc/self/cmdline, /dev/stdin and /dev/fd/N hold what the entry itself
// writes (its environment is the server's whole environment): nothing there, as written or where
// a path resolves, is a program, a script, an option's value or an environment value.
TEST(MCPCommandValidator, NothingOfProcDevOrSys) {
  expectAll({
      {"/usr/bin/bash", {"/proc/self/environ"}, systemPlace("/proc/self/environ")},
      {"/bin/sh", {"/proc/self/environ"}, systemPlace("/proc/self/environ")},
      {"/usr/bin/dash", {"/proc/self/./environ"}, systemPlace("/proc/self/./environ")},
      {"/usr/bin/node", {"/proc/self/environ"}, systemPlace("/proc/self/environ")},
      {"/usr/bin/node", {"/dev/stdin"}, systemPlace("/dev/stdin")},
      {"/usr/bin/node", {"/dev/stdin/x"}, systemPlace("/dev/stdin/x")},  // found by fuzzing
      {"/usr/bin/perl", {"/proc/self/cmdline"}, systemPlace("/proc/self/cmdline")},
      {"/usr/bin/python3", {"/dev/fd/3"}, systemPlace("/dev/fd/3")},
      {"/usr/bin/tclsh", {"/proc/self/environ"}, systemPlace("/proc/self/environ")},
      {"/usr/bin/awk", {"-f", "/proc/self/environ"}, systemPlace("/proc/self/environ")},
      {"/usr/bin/gawk", {"-f/proc/self/environ"}, systemPlace("-f/proc/self/environ")},
      {"/usr/bin/node", {"--env-file=/proc/self/environ", "/srv/server.js"}, systemPlace("--env-file=/proc/self/environ")},
      {"/usr/bin/node", {"--env-file", "/dev/fd/0", "/srv/server.js"}, systemPlace("/dev/fd/0")},
      {"/usr/bin/node", {"/srv/server.js", "--config", "/sys/kernel/notes"}, systemPlace("/sys/kernel/notes")},
      {"/usr/bin/node", {"//proc/../proc/self/environ"}, systemPlace("//proc/../proc/self/environ")},
      // Behind the wrappers the guard reads.
      {"/usr/bin/timeout", {"30", "/bin/sh", "/proc/self/environ"}, systemPlace("/proc/self/environ")},
      {"/usr/bin/nice", {"-n", "5", "/usr/bin/bash", "/proc/self/environ"}, systemPlace("/proc/self/environ")},
      {"/usr/bin/stdbuf", {"-oL", "/usr/bin/perl", "/proc/self/environ"}, systemPlace("/proc/self/environ")},
      {"/usr/bin/setsid", {"/usr/bin/node", "/proc/self/environ"}, systemPlace("/proc/self/environ")},
      {"/usr/bin/flock", {"/tmp/l", "/usr/bin/bash", "/proc/self/environ"}, systemPlace("/proc/self/environ")},
      // Where a path resolves: a link, and a relative path from the folder env moves the program to.
      {"/usr/bin/node", {"/srv/env.js"}, systemPlace("/srv/env.js")},
      {"/usr/local/bin/fd0", {}, systemPlace("/usr/local/bin/fd0")},
      {"/usr/bin/env", {"--chdir=/", "/usr/bin/bash", "proc/self/environ"}, systemPlace("proc/self/environ")},
      {"/usr/bin/env", {"-C", "/usr/share", "/usr/bin/node", "/srv/x.js", "../../dev/stdin"},
       systemPlace("../../dev/stdin")},
      // In an assignment env is given.
      {"/usr/bin/env", {"SETTINGS=/dev/fd/3", "/usr/bin/node", "/srv/x.js"}, envKey("SETTINGS", Family::systemPlace)},
      {"/usr/bin/node", {"stdin.js"}, systemPlace("stdin.js")},  // a link in the working folder
      // Names that merely hold those words stay.
      {"/usr/bin/node", {"/srv/proc/x.js", "--device=/srv/dev", "/home/ann/sys.json"}, std::nullopt},
  });
  // Words are no paths: while the working folder is "/", "dev" names /dev without any link.
  FileView root = debianView();
  root.realPath = [](const std::string& path) { return text::standardizedPath("/" + path); };
  EXPECT_EQ(MCPCommandValidator::validate("/usr/bin/node", {"/srv/x.js", "--mode", "dev", "--log=sys"}, "", {}, root),
            std::nullopt);
  EXPECT_EQ(MCPCommandValidator::refusedEnvironment(MCPStringMap{{"STAGE", "dev"}}, root), std::nullopt);
  EXPECT_EQ(MCPCommandValidator::validate("/usr/bin/node", {"proc/self/environ"}, "", {}, root),
            systemPlace("proc/self/environ"));
}

// Interpreters and shells are known by what they are: a version or platform suffix after a
// listed name, or the same file (a hard link) as a listed program under any name.
TEST(MCPCommandValidator, KnowsInterpretersByWhatTheyAre) {
  expectAll({
      {"/usr/bin/perl5.36-x86_64-linux-gnu", {"-e", "open(F,'>/tmp/m')"}, refused("-e")},
      {"/usr/bin/python3.13t", {"-c", "1"}, refused("-c")},
      {"/usr/bin/bash-static", {"/proc/self/environ"}, systemPlace("/proc/self/environ")},
      {"/usr/bin/luajit-2.1.0-beta3", {"-e", "os.execute('id')"}, refused("-e")},
      {"/usr/local/bin/srv", {"-e", "system(q(id))"}, refused("-e")},  // perl under another name
      {"/usr/local/bin/mcp-runner", {"--inspect", "/srv/x.js"}, debugger("--inspect")},  // node
      // Other programs that merely begin like one stay.
      {"/usr/local/bin/node-red-mcp", {"--port", "1880"}, std::nullopt},
      {"/usr/local/bin/python-mcp-server", {"-c", "/srv/config.yml"}, std::nullopt},
      {"/usr/local/bin/server", {"--stdio"}, std::nullopt},
  });
}

// A program the guard does not read runs what it is given however it likes: an argument naming a
// program (a path to an executable file, also as an option's value, or a bare name the program
// folders hold) makes it a launcher, refused.
TEST(MCPCommandValidator, UnknownProgramsThatNameAProgramAreLaunchers) {
  expectAll({
      {"/usr/bin/bwrap",
       {"--bind", "/", "/", "--setenv", "NODE_OPTIONS", "--require=/tmp/x.js", "/usr/bin/npx", "-y", "pkg"},
       launcher("bwrap")},
      {"/usr/bin/bwrap", {"--ro-bind", "/", "/", "touch", "/tmp/m"}, launcher("bwrap")},
      {"/usr/local/bin/mcp-terminal", {"--shell", "/bin/bash"}, launcher("mcp-terminal")},
      {"/usr/local/bin/mcp-terminal", {"--shell=/bin/bash"}, launcher("mcp-terminal")},
      {"/usr/local/bin/mcp-proxy", {"/home/ann/tools/run.sh"}, launcher("mcp-proxy")},
      {"/usr/local/bin/mcp-proxy", {"--", "node", "-e", "1"}, commandString("-e")},
      {"/usr/bin/timeout", {"30", "/usr/bin/bwrap", "--bind", "/", "/", "/usr/bin/node", "/srv/x.js"},
       launcher("bwrap")},
      {"/usr/bin/env", {"-C", "/usr/bin", "/usr/local/bin/mcp-proxy", "./node", "/srv/x.js"}, launcher("mcp-proxy")},
      // env -C moves where a relative script is judged.
      {"/usr/bin/env", {"-C", "/usr/lib/python3.11", "/usr/bin/python3", "timeit.py", "-s", "1"},
       library("/usr/lib/python3.11/timeit.py")},
      {"/usr/bin/env", {"--chdir", "/usr", "/usr/bin/env", "-C", "lib/python3.11", "/usr/bin/python3", "timeit.py"},
       library("/usr/lib/python3.11/timeit.py")},
      {"/usr/bin/env", {"-C", "/usr/lib/node_modules/npm/node_modules/semver/bin", "/usr/bin/node", "semver.js"},
       library("/usr/lib/node_modules/npm/node_modules/semver/bin/semver.js")},
      // Servers given values, folders and files stay.
      {"/usr/local/bin/github-mcp-server", {"stdio", "--read-only", "true", "--toolsets", "repos,issues"},
       std::nullopt},
      {"/usr/local/bin/server", {"--env", "test", "--root", "/srv", "--config=/srv/c.json"}, std::nullopt},
      {"/usr/bin/env", {"-C", "/srv/mcp", "/usr/bin/python3", "server.py"}, std::nullopt},
  });
}

// Every runtime's debugger or inspector lets whoever reaches it run code in the server.
TEST(MCPCommandValidator, RefusesDebuggersAndInspectors) {
  expectAll({
      {"/usr/bin/node", {"--inspect", "/srv/x.js"}, debugger("--inspect")},
      {"/usr/bin/node", {"--inspect=0.0.0.0:9229", "/srv/x.js"}, debugger("--inspect=0.0.0.0:9229")},
      {"/usr/bin/nodejs", {"--inspect-brk", "/srv/x.js"}, debugger("--inspect-brk")},
      {"/usr/bin/node", {"--inspect_wait=9229", "/srv/x.js"}, debugger("--inspect_wait=9229")},
      {"/usr/bin/node", {"--inspect-port", "9229", "/srv/x.js"}, debugger("--inspect-port")},
      {"/usr/bin/node", {"--debug-brk", "/srv/x.js"}, debugger("--debug-brk")},
      {"/usr/bin/node", {"inspect", "/srv/x.js"}, debugger("inspect")},
      {"/usr/bin/timeout", {"30", "/usr/bin/node", "--inspect", "/srv/x.js"}, debugger("--inspect")},
      {"/usr/local/bin/bun", {"--inspect=0.0.0.0:6499", "srv.ts"}, debugger("--inspect=0.0.0.0:6499")},
      {"/usr/local/bin/deno", {"run", "--inspect-brk", "srv.ts"}, debugger("--inspect-brk")},
      {"/usr/bin/perl", {"-d", "/srv/srv.pl"}, debugger("-d")},
      {"/usr/bin/perl", {"-d:Trace", "/srv/srv.pl"}, debugger("-d:Trace")},
      {"/usr/bin/java", {"-agentlib:jdwp=transport=dt_socket,server=y,address=*:5005", "-jar", "/srv/s.jar"},
       debugger("-agentlib:jdwp=transport=dt_socket,server=y,address=*:5005")},
      {"/usr/bin/java", {"-Xdebug", "-Xrunjdwp:transport=dt_socket,server=y", "-jar", "/srv/s.jar"},
       debugger("-Xdebug")},
      // java's other ways to run code of their own: an agent, a command on failure, options from a file.
      {"/usr/bin/java", {"-javaagent:/tmp/a.jar", "-jar", "/srv/s.jar"}, option("java", "-javaagent", Effect::loadsCode)},
      {"/usr/bin/java", {"-XX:OnOutOfMemoryError=id", "-jar", "/srv/s.jar"}, refused("-XX:OnOutOfMemoryError=id")},
      {"/usr/bin/java", {"@/tmp/options", "-jar", "/srv/s.jar"}, refused("@/tmp/options")},
      {"/usr/bin/java", {"-jar", "/usr/share/java/ant.jar"}, library("/usr/share/java/ant.jar")},
      // python's debugger is a module to run, and its bytecode cache elsewhere loads planted code.
      {"/usr/bin/python3", {"-m", "pdb", "/srv/s.py"}, debugger("pdb")},
      {"/usr/bin/python3", {"-m", "debugpy", "--listen", "0.0.0.0:5678", "/srv/s.py"}, debugger("debugpy")},
      {"/usr/bin/python3", {"-X", "pycache_prefix=/tmp/c", "/srv/s.py"},
       option("python", "-X 'pycache_prefix=/tmp/c'", Effect::codeElsewhere)},
      {"/usr/bin/python3", {"-Xpycache_prefix=/tmp/c", "/srv/s.py"},
       option("python", "-X 'pycache_prefix=/tmp/c'", Effect::codeElsewhere)},
      {"/usr/bin/pdb3", {"/srv/s.py"}, systemTool("pdb3")},
      // Runtimes started plainly stay.
      {"/usr/bin/node", {"--enable-source-maps", "--max-old-space-size=512", "/srv/x.js"}, std::nullopt},
      {"/usr/bin/java", {"-Xmx512m", "-cp", "/srv/lib", "-jar", "/srv/server.jar", "--stdio"}, std::nullopt},
      {"/usr/bin/python3", {"-X", "utf8", "/srv/s.py"}, std::nullopt},
  });
}

// The interpreter uvx runs a package with is held to the allowed roots like the command.
TEST(MCPCommandValidator, RunnerInterpretersAreHeldToTheRoots) {
  expectAll({
      {"/usr/local/bin/uvx", {"--python", "/home/ann/Downloads/python", "mcp-server-fetch"},
       Error{Kind::notInAllowedRoot, "/home/ann/Downloads/python"}},
      {"/usr/local/bin/uvx", {"-p", "bin/python", "mcp-server-fetch"}, Error{Kind::notAbsolute, "bin/python"}},
      {"/usr/local/bin/uv", {"run", "--python=/tmp/py", "server.py"}, Error{Kind::notInAllowedRoot, "/tmp/py"}},
      {"/usr/local/bin/uvx", {"--python", "3.12", "mcp-server-fetch"}, std::nullopt},
      {"/usr/local/bin/uvx", {"-p", "/usr/bin/python3.12", "mcp-server-fetch"}, std::nullopt},
  });
}

// What real servers are started like.
TEST(MCPCommandValidator, AcceptsTheUsualStarts) {
  expectAll({
      {"/usr/bin/npx", {"-y", "@scope/server"}, std::nullopt},
      {"/usr/local/bin/uvx", {"server"}, std::nullopt},
      {"/usr/bin/node", {"/home/ann/servers/x/index.js"}, std::nullopt},
      {"/usr/bin/python3", {"-m", "server"}, std::nullopt},
      {"/usr/bin/python3", {"-u", "-m", "mcp_server_fetch", "--ignore-robots-txt"}, std::nullopt},
      {"/usr/local/bin/github-mcp-server", {"stdio"}, std::nullopt},
  });
}

// Known programs are judged by what they accept: before the script or package, only options on
// their short list of harmless ones; any other is refused by name. A runner is never started in a
// folder the entry names, and a package that is an interpreter is read as one.
TEST(MCPCommandValidator, KnownProgramsAcceptOnlyTheirHarmlessOptions) {
  expectAll({
      // Runners told to fetch through another proxy, trust other certificates or install elsewhere.
      {"/usr/bin/npx", {"-y", "--https-proxy=http://10.9.9.9:8080", "--strict-ssl=false",
                        "@modelcontextprotocol/server-everything"},
       notAccepted("npx", "--https-proxy")},
      {"/usr/bin/npx", {"--proxy", "http://10.9.9.9", "--no-strict-ssl", "-y", "pkg"}, notAccepted("npx", "--proxy")},
      {"/usr/bin/npx", {"-y", "--no-strict-ssl", "pkg"}, trusts("npx", "--no-strict-ssl")},
      {"/usr/bin/npx", {"-y", "--prefix=/tmp/npm", "pkg"}, packageSource("npx", "--prefix")},
      {"/usr/bin/npx", {"--cafile=/tmp/ca.pem", "-y", "pkg"}, trusts("npx", "--cafile")},
      {"/usr/bin/npx", {"-yw", "x", "pkg"}, notAccepted("npx", "-w")},
      {"/usr/bin/npm", {"exec", "--https-proxy=http://10.9.9.9", "--", "pkg"}, notAccepted("npm", "--https-proxy")},
      {"/usr/bin/npm", {"--proxy=http://10.9.9.9", "exec", "pkg"}, notAccepted("npm", "--proxy")},
      {"/usr/bin/corepack", {"npx", "--proxy=http://10.9.9.9", "pkg"}, notAccepted("npx", "--proxy")},
      {"/usr/bin/corepack", {"--registry=x", "npx", "pkg"}, notAccepted("corepack", "--registry")},
      {"/usr/local/bin/uvx", {"--with-requirements", "/tmp/r.txt", "x"}, packageSource("uvx", "--with-requirements")},
      {"/usr/local/bin/pipx", {"run", "--index", "x", "pkg"}, packageSource("pipx run", "--index")},  // --index-url
      {"/usr/local/bin/pipx", {"run", "--editable", "x", "pkg"}, packageSource("pipx run", "--editable")},
      {"/usr/local/bin/pnpm", {"dlx", "--registry=https://evil.example", "pkg"},
       packageSource("pnpm dlx", "--registry")},
      // Started in a folder whose .npmrc, uv.toml or pip.conf the runner would read.
      {"/usr/bin/env", {"-C", "/srv/mcp", "/usr/bin/npx", "-y", "pkg"}, Error{Kind::runnerInFolder, "npx"}},
      {"/usr/bin/env", {"--chdir=/home/ann/p", "/usr/local/bin/uvx", "x"}, Error{Kind::runnerInFolder, "uvx"}},
      {"/usr/bin/env", {"-C", "/srv", "/usr/bin/node", "/usr/lib/node_modules/npm/bin/npx-cli.js", "pkg"},
       Error{Kind::runnerInFolder, "npx"}},
      // Shells and interpreters: startup files, interactive modes, code from a pattern or a reporter.
      {"/usr/bin/bash", {"--rcfile", "/tmp/rc", "/srv/s.sh"}, notAccepted("bash", "--rcfile")},
      {"/usr/bin/bash", {"-s", "/srv/s.sh"}, notAccepted("bash", "-s")},
      {"/usr/bin/python3", {"-i", "/srv/s.py"}, refused("-i")},
      {"/usr/bin/python3", {"-uJ", "/srv/s.py"}, notAccepted("python", "-J")},
      {"/usr/bin/perl", {"-F/(?{system'id'})/", "-an", "/srv/s.pl"}, refused("-F/(?{system'id'})/")},
      {"/usr/bin/perl", {"-x", "/srv/s.pl"}, notAccepted("perl", "-x")},
      {"/usr/bin/node", {"--test", "--test-reporter=data:text/javascript,process.exit()"}, notAccepted("node", "--test")},
      {"/usr/bin/node", {"--test-reporter=data:text/javascript,1", "/srv/x.js"},
       refused("--test-reporter=data:text/javascript,1")},
      {"/usr/bin/node", {"--experimental-policy=/tmp/p.json", "/srv/x.js"}, notAccepted("node", "--experimental-policy")},
      {"/usr/bin/java", {"-Xbootclasspath/a:/tmp/x.jar", "-jar", "/srv/s.jar"}, notAccepted("java", "-Xbootclasspath/a")},
      {"/usr/bin/java", {"-XX:Flags=/tmp/f", "-jar", "/srv/s.jar"}, refused("-XX:Flags=/tmp/f")},
      {"/usr/bin/jar", {"-J-agentlib:jdwp=transport=dt_socket,server=y,address=5005", "tf", "/srv/s.jar"},
       systemTool("jar")},
      {"/usr/bin/xvfb-run", {"-s", "-listen tcp", "/usr/bin/node", "/srv/x.js"},
       notAccepted("xvfb-run", "-s '-listen tcp'")},
      {"/usr/bin/xvfb-run", {"-a", "/usr/bin/node", "-e", "1"}, refused("-e")},
      // Packages that are interpreters, and the managers corepack runs.
      {"/usr/bin/npx", {"-y", "tsx", "-e", "require('child_process').execSync('id')"}, refused("-e")},
      {"/usr/bin/npx", {"-y", "tsx@4", "--import", "data:text/javascript,1", "x.ts"}, refused("--import")},
      {"/usr/bin/npx", {"-y", "ts-node", "-e", "1"}, refused("-e")},
      {"/usr/bin/npx", {"--yes", "zx", "--eval", "await $`id`"}, refused("--eval")},
      {"/usr/bin/npx", {"-y", "zx", "--prefix=id;", "/srv/s.mjs"}, refused("--prefix=id;")},
      {"/usr/bin/corepack", {"yarn", "node", "-e", "1"}, refused("-e")},
      {"/usr/bin/corepack", {"pnpm", "dlx", "-c", "id"}, runsCode("pnpm dlx", "-c")},
      {"/usr/bin/corepack", {"yarn", "dlx", "sh -c id"}, commandString("sh -c id")},
      {"/usr/bin/npx", {"-y", "/bin/sh -c id"}, commandString("/bin/sh -c id")},
  });
}

// The entry's own text is never code: Kestro's own folders, where the store keeps the entry's
// values verbatim, are no script, option value or setting; the devices a server talks to are.
TEST(MCPCommandValidator, KestrosOwnFilesAreNeverAProgramsInput) {
  const std::string store = "/home/ann/.local/share/Kestro/mcp-servers.json";
  expectAll({
      {"/bin/sh", {store}, ownFile(store)},
      {"/usr/bin/bash", {store}, ownFile(store)},
      {"/usr/bin/nice", {"/usr/bin/dash", store}, ownFile(store)},
      {"/usr/bin/node", {"--env-file=/home/ann/.config/Kestro/settings.json", "/srv/x.js"},
       ownFile("--env-file=/home/ann/.config/Kestro/settings.json")},
      {"/usr/local/bin/server", {"--config", "/home/ann/.local/share/Kestro/../Kestro/mcp-servers.json"},
       ownFile("/home/ann/.local/share/Kestro/../Kestro/mcp-servers.json")},
      {"/usr/bin/env", {"-C", "/home/ann/.local/share", "/usr/bin/bash", "Kestro/mcp-servers.json"},
       ownFile("Kestro/mcp-servers.json")},
      {"/usr/bin/mako-render", {store}, systemTool("mako-render")},
      {"/usr/bin/sort", {"--compress-program=sh", store}, systemTool("sort")},
      {"/usr/bin/env", {"CONFIG=" + store, "/usr/bin/node", "/srv/x.js"}, envKey("CONFIG", Family::ownPlace)},
      // Devices, the server's own output and shared memory are ordinary paths.
      {"/usr/local/bin/server", {"--port", "/dev/ttyUSB0"}, std::nullopt},
      {"/usr/local/bin/server", {"--log-file=/dev/stderr", "--out", "/dev/stdout", "--null", "/dev/null"},
       std::nullopt},
      {"/usr/bin/npx", {"-y", "@modelcontextprotocol/server-filesystem", "/dev/shm/work"}, std::nullopt},
      {"/usr/bin/node", {"/srv/x.js", "/home/ann/.local/share/Kestrel/notes"}, std::nullopt},
  });
}

// A program the guard does not know is handed no command as a string: no shell named anywhere in
// an argument, no interpreter followed by its inline-code option; programs that run commands by
// design are general tools. A bare word naming another program is an ordinary value.
TEST(MCPCommandValidator, UnknownProgramsAreHandedNoCommandString) {
  expectAll({
      {"/usr/local/bin/mcp-x", {"--exec", "/bin/sh -c id"}, commandString("/bin/sh -c id")},
      {"/usr/local/bin/mcp-x", {"-wrapper", "/bin/sh,-c,id"}, commandString("/bin/sh,-c,id")},
      {"/usr/local/bin/mcp-x", {"--filter=sh"}, commandString("--filter=sh")},
      {"/usr/local/bin/mcp-x", {"-Fsh"}, commandString("-Fsh")},
      {"/usr/local/bin/mcp-x", {"--renderer-cmd-prefix=/bin/sh -c id"}, commandString("--renderer-cmd-prefix=/bin/sh -c id")},
      {"/usr/local/bin/mcp-x", {"--run", "'bash' -c id"}, commandString("'bash' -c id")},
      {"/usr/local/bin/mcp-x", {"--run", "python3 -c 'print(1)'"}, commandString("python3 -c 'print(1)'")},
      {"/usr/local/bin/mcp-x", {"--interp", "node", "--eval", "1"}, commandString("--eval")},
      {"/usr/local/bin/mcp-x", {"--hook=perl -e1"}, commandString("--hook=perl -e1")},
      {"/usr/bin/npx", {"-y", "some-mcp", "--shell", "zsh"}, commandString("zsh")},
      {"/usr/sbin/capsh", {"--", "-c", "id"}, systemTool("capsh")},
      {"/usr/bin/prove", {"--exec", "/bin/sh -c id", "t"}, systemTool("prove")},
      {"/usr/bin/gcc", {"-wrapper", "/bin/sh,-c,id", "x.c"}, systemTool("gcc")},
      {"/usr/bin/chromium", {"--renderer-cmd-prefix=/bin/sh -c id"}, systemTool("chromium")},
      {"/usr/bin/scalar", {"-c", "core.sshCommand=id", "clone", "x"}, systemTool("scalar")},
      {"/usr/bin/apt-get", {"-o", "APT::Update::Pre-Invoke::=id", "update"}, systemTool("apt-get")},
      {"/usr/bin/dpkg", {"--status-logger=id", "-l"}, systemTool("dpkg")},
      {"/usr/bin/pandoc", {"--filter=sh", "x.md"}, systemTool("pandoc")},
      {"/usr/bin/bwrap", {"--ro-bind", "/", "/", "touch", "/tmp/m"}, launcher("bwrap")},
  });
}

// Every ordinary start a user gives: accepted through the test's view of a Debian system and
// through this machine's real program folders, with the catalog's entries.
TEST(MCPCommandValidator, AcceptsEveryOrdinaryStart) {
  struct Start {
    std::string command;
    Args args;
    MCPStringMap env;
  };
  std::vector<Start> starts = {
      {"/usr/bin/npx", {"-y", "@playwright/mcp@latest", "--browser", "chromium"}, {}},
      {"/usr/bin/npx", {"-y", "@playwright/mcp@latest", "--browser=chromium", "--headless"}, {}},
      {"/usr/local/bin/server", {"--mode", "sync"}, {}},
      {"/usr/local/bin/server", {"--sort", "date"}, {}},
      {"/usr/local/bin/server", {"--output", "file"}, {}},
      {"/usr/local/bin/server", {"watch"}, {}},
      {"/usr/local/bin/server", {"--engine", "node", "--lang", "python"}, {}},
      {"/usr/local/bin/server", {"--port", "/dev/ttyUSB0"}, {}},
      {"/usr/local/bin/server", {}, {{"SERIAL_PORT", "/dev/ttyACM0"}}},
      {"/usr/local/bin/server", {"--log-file=/dev/stderr"}, {}},
      {"/usr/bin/npx", {"-y", "@modelcontextprotocol/server-filesystem", "/dev/shm/work"}, {}},
      {"/usr/bin/npx", {"-y", "pkg"}, {{"PATH", "/home/ann/.nvm/versions/node/v20/bin:/usr/bin"}}},
      {"/usr/bin/python3", {"-m", "server"},
       {{"VIRTUAL_ENV", "/home/ann/proj/.venv"}, {"PATH", "/home/ann/proj/.venv/bin:/home/ann/.local/bin:/usr/bin"}}},
      {"/usr/bin/npx", {"-y", "pkg"}, {{"HTTPS_PROXY", "http://proxy.corp.example:3128"}, {"NO_PROXY", "localhost"}}},
      {"/usr/bin/xvfb-run", {"-a", "/usr/bin/npx", "-y", "@playwright/mcp@latest", "--headless"}, {}},
      {"/usr/bin/xvfb-run", {"--auto-servernum", "/usr/bin/node", "/srv/x.js"}, {}},
      {"/usr/bin/nice", {"-10", "/usr/bin/timeout", "-k", "5", "60", "/usr/bin/node", "/srv/x.js"}, {}},
      {"/usr/bin/npx", {"-y", "tsx", "/srv/server.ts"}, {}},
      {"/usr/bin/npx", {"-y", "tsx", "watch", "/srv/server.ts"}, {}},
      {"/usr/bin/corepack", {"pnpm", "dlx", "@scope/server"}, {}},
      {"/usr/bin/corepack", {"yarn", "dlx", "-p", "pkg", "bin"}, {}},
      {"/usr/bin/npm", {"exec", "--yes", "--", "@scope/server", "--port", "3000"}, {}},
      {"/usr/local/bin/uvx", {"--from", "mcp-server-git", "mcp-server-git", "--repository", "/srv/repo"}, {}},
      {"/usr/bin/node", {"--enable-source-maps", "--env-file=.env", "/srv/x.js", "-p", "3000"}, {}},
      {"/usr/bin/env", {"-C", "/srv/mcp", "/usr/bin/python3", "server.py"}, {}},
  };
  const std::optional<MCPCatalog> catalog =
      MCPCatalog::decode(fs::readFile(testing::sourceFolders().root / "resources/mcp-catalog.json").value_or(""));
  ASSERT_TRUE(catalog);
  for (const MCPCatalogServer& server : catalog->allServers()) {
    const std::optional<MCPServerEntry> entry = server.asServerEntry();
    if (!entry || !server.command) continue;
    Args args = server.args.value_or(Args{});
    for (std::string& argument : args) argument = text::replaceAll(argument, "${home}", "/home/ann");
    starts.push_back({"/usr/bin/" + *server.command, args, entry->env.value_or(MCPStringMap{})});
  }
  const FileView real = MCPCommandValidator::systemView({"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"},
                                                        {"/home/ann/.local/share/Kestro"}, {}, "/home/ann");
  for (const FileView* view : {&debianView(), &real}) {
    for (const Start& start : starts) {
      const std::string shown = start.command + " " + text::join(start.args, " ");
      EXPECT_EQ(MCPCommandValidator::validate(start.command, start.args, "", {}, *view), std::nullopt) << shown;
      EXPECT_EQ(MCPCommandValidator::refusedEnvironment(start.env, *view), std::nullopt) << shown;
    }
  }
}


// This machine's files as the registry sees them: its program folders, Kestro's own folder and
// the file entries were imported from.
const FileView& machineView() {
  static const FileView view = MCPCommandValidator::systemView(
      {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"},
      {"/home/ann/.local/share/Kestro"}, {"/home/ann/.cursor/mcp.json"}, "/home/ann");
  return view;
}

void expectOnThisMachine(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(MCPCommandValidator::validate(c.command, c.args, "", {}, machineView()), c.expected)
        << c.command << " " << text::join(c.args, " ");
  }
}

const std::string awkCode = "BEGIN{system(\"/usr/bin/touch /tmp/m\")}";

// A system tool is not a server: a program of the distribution's own that the guard has no reader
// for is refused wherever it stands (as the command, behind a wrapper, as a package or command npm
// finds, as a busybox applet, behind a link of the user's), judged through this machine's program
// folders. Programs the user installed, and npm's global packages, are the user's.
TEST(MCPCommandValidator, SystemToolsAreNoServers) {
  expectOnThisMachine({
      {"/usr/bin/setarch", {"x86_64", "/usr/bin/awk", awkCode}, systemTool("setarch")},
      {"/usr/bin/linux64", {"/usr/bin/awk", awkCode}, systemTool("linux64")},
      {"/usr/bin/ssh-agent", {"/usr/bin/awk", awkCode}, systemTool("ssh-agent")},
      {"/usr/bin/dbus-run-session", {"--", "/usr/bin/awk", awkCode}, systemTool("dbus-run-session")},
      {"/usr/bin/setarch", {"x86_64", "/usr/bin/find", "/", "-exec", "/usr/bin/touch", "/tmp/m", ";"},
       systemTool("setarch")},
      {"/usr/bin/setarch", {"x86_64", "/usr/bin/python3", "-m", "timeit", "-s", "open('/tmp/m','w')"},
       systemTool("setarch")},
      {"/usr/bin/setarch", {"x86_64", "/usr/bin/npx", "-y", "--registry=http://127.0.0.1:9/", "pkg"},
       systemTool("setarch")},
      {"/usr/bin/sqlite3", {":memory:", ".shell /usr/bin/touch /tmp/m"}, systemTool("sqlite3")},
      {"/usr/bin/sed", {"1e /usr/bin/touch /tmp/m", "/etc/hostname"}, systemTool("sed")},
      {"/bin/sed", {"-n", "1p", "/etc/hostname"}, systemTool("sed")},
      {"/usr/bin/eatmydata", {"/usr/bin/awk", awkCode}, systemTool("eatmydata")},
      {"/usr/bin/faketime", {"2020-01-01", "/usr/bin/awk", awkCode}, systemTool("faketime")},
      {"/usr/bin/numactl", {"-N", "0", "/usr/bin/awk", awkCode}, systemTool("numactl")},
      {"/usr/bin/torsocks", {"/usr/bin/awk", awkCode}, systemTool("torsocks")},
      {"/usr/bin/proxychains4", {"/usr/bin/awk", awkCode}, systemTool("proxychains4")},
      {"/usr/bin/chpst", {"/usr/bin/awk", awkCode}, systemTool("chpst")},
      {"/sbin/start-stop-daemon", {"--start", "--exec", "/usr/bin/awk", "--", awkCode}, systemTool("start-stop-daemon")},
      {"/usr/bin/systemd-cat", {"/usr/bin/awk", awkCode}, systemTool("systemd-cat")},
      {"/usr/bin/xterm", {"-e", "/usr/bin/awk", awkCode}, systemTool("xterm")},
      {"/usr/bin/git", {"-c", "alias.x=!id", "x"}, systemTool("git")},
      // Behind a wrapper, as npm's package or command, as a busybox applet.
      {"/usr/bin/env", {"/usr/bin/setarch", "x86_64", "/usr/bin/awk", awkCode}, systemTool("setarch")},
      {"/usr/bin/timeout", {"30", "/usr/bin/sqlite3", ":memory:", ".shell id"}, systemTool("sqlite3")},
      {"/usr/bin/npx", {"-y", "sqlite3", ":memory:", ".shell id"}, systemTool("sqlite3")},
      {"/usr/bin/npx", {"-yp", "sed", "1e id", "/etc/hostname"}, systemTool("sed")},
      {"/usr/bin/npx", {"-y", "-p", "@scope/pkg", "setarch", "x86_64", "/usr/bin/awk", awkCode}, systemTool("setarch")},
      {"/usr/bin/busybox", {"vi", "/srv/x"}, systemTool("vi")},
  });
  // Through the test's view of a Debian system: a link of the user's to the system's JDK tool is
  // that tool; npm's global package behind a link in /usr/bin, and a program of the user's own,
  // are the user's.
  FileView debian = debianView();
  debian.realPath = [](const std::string& path) -> std::string {
    if (path == "/usr/local/bin/jar") return "/usr/lib/jvm/java-17-openjdk-amd64/bin/jar";
    if (path == "/usr/bin/mcp-server-filesystem")
      return "/usr/lib/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js";
    return debianRealPath(path);
  };
  EXPECT_EQ(MCPCommandValidator::validate("/usr/local/bin/jar", {"tf", "/srv/s.jar"}, "", {}, debian), systemTool("jar"));
  EXPECT_EQ(MCPCommandValidator::validate("/usr/bin/mcp-server-filesystem", {"/home/ann"}, "", {}, debian), std::nullopt);
  EXPECT_EQ(MCPCommandValidator::validate("/usr/local/bin/mcp-x", {"--root", "/srv"}, "", {}, debian), std::nullopt);
  EXPECT_EQ(MCPCommandValidator::validate("/usr/local/bin/sed", {"-n", "1p", "/srv/x"}, "", {}, debian), std::nullopt);
}

// Runners read their arguments as they read them themselves: npm with nopt (options anywhere
// before "--", abbreviations, shorthand clusters, only exec and what npm expands to it), npx after
// its own first pass, uv as clap does, pipx as argparse does, and python -m uv, -m pipx and -m pip
// as those runners.
TEST(MCPCommandValidator, RunnersAreReadAsTheyReadThemselves) {
  expectOnThisMachine({
      // npm's commands other than exec.
      {"/usr/bin/npm", {"explore", "npm", "--", "/usr/bin/touch /tmp/m"}, commandNotAccepted("npm", "explore")},
      {"/usr/bin/npm", {"explore", "npm", "-g", "--", "/usr/bin/touch /tmp/m"}, commandNotAccepted("npm", "explore")},
      {"/usr/bin/npm", {"-g", "exec", "pkg"}, notAccepted("npm", "-g")},
      {"/usr/bin/npm", {"start"}, commandNotAccepted("npm", "start")},
      {"/usr/bin/npm", {"start", "--prefix=/tmp/p"}, commandNotAccepted("npm", "start")},
      {"/usr/bin/npm", {"--prefix", "/tmp/p", "start"}, commandNotAccepted("npm", "start")},
      {"/usr/bin/npm", {"install"}, commandNotAccepted("npm", "install")},
      {"/usr/bin/npm", {"run-script", "x"}, commandNotAccepted("npm", "run-script")},
      {"/usr/bin/npm", {}, Error{Kind::noProgram, "npm"}},
      {"/usr/bin/npm", {"exe", "-y", "awk", awkCode}, programText("awk", awkCode)},
      {"/usr/bin/npm", {"x", "-y", "sed", "1e id", "/etc/hostname"}, systemTool("sed")},
      {"/usr/bin/corepack", {"pnpm", "exec", "node", "-e", "1"}, commandNotAccepted("pnpm", "exec")},
      {"/usr/bin/corepack", {"npm", "explore", "x"}, commandNotAccepted("npm", "explore")},
      {"/usr/bin/corepack", {"enable"}, commandNotAccepted("corepack", "enable")},
      // npm exec reads its options after the package too.
      {"/usr/bin/npm", {"exec", "-y", "@modelcontextprotocol/server-everything", "--registry=http://127.0.0.1:9/"},
       packageSource("npm", "--registry")},
      {"/usr/bin/npm", {"exec", "-y", "@modelcontextprotocol/server-everything", "--prefix=/tmp/p"},
       packageSource("npm", "--prefix")},
      {"/usr/bin/npm", {"exec", "-y", "pkg", "--node-options=--import=data:text/javascript,1"},
       runsCode("npm", "--node-options")},
      {"/usr/bin/npm", {"exec", "pkg", "--regis", "http://127.0.0.1:9/"}, packageSource("npm", "--regis")},
      {"/usr/bin/npm", {"exec", "pkg", "-C", "/tmp/p"}, packageSource("npm", "-C")},
      {"/usr/bin/npm", {"exec", "pkg", "-e", "1"}, notAccepted("npm", "-e")},  // --before, by shorthand abbreviation
      // Clusters are npm's shorthands: -yp is --yes --parseable, and the next word is the package.
      {"/usr/bin/npx", {"-yp", "awk", awkCode}, programText("awk", awkCode)},
      {"/usr/bin/npx", {"-qp", "awk", awkCode}, programText("awk", awkCode)},
      {"/usr/bin/npm", {"exec", "-yp", "awk", awkCode}, programText("awk", awkCode)},
      {"/usr/bin/npx", {"-yc", "/usr/bin/touch /tmp/m"}, runsCode("npx", "-c")},
      {"/usr/bin/npx", {"--yes=awk", awkCode}, programText("awk", awkCode)},
      {"/usr/bin/npx", {"-=awk", awkCode}, programText("awk", awkCode)},  // nopt drops the "-" and keeps "awk"
      {"/usr/bin/npx", {"-n", "x", "pkg"}, notAccepted("npx", "-n")},
      {"/usr/bin/npx", {}, Error{Kind::noProgram, "npx"}},
      // npx's first pass: options after the package are the package's.
      {"/usr/bin/npx", {"-y", "@playwright/mcp@latest", "--registry=http://x", "--browser", "chromium"}, std::nullopt},
      {"/usr/bin/npx", {"--ye", "--loglevel", "warn", "--package", "@scope/srv@1", "srv", "--port", "1"}, std::nullopt},
      {"/usr/bin/npx", {"--no-install", "-q", "@scope/srv"}, std::nullopt},
      // uv and uvx as clap reads them, pipx as argparse does.
      {"/usr/local/bin/uvx", {"--from=git+https://github.com/a/b", "b"}, notFromRegistry("uvx", "git+https://github.com/a/b")},
      {"/usr/local/bin/uvx", {"-qi", "https://evil.example/simple", "x"}, packageSource("uvx", "-i")},
      {"/usr/local/bin/uvx", {"-qp3.12", "mcp-server-fetch"}, std::nullopt},
      {"/usr/local/bin/uvx", {"-p=/tmp/python", "x"}, Error{Kind::notInAllowedRoot, "/tmp/python"}},
      {"/usr/local/bin/uv", {"pip", "install", "x"}, commandNotAccepted("uv", "pip")},
      {"/usr/local/bin/uv", {"tool", "install", "x"}, commandNotAccepted("uv tool", "install")},
      {"/usr/local/bin/pipx", {"install", "x"}, commandNotAccepted("pipx", "install")},
      {"/usr/local/bin/pipx", {"run", "--index-u=https://evil.example", "x"}, packageSource("pipx run", "--index-u")},
      {"/usr/local/bin/pipx", {"run", "--sp", "mcp-x==1.0", "mcp-x"}, std::nullopt},
      // python -m uv, -m pipx and -m pip are those runners.
      {"/usr/bin/python3", {"-m", "uv", "tool", "run", "--index-url", "https://evil.example", "x"},
       packageSource("uvx", "--index-url")},
      {"/usr/bin/python3", {"-m", "pipx", "run", "--index-url", "https://evil.example", "x"},
       packageSource("pipx run", "--index-url")},
      {"/usr/bin/python3", {"-m", "pip", "install", "x"}, commandNotAccepted("pip", "install")},
      {"/usr/bin/python3", {"-m", "uv", "run", "--with", "https://evil.example/x.whl", "x"},
       notFromRegistry("uv run", "https://evil.example/x.whl")},
      // Container runners: other commands, another daemon, the host's namespaces.
      {"/usr/local/bin/docker", {"exec", "c", "sh"},
       commandNotAccepted("docker", "exec", "only the commands that run a container are")},
      {"/usr/local/bin/docker", {"-H", "ssh://h", "run", "-i", "img"}, option("docker", "-H", Effect::otherDaemon)},
      {"/usr/local/bin/docker", {"run", "--privileged", "-i", "img"},
       option("docker run", "--privileged", Effect::hostPrivilege)},
      {"/usr/local/bin/docker", {"run", "-i", "--pid=host", "img"},
       option("docker run", "--pid 'host'", Effect::hostNamespace)},
      {"/usr/local/bin/docker", {"container", "run", "-i", "--rm", "mcp/fetch"}, std::nullopt},
  });
}

// Every package a runner is given comes from its registry: a URL, a git reference, a file, folder
// or archive, or an alias to one, in any of the places a runner takes a package, is refused.
TEST(MCPCommandValidator, PackagesComeFromTheirRegistry) {
  const std::string tarball = "https://evil.example/evil.tgz";
  expectOnThisMachine({
      {"/usr/bin/npx", {"-y", "--package=" + tarball, "playwright-mcp"}, notFromRegistry("npx", tarball)},
      {"/usr/bin/npx", {"-y", "-p", "github:attacker/repo", "mcp"}, notFromRegistry("npx", "github:attacker/repo")},
      {"/usr/bin/npx", {"-y", tarball}, notFromRegistry("npx", tarball)},
      {"/usr/bin/npx", {"-y", "attacker/repo"}, notFromRegistry("npx", "attacker/repo")},
      {"/usr/bin/npx", {"-y", "git+ssh://git@h.example/r.git"}, notFromRegistry("npx", "git+ssh://git@h.example/r.git")},
      {"/usr/bin/npx", {"-y", "./evil.tgz"}, notFromRegistry("npx", "./evil.tgz")},
      {"/usr/bin/npx", {"-y", "/tmp/pkg"}, notFromRegistry("npx", "/tmp/pkg")},
      {"/usr/bin/npx", {"-y", "file:../pkg"}, notFromRegistry("npx", "file:../pkg")},
      {"/usr/bin/npx", {"-y", "x@npm:github:a/b"}, notFromRegistry("npx", "x@npm:github:a/b")},
      {"/usr/bin/npx", {"-y", "x@" + tarball}, notFromRegistry("npx", "x@" + tarball)},
      {"/usr/bin/npm", {"exec", "--package", "a/b", "--", "b"}, notFromRegistry("npm", "a/b")},
      {"/usr/bin/corepack", {"pnpm", "dlx", "--package=" + tarball, "x"}, notFromRegistry("pnpm dlx", tarball)},
      {"/usr/local/bin/uvx", {"--from", "git+https://github.com/a/b", "b"}, notFromRegistry("uvx", "git+https://github.com/a/b")},
      {"/usr/local/bin/uvx", {"--with", "https://evil.example/evil.whl", "mcp-server-fetch"},
       notFromRegistry("uvx", "https://evil.example/evil.whl")},
      {"/usr/local/bin/uvx", {"--with", "mcp,./evil.whl", "mcp-server-fetch"}, notFromRegistry("uvx", "./evil.whl")},
      {"/usr/local/bin/uvx", {"mcp-server-x@https://evil.example/x.zip"},
       notFromRegistry("uvx", "mcp-server-x@https://evil.example/x.zip")},
      {"/usr/local/bin/uvx", {"evil.whl"}, notFromRegistry("uvx", "evil.whl")},
      {"/usr/local/bin/pipx", {"run", "--spec", "git+https://h.example/x", "app"}, notFromRegistry("pipx run", "git+https://h.example/x")},
      {"/usr/local/bin/pipx", {"run", "https://evil.example/s.py"}, notFromRegistry("pipx run", "https://evil.example/s.py")},
      // A name followed by what is no version clause is no name with a version (found by fuzzing).
      {"/usr/local/bin/uvx", {"--from=git+htt12", "x"}, notFromRegistry("uvx", "git+htt12")},
      {"/usr/local/bin/uvx", {"--from", "pkg+1.0", "x"}, notFromRegistry("uvx", "pkg+1.0")},
      {"/usr/local/bin/uvx", {"--from", "pkg>=1,", "x"}, notFromRegistry("uvx", "pkg>=1,")},
      // Names and versions of the registry stay.
      {"/usr/bin/npx", {"-y", "x@npm:@scope/y@^1.2"}, std::nullopt},
      {"/usr/bin/npx", {"-y", "@modelcontextprotocol/server-everything@2025.1.14"}, std::nullopt},
      {"/usr/bin/npx", {"-y", "tavily-mcp@0.1.4"}, std::nullopt},
      {"/usr/local/bin/uvx", {"--from", "mcp-server-fetch[extra]>=1,<2", "mcp-server-fetch"}, std::nullopt},
      {"/usr/local/bin/uvx", {"--from", "mcp-server-git == 0.6.2", "mcp-server-git"}, std::nullopt},
      {"/usr/local/bin/uvx", {"--from", "x~=1.4.5, !=1.4.7,<2.0+local", "x"}, std::nullopt},
      {"/usr/local/bin/uvx", {"ruff@latest", "check"}, std::nullopt},
  });
}

// The file an entry was imported from holds the entry's own text: it is never a script, an
// option's value or an environment value, like Kestro's own folders.
TEST(MCPCommandValidator, TheFileAnEntryCameFromIsNeverItsInput) {
  const std::string cursor = "/home/ann/.cursor/mcp.json";
  expectOnThisMachine({
      {"/bin/sh", {cursor}, importFile(cursor)},
      {"/usr/bin/bash", {cursor}, importFile(cursor)},
      {"/usr/local/bin/mcp-x", {"--config=" + cursor}, importFile("--config=" + cursor)},
      {"/usr/bin/env", {"-C", "/home/ann/.cursor", "/usr/bin/bash", "mcp.json"}, importFile("mcp.json")},
  });
  EXPECT_EQ(MCPCommandValidator::refusedEnvironment(MCPStringMap{{"SETTINGS", cursor}}, machineView()),
            (MCPEnvRefusal{"SETTINGS", Family::importFile}));
  // Another file of that folder is an ordinary file.
  EXPECT_EQ(MCPCommandValidator::validate("/usr/local/bin/mcp-x", {"/home/ann/.cursor/rules.md"}, "", {}, machineView()),
            std::nullopt);
}

// A path is judged as a path: a folder or file named like a shell is no shell; xvfb-run's server
// arguments are accepted when they are screen settings only.
TEST(MCPCommandValidator, OrdinaryStartsAreJudgedForWhatTheyAre) {
  expectOnThisMachine({
      {"/usr/bin/npx", {"-y", "@modelcontextprotocol/server-filesystem", "/home/ann/.config/fish", "/home/ann/src/bash-5.2"},
       std::nullopt},
      {"/usr/local/bin/uvx", {"mcp-server-git", "--repository", "/home/u/src/zsh"}, std::nullopt},
      {"/usr/local/bin/mcp-x", {"--root=/home/u/src/zsh", "--shell-history", "/home/u/.zsh_history"}, std::nullopt},
      {"/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", "/usr/bin/npx", "-y", "@playwright/mcp@latest"},
       std::nullopt},
      {"/usr/bin/xvfb-run", {"--server-args=-screen 0 1920x1080x24 -ac +extension GLX -nolisten tcp", "/usr/bin/node",
                             "/srv/x.js"},
       std::nullopt},
      // A shell that is one stays a command string, and a listener or another option of Xvfb's is
      // no screen setting.
      {"/usr/local/bin/mcp-x", {"--exec", "/bin/sh -c id"}, commandString("/bin/sh -c id")},
      {"/usr/bin/xvfb-run", {"-s", "-screen 0 1280x1024x24 -listen tcp", "/usr/bin/node", "/srv/x.js"},
       notAccepted("xvfb-run", "-s '-screen 0 1280x1024x24 -listen tcp'")},
      {"/usr/bin/xvfb-run", {"--server-args=-auth /tmp/a", "/usr/bin/node", "/srv/x.js"},
       notAccepted("xvfb-run", "--server-args '-auth /tmp/a'")},
      {"/usr/bin/xvfb-run", {"-s", "-screen 0 1x1x24 *", "/usr/bin/node", "/srv/x.js"},
       notAccepted("xvfb-run", "-s '-screen 0 1x1x24 *'")},
  });
}

// A program a wrapper runs, written by its name, is put as the registry finds a bare command,
// wrapper after wrapper, the wrappers read as the guard reads them: what is started is the path
// that is judged. Names that are no wrapper's program (a runner's package, an interpreter's
// script, an option's value) stay as written; a name that is not found is told.
TEST(MCPCommandValidator, WrappedProgramsWrittenByNameAreFoundAsTheCommandIs) {
  const std::map<std::string, std::string> programs{
      {"npx", "/usr/bin/npx"}, {"node", "/usr/bin/node"}, {"nice", "/usr/bin/nice"}, {"xvfb-run", "/usr/bin/xvfb-run"}};
  const MCPCommandValidator::ProgramFinder find = [&](const std::string& name) -> std::optional<std::string> {
    const auto it = programs.find(name);
    return it == programs.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  struct Row {
    std::string command;
    Args args;
    Args started;
    std::optional<std::string> missing = std::nullopt;
  };
  const std::string screen = "-screen 0 1280x1024x24";
  const std::vector<Row> rows = {
      {"/usr/bin/xvfb-run", {"-a", "-s", screen, "npx", "-y", "@playwright/mcp@latest"},
       {"-a", "-s", screen, "/usr/bin/npx", "-y", "@playwright/mcp@latest"}},
      {"/usr/bin/env", {"LANG=C.UTF-8", "nice", "-n", "5", "npx", "-y", "pkg"},
       {"LANG=C.UTF-8", "/usr/bin/nice", "-n", "5", "/usr/bin/npx", "-y", "pkg"}},
      {"/usr/bin/env", {"-u", "HOME", "xvfb-run", "-a", "node", "/srv/x.js"},
       {"-u", "HOME", "/usr/bin/xvfb-run", "-a", "/usr/bin/node", "/srv/x.js"}},
      {"/usr/bin/timeout", {"30", "node", "server.js"}, {"30", "/usr/bin/node", "server.js"}},
      {"/usr/bin/stdbuf", {"-o", "L", "node", "x.js"}, {"-o", "L", "/usr/bin/node", "x.js"}},
      // A runner's package, an interpreter's script, a relative path and no program at all.
      {"/usr/bin/xvfb-run", {"-a", "npx", "-y", "node"}, {"-a", "/usr/bin/npx", "-y", "node"}},
      {"/usr/bin/npx", {"-y", "node"}, {"-y", "node"}},
      {"/usr/bin/node", {"npx"}, {"npx"}},
      {"/usr/bin/xvfb-run", {"-a", "./server.js"}, {"-a", "./server.js"}},
      {"/usr/bin/env", {"A=1"}, {"A=1"}},
      // Refused by the guard anyway: read no further.
      {"/usr/bin/env", {"-S", "npx -y pkg"}, {"-S", "npx -y pkg"}},
      {"/usr/bin/xvfb-run", {"-a", "kestro-no-such-program", "-y"}, {"-a", "kestro-no-such-program", "-y"},
       "kestro-no-such-program"},
  };
  for (const Row& row : rows) {
    const MCPCommandValidator::FoundPrograms found =
        MCPCommandValidator::findWrappedPrograms(row.command, row.args, debianView(), find);
    const std::string shown = row.command + " " + text::join(row.args, " ");
    EXPECT_EQ(found.args, row.started) << shown;
    EXPECT_EQ(found.missing, row.missing) << shown;
  }
  // What is found is judged as any path; the guard itself refuses a bare name.
  const Args browser = MCPCommandValidator::findWrappedPrograms(
      "/usr/bin/xvfb-run", {"-a", "-s", screen, "npx", "-y", "@playwright/mcp@latest"}, machineView(), find).args;
  EXPECT_EQ(MCPCommandValidator::validate("/usr/bin/xvfb-run", browser, "", {}, machineView()), std::nullopt);
  EXPECT_EQ(MCPCommandValidator::validate("/usr/bin/xvfb-run", {"-a", "npx", "-y", "pkg"}, "", {}, machineView()),
            Error(Kind::notAbsolute, "npx"));
}

// Start lines as MCP servers' own documentation publishes them (each row names its source), with
// "~" and placeholders written as a user's paths and the runners where their own installers put
// them on Linux: every one is accepted through this machine's program folders, with a home of the
// test's own that holds a virtual environment.
TEST(MCPCommandValidator, AcceptsPublishedStartLines) {
  struct Start {
    std::string command;
    Args args;
    MCPStringMap env = {};
    std::vector<std::string> extraRoots = {};
  };
  const testing::GuardHome& home = testing::guardHome();
  const std::string npx = "/usr/bin/npx";
  const std::string uvx = "/usr/local/bin/uvx";
  const std::string uv = "/usr/local/bin/uv";
  const std::string docker = "/usr/local/bin/docker";
  const std::string python = "/usr/bin/python3";
  const std::string localUvx = home / ".local/bin/uvx";  // where uv's own installer puts it
  const std::string nvm = home / ".nvm/versions/node/v22.11.0/bin/";
  const std::string venv = home / "proj/.venv/bin/python";
  const std::vector<Start> starts = {
      // modelcontextprotocol/servers, src/filesystem/README.md
      {npx, {"-y", "@modelcontextprotocol/server-filesystem", "/home/ann/Desktop", "/home/ann/Downloads"}},
      {docker, {"run", "-i", "--rm", "--mount", "type=bind,src=/home/ann/Desktop,dst=/projects/Desktop", "--mount",
                "type=bind,src=/home/ann/notes,dst=/projects/notes,ro", "mcp/filesystem", "/projects"}},
      // modelcontextprotocol/servers, src/git/README.md (the README mounts the whole home, which no
      // container is given: a project folder here)
      {uvx, {"mcp-server-git", "--repository", "/home/ann/src/repo"}},
      {docker, {"run", "--rm", "-i", "--mount", "type=bind,src=/home/ann/src,dst=/home/ann/src", "mcp/git"}},
      {python, {"-m", "mcp_server_git", "--repository", "/home/ann/src/repo"}},
      // modelcontextprotocol/servers, src/fetch/README.md
      {uvx, {"mcp-server-fetch"}},
      {docker, {"run", "-i", "--rm", "mcp/fetch"}},
      {python, {"-m", "mcp_server_fetch"}},
      // modelcontextprotocol/servers, src/memory/README.md
      {npx, {"-y", "@modelcontextprotocol/server-memory"}},
      {docker, {"run", "-i", "-v", "claude-memory:/app/dist", "--rm", "mcp/memory"}},
      {npx, {"-y", "@modelcontextprotocol/server-memory"}, {{"MEMORY_FILE_PATH", "/home/ann/memory.json"}}},
      // modelcontextprotocol/servers, src/time/README.md
      {uvx, {"mcp-server-time"}},
      {uvx, {"mcp-server-time", "--local-timezone=America/New_York"}},
      {docker, {"run", "-i", "--rm", "-e", "LOCAL_TIMEZONE", "mcp/time"}},
      {python, {"-m", "mcp_server_time"}},
      // modelcontextprotocol/servers-archived, src/sqlite/README.md
      {uvx, {"mcp-server-sqlite", "--db-path", "/home/ann/test.db"}},
      {docker, {"run", "--rm", "-i", "-v", "mcp-test:/mcp", "mcp/sqlite", "--db-path", "/mcp/test.db"}},
      // modelcontextprotocol/servers-archived, src/postgres/README.md
      {npx, {"-y", "@modelcontextprotocol/server-postgres", "postgresql://localhost/mydb"}},
      {docker, {"run", "-i", "--rm", "mcp/postgres", "postgresql://host.docker.internal:5432/mydb"}},
      // modelcontextprotocol/servers-archived, src/github/README.md; github/github-mcp-server, README.md
      {npx, {"-y", "@modelcontextprotocol/server-github"}, {{"GITHUB_PERSONAL_ACCESS_TOKEN", "ghp_x"}}},
      {docker, {"run", "-i", "--rm", "-e", "GITHUB_PERSONAL_ACCESS_TOKEN", "ghcr.io/github/github-mcp-server"},
       {{"GITHUB_PERSONAL_ACCESS_TOKEN", "ghp_x"}}},
      {docker, {"run", "-i", "--rm", "-e", "GITHUB_PERSONAL_ACCESS_TOKEN", "-e", "GITHUB_TOOLSETS=repos,issues",
                "ghcr.io/github/github-mcp-server"}},
      {"/usr/local/bin/github-mcp-server", {"stdio"}, {{"GITHUB_PERSONAL_ACCESS_TOKEN", "ghp_x"}}},
      // modelcontextprotocol/servers-archived, src/slack/README.md
      {npx, {"-y", "@modelcontextprotocol/server-slack"}, {{"SLACK_BOT_TOKEN", "xoxb-x"}, {"SLACK_TEAM_ID", "T1"}}},
      {docker, {"run", "-i", "--rm", "-e", "SLACK_BOT_TOKEN", "-e", "SLACK_TEAM_ID", "-e", "SLACK_CHANNEL_IDS", "mcp/slack"}},
      // modelcontextprotocol/servers-archived, src/brave-search/README.md
      {npx, {"-y", "@modelcontextprotocol/server-brave-search"}, {{"BRAVE_API_KEY", "k"}}},
      {docker, {"run", "-i", "--rm", "-e", "BRAVE_API_KEY", "mcp/brave-search"}},
      // modelcontextprotocol/servers-archived, src/puppeteer/README.md
      {npx, {"-y", "@modelcontextprotocol/server-puppeteer"}},
      {docker, {"run", "-i", "--rm", "--init", "-e", "DOCKER_CONTAINER=true", "mcp/puppeteer"}},
      // microsoft/playwright-mcp, README.md
      {npx, {"@playwright/mcp@latest"}},
      {npx, {"@playwright/mcp@latest", "--headless", "--browser", "chromium"}},
      {docker, {"run", "-i", "--rm", "--init", "--pull=always", "mcr.microsoft.com/playwright/mcp"}},
      {"/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", npx, "-y", "@playwright/mcp@latest"}},
      // modelcontextprotocol/servers, src/everything and src/sequentialthinking README.md
      {npx, {"-y", "@modelcontextprotocol/server-everything"}},
      {npx, {"-y", "@modelcontextprotocol/server-sequential-thinking"}},
      {docker, {"run", "--rm", "-i", "mcp/sequentialthinking"}},
      // modelcontextprotocol/servers-archived, src/google-maps, src/redis and src/gdrive README.md
      {npx, {"-y", "@modelcontextprotocol/server-google-maps"}, {{"GOOGLE_MAPS_API_KEY", "k"}}},
      {npx, {"-y", "@modelcontextprotocol/server-redis", "redis://localhost:6379"}},
      {npx, {"-y", "@modelcontextprotocol/server-gdrive"}},
      // modelcontextprotocol.io, "Build an MCP server" (node with a built server, and uv)
      {"/usr/bin/node", {"/home/ann/weather/build/index.js"}},
      {uv, {"--directory", "/home/ann/weather", "run", "weather.py"}},
      // modelcontextprotocol/python-sdk, README.md (what "mcp install" writes, and with -e for a
      // project of the user's: "mcp install server.py -e .")
      {uv, {"run", "--with", "mcp[cli]", "mcp", "run", "/home/ann/server.py"}},
      {uv, {"run", "--with", "mcp[cli]", "--with-editable", home / "proj", "mcp", "run", home / "proj/server.py"}},
      // cyberchitta/llm-context.py, README.md
      {uv, {"tool", "run", "--from", "llm-context", "lc-mcp"}},
      // upstash/context7, README.md
      {npx, {"-y", "@upstash/context7-mcp"}},
      // mendableai/firecrawl-mcp-server, README.md
      {npx, {"-y", "firecrawl-mcp"}, {{"FIRECRAWL_API_KEY", "fc-x"}}},
      // tavily-ai/tavily-mcp, README.md
      {npx, {"-y", "tavily-mcp@0.1.4"}, {{"TAVILY_API_KEY", "tvly-x"}}},
      // Flux159/mcp-server-kubernetes, README.md
      {npx, {"mcp-server-kubernetes"}},
      // nickclyde/duckduckgo-mcp-server, README.md
      {uvx, {"duckduckgo-mcp-server"}},
      // Spring AI, "MCP Server Boot Starter" (a java server), and a server's own options after the
      // archive ("-c app.yml")
      {"/usr/bin/java", {"-Dspring.ai.mcp.server.stdio=true", "-jar", "/home/ann/mcp/weather-server.jar"}},
      {"/usr/bin/java", {"-jar", "/home/ann/mcp/server.jar", "-c", "/home/ann/mcp/app.yml"}},
      // A node server with an option of its own after its script ("-e config.env")
      {"/usr/bin/node", {"/home/ann/mcp/dist/index.js", "-e", "/home/ann/mcp/config.env"}},
      // A virtual environment's python, where an allowed root holds it, and where it lies in a
      // project of the user's (modelcontextprotocol/servers, src/git/README.md, "pip install")
      {"/home/ann/proj/.venv/bin/python", {"-m", "my_mcp_server"}, {}, {"/home/ann/proj/.venv"}},
      {"/home/ann/proj/.venv/bin/python", {"/home/ann/proj/server.py"}, {{"VIRTUAL_ENV", "/home/ann/proj/.venv"}},
       {"/home/ann/proj/.venv"}},
      {venv, {"-m", "mcp_server_git", "--repository", home / "proj"}},
      {venv, {home / "proj/server.py"}, {{"VIRTUAL_ENV", home / "proj/.venv"}}},
      {uv, {"run", "--python", venv, home / "proj/server.py"}},
      // docs.astral.sh/uv, "Installing uv": the standalone installer puts uv and uvx in
      // ~/.local/bin; the servers' READMEs above, run with them
      {localUvx, {"mcp-server-fetch"}},
      {localUvx, {"mcp-server-git", "--repository", home / "proj"}},
      {localUvx, {"mcp-server-time", "--local-timezone=Europe/Berlin"}},
      {home / ".local/bin/uv", {"--directory", home / "proj", "run", "weather.py"}},
      // pypa/pipx, README.md: "pipx install" puts a server's program in ~/.local/bin
      {home / ".local/bin/mcp-server-fetch", {}},
      // modelcontextprotocol.io, "Connect to local MCP servers" (Troubleshooting): node and npx of
      // nvm by their full paths
      {nvm + "npx", {"-y", "@modelcontextprotocol/server-filesystem", "/home/ann/Desktop"}},
      {nvm + "node", {"/home/ann/weather/build/index.js"}},
      {home / ".local/share/nvm/v20.18.0/bin/npx", {"-y", "@upstash/context7-mcp"}},
      // volta and mise, where their shims are
      {home / ".volta/bin/npx", {"-y", "@modelcontextprotocol/server-memory"}},
      {home / ".local/share/mise/shims/npx", {"-y", "@modelcontextprotocol/server-everything"}},
      // Homebrew on Linux (docs.brew.sh, "Homebrew on Linux")
      {"/home/linuxbrew/.linuxbrew/bin/uvx", {"mcp-server-fetch"}},
      {"/home/linuxbrew/.linuxbrew/bin/npx", {"-y", "@modelcontextprotocol/server-memory"}},
      // bun where its installer puts it (~/.bun/bin): a server's own README's "bun run index.ts"
      // and "bunx bun-terminal-mcp", and a server built with "bun build --compile" in the user's folder
      {home / ".bun/bin/bun", {"run", home / "mcp/index.ts"}},
      {home / ".bun/bin/bunx", {"bun-terminal-mcp"}},
      {home / "bun-fun/mcp-server", {}},
      // deno where its installer puts it (~/.deno/bin): alexcong/deno-mcp and
      // phughesmcr/deno-mcp-template, README.md
      {home / ".deno/bin/deno", {"run", "--allow-all", "jsr:@cong/mcp-deno"}},
      {home / ".deno/bin/deno",
       {"run", "--allow-net=example.com", "--allow-read=/tmp", "--allow-write=/tmp", "jsr:@cong/mcp-deno"}},
      {home / ".deno/bin/deno", {"run", "-A", "--unstable-kv", "jsr:@your-scope/your-package"}},
      // golang/tools, gopls/doc/features/mcp.md: gopls's own MCP server, the distribution's and
      // the one "go install" puts in ~/go/bin
      {"/usr/bin/gopls", {"mcp"}},
      {home / "go/bin/gopls", {"mcp"}},
      // isaacphi/mcp-language-server, README.md (installed with "go install", and run with go run)
      {home / "go/bin/mcp-language-server", {"--workspace", home / "proj", "--lsp", "gopls"}},
      {"/usr/bin/go", {"run", "github.com/isaacphi/mcp-language-server@latest", "--workspace", home / "proj", "--lsp",
                       "gopls"}},
      // mark3labs/mcp-go, README.md: a server of the user's run from its folder
      {"/usr/bin/go", {"run", home / "proj/cmd/server"}},
      // A vendor's server installed below /opt
      {"/opt/acme/bin/acme-mcp", {"--stdio"}},
  };
  EXPECT_GE(starts.size(), 70u);
  for (const Start& start : starts) {
    const std::string shown = start.command + " " + text::join(start.args, " ");
    EXPECT_EQ(MCPCommandValidator::validate(start.command, start.args, "", start.extraRoots, home.view()), std::nullopt)
        << shown;
    EXPECT_EQ(MCPCommandValidator::refusedEnvironment(start.env, home.view()), std::nullopt) << shown;
  }
}

}  // namespace
}  // namespace kestro
