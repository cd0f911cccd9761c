#include "core/mcp/mcp_command_validator.h"

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <map>
#include <set>
#include <variant>

#include "core/text/text.h"

namespace kestro {

std::string MCPCommandValidationError::reason() const {
  switch (kind) {
    case Kind::notAbsolute:
      return "command must be an absolute path: '" + text + "'";
    case Kind::notInAllowedRoot:
      return "command not in allowlisted root (system bin or app bundle): '" + text + "'";
    case Kind::shellInterpreterArg:
      return "shell '-c'/'-e' style args are refused for safety: '" + text + "'";
    case Kind::switchesUser:
      return "commands that run as another user are refused for safety: '" + text + "'";
    case Kind::tooManyPrograms:
      return "commands that wrap more than " + std::to_string(MCPCommandValidator::maxPrograms) +
             " programs are refused for safety: '" + text + "'";
    case Kind::generalTool:
      return "'" + text + "' is a general tool that can run other commands, not an MCP server: refused for safety";
    case Kind::environmentKey:
      return MCPCommandValidator::rejectedEnvKeyReason(text);
    case Kind::libraryScript:
      return "'" + text + "' is a stock module or tool from the system's library folders, not an MCP server: refused "
             "for safety";
  }
  return text;
}

namespace MCPCommandValidator {

namespace {

using Error = MCPCommandValidationError;
using Args = std::vector<std::string>;

// ---- Environment keys ----------------------------------------------------------------------------

// Whether a server may be started with this variable set: the one check of the entry's
// environment and of the assignments env is given.
bool isRefusedKey(std::string_view key, std::string_view value) {
  // Keys that make a dynamic linker, an interpreter or a shell load or run code from elsewhere
  // (python's warning filters and breakpoint hook import a module by name), and keys that name a
  // command some program runs (a pager, an editor, a browser, a password prompt, git's helpers
  // and the configuration that can name more).
  static const std::set<std::string, std::less<>> codeLoaders{
      "GCONV_PATH", "GLIBC_TUNABLES", "NODE_OPTIONS", "NODE_PATH", "NODE_REPL_EXTERNAL_MODULE", "BUN_OPTIONS",
      "PYTHONPATH", "PYTHONSTARTUP", "PYTHONHOME", "PYTHONUSERBASE", "PYTHONWARNINGS", "PYTHONBREAKPOINT",
      "PYTHONPLATLIBDIR", "PYTHONPYCACHEPREFIX", "PERL5LIB", "PERLLIB", "PERL5OPT", "PERL5DB", "RUBYLIB", "RUBYOPT",
      "BASH_ENV", "ENV", "ZDOTDIR", "SHELLOPTS", "PS4", "PROMPT_COMMAND", "LUA_INIT", "LUA_PATH", "LUA_CPATH",
      "TCLLIBPATH", "PHPRC", "PHP_INI_SCAN_DIR", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "LESSOPEN",
      "LESSCLOSE", "PAGER", "MANPAGER", "EDITOR", "VISUAL", "BROWSER", "SSH_ASKPASS", "SUDO_ASKPASS", "GIT_SSH",
      "GIT_SSH_COMMAND", "GIT_PAGER", "GIT_EDITOR", "GIT_SEQUENCE_EDITOR", "GIT_ASKPASS", "GIT_EXTERNAL_DIFF",
      "GIT_PROXY_COMMAND", "GIT_EXEC_PATH", "GIT_TEMPLATE_DIR", "GIT_CONFIG", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM",
      "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
      // A package fetched over a connection nobody checks.
      "NODE_TLS_REJECT_UNAUTHORIZED"};
  // Whole families: the dynamic linker's, exported shell functions, and the package runners'
  // configuration, every key of which the runner reads as one of its settings: npm's (also read
  // by pnpm, yarn 1 and bun), yarn's, pnpm's, bun's, corepack's, pip's and pipx's.
  static const std::vector<std::string_view> codePrefixes{
      "DYLD_", "LD_", "BASH_FUNC_", "LUA_INIT_", "LUA_PATH_", "LUA_CPATH_", "GIT_CONFIG_KEY_", "GIT_CONFIG_VALUE_",
      "NPM_CONFIG_", "YARN_", "PNPM_CONFIG_", "BUN_CONFIG_", "COREPACK_", "PIP_", "PIPX_"};
  // uv's keys that name where packages, interpreters or uv itself come from, a file its settings
  // or requirements are read from, or a host whose certificate goes unchecked. Its other keys
  // (UV_PYTHON, UV_NO_CACHE) and libuv's UV_THREADPOOL_SIZE stay.
  static const std::vector<std::string_view> uvSources{"INDEX",      "FIND_LINKS", "MIRROR",        "_URL",
                                                       "CONFIG",     "ENV_FILE",   "CONSTRAINT",    "OVERRIDE",
                                                       "REQUIREMENT", "INSECURE",  "KEYRING"};
  std::string upper(key);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const bool control =
      std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  const bool prefixed = std::any_of(codePrefixes.begin(), codePrefixes.end(),
                                    [&](std::string_view prefix) { return text::startsWith(upper, prefix); });
  const bool uvSource = text::startsWith(upper, "UV_") &&
                        std::any_of(uvSources.begin(), uvSources.end(), [&](std::string_view word) {
                          return std::string_view(upper).substr(3).find(word) != std::string_view::npos;
                        });
  return key.empty() || control || key.find('=') != std::string_view::npos || prefixed || uvSource ||
         codeLoaders.count(upper) != 0 || text::endsWith(key, "%%") || value.find('\0') != std::string_view::npos;
}

// ---- Option tables ------------------------------------------------------------------------------

// How an option takes its value: not at all; the rest of its cluster or else the next argument;
// the rest of its cluster only (or "=value" for a long option); the digits right after it.
enum class Value : std::uint8_t { none, required, optional, digits };

struct LongOption {
  std::string name;
  Value value = Value::none;
  bool refused = false;
};

// A program's options as its parser reads them. Short options are written like getopt's option string: a
// letter, then ":" (value required), "::" (optional), "#" (digits only) or "!" (refused: inline
// code, a module to run, a command to run). Long options are "name", "name=" (value required),
// "name?" (optional value) and "name!" (refused).
struct Options {
  Options() = default;
  Options(std::string_view shortLetters, std::initializer_list<std::string_view> longNames) {
    for (std::size_t i = 0; i < shortLetters.size(); ++i) {
      const char letter = shortLetters[i];
      Value value = Value::none;
      bool refused = false;
      while (i + 1 < shortLetters.size() && std::string_view(":#!").find(shortLetters[i + 1]) != std::string_view::npos) {
        const char mark = shortLetters[++i];
        if (mark == '!') refused = true;
        if (mark == '#') value = Value::digits;
        if (mark == ':') value = value == Value::required ? Value::optional : Value::required;
      }
      shorts[static_cast<unsigned char>(letter)] = {value, refused, true};
    }
    for (std::string_view written : longNames) {
      LongOption option;
      const char mark = written.empty() ? '\0' : written.back();
      if (mark == '=' || mark == '?' || mark == '!') written.remove_suffix(1);
      option.name = std::string(written);
      option.value = mark == '=' ? Value::required : mark == '?' ? Value::optional : Value::none;
      option.refused = mark == '!';
      longs.push_back(std::move(option));
    }
  }

