#pragma once
// Routes asks about online office documents (Google Docs, Sheets, Slides, Forms, Drive) to the
// integration service's tools when its router is offered: the screen-typing fallbacks are withheld
// from the model, and a call of one of them is refused with a message that names the right road.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::CloudAppRouting {

// copy_to_clipboard, screen_snapshot, screen_act, screen_click_at.
const std::set<std::string>& screenFallbackToolNames();
bool isScreenFallbackTool(std::string_view name);

// Some name contains "COMPOSIO_SEARCH_TOOLS" and some name contains "COMPOSIO_MULTI_EXECUTE_TOOL".
bool hasComposioRouter(const std::vector<std::string>& toolNames);
// The turn is about an online document (and is neither live typing nor a document-file ask).
bool requestsGoogleDocs(std::string_view userText, const std::optional<std::string>& frontmostApp);
// A local file search that is really after a cloud file.
bool queryTargetsCloudFile(std::string_view query);
bool shouldPreferComposio(std::string_view userText, const std::optional<std::string>& frontmostApp,
                          const std::vector<std::string>& toolNames);
// The refusal given back to the model for a screen fallback call on such a turn.
std::string blockedScreenFallbackMessage(std::string_view toolName);

// The tools without the screen fallbacks when the router is offered and the turn is about an
// online document; otherwise the list unchanged. Order kept. Works on any tool type with a `name`
// string member.
template <class Tool>
std::vector<Tool> filterTools(const std::vector<Tool>& tools, std::string_view userText,
                              const std::optional<std::string>& frontmostApp) {
  std::vector<std::string> names;
  names.reserve(tools.size());
  for (const auto& tool : tools) names.push_back(tool.name);
  if (!hasComposioRouter(names) || !requestsGoogleDocs(userText, frontmostApp)) return tools;
  std::vector<Tool> kept;
  for (const auto& tool : tools) {
    if (!isScreenFallbackTool(tool.name)) kept.push_back(tool);
  }
  return kept;
}

}  // namespace kestro::CloudAppRouting
