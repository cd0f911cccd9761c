/*
 * Counts heal attempts against a time window and returns each update as a new value, leaving the
 * old one unchanged.
 */
#include "core/mcp/composio_heal_budget.h"

#include <limits>

namespace kestro {

bool ComposioHealBudget::windowLapsed(TimePoint at) const {
  return std::chrono::duration<double>(at - windowStart).count() >= windowSeconds;
}

bool ComposioHealBudget::allowsAttempt(TimePoint at) const {
  return windowLapsed(at) || attempts < maxAttemptsPerWindow;
}

ComposioHealBudget ComposioHealBudget::recordingAttempt(TimePoint at) const {
  if (windowLapsed(at)) return first(at);
  // The count stays at its maximum, since signed overflow is undefined.
  const bool full = attempts == std::numeric_limits<std::int64_t>::max();
  return {windowStart, full ? attempts : attempts + 1};
}

}  // namespace kestro
