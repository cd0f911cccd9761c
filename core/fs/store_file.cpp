/*
 * Reads store files with a size limit, moves unusable ones aside and appends lines to logs.
 * loadStoreFile goes through readRegularFile and readOpenFile, then turns the read status into
 * what a store may do: use the bytes, start afresh, or leave the path alone. appendLine uses the
 * same setAsideDamaged when something other than a regular file sits at a log's path. Problems end
 * in one line on stderr, and the caller also gets them in the answer. Opens use O_NONBLOCK so that
 * a FIFO cannot hang the program, and the flag is dropped once the descriptor is known to be a
 * regular file.
 */
#include "core/fs/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>

#include "core/fs/private_folder.h"

namespace kestro::fs {

namespace {

// These are the bits asked for at creation; the umask can still take some away, and an existing
// file keeps its own.
mode_t modeBits(FileMode mode) { return mode == FileMode::Private ? 0600 : 0644; }

std::string errorText(int error) { return std::strerror(error); }

// Errors that say something about the file itself, as opposed to the moment (EIO, EMFILE,
// ENOMEM): only for these is the file moved out of the way.
bool isPermissionError(int error) { return error == EACCES || error == EPERM; }

// Gives words that fit after "the file is". lstat looks at the entry itself, so a link is named as
// a link and not as what it points to.
std::string kindOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "not a regular file";
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
  return "not a regular file";
}

// Loops because write may take only part: if 4096 of 5000 bytes go out, the next round sends the
// remaining 904. On failure errno is still that of the write, and the bytes already sent stay
// written.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reports a log file that cannot be written once per path, so a broken log does not flood stderr.
void reportOnce(const std::filesystem::path& path, const std::string& text) {
  static std::mutex mutex;
  // Allocated and never freed, so it can still be used while other static objects are being
  // destroyed at exit.
  static auto* reported = new std::set<std::string>();
  {
    std::lock_guard lock(mutex);
    // The insert answers false for a path already reported. The lock covers only the set, so a
    // slow stderr does not hold up other threads here.
    if (!reported->insert(path.string()).second) return;
  }
  reportProblem(text);
}

}  // namespace

// Builds the whole line first so that it normally goes out in one write and does not mix with
// other output.
void reportProblem(std::string_view text) {
  std::string line = "Kestro: ";
  line.append(text);
  line.push_back('\n');
  (void)writeAll(STDERR_FILENO, line);
}

FileRead readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
  FileRead result;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return result;
    // A dangling symbolic link is as good as missing; anything else is there but unusable.
    struct stat info {};
    // ENOTDIR means that a parent in the path is not a folder, so no file can exist there.
    if (errno == ENOTDIR || (::lstat(path.c_str(), &info) != 0 && errno == ENOENT)) return result;
    // ENXIO comes from opening a socket, for instance, and ELOOP from links that lead in a circle;
    // an ordinary link is followed, since O_NOFOLLOW is not set.
    result.status = errno == ENXIO || errno == ELOOP ? ReadStatus::notRegular : ReadStatus::unreadable;
    result.error = errno;
    return result;
  }
  // readOpenFile leaves the descriptor open, so it is closed here whatever the outcome.
  result = readOpenFile(fd, maxBytes);
  ::close(fd);
  return result;
}

FileRead readOpenFile(int fd, std::uint64_t maxBytes) {
  FileRead result;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.status = ReadStatus::unreadable;
    result.error = errno;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.status = ReadStatus::notRegular;
    return result;
  }
  // Refuses by the reported size before reading anything. A file of exactly maxBytes is still
  // accepted.
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    result.status = ReadStatus::tooLarge;
    result.size = static_cast<std::uint64_t>(info.st_size);
    return result;
  }
  // A regular file never blocks; the flag is dropped all the same so reads behave as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (info.st_size > 0) result.bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    // pread takes its own position, so reading starts at byte 0 and leaves the descriptor's offset
    // where the caller had it.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.status = ReadStatus::unreadable;
      result.error = errno;
      // Drops the part already read, so that a caller cannot take half a file for its content.
      result.bytes.clear();
      return result;
    }
    if (n == 0) break;
    offset += n;
    result.bytes.append(buffer, static_cast<std::size_t>(n));
    // With a limit of 100,000, a file that had 90,000 bytes at fstat but has grown well past that
    // can reach 131,072 after two buffers and is refused here. The overshoot is at most one
    // buffer, and `size` is then what was read, not the full length.
    if (result.bytes.size() > maxBytes) {  // it grew while being read
      result.status = ReadStatus::tooLarge;
      result.size = result.bytes.size();
      result.bytes.clear();
      return result;
    }
  }
  result.status = ReadStatus::ok;
  return result;
}

