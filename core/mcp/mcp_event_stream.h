#pragma once
// Reading the reply to one request out of a streamable-HTTP server's event stream
// ("text/event-stream"): the events' data, in order, and the response among them that answers
// the request. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::MCPEventStream {

// The data of every event whose data is not empty, in order. Line ends CRLF and LF are the same;
// a lone CR is not a line end. Within an event, the "data:" lines (one space after the colon
// dropped) are joined with line feeds; every other field and comment line is ignored. Empty when
// the body is not valid UTF-8.
std::vector<std::string> eventPayloads(std::string_view body);

}  // namespace kestro::MCPEventStream
