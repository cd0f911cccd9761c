#pragma once
// How a sandboxed command sees the machine, as the command line that starts it: the system's
// program, library and configuration folders read-only, its own /dev, /proc, /tmp and /dev/shm,
// an empty read-only home folder at the home's path, the project folder read-write at its real
// path, and nothing else: nothing of the user's home (its credential stores, browser profiles,
// Kestro's own files), nothing of /run (the user's runtime folder with the session bus, the
// keyring's control socket, the sound server, Wayland). It has its own process tree that dies
// with Kestro, no terminal to push input into, no capabilities, and always its own network
// namespace: empty without the network; with it, connected to the outside through slirp4netns,
// which keeps the host's loopback services and abstract sockets (the X server's among them) out
// of reach. Every path is one argument, so spaces, quotes and backslashes need no escaping.
// Also the environment such a command gets and how its output is shown.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::SandboxLayout {

// Under the home folder, relative to it: the private files' home entries
// (PrivateFiles::homeEntries), the one list of what is never read for the model. Not the
// sandbox's defence (it shows no home at all).
const std::vector<std::string>& deniedHomePaths();

// The folders of the system a command sees (read-only, where they exist): programs, their
// libraries, the system's configuration and what is installed in /opt.
const std::vector<std::string>& systemFolders();

// One of the system folders as it is on the disk.
struct SystemEntry {
  std::string path;
  std::string linkTarget;  // not empty: a symbolic link (/bin -> usr/bin), made again inside
};

struct Layout {
  std::vector<SystemEntry> system;
  std::string homeDir;     // shown as an empty read-only folder (nothing when empty)
  std::string projectDir;  // read-write at its own path, the working folder (none when empty: "/")
  // Files or folders from places the sandbox hides that this command needs, shown read-only at
  // their own path (the document a reader script reads, the coding agent's own program).
  std::vector<std::string> readOnly;
  bool network = true;
  // The resolver's configuration as the host has it (/etc/resolv.conf, links followed): with the
  // network a file naming slirp4netns's resolver is put in its place, since the host's own
  // resolver may listen on its loopback. Empty: left as it is.
  std::string resolvConf;
};

// bubblewrap's arguments, then "/usr/bin/env" (which finds the program on the command's PATH
// and drops the PWD bubblewrap sets and the SHLVL the launcher's bash leaves) and the command
// itself. With the network, no network namespace is asked of bubblewrap: the launcher below
// starts it inside one of its own, and hands it the resolver file on descriptor 5.
std::vector<std::string> bubblewrapArguments(const Layout& layout, const std::vector<std::string>& argv);

// Where the programs the sandbox is made with are.
struct Tools {
  std::string bubblewrap = "/usr/bin/bwrap";
  std::string slirp4netns = "/usr/bin/slirp4netns";
  std::string unshare = "/usr/bin/unshare";
  std::string setpriv = "/usr/bin/setpriv";
  std::string bash = "/bin/bash";
  // The network namespace needs a user namespace of its own (Kestro does not run as root).
  bool userNamespace = true;
};

struct Command {
  std::string executable;
  std::vector<std::string> arguments;
};

// The process that runs `argv` in the layout. Without the network: bubblewrap. With it: a bash
// launcher (killed when Kestro goes) that makes a network namespace, connects slirp4netns to it
// with the host's loopback disabled, waits until slirp4netns has configured it, and only then
// lets bubblewrap start inside it; it ends with bubblewrap's status, and slirp4netns ends with
// it. A launcher that cannot connect the namespace says so and ends with status 125 without
// starting the command.
Command command(const Layout& layout, const std::vector<std::string>& argv, const Tools& tools);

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
