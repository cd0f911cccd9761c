#pragma once
// Splits a server-sent event body into lines as its bytes arrive: a line ends at a line feed, a
// carriage return, or a carriage return followed by a line feed (also when the two arrive in
// different chunks), as the event-stream format has it. Every reader of an event stream (the
// model replies, the MCP servers' streams) splits its lines here. The line handed out has no
// terminator; a line that lies inside one chunk is handed out without copying.

#include <string>
#include <string_view>

namespace kestro {

class SseLineReader {
 public:
  // Calls onLine(std::string_view) for every line the chunk completes, in order. onLine
  // answers true to go on, false to stop reading (the rest of the chunk is dropped and the
  // reader is finished).
  template <typename OnLine>
  bool feed(std::string_view chunk, OnLine&& onLine) {
    if (stopped_) return false;
    const char* p = chunk.data();
    const char* end = p + chunk.size();
    if (skipLineFeed_ && p != end) {
      skipLineFeed_ = false;
      if (*p == '\n') ++p;
    }
    while (p != end) {
      const char* q = findTerminator(p, end);
      if (q == end) {
        pending_.append(p, static_cast<std::size_t>(end - p));
        return true;
      }
      bool go;
      if (pending_.empty()) {
        go = onLine(std::string_view(p, static_cast<std::size_t>(q - p)));
      } else {
        pending_.append(p, static_cast<std::size_t>(q - p));
        go = onLine(std::string_view(pending_));
        pending_.clear();
      }
      if (!go) {
        stopped_ = true;
        return false;
      }
      p = q + 1;
      if (*q == '\r') {
        if (p == end)
          skipLineFeed_ = true;
        else if (*p == '\n')
          ++p;
      }
    }
    return true;
  }

  // The body ended: hands out a last line that had no terminator.
  template <typename OnLine>
  bool finish(OnLine&& onLine) {
    if (stopped_) return false;
    stopped_ = true;
    if (pending_.empty()) return true;
    std::string last = std::move(pending_);
    pending_.clear();
    return onLine(std::string_view(last));
  }

 private:
  static const char* findTerminator(const char* p, const char* end);

  std::string pending_;
  bool skipLineFeed_ = false;
  bool stopped_ = false;
};

}  // namespace kestro
