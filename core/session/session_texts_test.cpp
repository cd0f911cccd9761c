#include "core/session/session_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace {

TEST(SessionTexts, BudgetRefusalShowsTheCapWithTwoDecimalsAndPointsAtTheBudget) {
  EXPECT_EQ(SessionTexts::budgetRefusal(3),
            "Today's $3.00 budget is used up. You can wait until tomorrow, or raise your daily budget in "
            "Settings \u2192 Spending (the card at the top of the sidebar).");
  EXPECT_EQ(SessionTexts::budgetRefusal(0.5).substr(0, 14), "Today's $0.50 ");
}

TEST(SessionTexts, HoldGrowsWithTheAnswerWithinOneAndThreeSeconds) {
  struct Case {
    std::string answer;
    double seconds;
  };
  const Case cases[] = {
      {"ok", 1.0},                       // 0.436 s raised to the minimum
      {std::string(100, 'x'), 2.2},
      {std::string(200, 'x'), 3.0},      // 4.0 s lowered to the maximum
      {"\U0001F44D\U0001F3FD" + std::string(99, 'x'), 2.2},  // one emoji counts as one character
  };
  for (const Case& c : cases) EXPECT_NEAR(SessionTexts::speakingHoldSeconds(c.answer), c.seconds, 1e-9) << c.answer;
}

TEST(SessionTexts, CutOffAnswersAndTheStepCap) {
  EXPECT_EQ(SessionTexts::cutOffAnswer("  Here is half  "),
            "Here is half \u2014 I got cut off by the output limit there; ask me to continue for the rest.");
  EXPECT_EQ(SessionTexts::cutOffAnswer(" \n"), "I got cut off by the output limit \u2014 ask me to continue for the rest.");
  EXPECT_EQ(SessionTexts::stepCapAnswer(1, ""), "Stopped after 1 steps \u2014 ask again to continue.");
  EXPECT_EQ(SessionTexts::stepCapAnswer(12, "Found it."),
            "Found it.\n\n(Stopped after 12 steps \u2014 ask again to continue.)");
  EXPECT_EQ(SessionTexts::continuation(3), "(continue 3)");
}

TEST(SessionTexts, LimitsByModel) {
  EXPECT_EQ(SessionTexts::callLimits("claude-opus-4-8"), (SessionTexts::CallLimits{8000, 120}));
  EXPECT_EQ(SessionTexts::callLimits("claude-sonnet-5"), (SessionTexts::CallLimits{8000, 120}));
  EXPECT_EQ(SessionTexts::callLimits("claude-haiku-4-5"), (SessionTexts::CallLimits{1024, 30}));
  EXPECT_EQ(SessionTexts::callLimits("opus"), (SessionTexts::CallLimits{1024, 30}));
}

}  // namespace
}  // namespace kestro
