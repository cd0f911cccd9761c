#include "core/fs/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kestro::fs {

std::optional<std::string> createPrivateDirectories(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  // Walk up to the first folder that exists, then create the rest top-down.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = path.lexically_normal(); !p.empty(); p = p.parent_path()) {
    struct stat info {};
    if (::lstat(p.c_str(), &info) == 0) break;
    if (errno != ENOENT) break;  // mkdir below reports what is wrong
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
      return "Couldn’t create the folder " + it->string() + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

std::optional<std::string> ensurePrivateDirectory(const std::filesystem::path& path) {
  // Opened without following a link, and then checked and tightened through the descriptor, so
  // that nothing swapped in between the check and the change is touched.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    if (auto problem = createPrivateDirectories(path)) return problem;
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
      return path.string() + " is a symbolic link, not a folder. Move it away and start Kestro again.";
    if (error == ENOTDIR) return path.string() + " is not a folder. Move it away and start Kestro again.";
    return "Couldn’t open the folder " + path.string() + ": " + std::strerror(error);
  }
  struct stat info {};
  std::optional<std::string> problem;
  if (::fstat(fd, &info) != 0)
    problem = "Couldn’t check the folder " + path.string() + ": " + std::strerror(errno);
  else if (info.st_uid != ::geteuid())
    problem = "The folder " + path.string() + " belongs to another user. Move it away and start Kestro again.";
  else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
    problem = "Couldn’t make the folder " + path.string() + " private: " + std::strerror(errno);
  ::close(fd);
  return problem;
}

}  // namespace kestro::fs
