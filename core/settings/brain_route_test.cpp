/*
 * Runs brainRoute first against fake text tests, so each rule can be triggered by a plain word,
 * and then against the real task router. The fakes look for a keyword in the request and note in a
 * shared set that they were asked. This lets one test check which rule wins and another check
 * which text tests were consulted at all.
 */
#include "core/settings/brain_route.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kestro {
namespace {

// The fake tests answer true when the text names them, and record that they were asked.
std::set<std::string> asked;
// The name is recorded before the search, so a test that answers false still counts as asked.
bool has(std::string_view text, const char* name) {
  asked.insert(name);
  return text.find(name) != std::string_view::npos;
}
// The predicates are plain function pointers, so these lambdas can't capture anything; that is why
// the record of asked names lives at namespace scope.
const BrainRoutePredicates kFake{[](std::string_view t) { return has(t, "build"); },
                                 [](std::string_view t) { return has(t, "mission"); },
                                 [](std::string_view t) { return has(t, "narrate"); },
                                 [](std::string_view t) { return has(t, "tool"); }};

TEST(BrainRoute, FirstRuleThatAppliesWins) {
  using M = BrainModel;
  struct Row {
    const char* text;
    M chosen;
    bool boost, strong;
    const char* model;
    const char* effort;
  };
  // Rows whose text names several tests pin the order of the rules: "mission tool" on Haiku with
  // both switches on gives Opus at high, not Sonnet at medium. "build" with Opus chosen keeps the
  // model but still raises the effort to high.
  const Row rows[] = {
      // both switches off: always the chosen model at low effort
      {"build mission tool", M::haiku, false, false, "claude-haiku-4-5", "low"},
      {"build mission tool", M::sonnet, false, false, "claude-sonnet-5", "low"},
      {"build mission tool", M::opus, false, false, "claude-opus-4-8", "low"},
      // rule 1
      {"build", M::haiku, true, false, "claude-opus-4-8", "high"},
      {"build", M::opus, true, false, "claude-opus-4-8", "high"},
      // rule 2: not for a live narration, not when Opus is already chosen
      {"mission", M::sonnet, false, true, "claude-opus-4-8", "high"},
      {"mission narrate", M::sonnet, false, true, "claude-sonnet-5", "low"},
      {"mission", M::opus, false, true, "claude-opus-4-8", "low"},
      // rule 3: only lifts Haiku
      {"tool", M::haiku, true, false, "claude-sonnet-5", "medium"},
      {"tool", M::sonnet, true, false, "claude-sonnet-5", "low"},
      {"mission tool", M::haiku, true, true, "claude-opus-4-8", "high"},
      {"chat", M::haiku, true, true, "claude-haiku-4-5", "low"},
  };
  for (const Row& row : rows) {
    // The switches are filled by position, so the boost and strong columns must follow the field
    // order of BrainRouteSwitches.
    EXPECT_EQ(brainRoute(row.text, row.chosen, {row.boost, row.strong}, kFake), (BrainRoute{row.model, row.effort}))
        << row.text << " / " << rawValue(row.chosen) << " boost=" << row.boost << " strong=" << row.strong;
  }
}

TEST(BrainRoute, TestsDecidedByASwitchAreNotAsked) {
  // The set is shared by the whole program and still holds names from earlier routes, so it is
  // emptied before each check.
  asked.clear();
  brainRoute("anything", BrainModel::haiku, {false, false}, kFake);
  EXPECT_TRUE(asked.empty());
  asked.clear();
  // Rule 1 already applies here, so the narration, mission and tool tests must stay out of the set
  // although both switches are on.
  brainRoute("build", BrainModel::haiku, {true, true}, kFake);
  EXPECT_EQ(asked, std::set<std::string>{"build"});
}

TEST(BrainRoute, UsesTheTaskRouterByDefault) {
  // Leaving out the fourth argument selects taskModelRouter(), so these expectations depend on the
  // real router's reading of each sentence.
  EXPECT_EQ(brainRoute("Build me a dashboard for sales", BrainModel::haiku, {true, false}),
            (BrainRoute{"claude-opus-4-8", "high"}));
  EXPECT_EQ(brainRoute("debug this crash", BrainModel::sonnet, {false, true}),
            (BrainRoute{"claude-opus-4-8", "high"}));
  EXPECT_EQ(brainRoute("Click the blue button", BrainModel::haiku, {true, false}),
            (BrainRoute{"claude-sonnet-5", "medium"}));
  EXPECT_EQ(brainRoute("tell me a joke", BrainModel::haiku, {true, true}), (BrainRoute{"claude-haiku-4-5", "low"}));
}

}  // namespace
}  // namespace kestro
