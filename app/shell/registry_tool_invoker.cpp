#include "app/shell/registry_tool_invoker.h"

#include "app/mcp/mcp_registry.h"

namespace kestro {

namespace {

McpInvokeError translated(const MCPInvokeError& error) {
  using From = MCPInvokeError::Kind;
  using To = McpInvokeError::Kind;
  switch (error.kind) {
    case From::unknownTool: return {To::unknownTool, error.text, 0};
    case From::serverNotConnected: return {To::serverNotConnected, error.text, 0};
    case From::rpc: return {To::rpc, error.rpcError.message, error.rpcError.code};
    case From::other: return {To::other, error.text, 0};
    case From::nonMCPCall: return {To::nonMCPCall, {}, 0};
    case From::timeout: return {To::timeout, {}, 0};
    case From::cancelled: return {To::other, "The tool call was cancelled.", 0};
  }
  return {To::unexpected, error.text, 0};
}

}  // namespace

QCoro::Task<McpInvokeResult> RegistryToolInvoker::invoke(ToolCall call) {
  MCPRegistry::InvokeResult reply = co_await registry_.invoke(std::move(call));
  if (const auto* text = std::get_if<std::string>(&reply)) co_return McpInvokeResult(*text);
  co_return McpInvokeResult(translated(std::get<MCPInvokeError>(reply)));
}

}  // namespace kestro
