#pragma once
// File writes that never leave a half-written or silently lost file behind. Every file Kestro
// writes goes through here.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/fs/open_without_links.h"

namespace kestro::fs {

enum class FileMode { Default, Private };  // Private: 0600, for anything personal or secret

struct WriteError {
  std::string message;  // names the file and what failed, for logs; never holds the content
};

// Writes the whole content to a temporary file in the same folder, fsyncs it, renames it over
// the target and fsyncs the folder. Creates missing parent folders (0700). On failure the old
// file is untouched.
std::optional<WriteError> writeAtomically(const std::filesystem::path& path, std::string_view content,
                                          FileMode mode = FileMode::Private);

// Like `writeAtomically`, but the file must be new: when anything (a dangling symbolic link
// included) is at the path, nothing is written and the answer is `alreadyExists`. The last step
// never replaces and never follows a link at the path. Creates missing parent folders.
struct NewFileError {
  bool alreadyExists = false;
  std::string message;  // names the file and what failed; empty for alreadyExists
};
std::optional<NewFileError> writeNewFileAtomically(const std::filesystem::path& path, std::string_view content,
                                                   FileMode mode = FileMode::Private);
// Like `writeNewFileAtomically`, with the content of an open file (read from its start, whatever
// its offset; the caller keeps and closes it), streamed rather than held.
std::optional<NewFileError> copyToNewFile(int source, const std::filesystem::path& path,
                                          FileMode mode = FileMode::Private);
// A file with no name in `folder`, open for reading and writing (0600): what is written there
// goes to the disk, not to memory, and the file is gone when it is closed, however the process
// ends. For content on its way to a new file (copyToNewFile). Empty (errno set) when none can be
// made there.
OpenFile openUnnamedFile(const std::filesystem::path& folder);
// Writes all of `bytes` to `fd` at its offset; false (errno set) when a write fails.
bool writeAllTo(int fd, std::string_view bytes);

// Appends bytes with one write(2) to a file opened O_APPEND|O_CREAT, so lines from several
// writers never overwrite each other and an existing file that fails to open is never replaced.
// With noFollow the final path component must not be a symbolic link. Only a regular file is
// written, and the open never blocks on a FIFO. Creates missing parents (0700). Logs use
// appendLine (store_file.h), which also mends a line cut short by a crash.
std::optional<WriteError> appendBytes(const std::filesystem::path& path, std::string_view bytes,
                                      FileMode mode = FileMode::Private, bool noFollow = true);

// Whole file as bytes; absent when it does not exist, is not a regular file (never blocks on a
// FIFO) or cannot be read. Stores use loadStoreFile (store_file.h), which tells these apart.
std::optional<std::string> readFile(const std::filesystem::path& path);

// Removes the temporary files that writeAtomically left in `folder` when its process died
// mid-write (only this user's regular files of the writer's own naming that no living writer
// holds). Answers how many went. Called at start for the folders the program writes in.
std::size_t removeWriterLeftovers(const std::filesystem::path& folder);

// Moves a damaged file (or whatever sits at the path: a folder, a FIFO, a link) aside as
// "<name>.damaged-<stamp>" in the same folder, never overwriting an earlier one, and answers the
// new path; absent (errno set) when nothing could be moved. Stores use setAsideDamaged
// (store_file.h), which also reports the move.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path,
                                               std::string_view stamp);
// The same, stamped with the given moment in UTC ("20260101T093000Z").
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path,
                                               std::chrono::system_clock::time_point at);

}  // namespace kestro::fs
