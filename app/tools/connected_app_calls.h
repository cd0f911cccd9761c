#pragma once
// Tool calls that came from an MCP server: forwarded to the MCP registry, every error turned
// into a failed result with a plain sentence. Calls to the integration service (names holding
// "COMPOSIO") also keep its tool memory up to date and keep the model from guessing arguments:
// a batch that would run actions whose argument schema the model never saw is refused with the
// schemas fetched on the spot, search results are followed by the schemas of the first actions
// found, and a batch whose sub-tools all failed is reported as a failure.

#include "app/base/cancellation_token.h"
#include "core/tools/runtime_tool_registry.h"
#include "core/tools/tool_execution_result.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestro {

// What the MCP registry can answer instead of a result text.
struct McpInvokeError {
  enum class Kind { unknownTool, serverNotConnected, rpc, other, nonMCPCall, timeout, unexpected, cancelled };
  Kind kind = Kind::other;
  std::string text;       // unknownTool: the name; serverNotConnected: the server id; rpc, other,
                          // unexpected: the message
  std::int64_t code = 0;  // rpc only
};

using McpInvokeResult = std::variant<std::string, McpInvokeError>;

// The MCP registry's call, with automatic healing of a disconnected server allowed. A cancelled
// token withdraws the call (the server is told) and it answers `cancelled`.
class McpToolInvoker {
 public:
  virtual ~McpToolInvoker() = default;
  virtual QCoro::Task<McpInvokeResult> invoke(ToolCall call, CancellationToken cancel) = 0;
};

// The parts of the integration service's tool memory this path reads and teaches.
class IntegrationToolMemory {
 public:
  virtual ~IntegrationToolMemory() = default;
  // True when the action's schema was never fetched and it never ran successfully.
  virtual bool needsSchemaFetch(std::string_view slug) = 0;
  virtual void observe(std::string_view toolName, std::optional<std::string> urlArgument,
                       std::string_view resultText, bool success) = 0;
  // The actions named in a schema call's argument text.
  virtual std::vector<std::string> extractRequestedSlugs(std::string_view argumentsText) = 0;
  virtual void markSchemaFetched(const std::vector<std::string>& slugs) = 0;
  virtual void recordSchemaText(const std::vector<std::string>& slugs, std::string_view schemaText) = 0;
  // The actions named in a search result that still need a schema, in order.
  virtual std::vector<std::string> slugsNeedingSchemas(std::string_view resultText) = 0;
};

class ConnectedAppCalls {
 public:
  ConnectedAppCalls(McpToolInvoker& invoker, IntegrationToolMemory& memory,
                    RuntimeToolRegistry& registry = RuntimeToolRegistry::shared());

  // A cancelled token withdraws the server call under way and sends no further one.
  QCoro::Task<ToolExecutionResult> execute(ToolCall call, CancellationToken cancel = {});

  // The clipped schema text of the given actions from the same integration server, or absent
  // when it cannot be had.
  QCoro::Task<std::optional<std::string>> fetchSchemasInline(std::vector<std::string> slugs, ToolCall near,
                                                             CancellationToken cancel = {});

  struct SlugArgument {
    std::string name;
    bool isArray = false;
    friend bool operator==(const SlugArgument&, const SlugArgument&) = default;
  };
  // Which argument of the schema tool carries the action names, and whether it takes a list.
  static SlugArgument slugArgument(const std::optional<std::string>& schemaJSON);
  static std::string errorMessage(const McpInvokeError& error, const ToolCall& call);

 private:
  McpToolInvoker& invoker_;
  IntegrationToolMemory& memory_;
  RuntimeToolRegistry& registry_;
};

}  // namespace kestro
