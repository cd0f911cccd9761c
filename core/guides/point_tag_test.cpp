#include "core/guides/point_tag.h"

#include <gtest/gtest.h>

namespace kestro::PointTag {
namespace {

TEST(PointTag, ExtractsTheLastCoordinateTagAndCleansTheText) {
  std::string cyrillic;
  for (int i = 0; i < 50; ++i) cyrillic += "\u0436";
  struct Case {
    std::string input;
    std::string text;
    std::optional<Point> point;
    std::optional<std::string> label;
  } cases[] = {
      {"Click Save. [POINT:412,88:Save button]", "Click Save.", Point{412, 88}, "Save button"},
      {"Nothing to show. [point: none]", "Nothing to show.", std::nullopt, std::nullopt},
      {"Here [point: -12.5, 40]", "Here", Point{-12.5, 40}, std::nullopt},
      // The second tag wins, and brings no label of its own.
      {"[Point:1,2:first] then [point:3,4] done", "then done", Point{3, 4}, std::nullopt},
      {"a [point: 10, 20 :   ]", "a", Point{10, 20}, std::nullopt},
      {"a [point:\n10, 20]", "a", Point{10, 20}, std::nullopt},
      {"colon [point:1,2:File: Save]", "colon", Point{1, 2}, "File: Save"},
      // A 50-letter Cyrillic label is a label.
      {"x [point:5,6:" + cyrillic + "]", "x", Point{5, 6}, cyrillic},
      // Double spaces elsewhere collapse once a tag is removed; line breaks stay.
      {"  One  two\n\nthree\t\t[point:1,1]  ", "One two\n\nthree", Point{1, 1}, std::nullopt},
      // Digits of another script match the pattern but do not convert: the tag goes, no point.
      {"Arabic [point:\u0661\u0662,3]", "Arabic", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto e = extract(c.input);
    EXPECT_EQ(e.text, c.text) << c.input;
    EXPECT_EQ(e.point, c.point) << c.input;
    EXPECT_EQ(e.label, c.label) << c.input;
  }
}

TEST(PointTag, LeavesNonTagsInTheText) {
  const std::string sixtyOne(61, 'a');
  for (std::string input : {"  no tag here  ", "[point: +5, 3]", "[point: .5, 3]", "[point: 1e3, 3]", "[point : 5, 3]",
                            "[ point: 5, 3]", "x [point:1,2:a\nb]"}) {
    auto e = extract(input);
    EXPECT_EQ(e.text, input) << input;  // byte for byte, blanks included
    EXPECT_FALSE(e.point) << input;
  }
  auto e = extract("Look [point:1,2:" + sixtyOne + "]");
  EXPECT_FALSE(e.point);
  EXPECT_EQ(e.text, "Look [point:1,2:" + sixtyOne + "]");
  auto sixty = extract("Look [point:1,2:" + std::string(60, 'a') + "]");
  EXPECT_EQ(sixty.label, std::string(60, 'a'));
}

TEST(PointTag, GroundsOntoTheNearestScreenWithinTheTolerance) {
  const std::vector<Rect> screens{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
  struct Case {
    Point in;
    std::optional<Point> out;
  } cases[] = {
      {{700, 400}, Point{700, 400}},
      {{3360, 500}, Point{3359, 500}},     // on the second screen's right edge: distance 0, clamped
      {{3460, 500}, Point{3359, 500}},     // exactly 100 away
      {{3460.01, 500}, std::nullopt},
      {{-50, -50}, Point{0, 0}},
      {{700, 1000}, Point{700, 899}},       // below the first: nearer to it than to the second
      {{1500, 1050}, Point{1500, 1050}},   // inside the taller second screen
  };
  for (const auto& c : cases) EXPECT_EQ(grounded(c.in, screens), c.out) << c.in.x << "," << c.in.y;
  EXPECT_EQ(grounded({5000, 5000}, {}), (Point{5000, 5000}));
  // Equal distances: the earlier screen wins.
  EXPECT_EQ(grounded({150, 50}, {{0, 0, 100, 100}, {200, 0, 100, 100}}), (Point{99, 50}));
}

}  // namespace
}  // namespace kestro::PointTag
