/*
 * Turns the lines of one event into its data and builds two readers of a whole body on that. Both
 * pass a callback to an MCPEventReader, call feed and then finish, which hands over a last event
 * without its blank line. One callback keeps every payload; the other stops at the first that
 * answers the request.
 */
#include "core/mcp/mcp_event_stream.h"

#include "core/mcp/mcp_codec.h"
#include "core/text/text.h"

namespace kestro {

std::optional<std::string> MCPEventReader::payloadOf(std::string_view event) {
  if (!text::isValidUtf8(event)) return std::nullopt;
  std::string data;
  bool any = false;
  while (!event.empty()) {
    const auto lineEnd = event.find('\n');
    std::string_view line = event.substr(0, lineEnd);
    event = lineEnd == std::string_view::npos ? std::string_view() : event.substr(lineEnd + 1);
    if (!text::startsWith(line, "data:")) continue;
    line.remove_prefix(5);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    // Tests `any`, not data.empty(), so an empty first data line still counts: "data:" then
    // "data:x" gives a line feed and "x".
    if (any) data += '\n';
    data.append(line);
    any = true;
  }
  if (data.empty()) return std::nullopt;
  return data;
}

namespace MCPEventStream {

std::vector<std::string> eventPayloads(std::string_view body) {
  std::vector<std::string> payloads;
  const auto keep = [&](std::string_view payload) {
    payloads.emplace_back(payload);
    return true;
  };
  MCPEventReader reader;
  reader.feed(body, keep);
  reader.finish(keep);
  return payloads;
}

std::optional<MCPResponse> replyTo(std::string_view payload, std::int64_t requestID) {
  auto decoded = MCPCodec::decodeResponse(payload);
  if (!decoded.ok()) return std::nullopt;
  const std::int64_t* id = decoded->id.integerValue();
  if (id == nullptr || *id != requestID) return std::nullopt;
  return std::move(decoded).value();
}

std::optional<MCPResponse> decodeSSE(std::string_view body, std::int64_t requestID) {
  std::optional<MCPResponse> reply;
  const auto look = [&](std::string_view payload) {
    // Each payload overwrites `reply`, so the reading must stop once it is set.
    reply = replyTo(payload, requestID);
    return !reply;
  };
  MCPEventReader reader;
  if (reader.feed(body, look)) reader.finish(look);
  return reply;
}

}  // namespace MCPEventStream

}  // namespace kestro
