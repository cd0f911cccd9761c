/*
 * Small stateless functions that turn a run's settings and counters into limits, delays, labels
 * and receipt texts. continuationAllowance feeds initialStepLimit, and both receipt builders
 * return string maps, with fourDecimals writing the cost. Only appendPendingUserTurn changes
 * something of its caller's, the history it is given.
 */
#include "core/agent/run_step_rules.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "core/text/text.h"

namespace kestro::RunStepRules {

int maxOutputTokens(std::string_view model) {
  // The prefix match is case-sensitive, so "Claude-Opus" gets 6000.
  return text::startsWith(model, "claude-opus") || text::startsWith(model, "claude-sonnet") ? 12000 : 6000;
}

int continuationAllowance(bool isMission, bool autoContinue) { return isMission ? 8 : (autoContinue ? 2 : 0); }

int initialStepLimit(int stepCap, int continuationAllowance) {
  int limit = 0;
  // A cap of 8 with an allowance of 2 gives 8 × 3 + 30 = 54.
  if (__builtin_mul_overflow(stepCap, continuationAllowance + 1, &limit) || __builtin_add_overflow(limit, 30, &limit)) {
    // The cap is clamped to 20 and the extensions to 8: an overflow is a broken caller.
    std::abort();
  }
  return limit;
}

std::string tickerLabel(int elapsedSeconds, int stepIndex, bool stepHasImage) {
  // The step index matters only below 8 s: a later step with an image starts at "Thinking…" and
  // turns to "Still looking…" at 8 s.
  if (elapsedSeconds < 8) return stepIndex == 0 && stepHasImage ? "Looking at your screen…" : "Thinking…";
  if (elapsedSeconds < 16) return stepHasImage ? "Still looking…" : "Still thinking…";
  return "Still working — " + std::to_string(elapsedSeconds) + "s";
}

std::uint64_t retryDelayNanoseconds(std::uint64_t baseNanoseconds, int retriesMade) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t delay = baseNanoseconds;
  // Zero stays zero however often it is doubled, so the loop stops at once; any other base
  // saturates within 64 rounds, however large the retry count.
  for (int i = 0; i < retriesMade && delay != 0; ++i) {
    // Tested before doubling, because unsigned overflow would wrap to a short delay. From a base
    // of 1, 63 retries give 2^63 and the 64th returns the maximum.
    if (delay > most / 2) return most;
    delay *= 2;
  }
  return delay;
}

int retryLimit(int maxTransientRetries) { return maxTransientRetries < 0 ? 0 : maxTransientRetries; }

void appendPendingUserTurn(std::vector<ChatTurn>& localHistory, std::string_view pendingTurnContext,
                           std::string_view pendingUserMessage) {
  const std::string context = text::trimmed(pendingTurnContext);
  std::string turn = context.empty() ? std::string(pendingUserMessage) : context + "\n\n" + std::string(pendingUserMessage);
  localHistory.push_back({ChatTurn::Role::user, std::move(turn)});
}

ReceiptDetail stepReceiptDetail(std::string_view tool, std::string_view outcome) {
  return {{"tool", std::string(tool)}, {"outcome", std::string(outcome)}, {"via", "voice_agent"}};
}

std::string fourDecimals(double value) {
  char buffer[64];
  // to_chars ignores the locale and writes no terminating zero, so the string is built up to the
  // returned end. A value too long for the buffer takes the error branch.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  if (error != std::errc()) return "0.0000";
  return std::string(buffer, end);
}

ReceiptDetail runReceiptDetail(std::string_view outcome, int steps, std::int64_t durationMs, const RunTotals& totals,
                               std::string_view model) {
  return {
      {"outcome", std::string(outcome)},
      {"steps", std::to_string(steps)},
      {"duration_ms", std::to_string(durationMs)},
      {"input_tokens", std::to_string(totals.inputTokens)},
      {"output_tokens", std::to_string(totals.outputTokens)},
      {"cache_read_tokens", std::to_string(totals.cacheReadTokens)},
      {"cache_write_tokens", std::to_string(totals.cacheWriteTokens)},
      {"cost_usd", fourDecimals(totals.costUSD)},
      {"llm_ms", std::to_string(totals.llmMs)},
      {"tool_ms", std::to_string(totals.toolMs)},
      {"model", std::string(model)},
  };
}

}  // namespace kestro::RunStepRules