// Moves first and reports afterwards, so that the single line can name either the new path or the
// reason the move failed. An empty answer tells the caller that the file is still in place.
std::optional<std::filesystem::path> setAsideDamaged(const std::filesystem::path& path, std::string_view storeName,
                                                     std::string_view why) {
  std::optional<std::filesystem::path> moved = moveAside(path, std::chrono::system_clock::now());
  std::string line(storeName);
  line += ": ";
  line += why;
  if (moved) {
    line += "; moved " + path.string() + " aside to " + moved->string();
  } else {
    line += "; could not move " + path.string() + " aside (" + errorText(errno) + "), left it as it is";
  }
  reportProblem(line);
  return moved;
}

// The outcome decides whether the store may write later. After a successful move the path is free
// and the store can start anew; when the old file stays, `writable` turns false so that it is not
// overwritten.
StoreLoad loadStoreFile(const std::filesystem::path& path, std::string_view storeName, std::uint64_t maxBytes) {
  StoreLoad load;
  FileRead read = readRegularFile(path, maxBytes);
  switch (read.status) {
    case ReadStatus::ok:
      load.status = StoreLoad::Status::content;
      load.bytes = std::move(read.bytes);
      return load;
    case ReadStatus::missing:
      return load;
    case ReadStatus::tooLarge: {
      const std::string why = "the file is " + std::to_string(read.size) + " bytes, more than the " +
                              std::to_string(maxBytes) + " this store reads";
      // The assignment is meant: it keeps the new path and tests whether there is one.
      if ((load.movedTo = setAsideDamaged(path, storeName, why))) {
        load.status = StoreLoad::Status::setAside;
        return load;
      }
      load.problem = path.string() + ": " + why;
      load.status = StoreLoad::Status::kept;
      load.writable = false;
      return load;
    }
    case ReadStatus::notRegular:
    case ReadStatus::unreadable: {
      const bool odd = read.status == ReadStatus::notRegular;
      // A wrong kind of file or a refused permission would be the same at the next start, so the
      // path is cleared. Other errors may pass, and moving the file then would take a good store
      // away.
      if (odd || isPermissionError(read.error)) {
        const std::string why = odd ? "the file is " + kindOf(path) : "cannot read the file (" + errorText(read.error) + ")";
        if ((load.movedTo = setAsideDamaged(path, storeName, why))) {
          load.status = StoreLoad::Status::setAside;
          return load;
        }
        load.problem = path.string() + ": " + why;
      } else {
        load.problem = path.string() + ": cannot read the file (" + errorText(read.error) + ")";
        // Reported here because this branch does not go through setAsideDamaged, which writes its
        // own line.
        reportProblem(std::string(storeName) + ": " + load.problem + "; left it as it is and will not write it");
      }
      load.status = StoreLoad::Status::kept;
      load.writable = false;
      return load;
    }
  }
  return load;
}

std::optional<WriteError> appendLine(const std::filesystem::path& path, std::string_view line, FileMode mode) {
  // A failure is not handled here because the open below then fails too and reports it.
  if (path.has_parent_path()) (void)createPrivateDirectories(path.parent_path());
  // Read access too, to look at the last byte; a file this user may only write is still appended to.
  const int flags = O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  // Two rounds at most: the first may find something odd and move it aside, the second then
  // creates a fresh file.
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = ::open(path.c_str(), O_RDWR | flags, modeBits(mode));
    // With write access only, the pread below fails, so the line is appended without mending the
    // one before it.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | flags, modeBits(mode));
    int error = errno;
    if (fd >= 0) {
      struct stat info {};
      // A FIFO or a device can open successfully, so the kind is checked on the descriptor. EINVAL
      // then marks it as odd for the test below.
      if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) break;
      ::close(fd);
      fd = -1;
      error = EINVAL;
    }
    // ENXIO: a FIFO without a reader; EISDIR: a folder; ELOOP: a symbolic link.
    const bool odd = error == EINVAL || error == ENXIO || error == EISDIR || error == ELOOP;
    // The order matters: the move is the last condition, so it happens only for an odd entry in
    // the first round. A plain EACCES, for example, returns the error and leaves the file in
    // place.
    if (!odd || attempt > 0 || !setAsideDamaged(path, "log", "the file is " + kindOf(path))) {
      errno = error;
      const std::string text = "cannot write " + path.string() + ": " + errorText(error);
      reportOnce(path, text);
      return WriteError{text};
    }
  }
  struct stat info {};
  std::string bytes;
  bytes.reserve(line.size() + 2);
  // Mends a cut line: if the file holds "a\nb", its last byte is "b", so appending "c" writes
  // "\nc\n" and gives "a\nb\nc\n". An empty file needs no such newline.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') bytes.push_back('\n');
  }
  bytes.append(line);
  bytes.push_back('\n');
  // Regular files never answer EAGAIN, but a write may still come back short.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The mending newline, the line and its end go out from one buffer, so with O_APPEND another
  // writer's line does not land between them unless the write comes back short.
  const bool ok = writeAll(fd, bytes);
  // Saved before close, which may change errno.
  const int error = errno;
  ::close(fd);
  if (!ok) {
    const std::string text = "cannot append to " + path.string() + ": " + errorText(error);
    reportOnce(path, text);
    return WriteError{text};
  }
  return std::nullopt;
}

}  // namespace kestro::fs
