#pragma once
// Reading, appending and setting aside the files the program keeps its own data in, safely
// against whatever sits at their paths. A FIFO or a device is never opened in a way that can
// block; anything that is not a regular file counts as damaged; a file that cannot be read is
// never taken for a missing one; whatever is moved out of the way is reported on stderr in one
// line that names both paths.
//
// Every store loads its file the same way:
//
//   fs::StoreLoad load = fs::loadStoreFile(path, "preferences");
//   if (load.status == fs::StoreLoad::Status::content) {
//     if (!parse(load.bytes)) fs::setAsideDamaged(path, "preferences", "not valid JSON");
//   }
//   writable_ = load.writable;   // false: keep changes in memory, never write over the file
//
// and every log appends with `appendLine`.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/fs/atomic_file.h"

namespace kestro::fs {

enum class ReadStatus { ok, missing, notRegular, unreadable, tooLarge };

struct FileRead {
  ReadStatus status = ReadStatus::missing;
  std::string bytes;       // the whole content, when ok
  int error = 0;           // errno of the failed open or read, when unreadable
  std::uint64_t size = 0;  // the file's size, when tooLarge
};

// The most a store reads of its file unless it names its own limit: preferences, ledgers,
// configurations and patches are small, and a file past this was not written by Kestro.
inline constexpr std::uint64_t kStoreFileLimit = 8 * 1024 * 1024;

// Reads a regular file whole. The open never blocks (O_NONBLOCK, then fstat): a FIFO, socket,
// device or directory answers notRegular; a file that exists but cannot be opened or read
// answers unreadable with its errno; one larger than `maxBytes` answers tooLarge unread.
// Symbolic links are followed.
FileRead readRegularFile(const std::filesystem::path& path,
                         std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());
// The same for a file already open (from its start, whatever its offset; the caller closes it):
// the answer is never missing, and a failed read is unreadable.
FileRead readOpenFile(int fd, std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

struct StoreLoad {
  enum class Status {
    content,   // `bytes` holds the file
    missing,   // nothing there: start empty
    setAside,  // an odd or unreadable file was moved to `movedTo`: start empty
    kept,      // something is there that could not be read nor moved: start empty in memory
  };
  Status status = Status::missing;
  std::string bytes;
  std::optional<std::filesystem::path> movedTo;
  // False only with `kept`: the store must not write over what it could not read.
  bool writable = true;
  // For `kept`: what stands in the way, naming the file, for logs and error values.
  std::string problem;
};

// Loads a store's file. Something that is not a regular file, a file this user may not read and
// a file larger than `maxBytes` are moved aside ("<name>.damaged-<UTC stamp>") and reported; when
// that fails, or the read failed for a reason of the moment (EIO, too many open files), the file
// is kept and reported, and the store runs in memory without writing. `storeName` names the
// store in reports.
StoreLoad loadStoreFile(const std::filesystem::path& path, std::string_view storeName,
                        std::uint64_t maxBytes = kStoreFileLimit);

// Moves a file whose content the store cannot use out of the way and reports it on stderr:
// "Kestro: <store>: <why>; moved <path> aside to <new path>" (or that it could not be moved).
// Answers the new path.
std::optional<std::filesystem::path> setAsideDamaged(const std::filesystem::path& path, std::string_view storeName,
                                                     std::string_view why);

// Appends one line to a log with a single write to a file opened O_APPEND (created when
// missing, never through a symbolic link, never blocking). The line feed is added here. When the
// file does not end with a line feed (a write cut short by a crash), the line starts on a line
// of its own, so a cut line costs only itself. Something that is not a regular file at the path
// is moved aside and reported, and the line goes to a new file. A file that cannot be written is
// left as it is; that is reported on stderr once per path and process.
std::optional<WriteError> appendLine(const std::filesystem::path& path, std::string_view line,
                                     FileMode mode = FileMode::Private);

// The line "Kestro: <text>" on stderr, in one write.
void reportProblem(std::string_view text);

}  // namespace kestro::fs
