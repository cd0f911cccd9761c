#pragma once
// Where Kestro keeps its files: $KESTRO_HOME when set and not empty, otherwise
// $XDG_DATA_HOME/Kestro, otherwise ~/.local/share/Kestro. Core stores, the app's logs and the
// launch profiler all find the folder through this one rule.

#include <filesystem>
#include <optional>
#include <string>

namespace kestro {

struct SupportFolderEnv {
  std::optional<std::string> kestroHome;
  std::optional<std::string> xdgDataHome;
  std::optional<std::string> home;
};

// The rule itself, on given environment values (no file system access).
std::filesystem::path supportFolderPath(const SupportFolderEnv& env);
// The rule on the process environment.
SupportFolderEnv currentSupportFolderEnv();
// The folder for this process, created (with parents, mode 0700) on every call; a folder that
// cannot be created is not reported and the path is answered all the same.
std::filesystem::path supportFolder();

}  // namespace kestro
