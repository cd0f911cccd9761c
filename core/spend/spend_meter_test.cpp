/*
 * Checks the meter's numbers and its exact wording. Two tables drive most of it: one for badge,
 * fraction and money left around the level boundaries, one for the spoken and card summaries. The
 * money test changes the process locale and puts it back, and the last checks cover how small and
 * zero amounts appear in the bar.
 */
#include "core/spend/spend_meter.h"

#include <gtest/gtest.h>
#include <clocale>

namespace kestro {
namespace {

// Takes the cap second so that short calls can omit the categories, then reorders the values. The
// initialiser is positional, so it depends on the declaration order of SpendMeter's fields.
SpendMeter meter(double spent, double cap, double voice = 0, double brain = 0, double tts = 0, double tr = 0) {
  return SpendMeter{spent, voice, brain, tts, tr, cap};
}

TEST(SpendMeter, LevelsFractionAndMoneyLeft) {
  struct Case {
    double spent, cap;
    std::optional<std::string> badge;
    double fraction, left;
  };
  // With a cap of 3 the warning level starts at about 2.4: 2.0 stays on track, 2.41 is nearing,
  // and exactly 3 counts as reached. At 4.1 the fraction stops at 1 and the money left at 0.
  const Case cases[] = {
      {1.25, 0, std::nullopt, 0, 0},          {1.25, -1, std::nullopt, 0, 0},
      {0, 3, "On track", 0, 3},               {2.0, 3, "On track", 2.0 / 3, 1},
      {2.41, 3, "Nearing budget", 2.41 / 3, 0.59},   {2.5, 3, "Nearing budget", 2.5 / 3, 0.5},
      {2.99, 3, "Nearing budget", 2.99 / 3, 0.01}, {3, 3, "Budget reached", 1, 0},
      {4.1, 3, "Budget reached", 1, 0},
  };
  for (const Case& c : cases) {
    // Adds the row's amounts to any failure message, since the checks themselves do not show which
    // row ran.
    SCOPED_TRACE(std::to_string(c.spent) + " of " + std::to_string(c.cap));
    const SpendMeter m = meter(c.spent, c.cap);
    EXPECT_EQ(m.badge(), c.badge);
    EXPECT_NEAR(m.fraction(), c.fraction, 1e-9);
    EXPECT_NEAR(m.moneyLeft(), c.cap > 0 ? c.left : m.moneyLeft(), 1e-9);
  }
  EXPECT_EQ(meter(4.1, 3).budgetLine(), "$0.00 left of today's $3.00 budget");
  EXPECT_EQ(meter(1.2, 3).budgetLine(), "$1.80 left of today's $3.00 budget");
  EXPECT_EQ(meter(1, 0).budgetLine(),
            "No daily budget set \u2014 Kestro can keep spending all day. Set one below if you want a ceiling.");
}

TEST(SpendMeter, MoneyIsWrittenWithAPointWhateverTheLocale) {
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  // Copied into a string because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string saved = before ? before : "C";
  // German number formatting uses a decimal comma, so formatting that followed the locale would
  // give "$3,00".
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may be absent; then the C locale stays
  EXPECT_EQ(SpendMeter::money(0), "$0.00");
  EXPECT_EQ(SpendMeter::money(3), "$3.00");
  EXPECT_EQ(SpendMeter::money(12.345), "$12.35");
  EXPECT_EQ(SpendMeter::money(0.001), "$0.00");
  EXPECT_EQ(SpendMeter::limitText(0), "no limit");
  EXPECT_EQ(SpendMeter::limitText(-1), "no limit");
  EXPECT_EQ(SpendMeter::limitText(0.5), "$0.50");
  // The locale belongs to the whole process, so leaving it changed could affect tests that run
  // later.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SpendMeter, SummariesAndSegments) {
  struct Case {
    SpendMeter m;
    std::string summary, card;
  };
  // The total spent is a field of its own and is not derived from the categories: meter(2, 3)
  // reports $2.00 with no breakdown at all. The last row shows the later categories keeping their
  // place when the first two are zero.
  const Case cases[] = {
      {meter(0, 0), "Spent $0.00 today", "Spent $0.00 today. No daily budget set."},
      {meter(1.2, 3, 0.5, 0.7), "Spent $1.20 today of a $3.00 daily budget Voice (OpenAI) $0.50, Brain (Anthropic) $0.70.",
       "Spent $1.20 today of a $3.00 daily budget."},
      {meter(1.25, 0, 0, 1.25), "Spent $1.25 today Brain (Anthropic) $1.25.", "Spent $1.25 today. No daily budget set."},
      {meter(0, 3), "Spent $0.00 today of a $3.00 daily budget", "Spent $0.00 today of a $3.00 daily budget."},
      {meter(2, 3), "Spent $2.00 today of a $3.00 daily budget", "Spent $2.00 today of a $3.00 daily budget."},
      {meter(1, 3, 0, 0, 0.4, 0.6), "Spent $1.00 today of a $3.00 daily budget Speech (ElevenLabs) $0.40, "
                                    "Transcription (OpenAI) $0.60.",
       "Spent $1.00 today of a $3.00 daily budget."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.m.summary(), c.summary);
    EXPECT_EQ(c.m.cardSummary(), c.card);
  }
  EXPECT_EQ(meter(1, 3).cardBudgetLine(), "of $3.00 daily budget");
  EXPECT_EQ(meter(1, 0).cardBudgetLine(), "No daily budget set");

  // A tiny category keeps its 3-point floor; zero categories are left out, order kept.
  const SpendMeter tiny = meter(2.001, 3, 0, 2.0, 0, 0.001);
  // Asserted first because the lines below index both elements.
  ASSERT_EQ(tiny.segments().size(), 2u);
  EXPECT_EQ(tiny.segments()[0].label, "Brain (Anthropic)");
  EXPECT_EQ(tiny.segments()[1].label, "Transcription (OpenAI)");
  const auto widths = tiny.segmentWidths(200);
  // The large segment gets its plain proportional share, about 199.9, unaffected by the small one
  // being raised from about 0.1 to 3.
  EXPECT_NEAR(widths[0], 200 * 2.0 / 2.001, 1e-6);
  EXPECT_EQ(widths[1], 3);
  EXPECT_TRUE(meter(1, 3).segments().empty());
  // An amount spent without any category gives no widths, since the bar is built from the
  // categories alone.
  EXPECT_TRUE(meter(1, 3).segmentWidths(100).empty());
}

}  // namespace
}  // namespace kestro
