#pragma once
// Turns a model's tool-call arguments into the JSON types the MCP server's input schema declares,
// before every "tools/call": models often send numbers, booleans, lists and objects as text.
// Only the top-level arguments are touched, guided only by each property's "type"; what cannot be
// converted goes on unchanged and the server's own validation reports what is still wrong.
// Nothing here fails.
//
//   type       text value                                              other kinds
//   "integer"  whole decimal text -> integer, else a C-locale number   unchanged
//              -> floating number ("1e3" -> 1000, "0x1A" -> 26)
//   "number"   a C-locale number -> floating number                    unchanged
//   "boolean"  true/1/yes, false/0/no (any case)                       unchanged
//   "array"    JSON list text -> the list, anything else -> [text]     a non-list -> [value]
//   "object"   JSON object text -> the object                          unchanged
//   others     unchanged
//
// Numbers that overflow to infinity or underflow to zero, and the words for infinity and
// not-a-number, stay text (JSON cannot carry them). Pure functions; any thread.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/mcp/mcp_messages.h"
#include "core/tools/tool_call.h"

namespace kestro::MCPArgumentCoercion {

using LooseArguments = std::map<std::string, nlohmann::json>;

// The arguments of a call as the server's schema wants them: the call's raw JSON object when it
// has one that parses (even an empty one), otherwise its text arguments; coerced, then converted
// to argument values (a value without a JSON form is left out).
MCPArgumentObject argumentValues(const ToolCall& call, const std::optional<std::string>& schemaJSON);

// Each argument whose property in the schema's "properties" declares a type, coerced to it. No
// schema, an unparsable one, or one without a "properties" object leaves the map unchanged.
LooseArguments coerceArguments(LooseArguments arguments, const std::optional<std::string>& schemaJSON);

// One value coerced to a JSON-schema type name (compared exactly, lower case).
nlohmann::json coerceValue(const nlohmann::json& value, std::string_view type);

// A property's "type" when it is a text; the first entry other than "null" when it is a list of
// texts; otherwise none.
std::optional<std::string> declaredType(const nlohmann::json& property);

// The whole text as a decimal integer: an optional sign and ASCII digits, within 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text);
// The whole text as a finite C-locale floating number that did not underflow to zero.
std::optional<double> floatingNumber(std::string_view text);

}  // namespace kestro::MCPArgumentCoercion
