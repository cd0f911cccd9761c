#pragma once
// The numbers and small texts of a delegated run's model steps: the output limit by model, how
// far the step cap may grow, the progress label while the model thinks, the pause before a retry,
// the user turn a step has answered, and the details of the run's receipts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/llm/chat_turn.h"

namespace kestro::RunStepRules {

// 12000 for a "claude-opus" or "claude-sonnet" model, 6000 for every other.
int maxOutputTokens(std::string_view model);
// How many times the step cap may be extended by its own size: 8 for a mission, else 2 with
// auto-continue, else 0.
int continuationAllowance(bool isMission, bool autoContinue);
// The most model steps a run can take: cap × (allowance + 1) + 30 (a cap of 1...20 keeps it
// between 31 and 210).
int initialStepLimit(int stepCap, int continuationAllowance);

// The step's progress label `elapsedSeconds` after it began (a multiple of 4):
// "Looking at your screen…" (first step with an image) or "Thinking…" below 8 s, "Still looking…"
// (with an image) or "Still thinking…" below 16 s, then "Still working — 16s", "… — 20s", ….
std::string tickerLabel(int elapsedSeconds, int stepIndex, bool stepHasImage);
inline constexpr double tickerIntervalSeconds = 4;
// The sentence said when a look at the screen takes long, and when.
inline constexpr double holdOnSeconds = 7;
inline constexpr std::string_view holdOnSentence = "Taking a look at your screen now.";

// The pause before retry number `retriesMade` + 1: the base times 2 to that power, saturating
// at the largest count of nanoseconds instead of overflowing.
std::uint64_t retryDelayNanoseconds(std::uint64_t baseNanoseconds, int retriesMade);
// A negative retry limit counts as none.
int retryLimit(int maxTransientRetries);

// Appends the user turn a step answered: the trimmed turn context, a blank line and the message,
// or the message alone (untrimmed) when the context is blank.
void appendPendingUserTurn(std::vector<ChatTurn>& localHistory, std::string_view pendingTurnContext,
                           std::string_view pendingUserMessage);

using ReceiptDetail = std::map<std::string, std::string>;
// The "voice_agent_tool" detail of one tool call.
ReceiptDetail stepReceiptDetail(std::string_view tool, std::string_view outcome);

// What a run has used so far: tokens, dollars and time (whole milliseconds) in the model and in
// tools. Counts never decrease; a reply without usage adds nothing.
struct RunTotals {
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
  std::int64_t cacheReadTokens = 0;
  std::int64_t cacheWriteTokens = 0;
  double costUSD = 0;
  std::int64_t llmMs = 0;
  std::int64_t toolMs = 0;
};
// The eleven entries of the "voice_agent_run" receipt; "cost_usd" with four decimals.
ReceiptDetail runReceiptDetail(std::string_view outcome, int steps, std::int64_t durationMs, const RunTotals& totals,
                               std::string_view model);
// A dollar amount with exactly four decimals, whatever the process locale ("0.0123").
std::string fourDecimals(double value);

}  // namespace kestro::RunStepRules