  struct Short {
    Value value = Value::none;
    bool refused = false;
    bool known = false;
  };
  Short shorts[256]{};
  std::vector<LongOption> longs;
  // Shells: "+o name" and "+O name" are options too.
  bool plusOptions = false;
  // npm: "--@scope:registry=URL" names a registry for a scope's packages.
  bool refusesScopedRegistry = false;
};

enum class Role : std::uint8_t {
  wrapper,        // runs the program named by its first operand (after `leadingOperands`)
  packageRunner,  // runs a package named by its first operand
  multiCall,      // busybox: the first operand names the applet
  shell,
  interpreter,
  generalTool,    // git, sed, ssh, tar, editors, pagers, debuggers, ...: refused outright
  switchesUser,   // sudo, su: refused outright
};

struct Profile {
  Role role = Role::interpreter;
  Options options;
  int leadingOperands = 0;         // wrappers: timeout DURATION, flock FILE, chrt PRIORITY
  bool takesAssignments = false;   // env: a lone "-", then NAME=value operands before the program
  std::vector<std::string> warningFilterOptions;  // python: "W", whose category may name a module
  bool runSubcommand = false;      // deno, bun: "run" is followed by the script
  bool programTextOperand = false; // awk: the first operand is program text unless a file is given
  std::vector<std::string> programFileOptions;  // awk: options naming the program file ("f", "file")
  std::vector<std::string> refusedSubcommands;  // deno eval
  std::map<std::string, std::string> subcommandRunners;  // npm exec -> npx, uv run -> uvx
  bool subcommands = false;        // npm, uv, pipx: the first operand is a subcommand
};

const std::vector<std::string_view> kNodeValueOptions = {
    "conditions=", "diagnostic-dir=", "disable-warning=", "dns-result-order=", "env-file=", "env-file-if-exists=",
    "experimental-config-file=", "experimental-sea-config=", "heapsnapshot-signal=", "icu-data-dir=", "input-type=",
    "inspect-port=", "localstorage-file=", "max-http-header-size=", "openssl-config=", "redirect-warnings=",
    "report-dir=", "report-directory=", "report-filename=", "report-signal=", "secure-heap=", "secure-heap-min=",
    "snapshot-blob=", "test-name-pattern=", "test-reporter=", "test-reporter-destination=", "test-shard=",
    "test-skip-pattern=", "title=", "tls-cipher-list=", "tls-keylog=", "trace-event-categories=",
    "trace-event-file-pattern=", "unhandled-rejections=", "use-largepages=", "watch-path=", "cpu-prof-dir=",
    "cpu-prof-name=", "heap-prof-dir=", "heap-prof-name="};

Options nodeOptions() {
  Options options("e!p!r!c!C:i", {"eval!", "print!", "require!", "import!", "loader!", "experimental-loader!",
                                   "run!", "check!"});
  for (std::string_view written : kNodeValueOptions) options.longs.push_back({std::string(written.substr(0, written.size() - 1)), Value::required, false});
  return options;
}

const std::map<std::string, Profile>& profiles() {
  static const auto* table = [] {
    auto* t = new std::map<std::string, Profile>();
    auto wrapper = [&](const char* name, Options options, int leading = 0, bool assignments = false) {
      Profile p;
      p.role = Role::wrapper;
      p.options = std::move(options);
      p.leadingOperands = leading;
      p.takesAssignments = assignments;
      (*t)[name] = std::move(p);
    };
    // GNU env's options (coreutils 9: "+a:C:iS:u:v0").
    wrapper("env", Options("0a:iu:vC:S!", {"argv0=", "ignore-environment", "null", "unset=", "chdir=", "block-signal?",
                                             "default-signal?", "ignore-signal?", "list-signal-handling", "debug",
                                             "split-string!", "help", "version"}),
            0, true);
    wrapper("nohup", Options("", {"help", "version"}));
    wrapper("stdbuf", Options("i:o:e:", {"input=", "output=", "error=", "help", "version"}));
    wrapper("setsid", Options("cfw", {"ctty", "fork", "wait", "help", "version"}));
    wrapper("xargs", Options("0a:E:e::I:i::L:l::n:oprs:txP:d:",
                             {"null", "arg-file=", "delimiter=", "eof?", "replace?", "max-lines?", "max-args=",
                              "open-tty", "interactive", "no-run-if-empty", "max-chars=", "show-limits", "verbose",
                              "exit", "max-procs=", "process-slot-var=", "help", "version"}));
    wrapper("timeout", Options("k:s:v", {"kill-after=", "signal=", "preserve-status", "foreground", "verbose", "help",
                                         "version"}),
            1);
    wrapper("nice", Options("n:", {"adjustment=", "help", "version"}));
    wrapper("flock", Options("sexnoFuw:E:c!hV", {"shared", "exclusive", "unlock", "nonblock", "nb", "timeout=", "wait=",
                                                  "conflict-exit-code=", "close", "command!", "no-fork", "verbose",
                                                  "help", "version"}),
            1);
    wrapper("setpriv", Options("dhV", {"dump", "nnp", "no-new-privs", "inh-caps=", "ambient-caps=", "bounding-set=",
                                        "ruid=", "euid=", "rgid=", "egid=", "reuid=", "regid=", "clear-groups",
                                        "keep-groups", "init-groups", "groups=", "securebits=", "pdeathsig=",
                                        "selinux-label=", "apparmor-profile=", "landlock-access=", "landlock-rule=",
                                        "reset-env", "seccomp-filter=", "ptracer=", "help", "version"}));
    wrapper("ionice", Options("c:n:p:P:u:thV", {"class=", "classdata=", "pid=", "pgid=", "uid=", "ignore", "help",
                                                 "version"}));
    wrapper("chrt", Options("abdefiomprRvT:P:D:hV", {"all-tasks", "batch", "deadline", "ext", "fifo", "idle", "other",
                                                      "rr", "reset-on-fork", "max", "pid", "verbose", "sched-runtime=",
                                                      "sched-period=", "sched-deadline=", "help", "version"}),
            1);
    wrapper("taskset", Options("acphV", {"all-tasks", "cpu-list", "pid", "help", "version"}), 1);
    wrapper("time", Options("f:o:apqv", {"format=", "output=", "append", "portability", "quiet", "verbose", "help",
                                          "version"}));
    wrapper("prlimit", Options("p:o:c::d::e::f::i::l::m::n::q::r::s::t::u::v::x::y::hV",
                               {"pid=", "output=", "noheadings", "raw", "verbose", "as?", "core?", "cpu?", "data?",
                                "fsize?", "locks?", "memlock?", "msgqueue?", "nice?", "nofile?", "nproc?", "rss?",
                                "rtprio?", "rttime?", "sigpending?", "stack?", "help", "version"}));

    auto runner = [&](const char* name, Options options) {
      Profile p;
      p.role = Role::packageRunner;
      p.options = std::move(options);
      (*t)[name] = std::move(p);
    };
    // npm reads every long option as its configuration: those naming another registry, a
    // configuration file, or a shell or options for the programs it runs are refused.
    const auto npmFamily = [](std::string_view shortLetters, std::initializer_list<std::string_view> longNames) {
      Options options(shortLetters, longNames);
      for (const char* name : {"registry", "userconfig", "globalconfig", "script-shell", "shell", "node-options",
                               "call"})
        options.longs.push_back({name, Value::required, true});
      options.refusesScopedRegistry = true;
      return options;
    };
    const Options npx = npmFamily("p:c!yqw:", {"package=", "yes", "no", "quiet", "workspace=", "workspaces",
                                               "include-workspace-root", "prefix="});
    runner("npx", npx);
    runner("pnpx", npx);
    runner("bunx", npmFamily("p:", {"package=", "bun", "silent", "verbose"}));
    // Options naming another package index, a find-links place, a configuration file or a host
    // whose certificate goes unchecked are refused (pipx's --pip-args can carry any of them).
    // pipx's option naming the package to install takes a value like the others; its name is
    // written as two joined literals.
    const Options uvx("p:w:f!i!qvn", {"from=", "with=", "with-editable=", "with-requirements=", "python=", "index!",
                                      "default-index!", "index-url!", "extra-index-url!", "find-links!", "constraints=",
                                      "overrides=", "env-file=", "directory=", "project=", "config-file!", "cache-dir=",
                                      "color=", "resolution=", "prerelease=", "index-strategy=", "keyring-provider=",
                                      "exclude-newer=", "link-mode=", "python-preference=", "package=", "extra=",
                                      "group=", "sp" "ec=", "allow-insecure-host!", "trusted-host!", "pip-args!"});
    runner("uvx", uvx);
    runner("pipx-run", uvx);
    auto subcommands = [&](const char* name, Options options, std::map<std::string, std::string> runners) {
      Profile p;
      p.role = Role::packageRunner;
      p.options = std::move(options);
      p.subcommands = true;
      p.subcommandRunners = std::move(runners);
      (*t)[name] = std::move(p);
    };
    subcommands("npm", npmFamily("c!", {}), {{"exec", "npx"}, {"x", "npx"}});
    subcommands("uv", Options("", {"config-file!", "allow-insecure-host!", "directory=", "project=", "cache-dir=",
                                   "color=", "python-preference="}),
                {{"run", "uvx"}, {"tool", "uv-tool"}});
    subcommands("uv-tool", Options(), {{"run", "uvx"}});
    subcommands("pipx", Options(), {{"run", "pipx-run"}});
    // corepack runs the package managers it manages, npm's npx among them.
    subcommands("corepack", Options(), {{"npm", "npm"}, {"npx", "npx"}, {"pnpx", "pnpx"}});

    for (const char* name : {"busybox", "toybox"}) {
      Profile p;
      p.role = Role::multiCall;
      (*t)[name] = p;
    }
    for (const char* name : {"sudo", "su", "doas", "pkexec", "runuser", "sg"}) {
      Profile p;
      p.role = Role::switchesUser;
      (*t)[name] = p;
    }

    auto shell = [&](const char* name, Options options) {
      Profile p;
      p.role = Role::shell;
      p.options = std::move(options);
      (*t)[name] = std::move(p);
    };
    Options posixShell("c!e!E!o:O:", {"command!", "eval!", "rcfile=", "init-file="});
    posixShell.plusOptions = true;
    for (const char* name : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "lksh", "pdksh", "ash", "hush", "yash", "posh",
                             "csh", "tcsh"})
      shell(name, posixShell);
    shell("fish", Options("c!C!e!E!", {"command!", "init-command!", "eval!"}));

    auto interpreter = [&](const char* name, Options options) {
      Profile p;
      p.role = Role::interpreter;
      p.options = std::move(options);
      (*t)[name] = std::move(p);
      return &(*t)[name];
    };
    Profile* python = interpreter("python", Options("c!m!W:X:Q:", {"command!", "eval!", "check-hash-based-pycs="}));
    python->warningFilterOptions = {"W"};
    interpreter("perl", Options("e!E!M!m!d!I:x::i::l#0#C#D::V::F::", {"command!", "eval!"}));
    interpreter("ruby", Options("e!r!I:C:E:F::K::T::W::x::0#", {"command!", "eval!", "require!", "enable=",
                                                               "disable=", "encoding=", "external-encoding=",
                                                               "internal-encoding=", "dump="}));
    interpreter("node", nodeOptions());
    Profile* bun = interpreter("bun", Options("e!p!r!", {"eval!", "print!", "preload!", "require!", "import!"}));
    bun->subcommandRunners = {{"x", "bunx"}};
    bun->runSubcommand = true;
    Profile* deno = interpreter("deno", Options("", {"command!", "eval!"}));
    deno->refusedSubcommands = {"eval"};
    deno->runSubcommand = true;
    interpreter("php", Options("r!B!R!E!d!z!F:f:c:t:S:", {"command!", "eval!"}));
    interpreter("osascript", Options("e!", {"command!", "eval!"}));
    interpreter("tclsh", Options("", {"command!", "eval!"}));
    interpreter("wish", Options("", {"command!", "eval!"}));
    interpreter("lua", Options("e!l!b!j:O::", {"command!", "eval!"}));
    for (const char* name : {"awk", "nawk", "mawk", "original-awk", "goawk", "gawk"}) {
      Profile* awk = interpreter(name, Options("e!i!l!E:f:v:F:W:", {"source!", "include!", "load!", "exec=", "file=",
                                                                     "assign=", "field-separator=", "command!", "eval!"}));
      awk->programTextOperand = true;
      awk->programFileOptions = {"f", "E", "file", "exec"};
    }

    // General tools: each can be made to run another command (git -c alias.x=!cmd, sed's "e",
    // ssh -o ProxyCommand=, tar --checkpoint-action=exec=, sqlite3's ".shell", a pager's or an
    // editor's shell escape, make's recipes, a debugger's or tracer's program), and none of them
    // is an MCP server. Names as canonicalName gives them ("sqlite3" -> "sqlite").
    for (const char* name :
         {// version control
          "git", "hg", "svn",
          // editors, stream editors and pagers
          "sed", "ed", "red", "vim", "vi", "nvim", "ex", "view", "vimdiff", "rvim", "rview", "gvim", "gview", "evim",
          "vimx", "emacs", "nano", "less", "more", "most", "pg", "man",
          // remote shells, copies and sockets
          "ssh", "scp", "sftp", "rsync", "nc", "ncat", "netcat", "socat", "wget", "telnet", "ftp", "lftp",
          // archivers
          "tar", "zip", "cpio",
          // database shells
          "sqlite", "mysql", "mariadb", "psql",
          // builds
          "make", "gmake", "cmake", "ninja",
          // debuggers and tracers
          "gdb", "lldb", "strace", "ltrace", "valgrind", "perf",
          // programs that run command lines they are given
          "find", "parallel", "script", "watch", "expect", "tmux", "screen", "at", "batch", "crontab", "systemd-run",
          "dc", "mail", "mailx"}) {
      Profile p;
      p.role = Role::generalTool;
      (*t)[name] = p;
    }
    return t;
  }();
  return *table;
}

// Debian's and other systems' names for the same programs.
const std::map<std::string, std::string>& aliases() {
  static const std::map<std::string, std::string> names = {
      {"nodejs", "node"}, {"rbash", "bash"}, {"pypy", "python"}, {"jython", "python"}, {"luajit", "lua"},
      // Debian's builds of vim behind its alternatives links.
      {"vim.basic", "vim"}, {"vim.tiny", "vim"}, {"vim.nox", "vim"}, {"vim.gtk", "vim"}, {"vim.gtk3", "vim"},
      {"vim.motif", "vim"}, {"vim.athena", "vim"},
  };
  return names;
}

// ---- Names --------------------------------------------------------------------------------------

// The text after the last "/", a trailing "/" ignored.
std::string lastComponent(std::string_view command) {
  while (command.size() > 1 && command.back() == '/') command.remove_suffix(1);
  const auto slash = command.rfind('/');
  return std::string(slash == std::string_view::npos ? command : command.substr(slash + 1));
}

// "python3.12" -> "python", "/bin/SH" -> "sh", "nodejs" -> "node": lower case, without a
// trailing version, Debian's alternative names mapped.
std::string canonicalName(std::string_view path) {
  std::string lowered = text::asciiLower(lastComponent(path));
  std::size_t end = lowered.size();
  while (end > 0 && std::string_view("0123456789.-_").find(lowered[end - 1]) != std::string_view::npos) --end;
  if (end > 0) lowered.resize(end);
  if (const auto alias = aliases().find(lowered); alias != aliases().end()) return alias->second;
  return lowered;
}

const Profile* profileNamed(const std::string& name) {
  const auto it = profiles().find(name);
  return it == profiles().end() ? nullptr : &it->second;
}

// The profile of a program: its real file's when that is known (a busybox link keeps the name
// it was called by, which picks the applet), else the name written.
const Profile* profileOf(const std::string& program, const RealPath& realPath) {
  const std::string written = canonicalName(program);
  if (realPath && !program.empty() && program.front() == '/') {
    const std::string real = realPath(program);
    if (!real.empty()) {
      const std::string realName = canonicalName(real);
      const Profile* profile = profileNamed(realName);
      if (profile && profile->role == Role::multiCall && realName != written) return profileNamed(written);
      if (profile) return profile;
    }
  }
  return profileNamed(written);
}

// "@scope/pkg@1.2.3" -> "pkg"; "node@20" -> "node".
std::string packageName(std::string_view reference) {
  if (!reference.empty() && reference.front() == '@') {
    const auto slash = reference.find('/');
    reference = slash == std::string_view::npos ? reference.substr(1) : reference.substr(slash + 1);
  }
  reference = reference.substr(0, reference.find('@'));
  return canonicalName(reference);
}

// The name of the package runner whose own script this is, by its file's name:
// "/usr/lib/node_modules/npm/bin/npx-cli.js" is npx, corepack's "dist/pnpx.js" pnpx, npm's
// "npm-cli.js" npm; none for any other script.
const Profile* runnerOfScript(std::string_view script) {
  std::string name = text::asciiLower(lastComponent(script));
  for (std::string_view extension : {".js", ".cjs", ".mjs", ".py"}) {
    if (text::endsWith(name, extension)) {
      name.resize(name.size() - extension.size());
      break;
    }
  }
  if (text::endsWith(name, "-cli")) name.resize(name.size() - 4);
  const Profile* profile = profileNamed(canonicalName(name));
  return profile && profile->role == Role::packageRunner ? profile : nullptr;
}

// The system's library folders: the modules and tools the system, its interpreters and their
// package managers install (the standard libraries, dist-packages, node_modules, /usr/share's
// programs). A script there is never an MCP server.
bool inLibraryFolder(std::string_view path) {
  static constexpr std::string_view folders[] = {
      "/usr/lib/",       "/usr/lib32/",       "/usr/lib64/",        "/usr/libx32/",         "/usr/libexec/",
      "/usr/share/",     "/usr/local/lib/",   "/usr/local/lib64/",  "/usr/local/libexec/",  "/usr/local/share/",
      "/lib/",           "/lib32/",           "/lib64/",            "/libx32/",             "/opt/homebrew/lib/",
      "/opt/homebrew/share/", "/opt/homebrew/libexec/", "/opt/homebrew/Cellar/", "/opt/homebrew/opt/"};
  return std::any_of(std::begin(folders), std::end(folders),
                     [&](std::string_view folder) { return text::startsWith(path, folder); });
}

// A python warning filter ("action:message:category:module:lineno") whose category names a
// module: python imports that module to find the class ("ignore::pkg.Class").
bool warningFilterImports(std::string_view filter) {
  const std::vector<std::string> fields = text::split(filter, ':', true);
  return fields.size() >= 3 && fields[2].find('.') != std::string::npos;
}

// "/usr/bin/git", "/usr/local/sbin/x": a path whose folder is a bin or sbin folder.
bool inProgramFolder(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view folder = path.substr(0, slash);
  return text::endsWith(folder, "/bin") || text::endsWith(folder, "/sbin");
}

std::string asFolder(std::string_view root) {
  std::string folder(root);
  if (!text::endsWith(folder, "/")) folder += '/';
  return folder;
}

// ---- Reading options -----------------------------------------------------------------------------

bool isOption(const std::string& argument) { return argument.size() >= 2 && argument[0] == '-'; }

struct LongMatch {
  const LongOption* option = nullptr;  // the one option meant, when unique
  bool refused = false;                // some refused option could be meant
};

// The long option a name stands for, exactly or by unique prefix as getopt_long reads it. A name
// that begins a refused option counts as refused whatever else it could mean.
LongMatch matchLong(const Options& options, std::string_view name) {
  LongMatch match;
  if (name.empty()) return match;
  int prefixes = 0;
  const LongOption* prefixed = nullptr;
  for (const LongOption& option : options.longs) {
    if (option.name == name) {
      match.option = &option;
      match.refused = option.refused;
      return match;
    }
    if (text::startsWith(option.name, name)) {
      ++prefixes;
      prefixed = &option;
      if (option.refused) match.refused = true;
    }
  }
  if (prefixes == 1) match.option = prefixed;
  return match;
}

// An option's value as given: attached ("-Wx", "--name=x") or in the next argument.
struct OptionValue {
  std::string name;
  std::string value;
  std::size_t argument = 0;  // index of the argument that holds the value
};

// How the options in front of a program's first operand were read.
struct Reading {
  std::size_t operand = 0;                  // index of the first operand (the end when there is none)
  std::optional<std::string> refused;       // the argument that runs code or a module
  std::set<std::string> used;               // names of the options given ("f", "file")
  std::vector<OptionValue> values;          // the values of options that take one
};

// Reads options from args[from..] up to the first operand (or "--"), the way getopt_long reads
// them with "+" leading its option string: clusters of short options, values attached or in the next argument,
// long options exactly or by unique prefix. Unknown options count as flags.
Reading readOptions(const Args& args, std::size_t from, const Options& options) {
  Reading reading;
  std::size_t i = from;
  for (; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (argument == "--") {
      ++i;
      break;
    }
    const bool plus = options.plusOptions && argument.size() >= 2 && argument[0] == '+';
    if (!isOption(argument) && !plus) break;
    if (!plus && argument[1] == '-') {
      std::string_view body = std::string_view(argument).substr(2);
      const auto equals = body.find('=');
      const std::string_view name = body.substr(0, equals);
      const LongMatch match = matchLong(options, name);
      if (match.refused || (options.refusesScopedRegistry && text::endsWith(name, ":registry"))) {
        reading.refused = argument;
        return reading;
      }
      if (match.option) {
        reading.used.insert(match.option->name);
        if (equals != std::string_view::npos) {
          reading.values.push_back({match.option->name, std::string(body.substr(equals + 1)), i});
        } else if (match.option->value == Value::required) {
          if (++i < args.size()) reading.values.push_back({match.option->name, args[i], i});
        }
      }
      continue;
    }
    for (std::size_t k = 1; k < argument.size(); ++k) {
      const Options::Short& option = options.shorts[static_cast<unsigned char>(argument[k])];
      if (option.refused) {
        reading.refused = argument;
        return reading;
      }
      if (!option.known) continue;
      const std::string letter(1, argument[k]);
      reading.used.insert(letter);
      if (option.value == Value::required || option.value == Value::optional) {
        if (k + 1 < argument.size()) {
          reading.values.push_back({letter, argument.substr(k + 1), i});
        } else if (option.value == Value::required && ++i < args.size()) {
          reading.values.push_back({letter, args[i], i});  // the value is the next argument
        }
        break;
      }
      if (option.value == Value::digits)
        while (k + 1 < argument.size() && argument[k + 1] >= '0' && argument[k + 1] <= '9') ++k;
    }
  }
  reading.operand = std::min(i, args.size());
  return reading;
}

// The plain inline-code forms every shell and interpreter is checked for, wherever they stand.
std::optional<std::string> plainCodeArgument(const Args& args, std::size_t from) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (argument == "-c" || argument == "-e" || argument == "-E" || text::startsWith(argument, "--command") ||
        text::startsWith(argument, "--eval"))
      return argument;
  }
  return std::nullopt;
}

