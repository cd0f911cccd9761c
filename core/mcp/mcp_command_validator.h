#pragma once
// Decides whether a local MCP server's program may be started: it must be an absolute path below
// an allowed root, must not climb out of it with "..", must not be a shell or interpreter handed
// inline code or told to run a module, must not be a general tool that runs other commands, and
// must not run as another user. A refused environment holds keys that override the dynamic
// linker, make an interpreter load code from elsewhere, name a command a program runs, or are
// malformed.
//
// Programs are told apart by their real file when the caller can resolve links
// (`/usr/bin/awk` -> `mawk`, `/usr/bin/x` -> `bash`), otherwise by the name written; names are
// compared without letter case and without a version ("python3.12" is python, "lua5.4" lua) and
// Debian's names count ("nodejs", "rbash", "mawk", "original-awk", "pypy3", "busybox sh").
//
// - Wrappers (env, nohup, stdbuf, setsid, xargs, timeout, nice, flock, setpriv, ionice, chrt,
//   taskset, time, prlimit) are read the way their own option parsers read them (which options
//   take a value, long options by unique prefix, options ending at the first operand), and the
//   program they run is validated in turn, roots included. env is read as GNU env reads it (a
//   lone "-" after its options, then every operand holding "=" is an assignment): each NAME=value
//   goes through the same key check as the entry's environment, and -S in any spelling is
//   refused.
// - Package runners (npx, bunx, pnpx, uvx, "uv run", "npm exec", "corepack npx") are accepted
//   with a package (`npx -y pkg@version`); a package that names a shell or interpreter is read as
//   one. Their options that name another package index, a configuration file, or a shell or
//   command to run (npx --registry/--userconfig/--script-shell/--call, uvx --index-url/
//   --find-links/--config-file, ...) are refused.
// - Shells and interpreters: their inline-code and module-run options are refused (python -c/-m,
//   node -e/-p/--import/--require, perl -e/-M, ruby -e/-r, php -r, lua -e/-l, awk's program text,
//   deno eval, ...), and the plain forms ("-c", "-e", "-E", "--command…", "--eval…") anywhere
//   among the arguments; so is a python warning filter whose category names a module
//   (`-W ignore::pkg.Class` imports pkg). Their script is judged too: a package runner's own
//   script (npx-cli.js, npm-cli.js, corepack's npx.js) is read as that runner, and any other
//   script from the system's library folders (/usr/lib, /usr/share, /usr/local/lib, ...: stock
//   modules and tools such as timeit.py, never an MCP server) is refused.
// - General tools that can be made to run another command and are never MCP servers (git, sed,
//   ssh, tar, sqlite3, editors, pagers, man, rsync, make, find, debuggers and tracers, ...) are
//   refused outright, also behind a wrapper or a package runner.
// - Any other program whose arguments name a program the guard knows is refused when that
//   program, with the arguments after it, would be (a general tool counts there as a path in a
//   bin or sbin folder).
// - The reading is iterative and bounded: a chain of more than `maxPrograms` programs is refused.
//
// Pure apart from the caller's link resolver: nothing else touches the file system.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/mcp_server_config.h"

namespace kestro {

struct MCPCommandValidationError {
  enum class Kind : std::uint8_t {
    notAbsolute,          // text: the command
    notInAllowedRoot,     // text: the command
    shellInterpreterArg,  // text: the refused argument
    switchesUser,         // text: the command (sudo, su, ...)
    tooManyPrograms,      // text: the command
    generalTool,          // text: the program's name ("git", "sqlite3")
    environmentKey,       // text: the key of an assignment env is given ("NODE_OPTIONS")
    libraryScript,        // text: the script as written ("/usr/lib/python3.11/timeit.py")
  };
  Kind kind = Kind::notAbsolute;
  std::string text;

  // The server's unavailable reason, e.g. "command must be an absolute path: 'npx'".
  std::string reason() const;
  friend bool operator==(const MCPCommandValidationError&, const MCPCommandValidationError&) = default;
};

namespace MCPCommandValidator {

// Programs wrapped in one another (and programs named by another program's arguments) read for
// one entry, at most.
inline constexpr int maxPrograms = 64;

// The real file of an absolute path (links resolved); empty when it cannot be told.
using RealPath = std::function<std::string(const std::string&)>;

// "/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/", "/usr/local/", "/opt/homebrew/".
const std::vector<std::string>& systemRoots();

// None when the command may run with these arguments. `bundleRoot` may be empty; it and every
// extra root count as folders whether or not they end in "/". Without `realPath` programs are
// known by the names written.
std::optional<MCPCommandValidationError> validate(std::string_view command, const std::vector<std::string>& args,
                                                  std::string_view bundleRoot,
                                                  const std::vector<std::string>& extraAllowedRoots,
                                                  const RealPath& realPath = {});

// realpath(3) of the path; empty when it does not resolve.
std::string resolveRealPath(const std::string& path);

// A refused key of the environment, as written; none for an absent or acceptable environment.
// Refused, letter case ignored: empty keys, keys holding "=" or a control character, keys of the
// dynamic linker ("LD_", "DYLD_", "GCONV_PATH", "GLIBC_TUNABLES"), exported shell functions
// ("BASH_FUNC_…"), keys that make an interpreter or shell load or run code from elsewhere
// (PYTHONPATH, PYTHONSTARTUP, PYTHONWARNINGS, PYTHONBREAKPOINT, PERL5LIB, PERL5OPT, RUBYLIB,
// RUBYOPT, NODE_PATH, NODE_OPTIONS, BUN_OPTIONS, BASH_ENV, ENV, SHELLOPTS, PS4, PROMPT_COMMAND,
// ZDOTDIR, LUA_INIT, JAVA_TOOL_OPTIONS, ...), keys that name a command a program runs (LESSOPEN,
// LESSCLOSE, PAGER, EDITOR, VISUAL, BROWSER, SSH_ASKPASS, git's GIT_SSH_COMMAND, GIT_PAGER,
// GIT_CONFIG_*, ...), the package runners' configuration (npm's npm_config_*, yarn's YARN_*,
// pnpm's and bun's *_CONFIG_*, COREPACK_*, pip's PIP_* and PIPX_*, and uv's UV_* keys that name
// an index, a find-links place, a mirror or download address, a configuration, environment or
// requirements file, an insecure host or a keyring: UV_INDEX_URL, UV_DEFAULT_INDEX, UV_FIND_LINKS,
// UV_CONFIG_FILE, ...), node's NODE_TLS_REJECT_UNAUTHORIZED (a package fetched unchecked), and any
// key whose value holds a NUL. What servers need stays: NODE_ENV, PYTHONUNBUFFERED, their own keys
// and tokens, uv's other settings (UV_PYTHON) and libuv's UV_THREADPOOL_SIZE.
std::optional<std::string> rejectedEnvKey(const std::optional<MCPStringMap>& env);

// "environment variable 'K' is not allowed (dynamic-linker override or malformed)".
std::string rejectedEnvKeyReason(std::string_view key);

}  // namespace MCPCommandValidator

}  // namespace kestro
