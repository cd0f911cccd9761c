#pragma once
// Reading the reply to one request out of a streamable-HTTP server's event stream
// ("text/event-stream"): the events' data, in order, and the response among them that answers
// the request. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/mcp_messages.h"

namespace kestro::MCPEventStream {

// The data of every event whose data is not empty, in order. Line ends CRLF and LF are the same;
// a lone CR is not a line end. Within an event, the "data:" lines (one space after the colon
// dropped) are joined with line feeds; every other field and comment line is ignored. Empty when
// the body is not valid UTF-8.
std::vector<std::string> eventPayloads(std::string_view body);

// The first event whose data decodes to a response carrying the integer `requestID`; none when no
// event answers this request. Replies to other ids, notifications and server requests in the
// stream are passed over: another request's reply is never taken for this one.
std::optional<MCPResponse> decodeSSE(std::string_view body, std::int64_t requestID);

}  // namespace kestro::MCPEventStream
