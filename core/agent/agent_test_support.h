/*
 * Makes tool definitions from a bare name and turns lists of them back into names, so tests can
 * compare filtered lists as plain strings, order included.
 */
#pragma once
// Shared by the agent's tests: tool lists by name.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools/tool_definition.h"

namespace kestro::agent_testing {

// Fields other than name and origin keep their defaults; set them afterwards where a test needs
// them.
inline ToolDefinition tool(std::string name, ToolOrigin origin = ToolOrigin::builtin()) {
  ToolDefinition definition;
  definition.name = std::move(name);
  definition.origin = std::move(origin);
  return definition;
}

inline std::vector<std::string> names(const std::vector<ToolDefinition>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.name);
  return out;
}

inline bool offers(const std::vector<ToolDefinition>& tools, std::string_view name) {
  return std::any_of(tools.begin(), tools.end(), [&](const ToolDefinition& t) { return t.name == name; });
}

}  // namespace kestro::agent_testing
