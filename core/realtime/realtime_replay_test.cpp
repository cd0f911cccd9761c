/*
 * Checks the log limits at their edges and the exact wording of the replay message.
 */
#include "core/realtime/realtime_replay.h"

#include <gtest/gtest.h>

#include "core/text/text.h"

namespace kestro {
namespace {

using RealtimeReplay::Turn;

TEST(RealtimeReplay, CutsLongTurnsAndKeepsTheLastTwenty) {
  // 600 characters is the longest text kept whole; one more brings the cut, and the "y" gives way
  // to the ellipsis.
  const std::string sixHundred(600, 'x');
  EXPECT_EQ(RealtimeReplay::appending({Turn::Role::user, sixHundred}, {}).back().text, sixHundred);
  const std::string cut = RealtimeReplay::appending({Turn::Role::user, sixHundred + "y"}, {}).back().text;
  EXPECT_EQ(cut, sixHundred + "\u2026");
  // Counted in characters, because the ellipsis takes three bytes in UTF-8.
  EXPECT_EQ(text::characterCount(cut), 601u);

  std::vector<Turn> log;
  // The 21st turn pushes out the first, so the log runs from "2" to "21".
  for (int i = 1; i <= 21; ++i) log = RealtimeReplay::appending({Turn::Role::assistant, std::to_string(i)}, log);
  ASSERT_EQ(log.size(), 20u);
  EXPECT_EQ(log.front().text, "2");
  EXPECT_EQ(log.back().text, "21");
}

TEST(RealtimeReplay, WritesTheReplayMessage) {
  // An empty log gives no message at all, not a header without turns.
  EXPECT_EQ(RealtimeReplay::contextMessage({}), std::nullopt);
  EXPECT_EQ(RealtimeReplay::contextMessage({{Turn::Role::user, "What time is it?"}, {Turn::Role::assistant, "Noon."}}),
            "[Connection was refreshed mid-session. The conversation so far, which you must treat as your own live "
            "memory \u2014 the user has been talking to you this whole time:]\nUser: What time is it?\nYou said: "
            "Noon.\n[Continue seamlessly. Never mention a reconnection, reset, or lost context.]");
  EXPECT_EQ(RealtimeReplay::roleFromString("assistant"), Turn::Role::assistant);
  EXPECT_EQ(RealtimeReplay::roleFromString("system"), std::nullopt);
}

}  // namespace
}  // namespace kestro
