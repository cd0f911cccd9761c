/*
 * Exercises the budget, the progress watch and the limits of a background run with plain values,
 * without a model or a running program. Each budget case starts from a fresh object because a
 * check can change the limit, while the later sequences keep one object to show what it remembers
 * between calls. The last test covers the caps, the closing texts and the receipt.
 */
#include "core/threads/background_run.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using BackgroundRun::Budget;

// `after` is the limit left behind by the check. It matters as much as the verdict, because the
// stop text quotes it.
TEST(BackgroundRunBudget, GrantsOneGraceOnlyToARunThatIsGettingSomewhere) {
  struct Case {
    std::string label;
    double budget;
    double cost;
    int successes;
    int failures;
    Budget::Verdict verdict;
    double after;
  };
  // The capped case has a budget of $8.00: one and a half times that is $12.00, so the $10.00
  // ceiling wins. In the last case the limit has moved to $1.50 although the verdict is stop,
  // because $1.60 is beyond that as well.
  const std::vector<Case> cases{
      {"under the budget", 1.00, 0.99, 0, 0, Budget::Verdict::goOn, 1.00},
      {"no budget", 0, 50, 0, 0, Budget::Verdict::goOn, 0},
      {"grace", 1.00, 1.05, 1, 0, Budget::Verdict::goOnWithGrace, 1.50},
      {"grace capped at ten dollars", 8.00, 8.10, 2, 0, Budget::Verdict::goOnWithGrace, 10.00},
      {"nothing succeeded yet", 1.00, 1.05, 0, 0, Budget::Verdict::stop, 1.00},
      {"failing", 1.00, 1.05, 1, 3, Budget::Verdict::stop, 1.00},
      {"past the raised budget too", 1.00, 1.60, 1, 0, Budget::Verdict::stop, 1.50},
  };
  for (const Case& c : cases) {
    Budget budget(c.budget);
    EXPECT_EQ(budget.check(c.cost, c.successes, c.failures), c.verdict) << c.label;
    EXPECT_DOUBLE_EQ(budget.dollars(), c.after) << c.label;
  }
  // The grace is given once: reaching the raised budget stops, naming it.
  Budget budget(1.00);
  EXPECT_EQ(budget.check(1.05, 1, 0), Budget::Verdict::goOnWithGrace);
  // $1.20 is over the original dollar but under the raised $1.50, so it passes without a second
  // grace. Exactly $1.50 then stops, since a cost equal to the limit counts as reaching it.
  EXPECT_EQ(budget.check(1.20, 2, 0), Budget::Verdict::goOn);
  EXPECT_EQ(budget.check(1.50, 2, 0), Budget::Verdict::stop);
  EXPECT_EQ(BackgroundRun::runBudgetStopText(budget.dollars()),
            "Stopped \u2014 this task reached its per-task budget ($1.50). Ask again to continue, or raise the "
            "per-task budget in Settings.");
}

TEST(BackgroundRunProgress, CountsRepeatsWithoutProgressAndFailuresOfOneTool) {
  BackgroundRun::ProgressWatch watch;
  // The count runs 0, 2, 3: the second identical result also counts the first call.
  for (int i = 0; i < 3; ++i) watch.succeeded("web_search(query=x)", "same", "web_search", false);
  EXPECT_EQ(watch.repeatCount(), 3);

  BackgroundRun::ProgressWatch polling;
  // The same sequence with the exempt flag set stays at 0, so waiting on a task that has not
  // changed is not taken for a loop.
  for (int i = 0; i < 3; ++i)
    polling.succeeded("check_background_tasks()", "same", "check_background_tasks", true);
  EXPECT_EQ(polling.repeatCount(), 0);

  // Short results that say nothing changed count even when their texts differ.
  BackgroundRun::ProgressWatch unchanged;
  // Here the count runs 1, 2, 3, because the marker already makes the first call one without
  // progress. The number in the text keeps the results from being equal, so only the marker can be
  // counting.
  for (int i = 0; i < 3; ++i)
    unchanged.succeeded("screen_act(index=1)", "Pressed " + std::to_string(i) + "; nothing visible to Accessibility changed.",
                        "screen_act", false);
  EXPECT_EQ(unchanged.repeatCount(), 3);

  // A different result resets; a failure resets the repeat count.
  BackgroundRun::ProgressWatch moving;
  moving.succeeded("a()", "one", "a", false);
  moving.succeeded("a()", "two", "a", false);
  EXPECT_EQ(moving.repeatCount(), 0);

  BackgroundRun::ProgressWatch failing;
  // The failure of B after A starts again at 1, so three failures of B give 3 and not 4.
  failing.failed("A", "a broke");
  failing.failed("B", "b broke");
  failing.failed("B", "b broke again");
  failing.failed("B", "b broke for good");
  EXPECT_EQ(failing.failureCount(), 3);
  EXPECT_EQ(failing.lastFailedTool(), "B");
  failing.succeeded("B()", "ok", "B", false);
  EXPECT_EQ(failing.failureCount(), 0);
  EXPECT_FALSE(failing.lastFailedTool());
}

