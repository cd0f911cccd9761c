/*
 * Copies the catalog while skipping the two tools whose flag is false, matched by name and not by
 * position, then appends the registry's snapshot without filtering or removing duplicate names.
 */
#include "core/tools/offered_tools.h"

#include "core/tools/runtime_tool_registry.h"
#include "core/tools/tool_catalog.h"

namespace kestro {

std::vector<ToolDefinition> offeredTools(const ToolAvailability& availability, const RuntimeToolRegistry& registry) {
  std::vector<ToolDefinition> tools;
  for (const ToolDefinition& tool : ToolCatalog::all()) {
    if (tool.name == ToolCatalog::webSearch().name && !availability.searchKeySaved) continue;
    if (tool.name == ToolCatalog::startCodingTask().name && !availability.codingAgent) continue;
    tools.push_back(tool);
  }
  for (ToolDefinition& tool : registry.snapshot()) tools.push_back(std::move(tool));
  return tools;
}

}  // namespace kestro
