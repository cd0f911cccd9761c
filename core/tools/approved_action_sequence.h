#pragma once
// Carries one confirmed screen action forward: after the user says yes once, a few further
// steps in the same frontmost application may proceed without asking again. The sequence ends
// at once when the application changes, the budget runs out or a step fails.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestro {

struct ApprovedActionSequence {
  static constexpr std::int64_t defaultBudget = 8;
  static constexpr std::int64_t maxBudget = 20;

  // Reasons for asking; the session and the agent loop compare them by text.
  static constexpr std::string_view noActiveSequence = "no_active_sequence";
  static constexpr std::string_view contextChanged = "context_changed";
  static constexpr std::string_view budgetExhausted = "budget_exhausted";

  // The answer for one step: go ahead (with the steps left after this one) or ask the user.
  struct Step {
    enum class Kind { proceed, needsConfirmation };
    Kind kind = Kind::needsConfirmation;
    std::int64_t remaining = 0;  // proceed only
    std::string reason;          // needsConfirmation only

    static Step proceed(std::int64_t remaining) { return {Kind::proceed, remaining, {}}; }
    static Step needsConfirmation(std::string_view reason) {
      return {Kind::needsConfirmation, 0, std::string(reason)};
    }
    bool operator==(const Step&) const = default;
  };

  bool isActive = false;
  std::int64_t remaining = 0;
  std::string context;  // trimmed

  // Starts (or replaces) an approval; an empty context or a budget below 1 ends any approval.
  void begin(std::string_view context, std::int64_t budget);
  Step evaluate(std::string_view context);
  // A failed step ends the approval; a successful one changes nothing.
  void recordOutcome(bool success);
  void reset();

  bool operator==(const ApprovedActionSequence&) const = default;
};

}  // namespace kestro