TEST(BackgroundRunLimits, CapsTextsAndReceipt) {
  struct CapCase {
    int setting;
    int cap;
  };
  // Settings below the range become 1 and those above it 20, so a run is always allowed at least
  // one step.
  for (const CapCase& c : std::vector<CapCase>{{0, 1}, {-3, 1}, {12, 12}, {20, 20}, {25, 20}})
    EXPECT_EQ(BackgroundRun::stepCap(c.setting), c.cap);
  EXPECT_EQ(BackgroundRun::outputCap(std::nullopt), 6000);
  EXPECT_EQ(BackgroundRun::outputCap("claude-opus-4-8"), 12000);
  EXPECT_EQ(BackgroundRun::outputCap("claude-sonnet-5"), 12000);
  EXPECT_EQ(BackgroundRun::outputCap(""), 6000);

  // The quoted message is cut to 160 characters, while the sentence around it stays whole.
  EXPECT_EQ(BackgroundRun::toolFailedText("B", std::string(200, 'x')),
            "Stopped \u2014 one step keeps failing: B: " + std::string(160, 'x') +
                ". Ask again with a different approach, or handle that step yourself.");
  // The 5,000 characters are clipped to about 4,000. The bound leaves room for the wrapping text
  // without fixing its exact length.
  EXPECT_EQ(BackgroundRun::failedText("t", std::string(5000, 'y')).size() < 4100, true);
  EXPECT_EQ(BackgroundRun::stepCappedText(12),
            "Stopped after 12 steps without a final answer \u2014 ask again to continue.");

  BackgroundRun::Totals totals;
  totals.model = "claude-haiku-4-5";
  // The arguments are uncached input, cache reads, cache writes and output. The receipt's input
  // figure is the sum of the first three, 1000 + 200 + 100 = 1300, and the cache figures are also
  // listed separately.
  totals.add(LLMUsage{1000, 200, 100, 50});
  totals.steps = 2;
  const auto receipt = BackgroundRun::runReceipt("bg-1", BackgroundRun::Outcome::loopDetected, totals);
  EXPECT_EQ(receipt.at("outcome"), "loop_detected");
  EXPECT_EQ(receipt.at("input_tokens"), "1300");
  EXPECT_EQ(receipt.at("cache_read_tokens"), "200");
  EXPECT_EQ(receipt.at("cache_write_tokens"), "100");
  EXPECT_EQ(receipt.at("model"), "claude-haiku-4-5");
  // The exact size catches a field added to or dropped from the receipt, with "task" counted among
  // the twelve.
  EXPECT_EQ(receipt.size(), 12u);
  EXPECT_EQ(receipt.at("task"), "bg-1");
  // The two caps are told apart on purpose: `budgetCapped` counts as a failure, while running into
  // the output limit only stops the run.
  EXPECT_EQ(BackgroundRun::status(BackgroundRun::Outcome::budgetCapped), AgentThread::Status::failed);
  EXPECT_EQ(BackgroundRun::status(BackgroundRun::Outcome::outputCapped), AgentThread::Status::stopped);
}

}  // namespace
}  // namespace kestro
