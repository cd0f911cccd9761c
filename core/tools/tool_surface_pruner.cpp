/*
 * Searches the user text and recent context as one lower-cased string; the first browsing word
 * found returns a copy of the whole list, otherwise a filtered copy keeps the input order.
 */
#include "core/tools/tool_surface_pruner.h"

#include "core/text/text.h"

#include <array>

namespace kestro::ToolSurfacePruner {
namespace {

// Entries must be lower case, since the text they are sought in is lower-cased.
constexpr std::array<std::string_view, 18> browsingWords{
    "browser", "browse", "website", "web site", "webpage", "web page", "playwright", "chrome", "safari",
    "firefox", "go to ", "log in", "login", "sign in", "fill out", "fill in", " form", " site"};

constexpr std::string_view playwrightPrefix = "mcp__playwright__";

}  // namespace

std::vector<ToolDefinition> prune(const std::vector<ToolDefinition>& tools, std::string_view userText,
                                  std::string_view recentContext) {
  // The joining space lets " site" match a context that begins with "site".
  std::string joined(userText);
  joined += ' ';
  joined += recentContext;
  const std::string haystack = kestro::text::lowercased(joined);
  for (auto word : browsingWords) {
    if (haystack.find(word) != std::string::npos) return tools;
  }
  std::vector<ToolDefinition> kept;
  kept.reserve(tools.size());
  for (const auto& tool : tools) {
    if (!tool.name.starts_with(playwrightPrefix)) kept.push_back(tool);
  }
  return kept;
}

}  // namespace kestro::ToolSurfacePruner
