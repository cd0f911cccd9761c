#pragma once
// Decides whether a local MCP server's program may be started: it must be an absolute path below
// an allowed root, must not climb out of it with "..", must not be a shell or interpreter handed
// inline code, told to run a module or opened to a debugger, must not be a general tool that
// runs other commands, must not be a launcher the guard can't read, and must not run as another
// user. A refused environment holds keys that override the dynamic linker, make a program load
// code from elsewhere, change where packages come from or whom downloads trust, move the places
// runners read their settings from, name a program outside the system's program folders, or are
// malformed.
//
// Programs are told apart by what they are, not how they are written: by their real file when the
// caller can resolve links (`/usr/bin/awk` -> `mawk`, `/usr/bin/x` -> `bash`), by the name written
// with any version or platform suffix ("python3.12" is python, "perl5.36-x86_64-linux-gnu" perl,
// "lua5.4" lua) and Debian's names ("nodejs", "rbash", "mawk", "original-awk", "pypy3",
// "busybox sh"), and else by the file's identity: the same file (device and inode) as a program
// the guard knows in the program folders is that program, whatever it is called.
//
// - Nothing of /proc, /dev or /sys, written so or resolving there, is a program, a script, an
//   option's value or an environment value: /proc/self/environ, /proc/self/cmdline, /dev/stdin
//   and /dev/fd/N hold what the entry itself writes (its environment is the server's whole
//   environment), so any of them read as code or settings runs the entry's own text.
// - Wrappers (env, nohup, stdbuf, setsid, xargs, timeout, nice, flock, setpriv, ionice, chrt,
//   taskset, time, prlimit) are read the way their own option parsers read them (which options
//   take a value, long options by unique prefix, options ending at the first operand), and the
//   program they run is validated in turn, roots included. env is read as GNU env reads it (a
//   lone "-" after its options, then every operand holding "=" is an assignment): each NAME=value
//   goes through the same check as the entry's environment, -S in any spelling is refused, and
//   -C/--chdir moves the folder a relative script is judged in.
// - Package runners (npx, bunx, pnpx, uvx, "uv run", "npm exec", "corepack npx") are accepted
//   with a package (`npx -y pkg@version`); a package that names a shell or interpreter is read as
//   one. Their options that name another package index, a configuration file, an interpreter
//   outside the program folders, or a shell or command to run (npx --registry/--userconfig/
//   --script-shell/--call, uvx --index-url/--find-links/--config-file, uvx --python /path, ...)
//   are refused.
// - Shells and interpreters: their inline-code and module-run options are refused (python -c/-m,
//   node -e/-p/--import/--require, perl -e/-M, ruby -e/-r, php -r, lua -e/-l, awk's program text,
//   deno eval, java -javaagent, ...), and the plain forms ("-c", "-e", "-E", "--command…",
//   "--eval…") anywhere among the arguments; so is a python warning filter whose category names a
//   module (`-W ignore::pkg.Class` imports pkg) and a bytecode cache elsewhere (`-X
//   pycache_prefix=`). Their debuggers and inspectors are refused (node --inspect*/--debug* and
//   `node inspect`, bun's and deno's --inspect*, perl -d, java's JDWP agent): whoever reaches the
//   port runs code in the server. Their script is judged too: a package runner's own script
//   (npx-cli.js, npm-cli.js, corepack's npx.js) is read as that runner, and any other script from
//   the system's library folders (/usr/lib, /usr/share, /usr/local/lib, ...: stock modules and
//   tools such as timeit.py, never an MCP server) is refused.
// - General tools that can be made to run another command and are never MCP servers (git, sed,
//   ssh, tar, sqlite3, editors, pagers, man, rsync, make, find, debuggers and tracers, REPLs, ...)
//   are refused outright, also behind a wrapper or a package runner.
// - Any other program is a launcher when an argument names a program (a path to an executable
//   file, also as an option's value, or a bare name the program folders hold): it could run that
//   program any way it likes (bubblewrap sets the environment it runs with), so it is refused.
// - The reading is iterative and bounded: a chain of more than `maxPrograms` programs is refused.
//
// Pure apart from what the caller's `FileView` tells of the files: nothing else touches the file
// system.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/mcp_server_config.h"