// ---- The chain of programs -----------------------------------------------------------------------

// One program to read: its text, where its arguments start, and whether it must be a path below
// an allowed root (a package or an applet is a name).
struct Frame {
  std::string program;
  std::size_t argsFrom = 0;
  bool isPath = true;
  // Known already (a runner's own script run by an interpreter): read as this, wherever it is.
  const Profile* profile = nullptr;
};

class Reader {
 public:
  Reader(std::string_view command, const Args& args, std::vector<std::string> roots, const RealPath& realPath)
      : command_(command), args_(args), roots_(std::move(roots)), realPath_(realPath) {}

  std::optional<Error> run() {
    pending_.push_back({command_, 0, true});
    int read = 0;
    while (!pending_.empty()) {
      if (++read > maxPrograms) return Error{Error::Kind::tooManyPrograms, command_};
      Frame frame = std::move(pending_.back());
      pending_.pop_back();
      if (auto refused = readFrame(frame)) return refused;
    }
    return std::nullopt;
  }

 private:
  std::optional<Error> checkPath(const std::string& program) const {
    if (!text::startsWith(program, "/")) return Error{Error::Kind::notAbsolute, program};
    const bool inRoot = std::any_of(roots_.begin(), roots_.end(),
                                    [&](const std::string& root) { return text::startsWith(program, root); });
    if (!inRoot || text::contains(program, "/../") || text::endsWith(program, "/.."))
      return Error{Error::Kind::notInAllowedRoot, program};
    return std::nullopt;
  }

