/*
 * Checks clip at and around its limit: the 4/5 head and 1/5 tail, the counts in the marker line,
 * and the texts returned unchanged. Emoji and combining accents show that lengths are counted in
 * whole characters, not bytes or code points.
 */
#include "core/tools/tool_output_budget.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(ToolOutputBudget, ClipsTwentyFiveCharactersAtTen) {
  // The head is 4 * 10 / 5 = 8 characters and the tail 10 - 8 = 2, so 25 - 10 = 15 are cut.
  EXPECT_EQ(ToolOutputBudget::clip("ABCDEFGHIJKLMNOPQRSTUVWXY", 10),
            "ABCDEFGH\n\u2026[truncated 15 of 25 characters]\u2026\nXY");
}

TEST(ToolOutputBudget, LeavesShortTextsAndNonPositiveLimitsAlone) {
  const std::string text = "0123456789";
  EXPECT_EQ(ToolOutputBudget::clip(text, 10), text);
  EXPECT_EQ(ToolOutputBudget::clip(text, 0), text);
  EXPECT_EQ(ToolOutputBudget::clip(text, -5), text);
  EXPECT_EQ(ToolOutputBudget::clip("", 1), "");
  // Multi-byte characters: 5 characters but 20 bytes still fit a limit of 5.
  const std::string flags = "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EF\U0001F1F5\U0001F1E7\U0001F1F7\U0001F1E8\U0001F1E6";
  // The text is longer in bytes than the limit, so the byte shortcut doesn't apply and the
  // character count decides.
  EXPECT_EQ(ToolOutputBudget::clip(flags, 5), flags);
}

TEST(ToolOutputBudget, CountsAndCutsWholeEmoji) {
  // Each family emoji is one character of several code points joined by U+200D.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  std::string text;
  for (int i = 0; i < 12; ++i) text += family;
  text += "e\u0301";  // e + combining acute accent: one character
  // 12 families and the accented e make 13 characters; the limit of 5 keeps 4 at the head and 1 at
  // the tail.
  EXPECT_EQ(ToolOutputBudget::clip(text, 5),
            family + family + family + family + "\n\u2026[truncated 8 of 13 characters]\u2026\n" + "e\u0301");
}

TEST(ToolOutputBudget, HistoryLimitKeepsHeadAndTailShares) {
  std::string text(12001, 'a');
  text.back() = 'z';
  const std::string clipped = ToolOutputBudget::clip(text, ToolOutputBudget::agentHistoryLimit);
  const std::string marker = "\n\u2026[truncated 1 of 12001 characters]\u2026\n";
  ASSERT_EQ(clipped.size(), 12000 + marker.size());
  // The marker starts right after the head of 4 * 12000 / 5 = 9600 one-byte characters; 2400
  // follow it.
  EXPECT_EQ(clipped.substr(9600, marker.size()), marker);
  EXPECT_EQ(clipped.back(), 'z');
}

}  // namespace
}  // namespace kestro
