/*
 * Checks the run-step functions against fixed tables of inputs and expected results, concentrating
 * on the values where an answer switches: label times, doubling limits and blank context. The
 * functions keep no state, so the cases are independent of each other. The exception is the
 * receipt test, which changes the process-wide numeric locale and has to put it back.
 */
#include "core/agent/run_step_rules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace kestro {
namespace {

TEST(RunStepRules, OutputLimitsAndStepLimits) {
  EXPECT_EQ(RunStepRules::maxOutputTokens("claude-sonnet-5"), 12000);
  EXPECT_EQ(RunStepRules::maxOutputTokens("claude-opus-4-8"), 12000);
  EXPECT_EQ(RunStepRules::maxOutputTokens("claude-haiku-4-5"), 6000);
  // The model prefix is matched with its case, so the capitals lead to the smaller limit.
  EXPECT_EQ(RunStepRules::maxOutputTokens("Claude-Opus"), 6000);

  struct Case {
    int cap;
    bool mission;
    bool autoContinue;
    int limit;
  };
  // With a cap of 8, allowances of 0, 2 and 8 give 8 + 30 = 38, 24 + 30 = 54 and 72 + 30 = 102. A
  // mission gets 102 with or without auto-continue, as its allowance replaces the other instead of
  // adding to it.
  for (const Case c : {Case{8, false, false, 38}, Case{8, false, true, 54}, Case{8, true, false, 102},
                       Case{8, true, true, 102}, Case{1, false, false, 31}, Case{20, true, false, 210}}) {
    EXPECT_EQ(RunStepRules::initialStepLimit(c.cap, RunStepRules::continuationAllowance(c.mission, c.autoContinue)),
              c.limit);
  }
}

TEST(RunStepRules, TickerLabels) {
  struct Case {
    int elapsed;
    int step;
    bool image;
    std::string label;
  };
  // The times 8 and 16 sit exactly on the switches and must already give the later label. Step 1
  // with an image still says "Thinking…" at 4 s, and 124 s is not turned into minutes.
  const std::vector<Case> cases{
      {4, 0, true, "Looking at your screen…"}, {4, 0, false, "Thinking…"},     {4, 1, true, "Thinking…"},
      {8, 0, true, "Still looking…"},          {12, 3, true, "Still looking…"}, {8, 0, false, "Still thinking…"},
      {16, 0, true, "Still working — 16s"},    {20, 2, false, "Still working — 20s"}, {124, 0, false, "Still working — 124s"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunStepRules::tickerLabel(c.elapsed, c.step, c.image), c.label);
}

TEST(RunStepRules, RetryPausesDoubleAndSaturate) {
  constexpr std::uint64_t base = 1'500'000'000;
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t base;
    int retries;
    std::uint64_t delay;
  };
  // 1.5 billion doubled 33 times still fits in 64 bits but is above half the maximum, so retry 34
  // saturates. The base of 1 reaches the top bit at 63 retries, and a base of 0 stays 0.
  for (const Case c : {Case{base, 0, base}, Case{base, 1, 3'000'000'000}, Case{base, 2, 6'000'000'000},
                       Case{base, 33, 12'884'901'888'000'000'000ull}, Case{base, 34, most}, Case{base, 64, most},
                       Case{base, 1000, most}, Case{1, 63, 1ull << 63}, Case{1, 64, most}, Case{0, 70, 0}}) {
    EXPECT_EQ(RunStepRules::retryDelayNanoseconds(c.base, c.retries), c.delay) << c.retries;
  }
  EXPECT_EQ(RunStepRules::retryLimit(-1), 0);
  EXPECT_EQ(RunStepRules::retryLimit(3), 3);
}

TEST(RunStepRules, PendingUserTurnAndReceipts) {
  std::vector<ChatTurn> history;
  // A context of white space adds no blank line, and the message keeps its own spaces.
  RunStepRules::appendPendingUserTurn(history, " \n\t", " B ");
  RunStepRules::appendPendingUserTurn(history, "\n A \n", "B");
  EXPECT_EQ(history, (std::vector<ChatTurn>{{ChatTurn::Role::user, " B "}, {ChatTurn::Role::user, "A\n\nB"}}));

  EXPECT_EQ(RunStepRules::stepReceiptDetail("open_url", "reveal_artifact"),
            (RunStepRules::ReceiptDetail{{"tool", "open_url"}, {"outcome", "reveal_artifact"}, {"via", "voice_agent"}}));

  // Written the same under a comma-decimal locale.
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // The cost has five decimals so that the receipt has to round it, to "0.0123".
  const RunStepRules::RunTotals totals{1200, 80, 10, 5, 0.01234, 3000, 700};
  EXPECT_EQ(RunStepRules::runReceiptDetail("finished", 3, 4500, totals, "claude-haiku-4-5"),
            (RunStepRules::ReceiptDetail{{"outcome", "finished"},
                                         {"steps", "3"},
                                         {"duration_ms", "4500"},
                                         {"input_tokens", "1200"},
                                         {"output_tokens", "80"},
                                         {"cache_read_tokens", "10"},
                                         {"cache_write_tokens", "5"},
                                         {"cost_usd", "0.0123"},
                                         {"llm_ms", "3000"},
                                         {"tool_ms", "700"},
                                         {"model", "claude-haiku-4-5"}}));
  // setlocale gives null when the locale is not installed, and then nothing was changed. A failed
  // EXPECT does not leave the test, so this reset is still reached.
  if (previous != nullptr) std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(RunStepRules::fourDecimals(0), "0.0000");
  EXPECT_EQ(RunStepRules::fourDecimals(12.5), "12.5000");
}

}  // namespace
}  // namespace kestro
