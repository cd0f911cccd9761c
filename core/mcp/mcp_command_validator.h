#pragma once
// Decides whether a local MCP server's program may be started. What the guard promises: the
// entry's own text is never run as code (no inline code for a shell or interpreter, no script,
// option value or setting read from /proc's and /dev's files that hold the entry's environment
// and arguments, nor from Kestro's own folders, where the entry itself is stored), and no package
// runner is pointed at someone else's packages (another registry or index, a proxy's trust, a
// configuration file or folder of the entry's choosing). What a program the guard does not know
// does with ordinary arguments is the user's choice when they switch the entry on: imported and
// catalog entries are added switched off.
//
// The program must be an absolute path below an allowed root, must not climb out of it with "..",
// must not run as another user, and must not be a launcher. A refused environment holds keys that
// override the dynamic linker, make a program load code from elsewhere, change where packages come
// from or whom downloads trust, move the places runners read their settings from, name a program
// or runtime outside the system's program folders and the user's own, or are malformed.
//
// Programs are told apart by what they are, not how they are written: by their real file when the
// caller can resolve links (`/usr/bin/awk` -> `mawk`, `/usr/bin/x` -> `bash`), by the name written
// with any version or platform suffix ("python3.12" is python, "perl5.36-x86_64-linux-gnu" perl,
// "lua5.4" lua) and Debian's names ("nodejs", "rbash", "mawk", "original-awk", "pypy3",
// "busybox sh"), and else by the file's identity: the same file (device and inode) as a program
// the guard knows in the program folders is that program, whatever it is called.
//
// - A system tool is not a server. A program of the distribution's own (in /usr/bin, /bin,
//   /usr/sbin or /sbin as written or by its real file, or whose real file is elsewhere in the
//   distribution's folders, /usr/lib's JDK tools among them) starts only when the guard has a
//   reader of its own for it: the shells, interpreters, package runners, wrappers, container
//   runners and runtimes below. Every other one (sed, git, setarch, ssh-agent, sqlite3, eatmydata,
//   ...) is refused wherever it stands: as the command, as what a wrapper runs, as a runner's
//   package or command that npm finds in the program folders, as a busybox applet. This replaces
//   a list of general tools that could never be whole. A program the user installed (below
//   /usr/local or /opt, in an extra allowed root, or an npm package's program installed globally)
//   is the user's server, and what it does with its arguments is its own.
// - Programs the guard knows are judged by what they accept, read the way their own parser reads
//   them (one reader per convention: getopt's, argparse's and clap's in `readOptions`, npm's nopt
//   in `readNopt`): the options before their script, package or program come from a short list
//   of harmless ones per program, and any other is refused by name, saying what it is ("npx
//   option --registry names a package source"). What follows the script or package is the
//   server's own and stays free. Options known to run code or open a debugger are refused as
//   such.
// - Nothing of /proc or /sys, and none of /dev's views of the process (/dev/stdin, /dev/fd/N),
//   written so or resolving there, is a program, a script, an option's value or an environment
//   value: /proc/self/environ, /proc/self/cmdline and the process's input hold what the entry
//   itself writes. The server's own output streams (/dev/stdout, /dev/stderr) and the other
//   devices (a serial port, /dev/shm) are ordinary paths. The same holds for Kestro's own support
//   and configuration folders and the files entries are imported from (`FileView::ownFolders`):
//   each keeps the entry's text verbatim.
// - Wrappers (env, nohup, stdbuf, setsid, xargs, timeout, nice, flock, setpriv, ionice, chrt,
//   taskset, time, prlimit, xvfb-run) are read the way their own option parsers read them, and the
//   program they run is validated in turn, roots included. env's NAME=value operands go through
//   the same check as the entry's environment; -C/--chdir moves the folder a relative script is
//   judged in, and a package runner is never started in a folder the entry names (it would read
//   that folder's .npmrc, uv.toml or pip.conf), except uv running that folder's own project.
//   xvfb-run's server arguments may only be screen settings.
// - Package runners run a package from their registry. npm runs one only through exec (and "x",
//   "exe", which npm expands to it), pnpm and yarn through dlx, uv through run and tool run, pipx
//   through run, corepack through the managers it runs, and python -m uv, -m pipx and -m pip are
//   those runners; every other command is refused by name. Every package a runner is given (its
//   operand, -p/--package, --from, --with, --spec) is a registry name with an optional version or
//   range: a URL, a git or github: reference, a file, folder or archive, or an alias to one is
//   refused by name. A package that is a shell or interpreter is read as one.
// - Container runners (docker, podman) run an image of their registry's with options from their
//   list: none that gives the container the host (--privileged, --pid=host, --device, ...) or
//   talks to another daemon (-H).
// - A program the guard does not know is refused when it is handed a command as a string: an
//   argument that names a shell (a path that leads to one, a bare name, anywhere inside it when
//   split at blanks, commas, "=" and quotes, or attached to its option as in "-Fsh"), an
//   interpreter followed by its inline-code option, or a path to an executable file. A bare word
//   that merely names another installed program ("--browser chromium"), and a path that leads to a
//   folder or file of such a name (~/.config/fish), are ordinary values.
// - The reading is iterative and bounded: a chain of more than `maxPrograms` programs is refused.
//
// Where the guard stops: what a package or a program the user installed does with its own
// arguments is that program's ("npx -y concurrently 'node a.js'" runs what concurrently runs), and
// switching an entry on is the user's consent to it.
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
  trustAnchor,        // the certificates downloads trust (CA files and folders, verification switches, OPENSSL_CONF)
  configPlace,        // the home and configuration folders runners read settings from (HOME, XDG_*)
  programPlace,       // a program, runtime or code folder outside the system's program folders (PATH, CLASSPATH)
  systemPlace,        // a value under /proc or /sys, or /dev's views of the process
  ownPlace,           // a value in Kestro's own support or configuration folders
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
    systemTool,           // text: the program's name ("setarch", "sqlite3"): the system's, with no reader here
    environmentKey,       // text: the key of an assignment env is given ("NODE_OPTIONS"); `environment`: why
    libraryScript,        // text: the script ("/usr/lib/python3.11/timeit.py")
    systemPlace,          // text: the argument that reaches /proc, /dev or /sys ("--env-file=/proc/self/environ")
    launcher,             // text: the program's name ("bwrap")
    debugger,             // text: the refused argument ("--inspect=0.0.0.0:9229")
    optionNotAccepted,    // text: the option as named ("--https-proxy"); `program`: whose option ("npx");
                          // `environment`: what it changes (packageSource, trustAnchor, codeLoader), or
                          // linkerOrMalformed for an option that is merely not on the list
    ownFile,              // text: the argument that names one of Kestro's own files
    commandString,        // text: the argument that hands a program a shell or inline code
    runnerInFolder,       // text: the package runner ("npx") started in a folder the entry names
    commandNotAccepted,   // text: the command as written ("explore"); `program`: whose command ("npm")
    notFromRegistry,      // text: the package as written ("github:a/b"); `program`: the runner ("npx")
    noProgram,            // text: the runner ("npx") given nothing to run: it would start a shell
  };
  Kind kind = Kind::notAbsolute;
  std::string text;
  MCPEnvFamily environment = MCPEnvFamily::linkerOrMalformed;
  std::string program = {};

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
  // Whether a folder, and every folder above it, belongs to root or this user and nobody else may
  // write there: a program folder of the user's own (~/.local/bin, a version manager's, a
  // virtual environment). Unset: only the system's program folders count.
  std::function<bool(const std::string&)> privateFolder;
  // Kestro's own folders (support and configuration) and the files entries are imported from
  // (another application's MCP file), which hold the entry's own text.
  std::vector<std::string> ownFolders;
};

