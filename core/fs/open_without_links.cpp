/*
 * Opens a path by walking it from the root, holding one folder descriptor at a time and looking up
 * the next part relative to it. The text is checked and split before anything is opened, so a
 * malformed path fails with EINVAL without touching the disk. Failures leave their reason in
 * errno, and OpenFile closes the descriptors passed along the way.
 */
#include "core/fs/open_without_links.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro::fs {

namespace {

int openAt(int dir, const char* name, int flags) {
  int fd = -1;
  do {
    fd = ::openat(dir, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// O_PATH with O_NOFOLLOW opens a link itself, and O_DIRECTORY then refuses it as "not a folder":
// a link on the way is told apart from a file on the way.
void explainNotAFolder(int dir, const std::string& name) {
  struct stat info {};
  if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) errno = ELOOP;
  else errno = ENOTDIR;
}

}  // namespace

// Swapping hands the old descriptor to `other`, whose destructor closes it. In the walk below,
// this closes the parent folder when `next` goes out of scope.
OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  std::swap(fd_, other.fd_);
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFile openWithoutLinks(const std::filesystem::path& path) {
  const std::string text = path.string();
  if (text.empty() || text.front() != '/') {
    errno = EINVAL;
    return {};
  }
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= text.size()) {
    // Without a further slash, find gives npos and the minimum is the text size, so the last part
    // runs to the end and the next start ends the loop.
    const std::size_t slash = std::min(text.find('/', start), text.size());
    std::string part = text.substr(start, slash - start);
    if (part == "." || part == "..") {
      errno = EINVAL;
      return {};
    }
    if (!part.empty()) parts.push_back(std::move(part));
    start = slash + 1;
  }
  OpenFile dir(openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return {};
  // The path was only slashes. The root is opened again because an O_PATH descriptor cannot be
  // read from.
  if (parts.empty()) return OpenFile(openAt(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    OpenFile next(openAt(dir.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      if (errno == ENOTDIR) explainNotAFolder(dir.get(), parts[i]);
      return {};
    }
    dir = std::move(next);
  }
  return OpenFile(openAt(dir.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

}  // namespace kestro::fs
