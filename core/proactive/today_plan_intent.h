#pragma once
// An ask for today's plan is answered from what was planned overnight, not from the model's own
// invention: the test that recognises such an ask, the one-line summary of the cards, and the
// block that carries the summary into the turn. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro::TodayPlanIntent {

inline constexpr std::size_t maxCards = 5;
inline constexpr std::size_t maxSteps = 4;
inline constexpr std::size_t blockSummaryLimit = 1200;

// The words say "plan" or "plans" together with a phrase of the day ("today", "this morning",
// "my day", ...), as whole words after everything but letters and numbers became spaces.
bool isTodayPlanAsk(std::string_view text);
// "1. Title — step; step 2. Title": at most 5 cards and 4 steps each; none for no cards.
std::optional<std::string> planSummary(const std::vector<std::pair<std::string, std::vector<std::string>>>& titles);
// The turn's block around the trimmed summary (its first 1,200 characters); none for no summary
// or a blank one.
std::optional<std::string> contextBlock(const std::optional<std::string>& summary);

}  // namespace kestro::TodayPlanIntent
