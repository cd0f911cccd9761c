#pragma once
// The connected-app path's calls to the MCP servers the registry started: each call goes to
// MCPRegistry::invoke (healing a disconnected integration server once), and the call's
// cancellation token withdraws it from the server.

#include "app/tools/connected_app_calls.h"

namespace kestro {

class MCPRegistry;

class MCPRegistryInvoker final : public McpToolInvoker {
 public:
  explicit MCPRegistryInvoker(MCPRegistry& registry) : registry_(registry) {}
  QCoro::Task<McpInvokeResult> invoke(ToolCall call, CancellationToken cancel) override;

 private:
  MCPRegistry& registry_;
};

}  // namespace kestro
