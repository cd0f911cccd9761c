#pragma once
// Reading the reply to one request out of a streamable-HTTP server's event stream
// ("text/event-stream"): the events' data, in order, and the response among them that answers
// the request. Pure; any thread.
//
// Events are read as the stream arrives (MCPEventReader), so that a stream is never held whole:
// what is held is the event being read. Lines are split by SseLineReader (LF, CR and CRLF each
// end a line). Within an event, the "data:" lines (one space after the colon dropped) are joined
// with line feeds; every other field and comment line is ignored, and so is an event whose data
// is empty or not valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/mcp_messages.h"
#include "core/text/sse_line_reader.h"

namespace kestro {

class MCPEventReader {
 public:
  // Calls onPayload(std::string_view) with the data of every event `chunk` completes, in order;
  // the view is valid during the call only. onPayload answers true to go on, false to stop (the
  // rest is dropped, and so is all that comes later). Answers false once stopped.
  template <typename OnPayload>
  bool feed(std::string_view chunk, OnPayload&& onPayload) {
    if (stopped_) return false;
    lines_.feed(chunk, [&](std::string_view line) { return take(line, onPayload); });
    return !stopped_;
  }

  // The stream ended: the last event, which needs no blank line after it.
  template <typename OnPayload>
  bool finish(OnPayload&& onPayload) {
    if (stopped_) return false;
    lines_.finish([&](std::string_view line) { return take(line, onPayload); });
    if (stopped_) return false;
    const std::string last = std::move(event_);
    event_.clear();
    const bool go = hand(std::string_view(last), onPayload);
    stopped_ = true;
    return go;
  }

  // The data of one event (its lines joined with line feeds); none when it is empty or not valid
  // UTF-8.
  static std::optional<std::string> payloadOf(std::string_view event);

 private:
  // A line of the event being read; a blank line ends the event.
  template <typename OnPayload>
  bool take(std::string_view line, OnPayload& onPayload) {
    if (!line.empty()) {
      if (!event_.empty()) event_ += '\n';
      event_.append(line);
      return true;
    }
    const std::string event = std::move(event_);
    event_.clear();
    return hand(std::string_view(event), onPayload);
  }

  template <typename OnPayload>
  bool hand(std::string_view event, OnPayload& onPayload) {
    const std::optional<std::string> payload = payloadOf(event);
    if (!payload || onPayload(std::string_view(*payload))) return true;
    stopped_ = true;
    event_.clear();
    return false;
  }

  SseLineReader lines_;
  std::string event_;  // the lines of the event being read, joined with line feeds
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
