/*
 * Tests two pure parts: the choice of a stalled project and the playbook lines for connected apps.
 * The project cases fix the time and give each project an idle age, then chosen() reduces the
 * result to an entity id, or nothing. The playbook cases check order, case, truncation and
 * repeated names.
 */
#include "core/proactive/proactive_engine.h"

#include <gtest/gtest.h>

#include "core/proactive/proactive_playbooks.h"
#include "core/proactive/proactive_test_support.h"

namespace kestro {
namespace {

using namespace std::chrono;
using ProactiveEngine::ProjectSignal;
using testing::at;

const auto kNow = at("2026-03-09T12:00:00Z");

// Takes fractions of a day, so a case can sit one second below a whole day.
ProjectSignal project(std::string id, std::string name, double idleDays) {
  return {std::move(id), std::move(name), kNow - duration_cast<system_clock::duration>(duration<double>(idleDays * 86'400))};
}

std::optional<std::string> chosen(const std::vector<ProjectSignal>& signals, std::set<std::string> suppressed = {},
                                  std::set<std::string> recent = {}) {
  auto s = ProactiveEngine::stalledProject(signals, kNow, {3, 75}, suppressed, recent);
  return s ? std::optional<std::string>(s->entityID) : std::nullopt;
}

TEST(ProactiveEngine, PicksTheMostRecentlyActiveStalledProject) {
  struct Row {
    const char* what;
    std::vector<ProjectSignal> signals;
    std::optional<std::string> expected;
  };
  // The rows test both ends of the inclusive range of 3 to 75 days. Where two projects compete on
  // days or name, the expected winner comes second, so input order can't explain the result; the
  // row with names equal but for case expects the first.
  const Row rows[] = {
      {"2 idle days are too few", {project("a", "Alpha", 2)}, std::nullopt},
      {"3 days minus a second is 2", {project("a", "Alpha", 3 - 1.0 / 86'400)}, std::nullopt},
      {"exactly 3", {project("a", "Alpha", 3)}, "a"},
      {"exactly 75", {project("a", "Alpha", 75)}, "a"},
      {"76 are too many", {project("a", "Alpha", 76)}, std::nullopt},
      {"10 beats 40", {project("old", "Old", 40), project("new", "New", 10)}, "new"},
      {"equal days by name, case ignored", {project("b", "beta", 10), project("a", "Alpha", 10)}, "a"},
      {"names equal but for case keep input order", {project("x", "alpha", 10), project("y", "Alpha", 10)}, "x"},
      {"future dates are not stalled", {project("f", "Future", -5)}, std::nullopt},
      {"none", {}, std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(chosen(row.signals), row.expected) << row.what;

  const std::vector<ProjectSignal> two{project("a", "Alpha", 5), project("b", "Beta", 9)};
  // Without any keys "a" would win with 5 days against 9, so getting "b" shows that the filter
  // worked. Either set alone is enough to pass a project over.
  EXPECT_EQ(chosen(two, {"proactive:project:a"}), "b");
  EXPECT_EQ(chosen(two, {}, {"proactive:project:a"}), "b");
  EXPECT_EQ(chosen(two, {"proactive:project:a"}, {"proactive:project:b"}), std::nullopt);

  const auto s = *ProactiveEngine::stalledProject(two, kNow, {3, 75}, {}, {});
  EXPECT_EQ(s, (ProactiveEngine::Suggestion{"a", "Alpha", 5, "proactive:project:a",
                                            "You haven't touched Alpha in 5 days. Want to pick it back up?"}));
  EXPECT_EQ(ProactiveEngine::message("Pixel", 1), "You haven't touched Pixel in a day. Want to pick it back up?");
  // The singular is used for exactly one day; zero takes the plural.
  EXPECT_EQ(ProactiveEngine::message("Pixel", 0), "You haven't touched Pixel in 0 days. Want to pick it back up?");
}

TEST(ProactivePlaybooks, LinesOfTheNamedToolkits) {
  const auto gmail = ProactivePlaybooks::byToolkit().at("gmail");
  EXPECT_EQ(gmail[1], "gmail: a thread where the user promised something (\"I'll send\u2026\") that never went out \u2192 prepare it");
  std::vector<std::string> gmailThenSlack = gmail;
  gmailThenSlack.push_back("slack: threads where the user was mentioned and never answered \u2192 draft the replies");
  EXPECT_EQ(ProactivePlaybooks::lines({"Gmail", "slack"}, 18), gmailThenSlack);
  // The limit can fall inside one toolkit's lines: two of gmail's three are returned.
  EXPECT_EQ(ProactivePlaybooks::lines({"gmail"}, 2), std::vector<std::string>(gmail.begin(), gmail.begin() + 2));
  EXPECT_TRUE(ProactivePlaybooks::lines({"unknown"}, 18).empty());
  EXPECT_TRUE(ProactivePlaybooks::lines({}, 18).empty());
  EXPECT_TRUE(ProactivePlaybooks::lines({"gmail"}, 0).empty());
  const auto all = ProactivePlaybooks::lines({"github", "slack", "notion", "googlecalendar", "googlesheets", "googledocs", "gmail"}, 18);
  // The counts are 1 + 1 + 1 + 2 + 2 + 3 + 3 = 13, below the limit of 18, so nothing is cut.
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all.front().substr(0, 8), "github: ");
  EXPECT_EQ(all.back().substr(0, 7), "gmail: ");
  EXPECT_EQ(ProactivePlaybooks::lines({"gmail", "gmail"}, 18).size(), 6u);
}

}  // namespace
}  // namespace kestro
