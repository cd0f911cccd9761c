#pragma once
// Writes tool declarations for the model providers: a tool's input schema, the Messages API
// tool list (with its one-hour prompt-cache breakpoint on the last tool), the realtime session
// tool list and the chat-completions tool list. Results are in-memory JSON; the caller
// serialises the whole request.
//
// MCP schemas are parsed once per distinct text and kept in a process-wide cache that any
// thread may use.

#include "core/tools/tool_definition.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <vector>

namespace kestro::ToolSchemaJSON {

nlohmann::json jsonSchema(const ToolDefinition& definition);
nlohmann::json anthropicBody(const std::vector<ToolDefinition>& definitions);
nlohmann::json realtimeBody(const std::vector<ToolDefinition>& definitions);
nlohmann::json openAIBody(const std::vector<ToolDefinition>& definitions);

// Diagnostics: how many times a raw MCP schema text has been parsed since start-up (a warm
// cache keeps this still).
std::uint64_t rawSchemaParseCount();

}  // namespace kestro::ToolSchemaJSON
