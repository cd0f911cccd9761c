#include "core/memory/memory_pane_rules.h"

#include <gtest/gtest.h>

#include "core/memory/memory_test_support.h"

namespace kestro {
namespace {

using namespace memory_testing;
namespace R = MemoryPaneRules;

TEST(MemoryPaneRules, SplitsAtTheMaterializationConfidence) {
  MemoryEntity project = entity("p", MemoryEntityKind::Project, "Atlas", kBase);
  MemoryEntity person = entity("a", MemoryEntityKind::Person, "Ann", kBase + hours(1));
  MemoryEntity lowStated = entity("s", MemoryEntityKind::Person, "Bo", kBase + hours(2));
  lowStated.confidence = 0.2;
  MemoryEntity picked = observed("o1", MemoryEntityKind::Habit, "Short replies", 0.7, kBase);
  MemoryEntity forming = observed("o2", MemoryEntityKind::Habit, "Tea", 0.69, kBase);
  MemoryEntity retired = observed("o3", MemoryEntityKind::Habit, "Old", 0.9, kBase);
  retired.validTo = kBase;
  const R::Lists lists = R::split({project, person, lowStated, picked, forming, retired});
  ASSERT_EQ(lists.stated.size(), 3u);
  ASSERT_EQ(lists.noticed.size(), 1u);
  EXPECT_EQ(lists.noticed[0].id, "o1");
  ASSERT_EQ(lists.forming.size(), 1u);
  EXPECT_EQ(lists.forming[0].id, "o2");

  const auto groups = R::groupsByKind(lists.stated);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].first, MemoryEntityKind::Person);  // kind order, not stored order
  EXPECT_EQ(R::groupLabel(groups[0].first, groups[0].second.size()), "Person (2)");
  EXPECT_EQ(groups[0].second[0].id, "a");
  EXPECT_EQ(R::groupLabel(MemoryEntityKind::Project, 1), "Project (1)");
  EXPECT_EQ(R::formingLabel(2), "Still forming (2) \u2014 not used yet");
}

TEST(MemoryPaneRules, AttributeSummaries) {
  struct Case {
    const char* json;
    std::optional<std::string> summary;
  };
  const Case cases[] = {
      {R"({"order":"flat white","size":"large"})", "order=flat white, size=large"},
      {R"({"value":"dark mode","other":1})", "dark mode"},
      {R"({"value":3})", "3"},
      {R"({"summary":"Prefers mornings"})", "Prefers mornings"},
      {R"({"summary":"x","since":"2023"})", "since=2023, summary=x"},
      {R"({"summary":5})", "summary=5"},
      {R"({"n":1.5,"b":true})", "b=true, n=1.5"},
      {"{}", ""},
      {"[1,2]", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(R::attributeSummary(c.json), c.summary) << c.json;
}

TEST(MemoryPaneRules, CaptionsAndCounts) {
  MemoryEntity e = observed("o", MemoryEntityKind::Habit, "x", 0.5, kBase);
  struct Case {
    std::optional<std::string> evidence;
    const char* caption;
  };
  const Case cases[] = {{std::nullopt, "Based on 1 session"},
                        {"garbage", "Based on 1 session"},
                        {R"({"examples":[],"sessions":0})", "Based on 1 session"},
                        {R"({"examples":[],"sessions":1})", "Based on 1 session"},
                        {R"({"examples":[],"sessions":2})", "Based on 2 sessions"},
                        {R"({"examples":[],"sessions":4})", "Based on 4 sessions"}};
  for (const Case& c : cases) {
    e.evidenceJSON = c.evidence;
    EXPECT_EQ(R::evidenceCaption(e), c.caption);
  }
  EXPECT_EQ(R::sessionSummaryLine(0), std::nullopt);
  EXPECT_EQ(R::sessionSummaryLine(1), "1 session summary kept (auto-deleted after 90 days)");
  EXPECT_EQ(R::sessionSummaryLine(2), "2 session summaries kept (auto-deleted after 90 days)");
}

TEST(MemoryPaneRules, EditorChecks) {
  EXPECT_TRUE(R::attributesValid("{}"));
  EXPECT_TRUE(R::attributesValid("  {\"a\":1}  "));
  for (const char* bad : {"", "[]", "\"s\"", "3", "true", "null", "{"}) EXPECT_FALSE(R::attributesValid(bad)) << bad;
  EXPECT_FALSE(R::looksSecret("Ann", R"({"email":"ann@example.com"})"));
  EXPECT_TRUE(R::looksSecret("sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789", "{}"));
  EXPECT_TRUE(R::looksSecret("Ann", R"({"password":"hunter2hunter2"})"));
}

}  // namespace
}  // namespace kestro
