#pragma once
// Decides whether a local MCP server's program may be started. What the guard promises: the
// entry's own text is never run as code (no inline code for a shell or interpreter, no script,
// option value or setting read from /proc's and /dev's files that hold the entry's environment
// and arguments, nor from Kestro's own folders or the file the entry was imported from), no
// package runner is pointed at someone else's packages, no wrapper writes a file or runs the
// server as another account, a container is handed nothing of the host, and no program of the
// distribution's own runs unread. What a program the user installed does with ordinary arguments
// is the user's choice when they switch the entry on: imported and catalog entries are added
// switched off.
//
// The rules are tables, laid out in core/mcp/command_guard/ beside their reasons: the programs
// the guard reads (their role, the convention their options follow, the options they may be
// given and what each refused one does), the environment key families, the folders (the
// distribution's, the user's own program places, temporary and download folders, Kestro's own),
// one reader per option convention, one function per role returning what a program runs next,
// and the sentences. Adding a program is one row there.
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
  importFile,         // a value naming the file the entry was imported from
  containerDaemon,    // the daemon, context or configuration a container runner talks to (DOCKER_HOST)
  secretsOut,         // where TLS libraries write every connection's secrets (SSLKEYLOGFILE)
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

// What a refused option of a program the guard reads does, as its reason tells it.
enum class MCPOptionEffect : std::uint8_t {
  notAccepted,          // not on the program's list of harmless options
  runsCode,             // runs a command or code of its own
  packageSource,        // names where packages come from
  trust,                // changes which certificates downloads trust
  writesFile,           // writes a file of the entry's choosing
  writesText,           // writes text of the entry's choosing
  otherAccount,         // runs the program as another account
  privileges,           // changes the program's privileges or confinement
  posesAs,              // starts the program under another name
  listener,             // opens a listener others can reach
  otherProcesses,       // acts on other running processes
  argumentsFromFile,    // reads the program's arguments from a file
  importsModule,        // imports the module it names (python -W)
  codeElsewhere,        // reads compiled code from a folder of the entry's choosing (python -X pycache_prefix)
  loadsCode,            // loads code of its own into the program (java -javaagent)
  codeFromElsewhere,    // loads code from a temporary or download folder (java -cp /tmp/x)
  otherDaemon,          // talks to another daemon or reads another configuration (docker -H)
  hostNetwork,          // gives a container the host's network
  hostNamespace,        // shares one of the host's namespaces with a container
  rootUser,             // runs a container as root
  allInterfaces,        // publishes a container's port on every network interface
  entrypoint,           // replaces an image's own program
  hostPrivilege,        // gives a container the host's devices or privileges
  mountsRoot,           // mounts the host's root folder into a container
  mountsHome,           // mounts the whole home folder (or a folder holding it)
  mountsSystemFolder,   // mounts one of the system's folders
  mountsDaemonSocket,   // mounts the container daemon's socket
  mountsOwnFolder,      // mounts Kestro's own folders
  mountsImportFile,     // mounts the file the entry was imported from
};

