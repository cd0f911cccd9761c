/*
 * Makes and removes working folders, and clears those whose process has ended. A ScratchFolder
 * ties its folder to the object's lifetime, while longer-lived folders carry a process number in
 * their name, which the cleanup reads back to see whether the owner still runs.
 */
#include "core/fs/scratch_folder.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <vector>

namespace kestro::fs {

ScratchFolder::ScratchFolder(const std::filesystem::path& parent, const std::string& name) {
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  const std::filesystem::path folder = parent / name;
  // mkdir fails with EEXIST when the name is taken, where create_directories would accept the
  // existing folder.
  if (::mkdir(folder.c_str(), 0700) != 0) {
    error_ = std::strerror(errno);
    return;
  }
  path_ = folder;
}

ScratchFolder::~ScratchFolder() {
  // An empty path means the constructor made nothing; a folder of that name belongs to someone
  // else and must stay.
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string nameOfThisProcess(std::string_view prefix) {
  return std::string(prefix) + std::to_string(::getpid()) + "-";
}

void removeFoldersOfGoneProcesses(const std::filesystem::path& parent, std::string_view prefix,
                                  std::optional<std::chrono::seconds> unnamedAfter) {
  DIR* folder = ::opendir(parent.c_str());
  if (folder == nullptr) return;
  // Paths are collected first and removed after closedir, so the listing does not change while it
  // is read.
  std::vector<std::filesystem::path> left;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix)) continue;
    const std::filesystem::path path = parent / std::string(name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
    const std::string_view rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    pid_t owner = 0;
    // With prefix "run-", the name "run-123-x" leaves "123-x" and gives owner 123. Text that does
    // not start with a number leaves 0, which counts as unnamed.
    if (dash != std::string_view::npos) std::from_chars(rest.data(), rest.data() + dash, owner);
    // Signal 0 only probes. EPERM means the process exists under another user, so only ESRCH
    // counts as gone.
    const bool gone = owner > 0 ? ::kill(owner, 0) != 0 && errno == ESRCH
                                : unnamedAfter && ::time(nullptr) - info.st_mtime > unnamedAfter->count();
    if (gone) left.push_back(path);
  }
  ::closedir(folder);
  std::error_code ignored;
  for (const std::filesystem::path& path : left) std::filesystem::remove_all(path, ignored);
}

}  // namespace kestro::fs
