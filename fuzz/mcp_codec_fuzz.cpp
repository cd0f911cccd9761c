// libFuzzer entry point for the MCP codec: any bytes a server prints must decode to a response or
// to one of the codec's three named errors, and any JSON a model hands over as tool arguments must
// encode into one request line that reads back. An invariant that does not hold aborts.

#include "core/json/json.h"
#include "core/mcp/mcp_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkDecode(std::string_view bytes) {
  using namespace kestro;
  const auto decoded = MCPCodec::decodeResponse(bytes);
  if (!decoded.ok()) {
    const MCPCodecError& error = decoded.error();
    switch (error.kind) {
      case MCPCodecError::Kind::malformedJSON:
        require(error.text.empty());
        break;
      case MCPCodecError::Kind::missingField:
        require(error.text == "id" || error.text == "result");
        break;
      case MCPCodecError::Kind::unsupportedShape:
        require(error.text == "unrecognized result shape");
        break;
    }
    return;
  }
  if (const auto* call = std::get_if<MCPCallToolResult>(&decoded->result)) {
    for (const auto& item : call->content) {
      require(item.kind == MCPContent::Kind::text || item.value != "text");
    }
  }
  if (const auto* list = std::get_if<MCPListToolsResult>(&decoded->result)) {
    for (const auto& tool : list->tools) require(tool.inputSchemaRaw.is_object());
  }
}

void checkArguments(std::string_view bytes) {
  using namespace kestro;
  const auto parsed = json::parse(bytes);
  if (!parsed) return;
  auto value = MCPArgumentValue::from(*parsed);
  require(value.has_value());  // everything a parser yields is a JSON value
  const MCPRequest request{1, MCPToolsCallParams{"tool", {{"input", std::move(*value)}}}};
  const auto encoded = MCPCodec::encodeRequest(request);
  require(encoded.ok());  // parsed numbers are finite
  const std::string& line = encoded.value();
  require(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1);
  // The line is read back (one level deeper than the arguments: the limit leaves room for the
  // envelope only when the input itself stays below it).
  if (json::nestingWithin(bytes, json::maxNestingDepth - 3)) {
    require(json::parseObject(std::string_view(line).substr(0, line.size() - 1)).has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkDecode(bytes);
  checkArguments(bytes);
  return 0;
}
