/*
 * Checks the argument parsers with tables of text and expected value, using an absent result for
 * rejected text, then the clamped repeat counts and the click kinds.
 */
#include <gtest/gtest.h>

#include "core/automation/tool_arguments.h"

namespace kestro {
namespace {

TEST(ParseWholeDecimal, Table) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<long long> expected;
  };
  // The rows cover surrounding white space, both signs, a sign alone, trailing letters, an inner
  // space and overflow. The last one is a digit outside ASCII, whose bytes fail the '0' to '9'
  // check.
  const Case cases[] = {
      {"12", 12},     {" 12 \n", 12}, {"+3", 3},          {"-1", -1},          {"", std::nullopt},
      {std::nullopt, std::nullopt},   {"1.0", std::nullopt}, {"12a", std::nullopt}, {"+", std::nullopt},
      {"1 2", std::nullopt},          {"99999999999999999999", std::nullopt}, {"٣", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseWholeDecimal(c.text), c.expected) << c.text.value_or("<absent>");
}

TEST(ParseFiniteNumber, Table) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<double> expected;
  };
  // 1e400 is well formed but beyond the range of a double, so it is refused along with "inf" and
  // "nan"; "1,5" fails because the C locale's decimal mark is a point.
  const Case cases[] = {
      {"1e2", 100},  {" -12.5 ", -12.5}, {"120px", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e400", std::nullopt}, {"1,5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseFiniteNumber(c.text), c.expected) << c.text.value_or("<absent>");
}

TEST(RepeatCounts, ClampAndDefaults) {
  EXPECT_EQ(scrollSweepTimes(std::nullopt), 1);
  EXPECT_EQ(scrollSweepTimes(""), 1);
  EXPECT_EQ(scrollSweepTimes("0"), 1);
  EXPECT_EQ(scrollSweepTimes("-4"), 1);
  EXPECT_EQ(scrollSweepTimes("two"), 1);
  EXPECT_EQ(scrollSweepTimes("2"), 2);
  // The same text gives 12 here and 10 for key presses, which shows the two upper limits are
  // separate.
  EXPECT_EQ(scrollSweepTimes("40"), 12);
  EXPECT_EQ(pressKeyTimes("40"), 10);
  EXPECT_EQ(pressKeyTimes(" 3 "), 3);
}

TEST(ClickKind, RawValuesAndLenientParsing) {
  EXPECT_EQ(clickKindFromRaw("double"), ClickKind::Double);
  EXPECT_EQ(clickKindFromRaw("middle"), std::nullopt);
  // The raw lookup is case-sensitive; only parseClickKind trims and lowers its text first.
  EXPECT_EQ(clickKindFromRaw("Right"), std::nullopt);
  EXPECT_EQ(parseClickKind(" Double "), ClickKind::Double);
  EXPECT_EQ(parseClickKind("RIGHT"), ClickKind::Right);
  EXPECT_EQ(parseClickKind("middle"), ClickKind::Left);
  EXPECT_EQ(parseClickKind(std::nullopt), ClickKind::Left);
}

}  // namespace
}  // namespace kestro
