#pragma once
// A file read for a tool result in one pass: only the head and the tail that
// ToolOutputBudget::clip keeps, and the counts, are held while the file streams by, so a file of
// any size costs a few megabytes and gives exactly the text clip() gives of the whole.

#include <cstdint>
#include <string>

namespace kestro::ToolOutputBudget {

struct ClippedFile {
  enum class Status { text, notUtf8, unreadable };
  Status status = Status::text;
  std::string text;         // text: what clip(whole file, limit) answers
  std::uint64_t bytes = 0;  // the bytes read
};

// Reads the open file descriptor to its end (the caller closes it). A limit below 1 keeps the
// whole text.
ClippedFile clipFile(int fd, std::int64_t limit);

}  // namespace kestro::ToolOutputBudget
