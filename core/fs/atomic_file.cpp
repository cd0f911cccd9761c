#include "core/fs/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

namespace kestro::fs {

namespace {

mode_t modeBits(FileMode mode) { return mode == FileMode::Private ? 0600 : 0644; }

WriteError errorFor(const std::filesystem::path& path, const char* what) {
  return {std::string(what) + " " + path.string() + ": " + std::strerror(errno)};
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ensureParent(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(10, 'x');
  for (auto& c : s) c = alphabet[rng() % (sizeof(alphabet) - 1)];
  return s;
}

}  // namespace

std::optional<WriteError> writeAtomically(const std::filesystem::path& path, std::string_view content,
                                          FileMode mode) {
  ensureParent(path);
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = path;
    temp += "." + randomSuffix() + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modeBits(mode));
    if (fd < 0 && errno != EEXIST) return errorFor(temp, "cannot create");
  }
  if (fd < 0) return errorFor(temp, "cannot create");
  // The umask may have narrowed the mode; private files must be exactly 0600.
  ::fchmod(fd, modeBits(mode));
  if (!writeAll(fd, content) || ::fsync(fd) != 0) {
    auto err = errorFor(temp, "cannot write");
    ::close(fd);
    ::unlink(temp.c_str());
    return err;
  }
  if (::close(fd) != 0) {
    auto err = errorFor(temp, "cannot close");
    ::unlink(temp.c_str());
    return err;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    auto err = errorFor(path, "cannot replace");
    ::unlink(temp.c_str());
    return err;
  }
  auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

std::optional<NewFileError> writeNewFileAtomically(const std::filesystem::path& path, std::string_view content,
                                                   FileMode mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return NewFileError{true, {}};
  ensureParent(path);
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = path;
    temp += "." + randomSuffix() + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modeBits(mode));
    if (fd < 0 && errno != EEXIST) return NewFileError{false, errorFor(temp, "cannot create").message};
  }
  if (fd < 0) return NewFileError{false, errorFor(temp, "cannot create").message};
  ::fchmod(fd, modeBits(mode));
  if (!writeAll(fd, content) || ::fsync(fd) != 0) {
    auto err = errorFor(temp, "cannot write");
    ::close(fd);
    ::unlink(temp.c_str());
    return NewFileError{false, err.message};
  }
  if (::close(fd) != 0) {
    auto err = errorFor(temp, "cannot close");
    ::unlink(temp.c_str());
    return NewFileError{false, err.message};
  }
  // renameat2 with RENAME_NOREPLACE fails with EEXIST when anything is at the path; file systems
  // without it get link(2), which never replaces either.
  int renamed = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    renamed = ::link(temp.c_str(), path.c_str());
    if (renamed == 0) ::unlink(temp.c_str());
  }
  if (renamed != 0) {
    const bool exists = errno == EEXIST;
    auto err = errorFor(path, "cannot create");
    ::unlink(temp.c_str());
    return NewFileError{exists, exists ? std::string() : err.message};
  }
  auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

std::optional<WriteError> appendBytes(const std::filesystem::path& path, std::string_view bytes,
                                      FileMode mode, bool noFollow) {
  ensureParent(path);
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  if (noFollow) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags, modeBits(mode));
  if (fd < 0) return errorFor(path, "cannot open");
  bool ok = writeAll(fd, bytes);
  auto err = ok ? std::nullopt : std::optional<WriteError>(errorFor(path, "cannot append to"));
  ::close(fd);
  return err;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string_view stamp) {
  for (int n = 0; n < 100; ++n) {
    auto target = path;
    target += ".damaged-" + std::string(stamp) + (n == 0 ? "" : "-" + std::to_string(n));
    // link + unlink never overwrites an existing file, unlike rename.
    if (::link(path.c_str(), target.c_str()) == 0) {
      ::unlink(path.c_str());
      return target;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path,
                                               std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  return moveAside(path, std::string_view(stamp));
}

}  // namespace kestro::fs
