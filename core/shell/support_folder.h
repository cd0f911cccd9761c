#pragma once
// Where Kestro keeps its files: $KESTRO_HOME when set and not empty, otherwise
// $XDG_DATA_HOME/Kestro, otherwise ~/.local/share/Kestro. Core stores, the app's logs and the
// launch profiler all find the folder through this one rule. The preferences file lives in the
// configuration folder: $KESTRO_HOME again, otherwise $XDG_CONFIG_HOME/Kestro, otherwise
// ~/.config/Kestro. The home folder is $HOME, or this user's entry in the password database
// when HOME is unset; never a shared folder such as /tmp.

#include <filesystem>
#include <optional>
#include <string>

namespace kestro {

struct SupportFolderEnv {
  std::optional<std::string> kestroHome;
  std::optional<std::string> xdgDataHome;
  std::optional<std::string> home;
  std::optional<std::string> xdgConfigHome;
};

// The rules themselves, on given environment values (no file system access). When neither an
// override nor a home folder is known, the answer is a path under noHomeFolder, where nothing
// can be written.
std::filesystem::path supportFolderPath(const SupportFolderEnv& env);
std::filesystem::path configFolderPath(const SupportFolderEnv& env);

// A folder under /proc, where no file or folder can be made, not even by root: what the logs
// and stores are given when there is no home folder at all (start-up refuses to run then), so
// that they write nothing anywhere rather than into a shared folder such as /tmp.
inline constexpr const char* noHomeFolder = "/proc/kestro-without-a-home-folder";

// This user's home folder: $HOME when it is an absolute path, else the password database's
// entry for the effective user; absent when neither is known.
std::optional<std::filesystem::path> homeFolder();
// The rules' inputs for this process (home from homeFolder()).
SupportFolderEnv currentSupportFolderEnv();

// A runtime folder named by `value` ($XDG_RUNTIME_DIR) that is fit for the user's own files: an
// absolute path to a real directory owned by this user with mode 0700; absent otherwise.
std::optional<std::filesystem::path> usableRuntimeFolder(const char* value);
// This process's: $XDG_RUNTIME_DIR when usable.
std::optional<std::filesystem::path> runtimeFolder();
// Kestro's one file in the runtime folder (in the support folder when there is none): the
// diagnostic lines of realtime voice and the delegated agent.
inline constexpr const char* realtimeLogName = "kestro-realtime.log";

// The folder in the support folder that holds the agent's projects (what it builds for the user).
inline constexpr const char* projectsFolderName = "Projects";

// The folder for this process, created 0700 (with missing parents) when nothing is at its
// path; what is there already is left alone (start-up checks it once, see
// prepareStartupFolders).
std::filesystem::path supportFolder();
// The configuration folder for this process, found the same way (not created here).
std::filesystem::path configFolder();

// Start-up's check of the folders, before anything is read or written: takes the home folder
// from the password database into HOME when it is unset, makes the support and configuration
// folders real private directories of this user (0700; a symbolic link or a file in their place
// is refused, never followed) and removes temporary files of writers that died in them. Answers
// the sentence to show when Kestro must not start.
std::optional<std::string> prepareStartupFolders();

}  // namespace kestro
