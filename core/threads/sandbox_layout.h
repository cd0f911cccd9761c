#pragma once
// How a sandboxed command sees the machine, as the command line that starts it: the system's
// program, library and configuration folders read-only, its own /dev, /proc, /tmp and /dev/shm, a
// home folder of its own at the home's path (empty, writable, bounded, and gone with the run as
// /tmp is: what the usual tools keep there with their defaults, caches and profiles, is the
// run's), the project folder read-write at its real path, and nothing else: nothing of the user's
// home (its credential stores, browser profiles, Kestro's own files, git's configuration with
// whatever tokens it holds), nothing of /run (the user's runtime folder with the session bus, the
// keyring's control socket, the sound server, Wayland). Every namespace is its own: user (with no
// further user namespaces inside), process tree (dying with Kestro), IPC (no shared memory of the
// desktop's), host name (and an /etc/hostname and /etc/machine-id to match), cgroup where the
// kernel has it, mount and network: empty without the network; with it, connected to the outside
// through slirp4netns, which keeps the host's loopback services and abstract sockets (the X
// server's among them) out of reach. No terminal to push input into, no capabilities, /proc's
// writable parts read-only, nothing of the keys the user holds listed, and bounded scratch space
// and tasks. (The launcher adds an empty session keyring and the system-call filter.) Every path
// is one argument, so spaces, quotes and backslashes need no escaping. Also the environment such a
// command gets and how its output is shown.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro::SandboxLayout {

// /tmp: room for a document script's or a build's scratch files, never the host's memory.
inline constexpr std::uint64_t scratchBytes = std::uint64_t{1} << 30;
// The home: room for what the usual tools keep there with their defaults (LibreOffice's profile,
// the caches and downloads of cargo, go, pip and npm, the shells' history), likewise.
inline constexpr std::uint64_t homeBytes = std::uint64_t{1} << 30;
// /dev/shm: a browser's or a test runner's shared memory.
inline constexpr std::uint64_t sharedMemoryBytes = std::uint64_t{256} << 20;
// Where the desktop offers a transient systemd scope: the whole sandbox's memory and tasks
// (threads count), enough for a build and its compilers, not for a runaway one. Without a scope
// the tasks have the same bound (the launcher's --tasks: RLIMIT_NPROC, in a user namespace of the
// sandbox's own); the memory has none beyond /tmp's, /dev/shm's and the home's.
inline constexpr const char* memoryMax = "4G";
inline constexpr int tasksMax = 2048;
// The command's host name, the same everywhere: it tells nothing of this computer.
inline constexpr const char* hostName = "kestro-sandbox";
// The identity a command runs as when Kestro runs as root: a user (and group) number of this
// machine's own from the range between the last 16-bit user and the first range handed out for
// subordinate users, which no account, no subordinate range and no running process holds
// (chooseSandboxUid), named "kestro-sandbox" inside.
inline constexpr unsigned sandboxUidFirst = 65536;
inline constexpr unsigned sandboxUidCount = 100000 - sandboxUidFirst;
inline constexpr const char* sandboxUserName = "kestro-sandbox";
// Where the launcher shows a root-run command's project and read-only places to bubblewrap (in a
// mount namespace of its own): "<stagingFolder>/<index>".
inline constexpr const char* stagingFolder = "/run";
// The launcher's status when it could not make the sandbox (it says why on standard error).
inline constexpr int setupFailedStatus = 125;

// Under the home folder, relative to it: the private files' home entries
// (PrivateFiles::homeEntries), the one list of what is never read for the model. Not the
// sandbox's defence (it shows no home at all).
const std::vector<std::string>& deniedHomePaths();

// The folders of the system a command sees (read-only, where they exist): programs, their
// libraries, the system's configuration and what is installed in /opt.
const std::vector<std::string>& systemFolders();

// The parts of /proc that reach beyond the sandbox (every sysctl, the magic SysRq key, interrupt
// routing, buses), shown read-only.
const std::vector<std::string>& procReadOnly();

// The files of /proc that list what is not the sandbox's own (the keys of every keyring the
// user can see, by name, and every user's use of keys): shown as /dev/null, which the command
// cannot open. Those the kernel has are the layout's `hiddenProcFiles`.
const std::vector<std::string>& procHidden();

// One of the system folders as it is on the disk.
struct SystemEntry {
  std::string path;
  std::string linkTarget;  // not empty: a symbolic link (/bin -> usr/bin), made again inside
};

