#pragma once
// Keeps an own-key Messages API request within the provider's four prompt-cache breakpoints.
// A block counts as a breakpoint when it has a "cache_control" key. Marks on tools are never
// touched and neither is the first system block's; the later system blocks lose theirs first
// (last to second), then the earliest marked message blocks.

// The result holds json values, so the full header, not json_fwd.
#include <nlohmann/json.hpp>

namespace kestro::AnthropicCacheBudget {

inline constexpr int maxBreakpoints = 4;

// Both are JSON arrays of block / message objects.
struct Capped {
  nlohmann::json system;
  nlohmann::json messages;
};

int breakpointCount(const nlohmann::json& blocks);
// Counts the marked blocks inside each message's block-list content; string content counts 0.
int breakpointCountInMessages(const nlohmann::json& messages);
int totalBreakpoints(const nlohmann::json& tools, const nlohmann::json& system, const nlohmann::json& messages);

Capped withinBudget(const nlohmann::json& tools, nlohmann::json system, nlohmann::json messages);

}  // namespace kestro::AnthropicCacheBudget
