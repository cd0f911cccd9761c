#include "core/tools/approved_action_sequence.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Step = ApprovedActionSequence::Step;

TEST(ApprovedActionSequence, CountsDownAndClosesOnTheLastStep) {
  ApprovedActionSequence seq;
  seq.begin("Mail", ApprovedActionSequence::defaultBudget);
  for (std::int64_t left = 7; left >= 0; --left)
    EXPECT_EQ(seq.evaluate("Mail"), Step::proceed(left));
  EXPECT_EQ(seq.evaluate("Mail"), Step::needsConfirmation("no_active_sequence"));
  EXPECT_EQ(seq, ApprovedActionSequence{});
}

TEST(ApprovedActionSequence, BudgetIsCappedAndUnusableStartsStayInactive) {
  ApprovedActionSequence seq;
  seq.begin("Mail", 50);
  EXPECT_EQ(seq.remaining, 20);

  for (const auto& [context, budget] : std::vector<std::pair<std::string, std::int64_t>>{
           {"Mail", 0}, {"Mail", -3}, {"   ", 5}, {"\n", 5}}) {
    ApprovedActionSequence s;
    s.begin("Safari", 4);
    s.begin(context, budget);  // ends the earlier approval too
    EXPECT_FALSE(s.isActive) << context << budget;
    EXPECT_EQ(s, ApprovedActionSequence{});
  }
}

TEST(ApprovedActionSequence, ContextIsTrimmedAndComparedExactly) {
  ApprovedActionSequence seq;
  seq.begin(" Mail\n", 3);
  EXPECT_EQ(seq.context, "Mail");
  EXPECT_EQ(seq.evaluate("Mail"), Step::proceed(2));
  EXPECT_EQ(seq.evaluate("mail"), Step::needsConfirmation("context_changed"));
  EXPECT_EQ(seq.evaluate("Mail"), Step::needsConfirmation("no_active_sequence"));

  seq.begin("Mail", 3);
  EXPECT_EQ(seq.evaluate("  "), Step::needsConfirmation("context_changed"));
  EXPECT_FALSE(seq.isActive);
}

TEST(ApprovedActionSequence, OutcomesAndExhaustedBudget) {
  ApprovedActionSequence seq;
  seq.begin("Mail", 3);
  ASSERT_EQ(seq.evaluate("Mail"), Step::proceed(2));
  seq.recordOutcome(true);
  EXPECT_EQ(seq.remaining, 2);
  seq.recordOutcome(false);
  EXPECT_EQ(seq, ApprovedActionSequence{});

  seq.begin("Mail", 3);
  seq.remaining = 0;
  EXPECT_EQ(seq.evaluate("Mail"), Step::needsConfirmation("budget_exhausted"));
  EXPECT_FALSE(seq.isActive);
}

}  // namespace
}  // namespace kestro