struct Layout {
  // The process that asks for the sandbox (Kestro's own): the launcher's parent for its whole
  // life, which the launcher checks.
  long parent = 0;
  std::vector<SystemEntry> system;
  std::string homeDir;     // shown as an empty folder of the run's own (nothing when empty)
  std::string projectDir;  // read-write at its own path, the working folder (none when empty: "/")
  // Files or folders from places the sandbox hides that this command needs, shown read-only at
  // their own path (the document a reader script reads, the coding agent's own program).
  std::vector<std::string> readOnly;
  bool network = true;
  // The resolver's configuration as the host has it (/etc/resolv.conf, links followed): with the
  // network a file naming slirp4netns's resolver is put in its place, since the host's own
  // resolver may listen on its loopback. Empty: left as it is.
  std::string resolvConf;
  // The home's .gitconfig: the user's name and email for the commits a command makes (gitConfig()),
  // nothing else of git's configuration. Empty: none.
  std::string gitConfig;
  // Kestro runs as root: the command runs as this user (chooseSandboxUid), never as root, and the
  // project and read-only places come through the launcher's staging folder. `passwd` and `group`
  // are the system's files with the identity's entries (withSandboxUser), shown in their place.
  std::optional<unsigned> identity;
  std::string passwd;
  std::string group;
  // Variables of the environment the command is started with that are the launcher's own (those
  // that reach the desktop's systemd), taken out before the command starts.
  std::vector<std::string> launcherVariables;
  // Where the host keeps its name and its machine's lasting identifier (/etc/hostname and
  // /etc/machine-id, links followed), shown in their place as hostName and as `machineId` (32 hex
  // digits of the command's own). Empty: the host has none to hide.
  std::string hostnameFile;
  std::string machineIdFile;
  std::string machineId;
  // Those of procHidden() the kernel has (a kernel without keyrings has neither).
  std::vector<std::string> hiddenProcFiles;
};

// The descriptors bubblewrap reads the files it puts in place from.
inline constexpr int resolverDescriptor = 5;
inline constexpr int gitConfigDescriptor = 6;
inline constexpr int passwdDescriptor = 7;
inline constexpr int groupDescriptor = 8;
inline constexpr int hostnameDescriptor = 9;
inline constexpr int machineIdDescriptor = 10;
// With the network, the command waits for a line on this descriptor (the launcher's, once
// slirp4netns has brought the network up) before it starts; bubblewrap builds the sandbox
// meanwhile. (A single digit: the shell that waits reads no other.)
inline constexpr int networkReadyDescriptor = 4;

// bubblewrap's arguments, then (with the network) the shell that waits for the network, then
// "/usr/bin/env" (which finds the program on the command's PATH and drops the PWD bubblewrap
// sets) and the command itself.
std::vector<std::string> bubblewrapArguments(const Layout& layout, const std::vector<std::string>& argv);

// Where the programs the sandbox is made with are.
struct Tools {
  std::string launcher;  // kestro-sandbox (platform/linux/sandbox_launcher)
  std::string bubblewrap = "/usr/bin/bwrap";
  std::string slirp4netns = "/usr/bin/slirp4netns";
  // Where the desktop's systemd makes transient scopes: its systemd-run (empty: no scope), and
  // whether it is the user's own manager (else the system's, for root).
  std::string systemdRun;
  bool userManager = true;
};

struct Command {
  std::string executable;
  std::vector<std::string> arguments;
  // What the process reads on these descriptors (bubblewrap's files to put in place).
  std::vector<std::pair<int, std::string>> inputs;
};

// systemd-run's arguments for a scope with the sandbox's caps, up to the "--" before its command.
std::vector<std::string> scopeArguments(bool userManager);

// The process that runs `argv` in the layout: the launcher (in a systemd scope where there is
// one, else with its own bound on the sandbox's tasks), which starts bubblewrap; with the network it also connects slirp4netns to the sandbox's
// network namespace before the command starts, and ends with bubblewrap. A launcher that cannot
// make the sandbox says so and ends with status 125 without starting the command.
Command command(const Layout& layout, const std::vector<std::string>& argv, const Tools& tools);

// The home's .gitconfig naming the user, from `git config -z --get-regexp` output
// ("user.name\nJane Doe\0user.email\njane@example.com\0"; the last of each wins). Empty when it
// names neither.
std::string gitConfig(std::string_view identityOutput);

// The root-run command's identity on this machine: the first number, from a place in the range
// that `machineId` (/etc/machine-id) picks and on around it, that is not `taken` (by an account,
// a group, a subordinate range or a process; asked of each number in turn). None when every one
// is.
std::optional<unsigned> chooseSandboxUid(std::string_view machineId, const std::function<bool(unsigned)>& taken);

// Whether a range of an /etc/subuid or /etc/subgid file ("name:first:count" lines) holds `id`.
bool inSubordinateRange(std::string_view file, unsigned id);

// The system's /etc/passwd or /etc/group with the entry of the root-run command's identity added
// (once), its home the one it is shown.
std::string withSandboxUser(std::string_view passwd, unsigned uid, std::string_view homeDir);
std::string withSandboxGroup(std::string_view group, unsigned gid);

}  // namespace kestro::SandboxLayout

namespace kestro::WorkspaceCommand {

inline constexpr const char* searchPath = "/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/bin:/opt/homebrew/bin";
inline constexpr std::size_t outputCapBytes = 4 * 1024 * 1024;
inline constexpr std::size_t outputCharacterLimit = 12000;

// Exactly PATH, HOME, TMPDIR (the sandbox's own /tmp), the npm and pip caches inside the
// project, npm's quiet switches, GIT_TERMINAL_PROMPT=0 and CI=1.
std::map<std::string, std::string> environment(std::string_view projectDir, std::string_view homeDir);

// The collected bytes as text: UTF-8 clipped to 12,000 characters, or "(non-UTF8 output, N bytes)".
std::string outputText(std::string_view bytes);

}  // namespace kestro::WorkspaceCommand
