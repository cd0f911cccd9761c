#pragma once
// Reads tool calls back out of model replies: a Messages API reply, one realtime function
// call, a chat-completions reply. Every argument is flattened to text by one rule
// (`stringifyArguments`), and the arguments object is kept as canonical JSON text. Malformed
// parts of a reply are skipped; nothing here fails. Every call comes back with origin builtin;
// the agent loop gives it the origin of the definition its name resolves to.

#include "core/tools/tool_call.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::ToolCallParser {

std::vector<ToolCall> parseAnthropic(const nlohmann::json& reply);
// The reply's text blocks joined without separator, trimmed of white space and line breaks.
std::string anthropicText(const nlohmann::json& reply);
// The same text, moved out of the reply's text blocks (they are left empty): a long reply is not
// held twice.
std::string takeAnthropicText(nlohmann::json& reply);
ToolCall parseRealtimeFunctionCall(std::string id, std::string name, std::string_view argumentsJSON);
std::vector<ToolCall> parseOpenAI(const nlohmann::json& reply);

// The flattening rule: strings as they are, booleans "true"/"false", numbers as decimal text
// (3.0 gives "3"), arrays and objects as compact JSON, null members left out.
std::map<std::string, std::string> stringifyArguments(const nlohmann::json& object);
// Compact JSON with keys sorted at every level; absent for anything but a non-empty object.
std::optional<std::string> canonicalObjectJSON(std::string_view text);

}  // namespace kestro::ToolCallParser
