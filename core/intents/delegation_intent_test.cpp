#include "core/intents/delegation_intent.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

struct Case {
  const char* text;
  bool tour;
  bool cursor;
  bool annotate;
  bool spoken;
};

TEST(DelegationIntent, ReadsWhatKindOfHelpATaskWants) {
  const Case cases[] = {
      {"explain what's on my screen", true, false, false, true},
      {"The user wants a guided tour of their screen.", true, false, false, true},
      {"explain quantum computing", false, false, false, true},  // a question opener
      {"open notion and give me a tour", true, false, false, true},  // navigate and explain
      {"use my cursor to open the settings", false, true, false, false},
      {"show me around with the mouse", true, true, false, true},
      {"circle the total", false, false, true, false},
      {"sketch it on the screen", false, false, true, false},
      {"sketch a cat", false, false, false, false},  // drawing word without a screen context
      {"the user wants to know who won the game", false, false, false, true},  // reported question
      {"make me a deck about who won the game", false, false, false, false},  // a build is no answer
      {"book a table for two", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DelegationIntent::isScreenTourTask(c.text), c.tour);
    EXPECT_EQ(DelegationIntent::isCursorDriveTask(c.text), c.cursor);
    EXPECT_EQ(DelegationIntent::isScreenAnnotateTask(c.text), c.annotate);
    EXPECT_EQ(DelegationIntent::wantsSpokenAnswer(c.text), c.spoken);
  }
}

TEST(DelegationIntent, ReadsAgentSummaries) {
  EXPECT_TRUE(DelegationIntent::reportsUnfinishedWork("The export is still running; I'll let you know when it's done."));
  EXPECT_TRUE(DelegationIntent::reportsUnfinishedWork("It isn't finished yet."));
  EXPECT_FALSE(DelegationIntent::reportsUnfinishedWork("Done. The deck is on your Desktop."));
  EXPECT_TRUE(DelegationIntent::needsUserAction("Please click into the document, then ask again."));
  EXPECT_TRUE(DelegationIntent::needsUserAction("I can't type there; you'll need to do it yourself."));
  EXPECT_FALSE(DelegationIntent::needsUserAction("I typed the paragraph."));
}

}  // namespace
}  // namespace kestro