  std::optional<Error> readFrame(const Frame& frame) {
    if (frame.profile) return readWith(*frame.profile, frame);
    if (frame.isPath) {
      if (auto refused = checkPath(frame.program)) return refused;
    }
    const Profile* profile = frame.isPath ? profileOf(frame.program, realPath_) : profileNamed(canonicalName(frame.program));
    if (profile == nullptr) {
      lookForNamedPrograms(frame.argsFrom);
      return std::nullopt;
    }
    return readWith(*profile, frame);
  }

  std::optional<Error> refusedArgument(const std::string& argument) const {
    return Error{Error::Kind::shellInterpreterArg, argument};
  }

  std::optional<Error> readWith(const Profile& profile, const Frame& frame) {
    const std::size_t from = frame.argsFrom;
    switch (profile.role) {
      case Role::switchesUser:
        return Error{Error::Kind::switchesUser, frame.program};
      case Role::generalTool:
        return Error{Error::Kind::generalTool, lastComponent(frame.program)};
      case Role::wrapper: {
        // Any split-string form is refused, whatever parser would read it.
        for (std::size_t i = from; i < args_.size(); ++i) {
          const std::string& argument = args_[i];
          if (argument == "-S" || text::startsWith(argument, "--split-string")) return refusedArgument("-S");
        }
        Reading reading = readOptions(args_, from, profile.options);
        if (reading.refused) {
          // env's split-string in any spelling ("-iS", "--sp=") is reported as "-S".
          const bool split = profile.options.shorts[static_cast<unsigned char>('S')].refused;
          return refusedArgument(split ? "-S" : *reading.refused);
        }
        std::size_t i = reading.operand;
        if (profile.takesAssignments) {
          // As env reads them: a lone "-" (an empty environment), then every operand holding
          // "=" sets a variable, whatever it begins with; the first without one is the program.
          if (i < args_.size() && args_[i] == "-") ++i;
          for (; i < args_.size(); ++i) {
            const std::string& assignment = args_[i];
            const std::size_t equals = assignment.find('=');
            if (equals == std::string::npos) break;
            const std::string key = assignment.substr(0, equals);
            if (isRefusedKey(key, std::string_view(assignment).substr(equals + 1)))
              return Error{Error::Kind::environmentKey, key};
          }
        }
        i += static_cast<std::size_t>(profile.leadingOperands);
        if (i < args_.size()) pending_.push_back({args_[i], i + 1, true});
        return std::nullopt;
      }
      case Role::packageRunner: {
        Reading reading = readOptions(args_, from, profile.options);
        if (reading.refused) return refusedArgument(*reading.refused);
        const std::size_t i = reading.operand;
        if (i >= args_.size()) return std::nullopt;
        if (const auto sub = profile.subcommandRunners.find(args_[i]); sub != profile.subcommandRunners.end()) {
          if (const Profile* runner = profileNamed(sub->second)) return readWith(*runner, {sub->second, i + 1, false});
          return std::nullopt;
        }
        if (profile.subcommands) return std::nullopt;  // another subcommand runs no package
        pending_.push_back({packageName(args_[i]), i + 1, false});
        return std::nullopt;
      }
      case Role::multiCall: {
        const std::size_t i = readOptions(args_, from, profile.options).operand;
        if (i < args_.size()) pending_.push_back({args_[i], i + 1, false});
        return std::nullopt;
      }
      case Role::shell:
      case Role::interpreter:
        return readCodeRunner(profile, from);
    }
    return std::nullopt;
  }

