#pragma once
// Bounds how much of a tool's result goes back into a model's context: a long result keeps its
// beginning and its end around one marker line that says how much was cut. Lengths count
// user-perceived characters, so a cut never splits one.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestro::ToolOutputBudget {

inline constexpr std::int64_t agentHistoryLimit = 12000;
inline constexpr std::int64_t realtimeInjectionLimit = 1500;
inline constexpr std::int64_t errorHistoryLimit = 4000;

// Unchanged when `limit` is below 1 or the text has at most `limit` characters; otherwise the
// first 4/5 of `limit` characters, "\n…[truncated X of N characters]…\n", and the rest.
std::string clip(std::string_view text, std::int64_t limit);

}  // namespace kestro::ToolOutputBudget
