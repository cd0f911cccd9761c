#include "core/tools/runtime_tool_registry.h"

#include <algorithm>

namespace kestro {

RuntimeToolRegistry& RuntimeToolRegistry::shared() {
  static RuntimeToolRegistry* registry = new RuntimeToolRegistry();  // never destroyed
  return *registry;
}

void RuntimeToolRegistry::registerTools(const std::vector<ToolDefinition>& definitions) {
  std::vector<ToolDefinition> incoming;
  for (const auto& definition : definitions) {
    if (definition.origin.isMcp()) incoming.push_back(definition);
  }
  std::lock_guard lock(mutex_);
  tools_.insert(tools_.end(), std::make_move_iterator(incoming.begin()),
                std::make_move_iterator(incoming.end()));
}

void RuntimeToolRegistry::unregister(std::string_view serverID) {
  std::lock_guard lock(mutex_);
  std::erase_if(tools_, [&](const ToolDefinition& definition) {
    return definition.origin.isMcp() && definition.origin.serverID == serverID;
  });
}

std::vector<ToolDefinition> RuntimeToolRegistry::snapshot() const {
  std::lock_guard lock(mutex_);
  return tools_;
}

std::optional<ToolDefinition> RuntimeToolRegistry::find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(tools_.begin(), tools_.end(),
                         [&](const ToolDefinition& definition) { return definition.name == name; });
  if (it == tools_.end()) return std::nullopt;
  return *it;
}

}  // namespace kestro
