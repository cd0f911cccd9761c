#include "core/guides/screen_watch.h"

#include <gtest/gtest.h>

namespace kestro::ScreenWatch {
namespace {

using K = Verdict::Kind;

TEST(ScreenWatch, ReadsTheCheckersVerdict) {
  struct Case {
    std::string reply;
    std::optional<Verdict> verdict;
  } cases[] = {
      {"TRIGGERED: The download bar shows Done.", Verdict{K::Triggered, "The download bar shows Done."}},
      {"triggered - yes", Verdict{K::Triggered, "- yes"}},
      {"**NOT_YET:** still copying files", Verdict{K::NotYet, "still copying files"}},
      {"> Not yet: spinner visible", Verdict{K::NotYet, "spinner visible"}},
      {"TRIGGERED:\n\nThe build finished.\nExtra line", Verdict{K::Triggered, "The build finished."}},
      {"TRIGGERED", Verdict{K::Triggered, ""}},
      {"\u2022 # NOT_YET\uFF1A waiting", Verdict{K::NotYet, "waiting"}},
      {"NOT-YET: nope", std::nullopt},
      {"I think it is TRIGGERED now", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseVerdict(c.reply), c.verdict) << c.reply;
  EXPECT_EQ(evaluatorUserMessage("the build is green"), "WATCH CONDITION: the build is green");
  EXPECT_TRUE(evaluatorSystemPrompt.starts_with("You are Kestro's screen-watch checker."));
  EXPECT_TRUE(evaluatorSystemPrompt.ends_with("Never guess TRIGGERED."));
}

TEST(ScreenWatch, ReadsIntervalAndRegion) {
  struct IntervalCase {
    std::optional<std::string_view> in;
    int out;
  } intervals[] = {{"45", 45}, {"5", 10}, {"0", 10}, {"-20", 10}, {"3600", 600}, {" 45\t", 45},
                   {"45.5", 30}, {"soon", 30}, {"45\n", 30}, {std::nullopt, 30}, {"+60", 60},
                   {"99999999999999999999", 30}};
  for (const auto& c : intervals) EXPECT_EQ(interval(c.in), c.out) << c.in.value_or("(none)");

  EXPECT_EQ(region("100,200,640x480"), (Rect{100, 200, 640, 480}));
  EXPECT_EQ(region(" 100 , 200 , 640 \u00D7 480 "), (Rect{100, 200, 640, 480}));
  EXPECT_FALSE(region("100,200,640X480"));
  EXPECT_FALSE(region("100,200,20x480"));
  EXPECT_EQ(region("0,0,32x32"), (Rect{0, 0, 32, 32}));
  EXPECT_EQ(region("0,0,-40x32"), (Rect{0, 0, -40, 32}));
  EXPECT_FALSE(region("1,2,3,4,5"));
  EXPECT_FALSE(region("1,2,abc,40"));
  EXPECT_EQ(region("top,10,20,40x40"), (Rect{10, 20, 40, 40}));
  EXPECT_FALSE(region("inf,0,40x40"));
  EXPECT_FALSE(region(" "));
  EXPECT_FALSE(region(std::nullopt));
}

}  // namespace
}  // namespace kestro::ScreenWatch
