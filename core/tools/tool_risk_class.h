#pragma once
// The base risk of running a tool. The execution gate reads it to decide whether a call needs
// the user's yes; the order low < medium < high is meaningful (a batch takes its highest).

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestro {

enum class ToolRiskClass : std::uint8_t { low, medium, high };

// Exact, case-sensitive: "low", "medium", "high"; anything else gives no value.
std::optional<ToolRiskClass> toolRiskClassFromRaw(std::string_view raw);
std::string_view rawValue(ToolRiskClass risk);

}  // namespace kestro
