#pragma once
// Cuts an MCP server's standard output into messages: one message per line feed (0x0A), nothing
// else (a carriage return before the line feed stays in the line). Empty lines are handed out
// too. A partial line longer than 16 MiB is dropped once a chunk without its end has been taken;
// the rest of it, when it comes, reads as a line of its own.
//
// Linear in the bytes it is given: each byte is searched once, and a line that arrives whole in
// one chunk is handed out without being copied.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/mcp/mcp_messages.h"

namespace kestro {

class MCPLineCutter {
 public:
  static constexpr std::size_t kMaxPartialLine = kMCPMessageMaxBytes;

  // Hands every line completed by `chunk` to `onLine(std::string_view)`, in order. The view is
  // valid during the call only.
  template <typename OnLine>
  void append(std::string_view chunk, OnLine&& onLine) {
    while (!chunk.empty()) {
      const void* found = std::memchr(chunk.data(), '\n', chunk.size());
      if (found == nullptr) {
        buffer_.append(chunk);
        break;
      }
      const std::size_t length = static_cast<const char*>(found) - chunk.data();
      if (buffer_.empty()) {
        onLine(chunk.substr(0, length));
      } else {
        buffer_.append(chunk.data(), length);
        onLine(std::string_view(buffer_));
        buffer_.clear();  // keeps the allocation for the next long line
      }
      chunk.remove_prefix(length + 1);
    }
    if (buffer_.size() > kMaxPartialLine) {
      buffer_.clear();
      buffer_.shrink_to_fit();
    }
  }

  std::size_t bufferedSize() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

}  // namespace kestro
