#include "core/fs/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <variant>

#include "core/fs/private_folder.h"
#include "core/fs/store_file.h"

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

// Missing folders are created 0700 whoever writes first: they may hold personal data.
void ensureParent(const std::filesystem::path& path) {
  if (path.has_parent_path()) (void)createPrivateDirectories(path.parent_path());
}

constexpr std::string_view kTempMarker = ".kestro-tmp-";
constexpr std::size_t kSuffixLength = 10;

bool isSuffixCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// "<name>.kestro-tmp-<10 characters>", and "<name>.<10 characters>.tmp" of earlier versions.
bool isWriterTemporaryName(std::string_view name) {
  auto suffixAt = [&](std::size_t start) {
    if (start + kSuffixLength > name.size()) return false;
    for (std::size_t i = start; i < start + kSuffixLength; ++i)
      if (!isSuffixCharacter(name[i])) return false;
    return true;
  };
  if (name.size() > kTempMarker.size() + kSuffixLength) {
    const std::size_t marker = name.size() - kSuffixLength - kTempMarker.size();
    if (name.substr(marker, kTempMarker.size()) == kTempMarker && suffixAt(marker + kTempMarker.size()) && marker > 0)
      return true;
  }
  constexpr std::string_view oldEnd = ".tmp";
  if (name.size() > 1 + kSuffixLength + oldEnd.size() + 1 && name.substr(name.size() - oldEnd.size()) == oldEnd) {
    const std::size_t dot = name.size() - oldEnd.size() - kSuffixLength - 1;
    return name[dot] == '.' && suffixAt(dot + 1);
  }
  return false;
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(10, 'x');
  for (auto& c : s) c = alphabet[rng() % (sizeof(alphabet) - 1)];
  return s;
}

}  // namespace

namespace {

// Copies what the open file holds, from its start, to `fd`.
bool copyAll(int source, int fd) {
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(source, buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    offset += n;
    if (!writeAll(fd, std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
  }
}

// Fills a new temporary file beside `path` (through `fill`), synced and closed: the first half
// of an atomic write. Answers the temporary's path; on failure nothing is left behind.
template <typename Fill>
std::variant<std::filesystem::path, WriteError> writeTemporary(const std::filesystem::path& path, Fill fill,
                                                               FileMode mode) {
  ensureParent(path);
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = path;
    temp += std::string(kTempMarker) + randomSuffix();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modeBits(mode));
    if (fd < 0 && errno != EEXIST) return errorFor(temp, "cannot create");
  }
  if (fd < 0) return errorFor(temp, "cannot create");
  // Held until the file is closed or the process dies: a temporary whose lock can be taken is a
  // leftover of a writer that died (removeWriterLeftovers).
  ::flock(fd, LOCK_EX | LOCK_NB);
  // The umask may have narrowed the mode; private files must be exactly 0600.
  ::fchmod(fd, modeBits(mode));
  if (!fill(fd) || ::fsync(fd) != 0) {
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
  return temp;
}

// Makes a rename into the folder of `path` survive a crash.
void syncFolderOf(const std::filesystem::path& path) {
  auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

std::optional<WriteError> writeAtomically(const std::filesystem::path& path, std::string_view content,
                                          FileMode mode) {
  auto written = writeTemporary(path, [content](int fd) { return writeAll(fd, content); }, mode);
  if (auto* error = std::get_if<WriteError>(&written)) return *error;
  const auto& temp = std::get<std::filesystem::path>(written);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    auto err = errorFor(path, "cannot replace");
    ::unlink(temp.c_str());
    return err;
  }
  syncFolderOf(path);
  return std::nullopt;
}

namespace {

template <typename Fill>
std::optional<NewFileError> writeNewFile(const std::filesystem::path& path, Fill fill, FileMode mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return NewFileError{true, {}};
  auto written = writeTemporary(path, fill, mode);
  if (auto* error = std::get_if<WriteError>(&written)) return NewFileError{false, error->message};
  const auto& temp = std::get<std::filesystem::path>(written);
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
  syncFolderOf(path);
  return std::nullopt;
}

}  // namespace

std::optional<NewFileError> writeNewFileAtomically(const std::filesystem::path& path, std::string_view content,
                                                   FileMode mode) {
  return writeNewFile(path, [content](int fd) { return writeAll(fd, content); }, mode);
}

std::optional<NewFileError> copyToNewFile(int source, const std::filesystem::path& path, FileMode mode) {
  return writeNewFile(path, [source](int fd) { return copyAll(source, fd); }, mode);
}

OpenFile openUnnamedFile(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return OpenFile(fd);
  // A file system without unnamed files: a named one, its name removed at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::filesystem::path named = folder / (std::string(kTempMarker).substr(1) + randomSuffix());
    const int made = ::open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (made < 0 && errno == EEXIST) continue;
    if (made >= 0) ::unlink(named.c_str());
    return OpenFile(made);
  }
  errno = EEXIST;
  return OpenFile();
}

bool writeAllTo(int fd, std::string_view bytes) { return writeAll(fd, bytes); }

std::optional<WriteError> appendBytes(const std::filesystem::path& path, std::string_view bytes,
                                      FileMode mode, bool noFollow) {
  ensureParent(path);
  // O_NONBLOCK: a FIFO at the path must not stall the writer; only a regular file is written.
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (noFollow) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags, modeBits(mode));
  if (fd < 0) return errorFor(path, "cannot open");
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return WriteError{"cannot append to " + path.string() + ": not a regular file"};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  bool ok = writeAll(fd, bytes);
  auto err = ok ? std::nullopt : std::optional<WriteError>(errorFor(path, "cannot append to"));
  ::close(fd);
  return err;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  FileRead read = readRegularFile(path);
  if (read.status != ReadStatus::ok) return std::nullopt;
  return std::move(read.bytes);
}

std::size_t removeWriterLeftovers(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  const int dirFd = ::dirfd(dir);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!isWriterTemporaryName(entry->d_name)) continue;
    const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    // Only our own regular files, and only those no living writer holds.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dirFd, entry->d_name, 0) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string_view stamp) {
  for (int n = 0; n < 100; ++n) {
    auto target = path;
    target += ".damaged-" + std::string(stamp) + (n == 0 ? "" : "-" + std::to_string(n));
    // Never over an existing copy: a rename that refuses to replace (which also moves folders,
    // FIFOs and links), else link + unlink on file systems without it.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
    if (::link(path.c_str(), target.c_str()) == 0) {
      ::unlink(path.c_str());
      return target;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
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