namespace kestro {

// Why an environment variable keeps a server from starting.
enum class MCPEnvFamily : std::uint8_t {
  linkerOrMalformed,  // the dynamic linker's keys; an empty key, "=" or a control character in it; a NUL in its value
  codeLoader,         // a program loads or runs code, or a command, named there (NODE_OPTIONS, BASH_ENV, LESSOPEN)
  packageSource,      // where a package runner fetches packages from, or how it runs them (npm_config_*, UV_INDEX_URL)
  proxy,              // a proxy the server's connections go through (every *_proxy, in any letter case)
  trustAnchor,        // the certificates downloads trust (CA files and folders, verification switches, OPENSSL_CONF)
  configPlace,        // the home and configuration folders runners read settings from (HOME, XDG_*)
  programPlace,       // a program or program folder outside the system's program folders (PATH, UV_PYTHON)
  systemPlace,        // a value under /proc, /dev or /sys
};

// A refused environment variable: its key as written and why.
struct MCPEnvRefusal {
  std::string key;
  MCPEnvFamily family = MCPEnvFamily::linkerOrMalformed;

  // "environment variable 'K' is not allowed (" + why + ")", e.g. "(dynamic-linker override or
  // malformed)".
  std::string reason() const;
  friend bool operator==(const MCPEnvRefusal&, const MCPEnvRefusal&) = default;
};

struct MCPCommandValidationError {
  enum class Kind : std::uint8_t {
    notAbsolute,          // text: the command
    notInAllowedRoot,     // text: the command
    shellInterpreterArg,  // text: the refused argument
    switchesUser,         // text: the command (sudo, su, ...)
    tooManyPrograms,      // text: the command
    generalTool,          // text: the program's name ("git", "sqlite3")
    environmentKey,       // text: the key of an assignment env is given ("NODE_OPTIONS"); `environment`: why
    libraryScript,        // text: the script ("/usr/lib/python3.11/timeit.py")
    systemPlace,          // text: the argument that reaches /proc, /dev or /sys ("--env-file=/proc/self/environ")
    launcher,             // text: the program's name ("bwrap")
    debugger,             // text: the refused argument ("--inspect=0.0.0.0:9229")
  };
  Kind kind = Kind::notAbsolute;
  std::string text;
  MCPEnvFamily environment = MCPEnvFamily::linkerOrMalformed;

