#include "core/guides/scroll_plan.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Axis = ScrollPlan::Axis;

TEST(ScrollPlan, ReadsDirectionAndAmount) {
  struct Case {
    std::optional<std::string_view> direction, amount;
    std::variant<ScrollPlan, std::string> expected;
  } cases[] = {
      {" Up ", std::nullopt, ScrollPlan{Axis::Vertical, -20, 4}},
      {"right", "line", ScrollPlan{Axis::Horizontal, 3, 1}},
      {"Down", "HALF", ScrollPlan{Axis::Vertical, 10, 2}},
      {"left", " ", ScrollPlan{Axis::Horizontal, -20, 4}},
      {std::nullopt, "bogus", std::string("screen_scroll needs a 'direction' of up, down, left, or right (got '').")},
      {"sideways", "lots",
       std::string("screen_scroll needs a 'direction' of up, down, left, or right (got 'sideways').")},
      {"upward", std::nullopt,
       std::string("screen_scroll needs a 'direction' of up, down, left, or right (got 'upward').")},
      {"up", "a bit", std::string("screen_scroll 'amount' must be line, half, or page (got 'a bit').")},
  };
  for (const auto& c : cases) EXPECT_EQ(ScrollPlan::parse(c.direction, c.amount), c.expected);
  EXPECT_EQ(ScrollPlan::make(ScrollPlan::Direction::Down, ScrollPlan::Amount::Half).linesPerTick(), 5);
  EXPECT_EQ(ScrollPlan::make(ScrollPlan::Direction::Left, ScrollPlan::Amount::Half).linesPerTick(), -5);
}

TEST(ZoomCommand, ReadsTheWord) {
  EXPECT_EQ(parseZoomCommand(std::nullopt), ZoomCommand::Out);
  EXPECT_EQ(parseZoomCommand("  \n"), ZoomCommand::Out);
  EXPECT_EQ(parseZoomCommand(" In "), ZoomCommand::In);
  EXPECT_EQ(parseZoomCommand("RESET"), ZoomCommand::Reset);
  EXPECT_FALSE(parseZoomCommand("zoom in"));
  EXPECT_FALSE(parseZoomCommand("100%"));
}

}  // namespace
}  // namespace kestro
