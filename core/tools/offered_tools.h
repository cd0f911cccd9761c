#pragma once
// The tools an agent loop offers its model: the built-in catalog less the tools this machine
// cannot run right now, then what the running MCP servers registered. The live session, the
// delegated agent and the background threads all start from this list, so a tool that only
// answers "I need a key" is never offered by one of them and hidden by another.

#include <vector>

#include "core/tools/tool_definition.h"

namespace kestro {

class RuntimeToolRegistry;

// What the tools that need more than the program itself find on this machine now.
struct ToolAvailability {
  bool searchKeySaved = false;  // web_search: the user's search key is saved
  bool codingAgent = false;     // start_coding_task: the coding agent is installed and usable
};

// ToolCatalog::all in its order without the tools `availability` rules out, followed by the
// registry's tools in their order.
std::vector<ToolDefinition> offeredTools(const ToolAvailability& availability, const RuntimeToolRegistry& registry);

}  // namespace kestro
