#include "core/mcp/mcp_event_stream.h"

#include "core/mcp/mcp_codec.h"
#include "core/text/text.h"

namespace kestro::MCPEventStream {

std::vector<std::string> eventPayloads(std::string_view body) {
  std::vector<std::string> payloads;
  if (!text::isValidUtf8(body)) return payloads;
  const std::string normalized = text::replaceAll(body, "\r\n", "\n");
  std::string_view rest = normalized;
  while (!rest.empty()) {
    const auto end = rest.find("\n\n");
    const std::string_view event = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);

    std::string data;
    bool any = false;
    std::string_view lines = event;
    while (!lines.empty()) {
      const auto lineEnd = lines.find('\n');
      std::string_view line = lines.substr(0, lineEnd);
      lines = lineEnd == std::string_view::npos ? std::string_view() : lines.substr(lineEnd + 1);
      if (!text::startsWith(line, "data:")) continue;
      line.remove_prefix(5);
      if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      if (any) data += '\n';
      data.append(line);
      any = true;
    }
    if (!data.empty()) payloads.push_back(std::move(data));
  }
  return payloads;
}

std::optional<MCPResponse> decodeSSE(std::string_view body, std::int64_t requestID) {
  for (const std::string& payload : eventPayloads(body)) {
    auto decoded = MCPCodec::decodeResponse(payload);
    if (!decoded.ok()) continue;
    const std::int64_t* id = decoded->id.integerValue();
    if (id != nullptr && *id == requestID) return std::move(decoded).value();
  }
  return std::nullopt;
}

}  // namespace kestro::MCPEventStream
