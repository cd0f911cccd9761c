#pragma once
// Drops the browser-automation tools of the playwright MCP server from a turn that is not
// about browsing: they are many and large, and only confuse a model that should not drive a
// browser for the ask at hand.

#include "core/tools/tool_definition.h"

#include <string_view>
#include <vector>

namespace kestro::ToolSurfacePruner {

// Keeps every tool when the lower-cased user text plus recent context holds a browsing word
// (plain substring match; some words carry a space on purpose); otherwise drops the tools
// whose name begins with "mcp__playwright__".
std::vector<ToolDefinition> prune(const std::vector<ToolDefinition>& tools, std::string_view userText,
                                  std::string_view recentContext);

}  // namespace kestro::ToolSurfacePruner
