#pragma once
// Decides, per user turn, how many tools the model is offered: none for plain conversation,
// a tiny local set for quick media and navigation asks, otherwise the full list (pruned of
// browser automation unless the turn is about browsing).
//
// The three turn predicates belong to the intent and connected-app subsystems; `standard()` holds
// the real ones, and tests hand in their own.

#include "core/tools/tool_definition.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestro {

enum class ToolSurfaceTier { toolless, localTiny, full };

// The turn predicates the tier depends on. A missing function answers false.
struct ToolSurfaceIntents {
  // Plain conversation: the turn gets no tools (looks at the recent context too).
  std::function<bool(std::string_view userText, std::string_view recentContext)> isToollessConversation;
  // An ask to play or control media in a local media application.
  std::function<bool(std::string_view userText)> isLocalMediaAsk;
  // A bare request to navigate to a known destination.
  std::function<bool(std::string_view userText)> isBareNavigationAsk;

  // The system's own classifiers.
  static const ToolSurfaceIntents& standard();
};

namespace ToolSurfaceTierRouter {

// {"open_app", "open_url", "run_app_action", "press_key"}.
const std::unordered_set<std::string>& localTinyToolNames();

ToolSurfaceTier tier(const ToolSurfaceIntents& intents, std::string_view userText,
                     std::string_view recentContext);
// The tier by the system's own classifiers.
ToolSurfaceTier tier(std::string_view userText, std::string_view recentContext);

std::vector<ToolDefinition> apply(const std::vector<ToolDefinition>& tools, ToolSurfaceTier tier,
                                  std::string_view userText, std::string_view recentContext);

}  // namespace ToolSurfaceTierRouter
}  // namespace kestro