  std::optional<Error> readCodeRunner(const Profile& profile, std::size_t from) {
    if (auto plain = plainCodeArgument(args_, from)) return refusedArgument(*plain);
    Reading reading = readOptions(args_, from, profile.options);
    if (reading.refused) return refusedArgument(*reading.refused);
    for (const OptionValue& given : reading.values) {
      const auto& filters = profile.warningFilterOptions;
      if (std::find(filters.begin(), filters.end(), given.name) != filters.end() && warningFilterImports(given.value))
        return refusedArgument(args_[given.argument]);
    }
    const std::size_t operand = reading.operand;
    if (operand >= args_.size()) return std::nullopt;
    const std::string& first = args_[operand];
    if (profile.programTextOperand) {
      const bool fromFile = std::any_of(profile.programFileOptions.begin(), profile.programFileOptions.end(),
                                        [&](const std::string& name) { return reading.used.count(name) != 0; });
      if (!fromFile) return refusedArgument(first);
      return std::nullopt;  // the operands are the files it reads
    }
    if (std::find(profile.refusedSubcommands.begin(), profile.refusedSubcommands.end(), first) !=
        profile.refusedSubcommands.end())
      return refusedArgument(first);
    if (const auto sub = profile.subcommandRunners.find(first); sub != profile.subcommandRunners.end()) {
      if (const Profile* runner = profileNamed(sub->second)) return readWith(*runner, {sub->second, operand + 1, false});
    }
    std::size_t script = operand;
    if (profile.runSubcommand && first == "run") {
      script = readOptions(args_, operand + 1, profile.options).operand;
      if (script >= args_.size()) return std::nullopt;
    }
    return readScript(script);
  }

