/*
 * Pins the timeout range and the wording of both result texts, so an edit to a sentence in the
 * implementation has to be repeated here.
 */
#include "core/guides/user_step_wait.h"

#include <gtest/gtest.h>

namespace kestro::UserStepWait {
namespace {

TEST(UserStepWait, ClampsTheTimeout) {
  // The rows cover the fallback, both clamps and values passed through. "30s" falls back to 45
  // because of its trailing letter, "1e3" is read as 1000 and capped at 180, and "0x10" is read as
  // 16.
  struct Case {
    std::optional<std::string_view> in;
    double out;
  } cases[] = {{std::nullopt, 45}, {"", 45},   {"abc", 45}, {"30s", 45},   {"inf", 45},  {"nan", 45},
               {"2", 5},           {"0", 5},   {"-10", 5},  {"600", 180},  {"1e3", 180}, {" 30 ", 30},
               {"12.5", 12.5},     {"0x10", 16}, {"5", 5},  {"180", 180}};
  for (const auto& c : cases) EXPECT_EQ(clampTimeout(c.in), c.out) << c.in.value_or("(none)");
}

TEST(UserStepWait, FoldsTheOutcomeForTheModel) {
  // The inner quotes check that doneWhen goes in unescaped, and the two coordinates differ so that
  // swapping them would fail.
  const std::string acted = actedFold("The Save dialog \"closes\"", ClickPoint{412, 88}, "SCREEN", "NOTE");
  EXPECT_EQ(acted,
            "The user acted \u2014 they clicked at screen point (412,88). You expected: \"The Save dialog \"closes\"\".\n"
            "SCREEN\nNOTE\nNow VERIFY: if the expected change happened, teach the NEXT step from this fresh state "
            "\u2014 aim any new ink with the NEWEST conversion formula, and never re-mark the finished step. If they "
            "did something else, point at the right spot again with one kind, short sentence. If that was the last "
            "step, close with one short line about what they just accomplished.");
  // Only the opening is compared, as the full text is covered above.
  EXPECT_TRUE(actedFold("x", std::nullopt, "", "").starts_with("The user acted \u2014 they used the keyboard. "));
  EXPECT_EQ(timeoutFold("the file is saved", 45),
            "No click or keypress for 45s \u2014 the user hasn't done the step (expected: \"the file is saved\"), or "
            "did it in a way this wait can't see. Do NOT just repeat the wait: re-explain THIS step more simply with "
            "fresh ink and a shorter sentence, or ask in one short sentence whether they'd like you to do it for "
            "them.");
}

}  // namespace
}  // namespace kestro::UserStepWait
