#pragma once
// Recognises a toolless conversation: small talk or a question that needs no tool at all, so that
// no tool (and in particular none of the integration service's router tools) is offered for the
// turn.

#include <string>
#include <string_view>
#include <vector>

namespace kestro::ComposioSurfaceGate {

// The ask read together with the recent conversation is plain conversation. False for a blank
// text, for any mention of a connected service, the screen, an action, the user's data or live
// information, for a teach ask, and when the ask needs the capable tool model.
bool isToollessConversation(std::string_view userText, std::string_view recentContext);

// The name, upper-cased, contains "COMPOSIO_".
bool isComposioRouterTool(std::string_view name);

// On a toolless turn, the tools that are not router tools; otherwise the list unchanged. Works on
// any tool type with a `name` string member.
template <class Tool>
std::vector<Tool> prune(const std::vector<Tool>& tools, std::string_view userText,
                        std::string_view recentContext) {
  if (!isToollessConversation(userText, recentContext)) return tools;
  std::vector<Tool> kept;
  for (const auto& tool : tools) {
    if (!isComposioRouterTool(tool.name)) kept.push_back(tool);
  }
  return kept;
}

}  // namespace kestro::ComposioSurfaceGate
