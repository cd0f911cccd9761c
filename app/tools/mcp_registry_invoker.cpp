/*
 * Passes a tool call to the MCP registry and turns the registry's answer into the connected-app
 * path's own result type, with the call's cancellation linked across.
 */
#include "app/tools/mcp_registry_invoker.h"

#include "app/mcp/mcp_client.h"
#include "app/mcp/mcp_registry.h"

namespace kestro {

namespace {

// Only an rpc error takes its message and code from `rpcError`; the others carry `text` and code
// 0.
McpInvokeError invokeError(const MCPInvokeError& error) {
  using From = MCPInvokeError::Kind;
  using To = McpInvokeError::Kind;
  switch (error.kind) {
    case From::unknownTool: return {To::unknownTool, error.text, 0};
    case From::serverNotConnected: return {To::serverNotConnected, error.text, 0};
    case From::rpc: return {To::rpc, error.rpcError.message, error.rpcError.code};
    case From::other: return {To::other, error.text, 0};
    case From::nonMCPCall: return {To::nonMCPCall, error.text, 0};
    case From::timeout: return {To::timeout, error.text, 0};
    case From::cancelled: return {To::cancelled, error.text, 0};
  }
  // Reached only by a kind outside the cases above.
  return {To::unexpected, error.text, 0};
}

}  // namespace

QCoro::Task<McpInvokeResult> MCPRegistryInvoker::invoke(ToolCall call, CancellationToken cancel) {
  auto cancellation = std::make_shared<MCPCancellation>();
  // The callback shares ownership, so cancelling stays valid even after this coroutine has ended.
  cancel.onCancel([cancellation] { cancellation->cancel(); });
  MCPRegistry::InvokeResult result = co_await registry_.invoke(std::move(call), cancellation);
  if (auto* text = std::get_if<std::string>(&result)) co_return McpInvokeResult(std::move(*text));
  co_return McpInvokeResult(invokeError(std::get<MCPInvokeError>(result)));
}

}  // namespace kestro
