/*
 * Counts cache marks across tools, system blocks and message blocks, and removes just as many as
 * exceed the maximum. `withinBudget` works on its own copies of system and messages, taking marks
 * from the system blocks first and passing what is still in excess to `stripEarliest`.
 */
#include "core/llm/anthropic_cache_budget.h"

#include <nlohmann/json.hpp>

namespace kestro::AnthropicCacheBudget {
namespace {

bool isMarked(const nlohmann::json& block) { return block.is_object() && block.contains("cache_control"); }

// Removes up to `count` marks from message blocks, first message and first block first.
void stripEarliest(nlohmann::json& messages, int count) {
  if (!messages.is_array()) return;
  for (auto& message : messages) {
    if (count <= 0) return;
    if (!message.is_object()) continue;
    auto content = message.find("content");
    if (content == message.end() || !content->is_array() || content->empty()) continue;
    for (auto& block : *content) {
      if (count <= 0) break;
      if (isMarked(block)) {
        block.erase("cache_control");
        --count;
      }
    }
  }
}

}  // namespace

int breakpointCount(const nlohmann::json& blocks) {
  if (!blocks.is_array()) return 0;
  int count = 0;
  for (const auto& block : blocks) count += isMarked(block) ? 1 : 0;
  return count;
}

int breakpointCountInMessages(const nlohmann::json& messages) {
  if (!messages.is_array()) return 0;
  int count = 0;
  for (const auto& message : messages) {
    if (!message.is_object()) continue;
    auto content = message.find("content");
    if (content != message.end() && content->is_array()) count += breakpointCount(*content);
  }
  return count;
}

int totalBreakpoints(const nlohmann::json& tools, const nlohmann::json& system, const nlohmann::json& messages) {
  return breakpointCount(tools) + breakpointCount(system) + breakpointCountInMessages(messages);
}

Capped withinBudget(const nlohmann::json& tools, nlohmann::json system, nlohmann::json messages) {
  // With 1 marked tool, 2 system and 3 message marks the excess is 6 - 4 = 2: the second system
  // block loses its mark, then the earliest message block.
  int excess = totalBreakpoints(tools, system, messages) - maxBreakpoints;
  if (excess <= 0) return {std::move(system), std::move(messages)};
  if (system.is_array() && !system.empty()) {
    // The index is unsigned, so the check for an empty array above keeps `size() - 1` from
    // wrapping. Ending at 1 spares the first block.
    for (std::size_t i = system.size() - 1; i >= 1 && excess > 0; --i) {
      if (isMarked(system[i])) {
        system[i].erase("cache_control");
        --excess;
      }
    }
  }
  if (excess > 0) stripEarliest(messages, excess);
  return {std::move(system), std::move(messages)};
}

}  // namespace kestro::AnthropicCacheBudget
