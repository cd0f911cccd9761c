/*
 * Turns the wait tool's timeout text into a bounded number of seconds and words the two results of
 * a wait, one for an action seen and one for a wait that ran out. The functions share only the
 * header's constants and keep no state, so they can be called in any order.
 */
#include "core/guides/user_step_wait.h"

#include <cmath>

#include "core/text/text.h"

namespace kestro::UserStepWait {

double clampTimeout(std::optional<std::string_view> input) {
  const std::string t = text::trimmed(input.value_or(std::string_view()));
  if (t.empty()) return defaultTimeoutSeconds;
  auto value = text::posixNumber(t);
  // This has to come before the comparisons: infinity would otherwise become 180, and NaN, which
  // fails both comparisons, would be returned as it is.
  if (!value || !std::isfinite(*value)) return defaultTimeoutSeconds;
  if (*value <= minTimeoutSeconds) return minTimeoutSeconds;
  if (*value > maxTimeoutSeconds) return maxTimeoutSeconds;
  return *value;
}

std::string actedFold(std::string_view doneWhen, std::optional<ClickPoint> click, std::string_view screenSection,
                      std::string_view captureNote) {
  std::string out = "The user acted \u2014 ";
  // A missing point is the sign of keyboard input; there is no separate flag for it.
  if (click)
    out += "they clicked at screen point (" + std::to_string(click->x) + "," + std::to_string(click->y) + ")";
  else
    out += "they used the keyboard";
  out += ". You expected: \"";
  // Inserted verbatim, so quotes within doneWhen appear inside the outer pair.
  out += doneWhen;
  out += "\".\n";
  out += screenSection;
  out += "\n";
  out += captureNote;
  out +=
      "\nNow VERIFY: if the expected change happened, teach the NEXT step from this fresh state \u2014 aim any new "
      "ink with the NEWEST conversion formula, and never re-mark the finished step. If they did something else, "
      "point at the right spot again with one kind, short sentence. If that was the last step, close with one short "
      "line about what they just accomplished.";
  return out;
}

std::string timeoutFold(std::string_view doneWhen, long long waitedSeconds) {
  std::string out = "No click or keypress for " + std::to_string(waitedSeconds) +
                    "s \u2014 the user hasn't done the step (expected: \"";
  out += doneWhen;
  out +=
      "\"), or did it in a way this wait can't see. Do NOT just repeat the wait: re-explain THIS step more simply "
      "with fresh ink and a shorter sentence, or ask in one short sentence whether they'd like you to do it for "
      "them.";
  return out;
}

}  // namespace kestro::UserStepWait