  // The server's unavailable reason, e.g. "command must be an absolute path: 'npx'".
  std::string reason() const;
  friend bool operator==(const MCPCommandValidationError&, const MCPCommandValidationError&) = default;
};

namespace MCPCommandValidator {

// Programs wrapped in one another read for one entry, at most.
inline constexpr int maxPrograms = 64;

// A file's identity: the same device and inode is the same file, whatever path leads to it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// What the guard may learn of the files a command names. Each part may be left empty: the guard
// then knows programs by the names written, and a launcher by the programs it knows.
struct FileView {
  // The real file of a path, links resolved (a relative path from the working folder the server
  // inherits); empty when it does not resolve.
  std::function<std::string(const std::string&)> realPath;
  // The identity of the file a path leads to; none when there is none.
  std::function<std::optional<FileIdentity>(const std::string&)> identity;
  // Whether a path leads to a regular file the server could execute.
  std::function<bool(const std::string&)> isExecutable;
  // The names in a folder.
  std::function<std::vector<std::string>(const std::string&)> folderEntries;
  // Where a bare program name is found, in order (the registry's program folders).
  std::vector<std::string> programFolders;
};

// The real file system, bare names looked up in `programFolders`.
FileView systemView(std::vector<std::string> programFolders);

// "/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/", "/usr/local/", "/opt/homebrew/".
const std::vector<std::string>& systemRoots();

// None when the command may run with these arguments. `bundleRoot` may be empty; it and every
// extra root count as folders whether or not they end in "/".
std::optional<MCPCommandValidationError> validate(std::string_view command, const std::vector<std::string>& args,
                                                  std::string_view bundleRoot,
                                                  const std::vector<std::string>& extraAllowedRoots,
                                                  const FileView& view = {});

// A refused variable of the environment; none for an absent or acceptable environment. Refused,
// letter case ignored (the family in brackets):
// - [linkerOrMalformed] empty keys, keys holding "=" or a control character, keys beginning
//   "LD_" or "DYLD_", and any key whose value holds a NUL;
// - [codeLoader] keys that make the dynamic linker, an interpreter, a shell or a debugger load or
//   run code from elsewhere (GCONV_PATH, GLIBC_TUNABLES, PYTHONPATH, PYTHONSTARTUP, PYTHONWARNINGS,
//   PYTHONBREAKPOINT, PERL5LIB, PERL5OPT, PERL5DB, PERLDB_OPTS, RUBYLIB, RUBYOPT, NODE_PATH,
//   NODE_OPTIONS, BUN_OPTIONS, BASH_ENV, ENV, BASH_FUNC_…, SHELLOPTS, PS4, PROMPT_COMMAND, ZDOTDIR,
//   LUA_INIT, JAVA_TOOL_OPTIONS, OPENSSL_MODULES, ...) and keys that name a command a program runs
//   (LESSOPEN, PAGER, EDITOR, BROWSER, SSH_ASKPASS, GIT_SSH_COMMAND, GIT_CONFIG_*, ...);
// - [packageSource] the package runners' configuration: npm_config_*, YARN_*, PNPM_CONFIG_*,
//   BUN_CONFIG_*, COREPACK_*, PIP_*, PIPX_*, and uv's keys that name an index, a find-links place,
//   a mirror or download address, a configuration, environment or requirements file or a keyring;
// - [proxy] every key with the word PROXY (HTTP_PROXY, https_proxy, ALL_PROXY, NO_PROXY, GOPROXY);
// - [trustAnchor] certificate files and folders and the switches that turn checking off
//   (SSL_CERT_FILE, SSL_CERT_DIR, NODE_EXTRA_CA_CERTS, REQUESTS_CA_BUNDLE, CURL_CA_BUNDLE,
//   npm_config_cafile, npm_config_strict_ssl, NODE_TLS_REJECT_UNAUTHORIZED, GIT_SSL_NO_VERIFY,
//   PYTHONHTTPSVERIFY, UV_INSECURE_HOST, DENO_CERT, OPENSSL_CONF, ...);
// - [configPlace] HOME, XDG_*, and the folders runners keep settings, caches and interpreters in
//   (DENO_DIR, BUN_INSTALL, UV_CACHE_DIR, UV_TOOL_DIR, UV_PYTHON_INSTALL_DIR, VIRTUAL_ENV, ...);
// - [programPlace] PATH with a folder outside the system roots (or an empty or relative one), and
//   the keys naming a program a runner starts (UV_PYTHON, PYTHON, SHELL, CC, CXX, MAKE) when they
//   name a path outside the system roots: "3.12" or /usr/bin/python3.12 stay;
// - [systemPlace] a value that reaches /proc, /dev or /sys, written so or resolving there.
// What servers need stays: NODE_ENV, PYTHONUNBUFFERED, LANG, TZ, their own keys and tokens, uv's
// other settings and libuv's UV_THREADPOOL_SIZE.
std::optional<MCPEnvRefusal> refusedEnvironment(const std::optional<MCPStringMap>& env, const FileView& view = {});

// The key `refusedEnvironment` refuses, as written.
std::optional<std::string> rejectedEnvKey(const std::optional<MCPStringMap>& env);

}  // namespace MCPCommandValidator

}  // namespace kestro
