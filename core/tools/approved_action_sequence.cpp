#include "core/tools/approved_action_sequence.h"

#include <algorithm>

#include "core/text/text.h"

namespace kestro {

void ApprovedActionSequence::begin(std::string_view newContext, std::int64_t budget) {
  std::string trimmed = text::trimmed(newContext);
  if (trimmed.empty() || budget < 1) {
    reset();
    return;
  }
  isActive = true;
  remaining = std::min(budget, maxBudget);
  context = std::move(trimmed);
}

ApprovedActionSequence::Step ApprovedActionSequence::evaluate(std::string_view current) {
  if (!isActive) return Step::needsConfirmation(noActiveSequence);
  const std::string trimmed = text::trimmed(current);
  if (trimmed.empty() || trimmed != context) {
    reset();
    return Step::needsConfirmation(contextChanged);
  }
  if (remaining >= 1) {
    --remaining;
    const std::int64_t left = remaining;
    // The step that spends the last unit closes the approval.
    if (left == 0) reset();
    return Step::proceed(left);
  }
  reset();
  return Step::needsConfirmation(budgetExhausted);
}

void ApprovedActionSequence::recordOutcome(bool success) {
  if (!success) reset();
}

void ApprovedActionSequence::reset() {
  isActive = false;
  remaining = 0;
  context.clear();
}

}  // namespace kestro
