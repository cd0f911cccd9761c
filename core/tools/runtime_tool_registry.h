#pragma once
// The one process-wide list of tools discovered at run time on MCP servers. The MCP client
// registers a server's tools after listing them and unregisters them when the server is
// reloaded or shut down; agent loops take snapshots to build their tool lists and look called
// tools up by name. Every operation is atomic with respect to the others (one mutex).

#include "core/tools/tool_definition.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class RuntimeToolRegistry {
 public:
  RuntimeToolRegistry() = default;
  RuntimeToolRegistry(const RuntimeToolRegistry&) = delete;
  RuntimeToolRegistry& operator=(const RuntimeToolRegistry&) = delete;

  // The instance the whole process shares, created on first use and never released.
  static RuntimeToolRegistry& shared();

  // Appends, in order, every definition whose origin is an MCP server; built-in definitions
  // are ignored. Entries are not deduplicated.
  void registerTools(const std::vector<ToolDefinition>& definitions);
  // Removes every tool of exactly this server; the others keep their order.
  void unregister(std::string_view serverID);
  std::vector<ToolDefinition> snapshot() const;
  // The first tool, in registration order, whose name equals `name` exactly.
  std::optional<ToolDefinition> find(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<ToolDefinition> tools_;
};

}  // namespace kestro
