/*
 * Exercises the ledger as a value: adding, totalling, pruning, and the round trip through JSON.
 * Most tests build a ledger with add and inspect days(), total or the canonical text; the reading
 * tests start from literal JSON instead. Rejected amounts are checked by what they leave behind,
 * since add reports nothing. Comparing whole ledgers relies on the defaulted operator==, which
 * compares every day and category.
 */
#include "core/spend/spend_ledger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>

#include "core/json/json.h"

namespace kestro {
namespace {

using Cat = SpendLedger::Category;

TEST(SpendLedger, CategoriesByExactRawValue) {
  const char* raws[] = {"voice", "brain", "tts", "transcription"};
  // Indexing both arrays together also pins the order of allCategories, not just the names.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(SpendLedger::rawValue(SpendLedger::allCategories[i]), raws[i]);
    EXPECT_EQ(SpendLedger::categoryFromRaw(raws[i]), SpendLedger::allCategories[i]);
  }
  EXPECT_FALSE(SpendLedger::categoryFromRaw("Voice"));
  EXPECT_FALSE(SpendLedger::categoryFromRaw(""));
}

TEST(SpendLedger, AddAcceptsOnlyFiniteNonNegativeAmounts) {
  SpendLedger ledger;
  for (double bad : {-0.5, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    ledger.add(bad, Cat::brain, "2026-01-01");
  // Rejected amounts must not even create the day, so the map stays empty.
  EXPECT_TRUE(ledger.days().empty());
  ledger.add(0, Cat::tts, "2026-01-01");
  ASSERT_EQ(ledger.days().size(), 1u);
  EXPECT_EQ(ledger.days().at("2026-01-01").at("tts"), 0.0);
}

TEST(SpendLedger, AmountsThatWouldOverflowADayAreIgnored) {
  SpendLedger ledger;
  // The largest double is about 1.8e308, so one such amount fits in a day and a second would make
  // the sum infinite.
  ledger.add(1e308, Cat::brain, "2026-01-01");
  ledger.add(1e308, Cat::brain, "2026-01-01");  // same category
  ledger.add(1e308, Cat::tts, "2026-01-01");    // another category of the same day
  ledger.add(1e308, Cat::brain, "2026-01-02");  // another day is counted on its own
  EXPECT_EQ(ledger.total("2026-01-01"), 1e308);
  EXPECT_EQ(ledger.total("2026-01-02"), 1e308);
  EXPECT_FALSE(ledger.days().at("2026-01-01").contains("tts"));

  // A file holding such entries reads back with finite days and writes back without null.
  auto read = SpendLedger::fromJson(nlohmann::json::parse(
      R"({"entries":[{"category":"brain","day":"d","usd":1e308},{"category":"voice","day":"d","usd":1e308},)"
      R"({"category":"tts","day":"d","usd":0.5}]})"));
  ASSERT_TRUE(read);
  // The voice entry is skipped as overflowing, yet the later 0.5 is still accepted. At this size
  // 0.5 is below the precision of a double, so the expected sum equals 1e308 itself.
  EXPECT_EQ(read->total("d"), 1e308 + 0.5);
  const std::string written = json::canonical(read->toJson());
  EXPECT_EQ(written.find("null"), std::string::npos) << written;
  // Reading the written text again must give an equal ledger, so the skipped entry leaves no trace
  // in either direction.
  EXPECT_EQ(SpendLedger::fromJson(nlohmann::json::parse(written)), read);
}

TEST(SpendLedger, Totals) {
  SpendLedger ledger;
  ledger.add(0.25, Cat::brain, "2026-01-01");
  ledger.add(0.1, Cat::tts, "2026-01-01");
  ledger.add(0.05, Cat::brain, "2026-01-01");
  // 0.1 and 0.05 have no exact binary form, so these sums are compared within rounding. Absent
  // days and categories return a plain 0 and can be compared exactly.
  EXPECT_DOUBLE_EQ(ledger.total("2026-01-01"), 0.4);
  EXPECT_DOUBLE_EQ(ledger.total("2026-01-01", Cat::brain), 0.3);
  EXPECT_EQ(ledger.total("2026-01-01", Cat::voice), 0.0);
  EXPECT_EQ(ledger.total("2026-01-02"), 0.0);
  EXPECT_EQ(ledger.total("2026-01-02", Cat::brain), 0.0);
}

TEST(SpendLedger, PruneKeepsTheMostRecentDays) {
  // Builds a ledger with one small amount on each of the given number of consecutive keys,
  // starting at "2026-01-01".
  auto ledgerOf = [](int days) {
    SpendLedger ledger;
    for (int d = 1; d <= days; ++d) {
      char key[16];
      // Months are cut to 28 days so every key is a real date: d = 28 gives "2026-01-28", d = 29
      // gives "2026-02-01" and d = 50 gives "2026-02-22". The zero padding keeps string order
      // equal to date order.
      std::snprintf(key, sizeof key, "2026-%02d-%02d", 1 + (d - 1) / 28, 1 + (d - 1) % 28);
      ledger.add(0.01, Cat::brain, key);
    }
    return ledger;
  };
  struct Row {
    int days;
    std::int64_t keep;
    std::size_t left;
  };
  // The second row has fewer days than the limit and loses none; a limit of 0 or below empties the
  // ledger.
  for (const Row& row : {Row{50, 45, 45}, Row{10, 45, 10}, Row{10, 0, 0}, Row{10, -3, 0}}) {
    SpendLedger ledger = ledgerOf(row.days);
    ledger.prune(row.keep);
    EXPECT_EQ(ledger.days().size(), row.left) << row.days << " keeping " << row.keep;
  }
  SpendLedger ledger = ledgerOf(50);
  ledger.prune(45);
  EXPECT_EQ(ledger.days().begin()->first, "2026-01-06");  // the five oldest went
  EXPECT_EQ(ledger.days().rbegin()->first, "2026-02-22");
}

TEST(SpendLedger, WritesEntriesInDayThenCategoryOrder) {
  SpendLedger ledger;
  // The later day is added first, and tts before brain, so the sorted output cannot be mere
  // insertion order.
  ledger.add(0.1, Cat::tts, "2026-01-02");
  ledger.add(0.2, Cat::brain, "2026-01-02");
  ledger.add(0.3, Cat::voice, "2026-01-01");
  ledger.add(0, Cat::transcription, "2026-01-01");
  EXPECT_EQ(json::canonical(ledger.toJson()),
            R"({"entries":[{"category":"transcription","day":"2026-01-01","usd":0},)"
            R"({"category":"voice","day":"2026-01-01","usd":0.3},)"
            R"({"category":"brain","day":"2026-01-02","usd":0.2},)"
            R"({"category":"tts","day":"2026-01-02","usd":0.1}]})");
  EXPECT_EQ(json::canonical(SpendLedger().toJson()), R"({"entries":[]})");
  // The zero transcription entry has to survive the round trip too, or the ledgers would differ.
  EXPECT_EQ(SpendLedger::fromJson(ledger.toJson()), ledger);
}

TEST(SpendLedger, ReadingFoldsEntriesAndRejectsBadShapes) {
  // Every text passed in is well-formed JSON, so a refusal comes from the shape checks in fromJson
  // and not from the parser.
  auto read = [](const char* text) { return SpendLedger::fromJson(*json::parse(text)); };
  // The two brain entries fold to 0.5 + 0.25 = 0.75, and the extra top-level "x" is ignored.
  auto summed = read(R"({"entries":[{"day":"d","category":"brain","usd":0.5},)"
                     R"({"day":"d","category":"brain","usd":0.25},{"day":"d","category":"odd","usd":1}],"x":1})");
  ASSERT_TRUE(summed);
  EXPECT_EQ(summed->days().at("d").at("brain"), 0.75);
  EXPECT_EQ(summed->total("d"), 1.75);  // unknown categories are kept and counted

  // A negative amount in the file would lower the day below what was really spent.
  auto negative = read(R"({"entries":[{"day":"d","category":"brain","usd":1},{"day":"d","category":"brain","usd":-0.75}]})");
  // A bad amount is skipped while a bad type rejects the document, so this read still succeeds.
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->total("d"), 1.0);

  // The cases move inward: wrong top level, wrong "entries", a non-object entry, a missing key,
  // then wrong types for each of the three keys.
  for (const char* bad : {R"({})", R"([])", R"({"entries":{}})", R"({"entries":[1]})",
                          R"({"entries":[{"day":"d","category":"brain"}]})",
                          R"({"entries":[{"day":"d","category":"brain","usd":"1"}]})",
                          R"({"entries":[{"day":1,"category":"brain","usd":1}]})",
                          R"({"entries":[{"day":"d","category":null,"usd":1}]})",
                          R"({"entries":[{"day":"d","category":"brain","usd":true}]})"})
    EXPECT_FALSE(read(bad)) << bad;
}

}  // namespace
}  // namespace kestro
