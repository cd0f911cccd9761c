/*
 * Puts a tool call through a fixed series of checks and then awaits whatever runs it. The screen
 * refusal comes first, before the origin of the call is looked at; calls of MCP origin then leave
 * for the connected apps, and the rest must pass the catalog and the table of routines. The first
 * check that fails ends the call with a failed result.
 */
#include "app/tools/tool_router.h"

#include "core/mcp/cloud_app_routing.h"
#include "core/tools/tool_catalog.h"

namespace kestro {

ToolRouter::ToolRouter(ConnectedAppCalls& connectedApps, RuntimeToolRegistry& registry, TurnRoutingContext& turn)
    : connectedApps_(connectedApps), registry_(registry), turn_(turn) {}

std::optional<std::string> ToolRouter::screenFallbackBlockReason(const ToolCall& call) const {
  if (!CloudAppRouting::isScreenFallbackTool(call.name)) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& definition : ToolCatalog::all()) names.push_back(definition.name);
  for (const auto& definition : registry_.snapshot()) names.push_back(definition.name);
  const TurnRoutingContext::Snapshot turn = turn_.snapshot();
  // Both conditions must hold, and the names searched cover the fixed catalog as well as the
  // runtime registry.
  if (CloudAppRouting::hasComposioRouter(names) && CloudAppRouting::requestsGoogleDocs(turn.userText, turn.frontmostApp))
    return CloudAppRouting::blockedScreenFallbackMessage(call.name);
  return std::nullopt;
}

QCoro::Task<ToolExecutionResult> ToolRouter::execute(ToolCall call, ToolCallContext context) {
  if (std::optional<std::string> reason = screenFallbackBlockReason(call))
    co_return ToolExecutionResult::failed(std::move(call), std::move(*reason));
  if (call.origin.isMcp()) {
    ToolExecutionResult result = co_await connectedApps_.execute(std::move(call), std::move(context.cancel));
    co_return result;
  }
  // Asked before the table, so a routine registered under a name outside the catalog is not run.
  if (!ToolCatalog::find(call.name)) {
    std::string message = "Unknown tool '" + call.name + "'.";
    co_return ToolExecutionResult::failed(std::move(call), std::move(message));
  }
  const ToolHandler* handler = handlers_.find(call.name);
  if (!handler) {
    std::string message = call.name + " isn't available yet.";
    co_return ToolExecutionResult::failed(std::move(call), std::move(message));
  }
  // A copy: a routine registered anew while this one runs must not pull the handler away.
  const ToolHandler routine = *handler;
  ToolExecutionResult result = co_await routine(std::move(call), std::move(context));
  co_return result;
}

}  // namespace kestro
