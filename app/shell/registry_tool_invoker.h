#pragma once
// The tool router's way to the MCP servers: a call from an MCP server goes to the MCP registry
// (which may heal a disconnected connected-app server first), and the registry's errors become
// the router's vocabulary.

#include "app/tools/connected_app_calls.h"

namespace kestro {

class MCPRegistry;

class RegistryToolInvoker final : public McpToolInvoker {
 public:
  explicit RegistryToolInvoker(MCPRegistry& registry) : registry_(registry) {}
  QCoro::Task<McpInvokeResult> invoke(ToolCall call) override;

 private:
  MCPRegistry& registry_;
};

}  // namespace kestro
