#include "core/llm/on_device_transcript.h"

#include "core/text/text.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(OnDeviceTranscript, KeepsTheNewestTurnsThatFit) {
  const std::vector<ChatTurn> history{{ChatTurn::Role::user, "old question"}, {ChatTurn::Role::assistant, "old answer"}};
  EXPECT_EQ(OnDeviceTranscript::trimmed(history, "new"), "User: old question\nKestro: old answer\nUser: new\nKestro:");

  // Budget 100, a 50-character message: tail 64, room 35; the newest 30-character turn needs
  // 37 and does not fit, so only the tail is left.
  const std::vector<ChatTurn> two{{ChatTurn::Role::user, std::string(30, 'a')}, {ChatTurn::Role::assistant, std::string(30, 'b')}};
  EXPECT_EQ(OnDeviceTranscript::trimmed(two, std::string(50, 'u'), 100), "User: " + std::string(50, 'u') + "\nKestro:");

  // A newest turn that is too long stops the walk even when an older one would fit.
  const std::vector<ChatTurn> blocked{{ChatTurn::Role::user, "short"}, {ChatTurn::Role::assistant, std::string(80, 'x')}};
  EXPECT_EQ(OnDeviceTranscript::trimmed(blocked, "hi", 60), "User: hi\nKestro:");
}

TEST(OnDeviceTranscript, ATailAtTheBudgetIsCutFromTheFront) {
  // 8986 characters make a tail of exactly 9000: kept whole, without history.
  EXPECT_EQ(OnDeviceTranscript::trimmed({{ChatTurn::Role::user, "x"}}, std::string(8986, 'w')),
            "User: " + std::string(8986, 'w') + "\nKestro:");
  const std::string user(8987, 'w');
  const std::string prompt = OnDeviceTranscript::trimmed({{ChatTurn::Role::user, "x"}}, user);
  EXPECT_EQ(text::characterCount(prompt), 9000u);
  EXPECT_TRUE(text::endsWith(prompt, "w\nKestro:"));
  EXPECT_TRUE(text::startsWith(prompt, "ser: w")) << "the last 9000 characters of the tail";
  EXPECT_TRUE(text::startsWith(OnDeviceTranscript::notice(),
                               "Heads up \u2014 your included Kestro AI is used up for this month, so I'm answering "
                               "with this computer's built-in model."));
  EXPECT_NE(OnDeviceTranscript::instructions().find("You cannot run tools, control apps, or do tasks right now:"),
            std::string_view::npos);
}

}  // namespace
}  // namespace kestro
