/*
 * Runs each task through both entry points and expects the same answer, covering plain requests,
 * status questions that mention the background, and texts without a background phrase.
 */
#include "core/intents/background_intent.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(BackgroundIntent, RecognisesExplicitBackgroundRequests) {
  // The curly-apostrophe case is refused through " done yet ", although it also contains "in the
  // background".
  const std::pair<const char*, bool> cases[] = {
      {"do this in the background", true},
      {"Research flights, in the background.", true},
      {"plan my trip while I work on something else", true},
      {"how is the background task going", false},     // status vetoes
      {"check the task in the background", false},
      {"what\u2019s done yet in the background", false},
      {"research flights", false},
      {"", false},
  };
  for (const auto& [task, expected] : cases) {
    SCOPED_TRACE(task);
    EXPECT_EQ(BackgroundIntent::isExplicitBackgroundRequest(task), expected);
    EXPECT_EQ(BackgroundIntent::shouldAutoBackground(task), expected);
  }
}

}  // namespace
}  // namespace kestro
