// The guard's view of the real file system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <algorithm>

#include "core/mcp/command_guard/folders.h"
#include "core/text/text.h"

namespace kestro::MCPCommandValidator {

namespace {

using command_guard::under;

// A path with its links resolved up to /proc: what lies there (/proc/self/fd/N) is the process's
// own, so it is told as written, not as this process's streams resolve. Empty when it does not
// resolve.
std::string resolvedUpToProc(const std::string& path) {
  std::string pending = path;
  if (pending.empty()) return {};
  if (pending.front() != '/') {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return {};
    pending = std::string(here) + "/" + pending;
  }
  std::string resolved;
  int links = 0;
  std::vector<std::string> rest = text::split(pending, '/');
  std::reverse(rest.begin(), rest.end());
  while (!rest.empty()) {
    std::string part = std::move(rest.back());
    rest.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const auto slash = resolved.rfind('/');
      resolved.resize(slash == std::string::npos ? 0 : slash);
      continue;
    }
    const std::string next = resolved + "/" + part;
    if (under(next, "/proc")) {
      std::string whole = next;
      while (!rest.empty()) {
        whole += "/" + rest.back();
        rest.pop_back();
      }
      return text::standardizedPath(whole);
    }
    struct stat status {};
    if (::lstat(next.c_str(), &status) != 0) return {};
    if (!S_ISLNK(status.st_mode)) {
      resolved = next;
      continue;
    }
    if (++links > 40) return {};
    char target[PATH_MAX];
    const ssize_t length = ::readlink(next.c_str(), target, sizeof target - 1);
    if (length < 0) return {};
    const std::string written(target, static_cast<std::size_t>(length));
    if (!written.empty() && written.front() == '/') resolved.clear();
    std::vector<std::string> parts = text::split(written, '/');
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) rest.push_back(*it);
  }
  return resolved.empty() ? "/" : resolved;
}

// Whether a folder and every folder above it belong to root or this user and nobody else may
// write there. A shared folder that others may write to (/tmp) keeps them from replacing what is
// in it only with its sticky bit, and only for what is root's or this user's; a folder that is
// not there yet below one is not private (anyone could make it). Folders that do not exist are
// judged by the folder they would be made in.
bool privateFolder(const std::string& folder) {
  const uid_t self = ::geteuid();
  std::string path = text::standardizedPath(folder);
  std::optional<uid_t> below;  // the owner of the folder on the way below this one, when it exists
  bool missingBelow = false;
  while (true) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
      if (!S_ISDIR(status.st_mode)) return false;
      if (status.st_uid != 0 && status.st_uid != self) return false;
      if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        const bool belowIsOurs = below && (*below == 0 || *below == self);
        if ((status.st_mode & S_ISVTX) == 0 || !belowIsOurs || missingBelow) return false;
      }
      below = status.st_uid;
      missingBelow = false;
    } else if (!below) {
      missingBelow = true;
    }
    if (path == "/") return true;
    const auto slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

// A regular file's text, read without waiting on a pipe or device, up to the bound.
std::optional<std::string> readSettingsFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::string> text;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::size_t>(status.st_size) <= maxSettingsFile) {
    std::string content;
    char buffer[8192];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && content.size() <= maxSettingsFile)
      content.append(buffer, static_cast<std::size_t>(got));
    if (got == 0 && content.size() <= maxSettingsFile) text = std::move(content);
  }
  ::close(fd);
  return text;
}

}  // namespace

FileView systemView(std::vector<std::string> programFolders, std::vector<std::string> ownFolders,
                    std::vector<std::string> importFiles, std::optional<std::string> home) {
  FileView view;
  view.realPath = resolvedUpToProc;
  view.privateFolder = privateFolder;
  view.ownFolders = std::move(ownFolders);
  view.importFiles = std::move(importFiles);
  if (home) {
    view.home = std::move(*home);
  } else if (const char* fromEnvironment = std::getenv("HOME")) {
    view.home = fromEnvironment;
  }
  view.identity = [](const std::string& path) -> std::optional<FileIdentity> {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  };
  view.isExecutable = [](const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  view.folderEntries = [](const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(directory)) names.emplace_back(entry->d_name);
      ::closedir(directory);
    }
    return names;
  };
  view.readText = readSettingsFile;
  view.programFolders = std::move(programFolders);
  return view;
}

}  // namespace kestro::MCPCommandValidator