  // The script an interpreter or shell runs, judged by where it is written to be and by its real
  // file (a relative path resolves against the working folder the server inherits).
  std::optional<Error> readScript(std::size_t index) {
    const std::string& script = args_[index];
    const std::string real = realPath_ && !script.empty() ? realPath_(script) : std::string();
    const Profile* runner = runnerOfScript(real.empty() ? script : real);
    if (runner == nullptr) runner = runnerOfScript(script);
    if (runner) {
      pending_.push_back({script, index + 1, false, runner});
      return std::nullopt;
    }
    const std::string written = text::startsWith(script, "/") ? text::standardizedPath(script) : std::string();
    if (inLibraryFolder(written) || inLibraryFolder(real)) return Error{Error::Kind::libraryScript, script};
    return std::nullopt;
  }

  // A program the guard does not know may still run another: every argument that names a
  // program it does know (a path, or the bare name of a shell or interpreter) is read as that
  // program with the arguments after it. A general tool counts only as a path in a program
  // folder ("/usr/bin/git"): a folder that a server is told about may well be called "man" or
  // "make".
  void lookForNamedPrograms(std::size_t from) {
    for (std::size_t i = from; i < args_.size(); ++i) {
      const std::string& argument = args_[i];
      if (argument.empty() || argument[0] == '-') continue;
      if (argument[0] == '/') {
        const Profile* profile = profileOf(argument, realPath_);
        if (profile != nullptr && (profile->role != Role::generalTool || inProgramFolder(argument)))
          pending_.push_back({argument, i + 1, true});
        continue;
      }
      if (argument.find('/') != std::string::npos) continue;
      const Profile* profile = profileNamed(canonicalName(argument));
      if (profile && (profile->role == Role::shell || profile->role == Role::interpreter))
        pending_.push_back({argument, i + 1, false});
    }
  }

