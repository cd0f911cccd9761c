#pragma once
// Reading the reply to one request out of a streamable-HTTP server's event stream
// ("text/event-stream"): the events' data, in order, and the response among them that answers
// the request. Pure; any thread.
//
// Events are read as the stream arrives (MCPEventReader), so that a stream is never held whole:
// what is held is the event being read. Line ends CRLF and LF are the same; a lone CR is not a
// line end. Within an event, the "data:" lines (one space after the colon dropped) are joined
// with line feeds; every other field and comment line is ignored, and so is an event whose data
// is empty or not valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/mcp_messages.h"

namespace kestro {

class MCPEventReader {
 public:
  // Calls onPayload(std::string_view) with the data of every event `chunk` completes, in order;
  // the view is valid during the call only. onPayload answers true to go on, false to stop (the
  // rest is dropped, and so is all that comes later). Answers false once stopped.
  template <typename OnPayload>
  bool feed(std::string_view chunk, OnPayload&& onPayload) {
    if (stopped_) return false;
    append(chunk);
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = pending_.find("\n\n", searchFrom_);
      if (end == std::string::npos) break;
      if (!hand(std::string_view(pending_).substr(start, end - start), onPayload)) return false;
      start = end + 2;
      searchFrom_ = start;
    }
    pending_.erase(0, start);
    // The next blank line may begin with the last line feed held.
    searchFrom_ = pending_.empty() ? 0 : pending_.size() - 1;
    return true;
  }

  // The stream ended: the last event, which needs no blank line after it.
  template <typename OnPayload>
  bool finish(OnPayload&& onPayload) {
    if (stopped_) return false;
    if (heldCR_) pending_ += '\r';
    heldCR_ = false;
    const std::string last = std::move(pending_);
    pending_.clear();
    const bool go = hand(std::string_view(last), onPayload);
    stopped_ = true;
    return go;
  }

  // The data of one event (its text between blank lines, CRLF already made LF); none when it is
  // empty or not valid UTF-8.
  static std::optional<std::string> payloadOf(std::string_view event);

 private:
  // Adds `chunk` to the event being read, each CRLF made LF (also when the two arrive apart).
  void append(std::string_view chunk);

  template <typename OnPayload>
  bool hand(std::string_view event, OnPayload& onPayload) {
    const std::optional<std::string> payload = payloadOf(event);
    if (!payload || onPayload(std::string_view(*payload))) return true;
    stopped_ = true;
    pending_.clear();
    return false;
  }

  std::string pending_;
  std::size_t searchFrom_ = 0;
  bool heldCR_ = false;  // the last byte given was a CR, not yet added
  bool stopped_ = false;
};

namespace MCPEventStream {

// The data of every event whose data is not empty, in order.
std::vector<std::string> eventPayloads(std::string_view body);

// The response one event's data holds when it carries the integer `requestID`; none for a reply to
// another request (or with a text id), a notification, a server request or anything else.
std::optional<MCPResponse> replyTo(std::string_view payload, std::int64_t requestID);

// The first event whose data decodes to a response carrying the integer `requestID`; none when no
// event answers this request. Replies to other ids, notifications and server requests in the
// stream are passed over: another request's reply is never taken for this one.
std::optional<MCPResponse> decodeSSE(std::string_view body, std::int64_t requestID);

}  // namespace MCPEventStream

}  // namespace kestro
