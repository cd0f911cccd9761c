#include "core/proactive/today_plan_intent.h"

#include <unicode/uchar.h>

#include "core/text/text.h"

namespace kestro::TodayPlanIntent {

namespace {

bool isLetterOrNumber(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

}  // namespace

bool isTodayPlanAsk(std::string_view input) {
  std::u32string chars = text::toUtf32(text::lowercased(input));
  for (char32_t& c : chars)
    if (!isLetterOrNumber(c)) c = U' ';
  const std::string padded = " " + text::join(text::split(text::fromUtf32(chars), ' '), " ") + " ";
  if (!text::contains(padded, " plan ") && !text::contains(padded, " plans ")) return false;
  for (std::string_view phrase : {" today ", " todays ", " for the day ", " of the day ", " this morning ", " daily ", " my day "})
    if (text::contains(padded, phrase)) return true;
  return false;
}

std::optional<std::string> planSummary(const std::vector<std::pair<std::string, std::vector<std::string>>>& titles) {
  if (titles.empty()) return std::nullopt;
  std::vector<std::string> entries;
  for (std::size_t n = 0; n < titles.size() && n < maxCards; ++n) {
    const auto& [title, plan] = titles[n];
    std::vector<std::string> steps(plan.begin(), plan.begin() + static_cast<long>(std::min(plan.size(), maxSteps)));
    const std::string stepsText = text::join(steps, "; ");
    std::string entry = std::to_string(n + 1) + ". " + title;
    if (!stepsText.empty()) entry += " \u2014 " + stepsText;
    entries.push_back(std::move(entry));
  }
  return text::join(entries, " ");
}

std::optional<std::string> contextBlock(const std::optional<std::string>& summary) {
  if (!summary) return std::nullopt;
  const std::string trimmed = text::trimmed(*summary);
  if (trimmed.empty()) return std::nullopt;
  return "TODAY'S PLAN (prepared by Kestro overnight \u2014 when the user asks for \"the plan for today\", THIS is the "
         "content to use, formatted nicely; only ignore it if they dictated a different plan themselves): " +
         text::prefix(trimmed, blockSummaryLimit);
}

}  // namespace kestro::TodayPlanIntent
