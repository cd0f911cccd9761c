#include "core/session/session_texts.h"

#include <algorithm>

#include "core/text/regex.h"
#include "core/text/text.h"

namespace kestro::SessionTexts {

std::string budgetRefusal(double cap) {
  return "Today\u2019s $" + text::fixedDecimals(cap, 2) +
         " is spent. Raise it in Settings \u2192 Spending (the card at the top of the sidebar).";
}

std::string cutOffAnswer(std::string_view replyText) {
  const std::string trimmed = text::trimmed(replyText);
  if (trimmed.empty()) return "I got cut off by the output limit \u2014 ask me to continue for the rest.";
  return trimmed + " \u2014 I got cut off by the output limit there; ask me to continue for the rest.";
}

std::string continuation(int step) { return "(continue " + std::to_string(step) + ")"; }

std::string stepCapAnswer(int cap, std::string_view caption) {
  const std::string stop = "Stopped after " + std::to_string(cap) + " steps \u2014 ask again to continue.";
  if (caption.empty()) return stop;
  return std::string(caption) + "\n\n(" + stop + ")";
}

std::string spokenForm(std::string_view sentence) {
  // "(HTTP 404)" and its neighbour's space go; the sentence reads on as it was written.
  static const text::Regex statusCode(R"(\s*\(HTTP \d{3}\))");
  return text::trimmed(statusCode.replaceAllLiteral(sentence, ""));
}

double speakingHoldSeconds(std::string_view trimmedAnswer) {
  const double seconds = 0.018 * static_cast<double>(text::characterCount(trimmedAnswer)) + 0.4;
  return std::clamp(seconds, 1.0, 3.0);
}

bool isLargeModel(std::string_view model) {
  return text::startsWith(model, "claude-opus") || text::startsWith(model, "claude-sonnet");
}

CallLimits callLimits(std::string_view model) {
  if (isLargeModel(model)) return {8000, 120};
  return {1024, 30};
}

}  // namespace kestro::SessionTexts
