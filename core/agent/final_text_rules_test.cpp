/*
 * Pins the stripping and the three phrase tests with tables of exact inputs and expected results.
 * Each check prints its input text on failure, which shows the row that went wrong.
 */
#include "core/agent/final_text_rules.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(FinalTextRules, StageDirectionsBecomeTheirSpokenWords) {
  struct Case {
    std::string text;
    std::string plain;
  };
  // In the nested row the only ")" closes the first marker. The words put in its place start with
  // a second marker, now without a bracket, so that one runs to the end and leaves "nested".
  const std::vector<Case> cases{
      {"Done. (said to the user: “Here it is” — pointing at the tab) Enjoy.", "Done. Here it is Enjoy."},
      {"(said to the user: one) and (said to the user: \"two\")", "one and two"},
      {"Intro (said to the user:   no closing bracket  ", "Intro no closing bracket"},
      {"Keep (Said to the user: this) as is", "Keep (Said to the user: this) as is"},
      {"  plain text \n", "plain text"},
      {"(said to the user: (said to the user: nested)", "nested"},
      {"(said to the user:)", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FinalTextRules::stripNarrationStageDirections(c.text), c.plain) << c.text;
}

TEST(FinalTextRules, ClaimsFailuresAndTheScreen) {
  struct Case {
    std::string text;
    bool claims;
    bool admits;
    bool onScreen;
  };
  // "unableToConnect" and "unfailed" count as failures because the phrases match inside longer
  // words. "Sent!" is no claim, since the phrases need "i sent", and "not done" blocks a claim but
  // is missing from the admissions, so that row expects false three times.
  const std::vector<Case> cases{
      {"I opened the page but couldn't log in", false, true, false},
      {"I OPENED THE PAGE BUT COULDN'T LOG IN", false, true, false},
      {"I've sent it", true, false, false},
      {"Done — I updated the sheet", true, false, false},
      {"The sheet is not done yet", false, false, false},
      {"Sent!", false, false, false},
      {"unableToConnect", false, true, false},
      {"It was unfailed, I saved it", false, true, false},
      // A typographic apostrophe reads as the plain one.
      {"I couldn’t send it, I opened Mail", false, true, false},
      {"I’ve sent it", true, false, false},
      {"Nothing was typed", false, true, false},
      {"It's on screen now", false, false, true},
      {"I opened it for you", true, false, true},
      {"It's ready", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FinalTextRules::claimsCompletedAction(c.text), c.claims) << c.text;
    EXPECT_EQ(FinalTextRules::admitsFailure(c.text), c.admits) << c.text;
    EXPECT_EQ(FinalTextRules::mentionsOnScreen(c.text), c.onScreen) << c.text;
  }
}

}  // namespace
}  // namespace kestro
