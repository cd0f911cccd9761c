// Tool calls read back from model replies, and MCP servers' input schemas: whatever the reply,
// no crash, every argument text is UTF-8, and the raw arguments kept are a canonical object.
#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/text/text.h"
#include "core/tools/tool_call_parser.h"
#include "core/tools/tool_schema_json.h"
#include "fuzz/fuzz_support.h"

namespace {

void checkCall(const kestro::ToolCall& call) {
  for (const auto& [key, value] : call.arguments) KESTRO_FUZZ_CHECK(kestro::text::isValidUtf8(value));
  if (call.rawArgumentsJSON) {
    const auto raw = kestro::json::parseObject(*call.rawArgumentsJSON);
    KESTRO_FUZZ_CHECK(raw.has_value() && !raw->empty());
    KESTRO_FUZZ_CHECK(kestro::json::canonical(*raw) == *call.rawArgumentsJSON);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view input = kestro::fuzz::text(data, size);
  if (const auto reply = kestro::json::parse(input)) {
    for (const auto& call : kestro::ToolCallParser::parseAnthropic(*reply)) checkCall(call);
    for (const auto& call : kestro::ToolCallParser::parseOpenAI(*reply)) checkCall(call);
    KESTRO_FUZZ_CHECK(kestro::text::isValidUtf8(kestro::ToolCallParser::anthropicText(*reply)));
  }
  checkCall(kestro::ToolCallParser::parseRealtimeFunctionCall("call", "tool", input));

  kestro::ToolDefinition definition{"mcp__srv__t", "a server's tool", {}, kestro::ToolRiskClass::low,
                                    kestro::ToolOrigin::mcp("srv", "t"), std::string(input)};
  KESTRO_FUZZ_CHECK(kestro::ToolSchemaJSON::jsonSchema(definition).is_object());
  KESTRO_FUZZ_CHECK(kestro::ToolSchemaJSON::anthropicBody({definition}).size() == 1);
  return 0;
}
