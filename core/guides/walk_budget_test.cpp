/*
 * Drives both budgets across their limits with computed instants and made-up lines, so no test
 * waits for real time to pass.
 */
#include "core/guides/walk_budget.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace std::chrono_literals;

TEST(WalkBudget, ExhaustsAtTheDeadlineAndStaysExhausted) {
  const BootInstant start = BootClock::now();
  WalkBudget budget(800ms, start);
  EXPECT_FALSE(budget.isExhausted(start + 800ms - 1ns));
  EXPECT_FALSE(budget.didTruncate);
  EXPECT_TRUE(budget.isExhausted(start + 800ms));
  EXPECT_TRUE(budget.didTruncate);
  // The instant is before the deadline again, so this true can only come from the latched
  // didTruncate.
  EXPECT_TRUE(budget.isExhausted(start));
  EXPECT_GE(BootClock::now(), start);
}

TEST(VisibleTextBudget, CleansCutsAndSkipsRepeats) {
  VisibleTextBudget b;
  b.add("  Save   As\u2026\n");
  b.add(" \n\t ");
  b.add(std::string(250, 'x'));
  b.add("OK");
  b.add("OK");
  b.add("Cancel");
  b.add("OK");
  EXPECT_EQ(b.lines, (std::vector<std::string>{"Save As\u2026", std::string(200, 'x') + "\u2026", "OK", "Cancel", "OK"}));
  // The cut line counts its ellipsis, and the second "OK" counts because "Cancel" stands between
  // the two.
  EXPECT_EQ(b.totalChars, 8 + 201 + 2 + 6 + 2);
  EXPECT_FALSE(b.isFull);
}

TEST(VisibleTextBudget, FillsOnLineCountOrCharacters) {
  VisibleTextBudget lines;
  for (int i = 0; i < 79; ++i) lines.add("line " + std::to_string(i));
  EXPECT_FALSE(lines.isFull);
  lines.add("line 79");
  EXPECT_TRUE(lines.isFull);
  lines.add("more");
  EXPECT_EQ(lines.lines.size(), 80u);

  // Each of the 49 lines has 50 characters, and its number keeps it from being skipped as a
  // repeat. That makes 2450 and leaves room for exactly 50: the 50-character line is kept and
  // fills the budget, the 60-character one is refused and closes it.
  for (int fits : {0, 1}) {
    VisibleTextBudget chars(80, 2500, 200);
    for (int i = 0; i < 49; ++i) chars.add(std::to_string(i) + std::string(i < 10 ? 49 : 48, 'a'));
    ASSERT_EQ(chars.totalChars, 2450);
    chars.add(std::string(fits ? 50 : 60, 'b'));
    EXPECT_TRUE(chars.isFull);
    EXPECT_EQ(chars.lines.size(), fits ? 50u : 49u);
    chars.add("x");
    EXPECT_EQ(chars.lines.size(), fits ? 50u : 49u);
  }
}

}  // namespace
}  // namespace kestro
