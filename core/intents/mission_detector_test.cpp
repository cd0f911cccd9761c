#include "core/intents/mission_detector.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(MissionDetector, RecognisesMissions) {
  const std::pair<const char*, bool> cases[] = {
      {"Finish the rest of the homework", true},  // work verb with "rest of" and "homework"
      {"finish my sentence", false},              // no scope
      {"Please, could you do the worksheet now?", true},  // opening after the prefix words
      {"kestro can you do the quiz", true},
      {"tell me how to do the quiz", false},
      {"do all 10 problems", true},               // digits separate words: "do all"
      {"answer every question", true},
      {"work through the problem set", true},
      {"solve this equation", false},
      {"go through my emails", false},            // effort without scope
      {"go through every email", true},
      {"", false},
      {"123", false},
  };
  for (const auto& [ask, expected] : cases) {
    SCOPED_TRACE(ask);
    EXPECT_EQ(MissionDetector::isMission(ask), expected);
  }
}

}  // namespace
}  // namespace kestro
