/*
 * Maps risk classes to their raw strings and back; the two functions must use the same spellings
 * for a value to survive the round trip.
 */
#include "core/tools/tool_risk_class.h"

namespace kestro {

std::optional<ToolRiskClass> toolRiskClassFromRaw(std::string_view raw) {
  if (raw == "low") return ToolRiskClass::low;
  if (raw == "medium") return ToolRiskClass::medium;
  if (raw == "high") return ToolRiskClass::high;
  return std::nullopt;
}

std::string_view rawValue(ToolRiskClass risk) {
  switch (risk) {
    case ToolRiskClass::low: return "low";
    case ToolRiskClass::medium: return "medium";
    case ToolRiskClass::high: return "high";
  }
  // Reached only by a value outside the three enumerators, which is thus reported as the highest
  // risk.
  return "high";
}

}  // namespace kestro