  std::string command_;
  const Args& args_;
  std::vector<std::string> roots_;
  const RealPath& realPath_;
  std::vector<Frame> pending_;
};

}  // namespace

const std::vector<std::string>& systemRoots() {
  static const std::vector<std::string> roots{"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/", "/usr/local/",
                                              "/opt/homebrew/"};
  return roots;
}

std::string resolveRealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

std::optional<MCPCommandValidationError> validate(std::string_view command, const std::vector<std::string>& args,
                                                  std::string_view bundleRoot,
                                                  const std::vector<std::string>& extraAllowedRoots,
                                                  const RealPath& realPath) {
  std::vector<std::string> roots = systemRoots();
  if (!bundleRoot.empty()) roots.push_back(asFolder(bundleRoot));
  for (const std::string& root : extraAllowedRoots) {
    if (!root.empty()) roots.push_back(asFolder(root));
  }
  return Reader(command, args, std::move(roots), realPath).run();
}

std::optional<std::string> rejectedEnvKey(const std::optional<MCPStringMap>& env) {
  if (!env) return std::nullopt;
  for (const auto& [key, value] : *env) {
    if (isRefusedKey(key, value)) return key;
  }
  return std::nullopt;
}

std::string rejectedEnvKeyReason(std::string_view key) {
  return "environment variable '" + std::string(key) + "' is not allowed (dynamic-linker override or malformed)";
}

}  // namespace MCPCommandValidator

}  // namespace kestro
