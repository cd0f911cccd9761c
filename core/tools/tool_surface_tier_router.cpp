/*
 * Sorts a turn into a tier by asking up to three predicates in a fixed order, then cuts the tool
 * list to fit that tier. The two steps are separate: `apply` trusts the tier it is given and uses
 * the text only when it hands the full tier to the pruner.
 */
#include "core/tools/tool_surface_tier_router.h"

#include "core/intents/composio_intent.h"
#include "core/intents/local_media_intent.h"
#include "core/mcp/composio_surface_gate.h"
#include "core/tools/tool_surface_pruner.h"

namespace kestro {

const ToolSurfaceIntents& ToolSurfaceIntents::standard() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const ToolSurfaceIntents intents{
      [](std::string_view text, std::string_view context) {
        return ComposioSurfaceGate::isToollessConversation(text, context);
      },
      [](std::string_view text) { return LocalMediaIntent::isLocalMediaAsk(text); },
      [](std::string_view text) { return ComposioIntent::isBareNavigationAsk(text); },
  };
  return intents;
}

}  // namespace kestro

namespace kestro::ToolSurfaceTierRouter {

const std::unordered_set<std::string>& localTinyToolNames() {
  static const std::unordered_set<std::string> names{"open_app", "open_url", "run_app_action", "press_key"};
  return names;
}

ToolSurfaceTier tier(std::string_view userText, std::string_view recentContext) {
  return tier(ToolSurfaceIntents::standard(), userText, recentContext);
}

ToolSurfaceTier tier(const ToolSurfaceIntents& intents, std::string_view userText,
                     std::string_view recentContext) {
  // The first match wins, so a turn that is both toolless and a media ask gets no tools. Each
  // function is tested before the call because calling an empty std::function throws.
  if (intents.isToollessConversation && intents.isToollessConversation(userText, recentContext)) {
    return ToolSurfaceTier::toolless;
  }
  if (intents.isLocalMediaAsk && intents.isLocalMediaAsk(userText)) return ToolSurfaceTier::localTiny;
  if (intents.isBareNavigationAsk && intents.isBareNavigationAsk(userText)) return ToolSurfaceTier::localTiny;
  return ToolSurfaceTier::full;
}

std::vector<ToolDefinition> apply(const std::vector<ToolDefinition>& tools, ToolSurfaceTier tier,
                                  std::string_view userText, std::string_view recentContext) {
  switch (tier) {
    case ToolSurfaceTier::toolless:
      return {};
    case ToolSurfaceTier::localTiny: {
      std::vector<ToolDefinition> kept;
      const auto& names = localTinyToolNames();
      // Walking `tools` rather than the name set keeps the caller's order and skips names the
      // caller does not offer.
      for (const auto& tool : tools) {
        if (names.contains(tool.name)) kept.push_back(tool);
      }
      return kept;
    }
    case ToolSurfaceTier::full:
      break;
  }
  // Reached by the full tier alone; the other two return above without pruning.
  return ToolSurfacePruner::prune(tools, userText, recentContext);
}

}  // namespace kestro::ToolSurfaceTierRouter
