#pragma once
// The single executor of tool calls. Every agent loop hands it one call and gets exactly one
// result back: a call from an MCP server goes to the connected-app path; a built-in call runs
// the routine registered under its catalog name. The router itself adds only two failures: the
// refusal of a screen-typing fallback on a turn that writes into an online document while the
// integration service's router is offered, and "Unknown tool '…'." for a name outside the
// catalog's 51 tools. A catalog tool whose routine is not registered (yet) answers
// "<name> isn't available yet.". Nothing is clipped and nothing is thrown.

#include "app/tools/connected_app_calls.h"
#include "app/tools/tool_handler_table.h"
#include "core/intents/turn_routing_context.h"
#include "core/tools/runtime_tool_registry.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>

namespace kestro {

// What the application delegate installs for the tools at launch.
struct RouterHooks {
  // How the live-writing lane reports progress (main thread).
  std::function<void(const std::string&)> liveProgress;
  // Runs after the remember tool stored a fact.
  std::function<void()> onMemoryRemembered;
  // Whether the drawing tool traces its sketch with the cursor.
  std::function<bool()> sketchTraceEnabledProvider = [] { return true; };
  // Whether the overlay pointer is switched on in the settings.
  std::function<bool()> overlayPointerEnabledProvider = [] { return false; };
};

class ToolRouter {
 public:
  explicit ToolRouter(ConnectedAppCalls& connectedApps,
                      RuntimeToolRegistry& registry = RuntimeToolRegistry::shared(),
                      TurnRoutingContext& turn = TurnRoutingContext::shared());

  // The routines of the built-in tools; each area registers its own.
  ToolHandlerTable& handlers() { return handlers_; }
  RouterHooks& hooks() { return hooks_; }

  QCoro::Task<ToolExecutionResult> execute(ToolCall call, ToolCallContext context = {});

  // The screen-fallback refusal, or absent when the call may proceed.
  std::optional<std::string> screenFallbackBlockReason(const ToolCall& call) const;

 private:
  ConnectedAppCalls& connectedApps_;
  RuntimeToolRegistry& registry_;
  TurnRoutingContext& turn_;
  ToolHandlerTable handlers_;
  RouterHooks hooks_;
};

}  // namespace kestro
