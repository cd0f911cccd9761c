#pragma once
// How a sandboxed command sees the machine, as bubblewrap's argument list: the whole file system
// read-only, its own /dev, /proc and /tmp, the project folder read-write, the credential stores,
// browser and mail profiles under the home folder hidden behind empty mounts, its own process
// tree that dies with Kestro, no terminal to push input into, and the network only when the
// policy allows it. Every path is one argument, so spaces, quotes and backslashes need no
// escaping. Also the environment such a command gets and how its output is shown.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::SandboxLayout {

// Under the home folder, relative to it: the private files' home entries
// (PrivateFiles::homeEntries), the one list of what is never read for the model.
const std::vector<std::string>& deniedHomePaths();

enum class PathKind { missing, directory, file };

struct DeniedPath {
  std::string path;  // absolute, symbolic links already resolved
  PathKind kind = PathKind::missing;
};

struct Layout {
  std::string projectDir;
  std::string homeDir;
  bool network = true;
  std::vector<DeniedPath> denied;
};

// bubblewrap's arguments, then "/usr/bin/env" (which finds the program on the command's PATH
// and drops the PWD bubblewrap sets) and the command itself.
std::vector<std::string> bubblewrapArguments(const Layout& layout, const std::vector<std::string>& argv);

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