// The real file system, bare names looked up in `programFolders`. Links are resolved up to /proc:
// what lies there is the process's own (/dev/stderr leads to /proc/self/fd/2, /dev/stdin to
// /proc/self/fd/0), which is judged as written there, not as Kestro's own streams resolve.
FileView systemView(std::vector<std::string> programFolders, std::vector<std::string> ownFolders = {});

// "/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/", "/usr/local/", "/opt/homebrew/".
const std::vector<std::string>& systemRoots();

// None when the command may run with these arguments. `bundleRoot` may be empty; it and every
// extra root count as folders whether or not they end in "/".
std::optional<MCPCommandValidationError> validate(std::string_view command, const std::vector<std::string>& args,
                                                  std::string_view bundleRoot,
                                                  const std::vector<std::string>& extraAllowedRoots,
                                                  const FileView& view = {});

// Where a program a wrapper runs is found when it is written as a bare name.
using ProgramFinder = std::function<std::optional<std::string>(const std::string&)>;

struct FoundPrograms {
  std::vector<std::string> args;
  std::optional<std::string> missing;  // the bare name `find` did not find
};

// The arguments as they are started: each program a wrapper runs ("xvfb-run -a npx …", "env
// LANG=C nice npx …") that is written as a bare name, put as `find` finds it, the wrappers read as
// `validate` reads them. `validate` judges paths only; the registry finds these names where it
// finds a bare command and starts the arguments it judged. A name `find` does not find is
// `missing`, and the arguments from it on are left as they are.
FoundPrograms findWrappedPrograms(std::string_view command, std::vector<std::string> args, const FileView& view,
                                  const ProgramFinder& find);

