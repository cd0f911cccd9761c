#include "core/intents/task_model_router.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(TaskModelRouter, ScreenActionsAndBuildsAreWholeWordHits) {
  struct Case {
    const char* ask;
    bool screen;
    bool build;
  };
  const Case cases[] = {
      {"Click the blue button", true, false},
      {"clickable", false, false},
      {"What's on my screen", true, false},
      {"Build me a dashboard for sales", false, true},  // "a dashboard for"
      {"design a landing page", false, true},          // web noun and creation verb
      {"show me the dashboard", false, false},         // web noun without a creation verb
      {"Make a deck about Q3", false, true},
      {"the keynote speaker", false, false},           // slide noun without a creation verb
      {"please code a game", false, true},
      {"decode again", false, false},
      {"", false, false},
      {"?!", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ask);
    EXPECT_EQ(TaskModelRouter::isScreenActionTask(c.ask), c.screen);
    EXPECT_EQ(TaskModelRouter::isDeliverableBuildTask(c.ask), c.build);
  }
}

TEST(TaskModelRouter, MissionOrReasoningAndLiveNarration) {
  EXPECT_TRUE(TaskModelRouter::isMissionOrReasoningTask("debug this crash"));
  EXPECT_TRUE(TaskModelRouter::isReasoningHeavyTask("debug this crash"));
  EXPECT_TRUE(TaskModelRouter::isMissionOrReasoningTask("finish the rest of the homework"));
  EXPECT_FALSE(TaskModelRouter::isMissionOrReasoningTask("tell me a joke"));

  EXPECT_TRUE(TaskModelRouter::isLiveNarrationTask("explain what's on my screen"));  // tour
  EXPECT_TRUE(TaskModelRouter::isLiveNarrationTask("move the cursor to the dock"));  // cursor drive
  EXPECT_TRUE(TaskModelRouter::isLiveNarrationTask("how do I add a filter"));       // screen teach
  EXPECT_FALSE(TaskModelRouter::isLiveNarrationTask("how do I make pasta"));
}

TEST(TaskModelRouter, CapableToolModelFollowsItsOrderOfTests) {
  const std::pair<const char*, bool> cases[] = {
      {"reformat this table", true},                 // content manipulation
      {"summarise my unread gmail threads", true},   // outside service
      {"write a report on solar power", true},       // document file
      {"type it out like a human", true},            // live typing
      {"walk me through this page", true},           // screen action
      {"how do I crop this photo", true},            // screen teach (live narration)
      {"build me a website for my bakery", false},   // builds have their own test
      {"finish the rest of the homework", false},    // so do missions
      {"thanks, that was great", false},
      {"", false},
  };
  for (const auto& [ask, expected] : cases) {
    SCOPED_TRACE(ask);
    EXPECT_EQ(TaskModelRouter::needsCapableToolModel(ask), expected);
  }
}

}  // namespace
}  // namespace kestro
