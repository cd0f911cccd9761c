#include "core/proactive/today_plan_intent.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(TodayPlanIntent, RecognisesAnAskForTodaysPlan) {
  struct Row {
    const char* words;
    bool ask;
  };
  for (const Row& row : {Row{"What's the plan for today?", true}, Row{"any plans this morning", true},
                         Row{"today,plan", true}, Row{"Plan my day", true}, Row{"TODAY\u2019S PLAN", true},
                         Row{"plan a trip for tomorrow", false}, Row{"what's on the agenda today", false},
                         Row{"planning my day", false}, Row{"", false}}) {
    EXPECT_EQ(TodayPlanIntent::isTodayPlanAsk(row.words), row.ask) << row.words;
  }
}

TEST(TodayPlanIntent, SummaryOfAtMostFiveCardsAndFourSteps) {
  EXPECT_EQ(TodayPlanIntent::planSummary({}), std::nullopt);
  EXPECT_EQ(TodayPlanIntent::planSummary({{"Brief", {"Search", "Write"}}, {"Reply", {}}, {"Tidy", {""}}}),
            "1. Brief \u2014 Search; Write 2. Reply 3. Tidy");
  std::vector<std::pair<std::string, std::vector<std::string>>> six;
  for (int i = 1; i <= 6; ++i) six.push_back({"T" + std::to_string(i), {}});
  six[0].second = {"a", "b", "c", "d", "e", "f"};
  EXPECT_EQ(TodayPlanIntent::planSummary(six), "1. T1 \u2014 a; b; c; d 2. T2 3. T3 4. T4 5. T5");
}

TEST(TodayPlanIntent, BlockCarriesTheTrimmedSummaryUpTo1200Characters) {
  const std::string head =
      "TODAY'S PLAN (prepared by Kestro overnight \u2014 when the user asks for \"the plan for today\", THIS is the "
      "content to use, formatted nicely; only ignore it if they dictated a different plan themselves): ";
  EXPECT_EQ(TodayPlanIntent::contextBlock(std::nullopt), std::nullopt);
  EXPECT_EQ(TodayPlanIntent::contextBlock(" \n\t"), std::nullopt);
  EXPECT_EQ(TodayPlanIntent::contextBlock("\n1. Brief \n"), head + "1. Brief");
  EXPECT_EQ(TodayPlanIntent::contextBlock(std::string(1500, 'x')), head + std::string(1200, 'x'));
}

}  // namespace
}  // namespace kestro
