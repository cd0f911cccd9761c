#pragma once
// Opening a file that was judged by its path, so that the file opened is the file judged. The
// path is walked from "/" one folder at a time with openat and O_NOFOLLOW: a symbolic link that
// another process plants anywhere on the way after the check makes the open fail, never lead
// somewhere else.
//
//   const std::optional<std::string> real = PathSafety::resolvedPath(given, home);  // resolved once
//   ... judge *real ...
//   fs::OpenFile file = fs::openWithoutLinks(*real);                                // then opened as judged

#include <filesystem>

namespace kestro::fs {

// An open file descriptor, closed when it goes.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens `path` for reading without following a symbolic link at any step. `path` must be
// absolute and hold no "." or ".." parts (a real location, as PathSafety::resolvedPath answers).
// The open never blocks (a FIFO answers at once) and anything may come back, a folder or a
// device too: the caller looks at fstat. On failure the answer is empty and errno says why:
// ELOOP when a part is a link, ENOENT when one is missing, ENOTDIR when a folder on the way is
// not one, EINVAL for a path that is relative or holds "." or "..".
OpenFile openWithoutLinks(const std::filesystem::path& path);

}  // namespace kestro::fs
