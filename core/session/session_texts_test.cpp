#include "core/session/session_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace {

TEST(SessionTexts, BudgetRefusalShowsTheCapWithTwoDecimalsAndPointsAtTheBudget) {
  EXPECT_EQ(SessionTexts::budgetRefusal(3),
            "Today\u2019s $3.00 is spent. Raise it in Settings \u2192 Spending (the card at the top of the sidebar).");
  EXPECT_EQ(SessionTexts::budgetRefusal(0.5).substr(0, 16), "Today\u2019s $0.50 ");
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

TEST(SessionTexts, AFailureIsSaidWithoutItsStatusCode) {
  struct Case {
    const char* shown;
    const char* said;
  };
  const Case cases[] = {
      {"The model service refused the request (HTTP 404).", "The model service refused the request."},
      {"The model service didn\u2019t accept Kestro\u2019s credentials (HTTP 401). Check the key.",
       "The model service didn\u2019t accept Kestro\u2019s credentials. Check the key."},
      {"Web search failed (HTTP 503). Try later.", "Web search failed. Try later."},
      // Nothing else in a sentence is touched, other numbers and brackets included.
      {"Today's $3.00 budget is used up (see Settings).", "Today's $3.00 budget is used up (see Settings)."},
      {"HTTP 404 pages (HTTP 4040)", "HTTP 404 pages (HTTP 4040)"},
  };
  for (const Case& c : cases) EXPECT_EQ(SessionTexts::spokenForm(c.shown), c.said) << c.shown;
}

}  // namespace
}  // namespace kestro