// A refused variable of the environment; none for an absent or acceptable environment. Refused,
// letter case ignored (the family in brackets):
// - [linkerOrMalformed] empty keys, keys holding "=" or a control character, keys beginning
//   "LD_" or "DYLD_", and any key whose value holds a NUL;
// - [codeLoader] keys that make the dynamic linker, an interpreter, a shell or a debugger load or
//   run code from elsewhere (a bus address that runs a program, "unixexec:", in any value;
//   GCONV_PATH, GLIBC_TUNABLES, PYTHONPATH, PYTHONSTARTUP, PYTHONWARNINGS, PYTHONBREAKPOINT,
//   PERL5LIB, PERL5OPT, PERL5DB, PERLDB_OPTS, RUBYLIB, RUBYOPT, NODE_PATH, NODE_OPTIONS,
//   BUN_OPTIONS, BASH_ENV, ENV, BASH_FUNC_…, SHELLOPTS, PS4, PROMPT_COMMAND, ZDOTDIR, LUA_INIT,
//   JAVA_TOOL_OPTIONS, OPENSSL_MODULES, ELECTRON_RUN_AS_NODE, GOFLAGS, ...) and keys that name a
//   command a program runs (LESSOPEN, PAGER, EDITOR, BROWSER, SSH_ASKPASS, GIT_SSH_COMMAND,
//   GIT_CONFIG_*, ...);
// - [packageSource] the package runners' configuration: npm_config_*, YARN_*, PNPM_CONFIG_*,
//   BUN_CONFIG_*, COREPACK_*, PIP_*, PIPX_*, GOPROXY, deno's JSR_URL, and uv's keys that name an index, a
//   find-links place, a mirror or download address, a configuration, environment or requirements
//   file or a keyring;
// - [trustAnchor] certificate files and folders and the switches that turn checking off
//   (SSL_CERT_FILE, SSL_CERT_DIR, NODE_EXTRA_CA_CERTS, REQUESTS_CA_BUNDLE, CURL_CA_BUNDLE,
//   npm_config_cafile, npm_config_strict_ssl, NODE_TLS_REJECT_UNAUTHORIZED, GIT_SSL_NO_VERIFY,
//   PYTHONHTTPSVERIFY, UV_INSECURE_HOST, DENO_CERT, OPENSSL_CONF, ...), and SSLKEYLOGFILE, where
//   TLS libraries write every connection's secrets, whatever its value;
// - [configPlace] HOME, XDG_*, and the folders runners keep settings, caches and interpreters in
//   (DENO_DIR, BUN_INSTALL, UV_CACHE_DIR, UV_TOOL_DIR, UV_PYTHON_INSTALL_DIR, UV_PROJECT, CURL_HOME,
//   WGETRC, ...), and
//   VIRTUAL_ENV unless it is a private folder (`FileView::privateFolder`) outside temporary and
//   download folders;
// - [programPlace] PATH with a folder that is neither a system root nor such a private folder (an
//   empty or relative one included), the keys naming a program a runner starts (UV_PYTHON,
//   PYTHON, SHELL, CC, CXX, MAKE) when they name a path outside the system roots ("3.12" or
//   /usr/bin/python3.12 stay), and the keys that load code or pick a runtime or browser
//   (CLASSPATH, DOTNET_STARTUP_HOOKS, GIO_EXTRA_MODULES, GTK_MODULES, QT_PLUGIN_PATH, TCL_LIBRARY,
//   npm's PREFIX and DESTDIR, GIT_DIR, JAVA_HOME, PUPPETEER_EXECUTABLE_PATH, the graphics, video
//   and image libraries' driver and module files such as VK_ICD_FILENAMES, LIBVA_DRIVERS_PATH and
//   GDK_PIXBUF_MODULE_FILE, GETCONF_DIR, SASL_PATH, GEM_PATH, ...) unless each place they name is
//   in the system's program or library folders;
// - [systemPlace] a value that reaches /proc, /sys or /dev's views of the process, written so or
//   resolving there; [ownPlace] one that reaches Kestro's own folders.
// What servers need stays: NODE_ENV, PYTHONUNBUFFERED, LANG, TZ, a proxy (HTTPS_PROXY: with the
// trust keys refused it cannot read an https exchange), their own keys and tokens, uv's other
// settings and libuv's UV_THREADPOOL_SIZE. The registry judges the environment the server will
// get: secrets the importer moved to the keyring are put back first.
std::optional<MCPEnvRefusal> refusedEnvironment(const std::optional<MCPStringMap>& env, const FileView& view = {});

// The key `refusedEnvironment` refuses, as written.
std::optional<std::string> rejectedEnvKey(const std::optional<MCPStringMap>& env);

}  // namespace MCPCommandValidator

}  // namespace kestro
