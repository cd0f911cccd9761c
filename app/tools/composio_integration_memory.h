/*
 * Adapts ComposioToolMemory to the interface ConnectedAppCalls works with by forwarding each call,
 * and supplies an invoker that reaches no server. The adapter keeps no state of its own, so
 * adapters built on one memory all see what any of them recorded.
 */
#pragma once
// The connected-app path's view of the process-wide integration tool memory.

#include "app/tools/connected_app_calls.h"
#include "core/mcp/composio_tool_memory.h"

namespace kestro {

class ComposioIntegrationMemory final : public IntegrationToolMemory {
 public:
  // Only a reference is stored, so a memory passed in here must outlive the adapter.
  explicit ComposioIntegrationMemory(ComposioToolMemory& memory = ComposioToolMemory::shared()) : memory_(memory) {}

  bool needsSchemaFetch(std::string_view slug) override { return memory_.needsSchemaFetch(slug); }
  void observe(std::string_view toolName, std::optional<std::string> urlArgument, std::string_view resultText,
               bool success) override {
    memory_.observe(toolName, urlArgument, resultText, success);
  }
  // Called on the class, not on memory_, so the answer does not depend on which memory this
  // adapter wraps.
  std::vector<std::string> extractRequestedSlugs(std::string_view argumentsText) override {
    return ComposioToolMemory::extractRequestedSlugs(argumentsText);
  }
  void markSchemaFetched(const std::vector<std::string>& slugs) override { memory_.markSchemaFetched(slugs); }
  void recordSchemaText(const std::vector<std::string>& slugs, std::string_view schemaText) override {
    memory_.recordSchemaText(slugs, schemaText);
  }
  std::vector<std::string> slugsNeedingSchemas(std::string_view resultText) override {
    return memory_.slugsNeedingSchemas(resultText);
  }

 private:
  ComposioToolMemory& memory_;
};

// Until the MCP registry is part of the program: every server is "not connected".
class UnconnectedMcpInvoker final : public McpToolInvoker {
 public:
  // Awaits nothing and ignores the token. The server id goes into the error text because
  // errorMessage quotes it as the server's name.
  QCoro::Task<McpInvokeResult> invoke(ToolCall call, CancellationToken) override {
    McpInvokeResult result = McpInvokeError{McpInvokeError::Kind::serverNotConnected, call.origin.serverID};
    co_return result;
  }
};

}  // namespace kestro