struct MCPCommandValidationError {
  enum class Kind : std::uint8_t {
    notAbsolute,          // text: the command
    notInAllowedRoot,     // text: the command
    shellInterpreterArg,  // text: the refused argument
    switchesUser,         // text: the command (sudo, su, ...)
    tooManyPrograms,      // text: the command
    systemTool,           // text: the program's name ("setarch", "sqlite3"): the system's, with no reader here
    environmentKey,       // text: the key of an assignment a program is given ("NODE_OPTIONS"); `environment`: why
    libraryScript,        // text: the script ("/usr/lib/python3.11/timeit.py")
    systemPlace,          // text: the argument that reaches /proc, /dev or /sys ("--env-file=/proc/self/environ")
    launcher,             // text: the program's name ("bwrap")
    debugger,             // text: the refused argument ("--inspect=0.0.0.0:9229")
    optionNotAccepted,    // text: the option as named ("--https-proxy"); `program`: whose option ("npx");
                          // `effect`: what it does
    ownFile,              // text: the argument that names one of Kestro's own files
    commandString,        // text: the argument that hands a program a shell or inline code
    runnerInFolder,       // text: the package runner ("npx") started in a folder the entry names
    commandNotAccepted,   // text: the command as written ("explore"); `program`: whose command ("npm");
                          // `detail`: which commands are ("only the commands that run a package of the registry are")
    notFromRegistry,      // text: the package as written ("github:a/b"); `program`: the runner ("npx")
    noProgram,            // text: the runner ("npx") given nothing to run: it would start a shell
    programText,          // text: the program text ("BEGIN{...}"); `program`: whose ("awk")
    importFile,           // text: the argument that names the file the entry was imported from
    envFileKey,           // text: the key an env file sets; `environment`: why; `detail`: the file
    unreadableFile,       // text: a file whose settings must be judged but that cannot be read
    createsFile,          // text: the file a program would create; `program`: which ("flock")
    notUsersFolder,       // text: a folder or file given as the user's own that is not; `program`: whose
  };
  Kind kind = Kind::notAbsolute;
  std::string text;
  MCPEnvFamily environment = MCPEnvFamily::linkerOrMalformed;
  std::string program = {};
  MCPOptionEffect effect = MCPOptionEffect::notAccepted;
  std::string detail = {};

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
  // The text of a regular file of at most `maxSettingsFile` bytes (an env file whose keys are
  // judged); none when it is no such file or cannot be read.
  std::function<std::optional<std::string>(const std::string&)> readText;
  // Where a bare program name is found, in order (the registry's program folders).
  std::vector<std::string> programFolders;
  // Whether a folder, and every folder above it, belongs to root or this user and nobody else may
  // write there (a shared folder with the sticky bit counts where what is in it on the way is
  // root's or this user's): a program folder of the user's own (~/.local/bin, a version
  // manager's, a virtual environment). Unset: only the system's program folders count.
  std::function<bool(const std::string&)> privateFolder;
  // The user's home folder: where the user's own program places are. Empty: none is known.
  std::string home;
  // Kestro's own folders (support and configuration), which hold the entry's own text.
  std::vector<std::string> ownFolders;
  // The files entries are imported from (another application's MCP file), which hold it too.
  std::vector<std::string> importFiles;
};

// The largest settings file (an env file) the guard reads.
inline constexpr std::size_t maxSettingsFile = 256 * 1024;

// The real file system, bare names looked up in `programFolders`, the home from HOME unless one
// is given. Links are resolved up to /proc: what lies there is the process's own (/dev/stderr
// leads to /proc/self/fd/2, /dev/stdin to /proc/self/fd/0), which is judged as written there,
// not as Kestro's own streams resolve.
FileView systemView(std::vector<std::string> programFolders, std::vector<std::string> ownFolders = {},
                    std::vector<std::string> importFiles = {}, std::optional<std::string> home = std::nullopt);

// "/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/", "/usr/local/", "/opt/homebrew/".
const std::vector<std::string>& systemRoots();

// None when the command may run with these arguments. The program must be an absolute path below
// an allowed root (the system roots, `bundleRoot` and every extra root, each a folder whether or
// not it ends in "/") or in one of the places a user's programs live on Linux (below the home:
// ~/.local/bin, ~/bin, ~/.cargo/bin, ~/go/bin, ~/.bun/bin, ~/.deno/bin and the version managers'
// folders; Homebrew on Linux; a virtual environment's bin; /opt/<vendor>; a program the user
// built in a folder of their own that is neither hidden, temporary nor a download folder).
std::optional<MCPCommandValidationError> validate(std::string_view command, const std::vector<std::string>& args,
                                                  std::string_view bundleRoot,
                                                  const std::vector<std::string>& extraAllowedRoots,
                                                  const FileView& view = {});

// Whether a folder on a search path is one where bare program names may be found: a system root
// or one of the user's program places above.
bool isProgramFolder(std::string_view folder, const FileView& view);

// The folders of a search path ("a:b:c") where bare program names may be found, in order.
std::vector<std::string> programFoldersOf(std::string_view searchPath, const FileView& view);

// The user's own program folders below `home` where installers put programs (~/.local/bin,
// ~/bin, ~/.cargo/bin, ~/go/bin, ~/.bun/bin, ~/.deno/bin), in that order.
std::vector<std::string> usersProgramFolders(std::string_view home);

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

// A refused variable of the environment; none for an absent or acceptable environment. The
// families, and the keys in each, are the table of core/mcp/command_guard/environment.cpp. What
// servers need stays: NODE_ENV, PYTHONUNBUFFERED, LANG, TZ, a proxy (HTTPS_PROXY: with the trust
// keys refused it cannot read an https exchange), their own keys and tokens, uv's other settings
// and libuv's UV_THREADPOOL_SIZE. The registry judges the environment the server will get:
// secrets the importer moved to the keyring are put back first.
std::optional<MCPEnvRefusal> refusedEnvironment(const std::optional<MCPStringMap>& env, const FileView& view = {});

// The key `refusedEnvironment` refuses, as written.
std::optional<std::string> rejectedEnvKey(const std::optional<MCPStringMap>& env);

}  // namespace MCPCommandValidator

}  // namespace kestro
