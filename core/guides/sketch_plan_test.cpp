/*
 * Pins the refusal sentences, the lenient reading, the grounding and the label tethering of
 * SketchPlan. Each test feeds small inputs straight to the public functions, and two helpers open
 * the returned variant so that an unexpected outcome shows up as a readable failure. Message texts
 * are compared in full, so rewording a refusal means changing it here too.
 */
#include "core/guides/sketch_plan.h"

#include <gtest/gtest.h>

namespace kestro::SketchPlan {
namespace {

// An unexpected Problem is recorded as a non-fatal failure with its sentence, and the test goes on
// with an empty list. Callers that index the result therefore assert its size first.
std::vector<Shape> shapesOf(const Result& r) {
  if (auto* p = std::get_if<Problem>(&r)) ADD_FAILURE() << p->message;
  auto* s = std::get_if<std::vector<Shape>>(&r);
  return s ? *s : std::vector<Shape>{};
}

// A success gives a fixed marker that equals none of the expected sentences, so a missing refusal
// fails the comparison.
std::string problemOf(const Result& r) {
  auto* p = std::get_if<Problem>(&r);
  return p ? p->message : "(no problem)";
}

// Puts a comma before every item but the first, so the result can go between brackets as valid
// JSON: "a" three times gives "a,a,a".
std::string repeated(const std::string& item, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + item;
  return out;
}

// Each input is built to reach one particular check. The arrow without points shows that missing
// 'points' is reported before the count rule, and the 25 unreadable entries show that the limit
// comes before the contents.
TEST(SketchPlan, RefusesWithTheModelsSentences) {
  const std::string rect = R"({"kind":"rect","points":[[1,2],[3,4]]})";
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {"  \n ", "draw_sketch needs a 'shapes' JSON array, e.g. [{\"kind\":\"rect\",\"points\":[[100,200],[400,500]]}]."},
      {R"({"kind":"rect"})",
       "'shapes' is not valid JSON \u2014 send a JSON ARRAY of shape objects: [{\"kind\":\u2026,\"points\":[[x,y],\u2026]}, \u2026]."},
      {"5", "'shapes' is not valid JSON \u2014 send a JSON ARRAY of shape objects: [{\"kind\":\u2026,\"points\":[[x,y],\u2026]}, \u2026]."},
      {"[" + repeated(rect, 13) + "]",
       "Too many shapes (13); at most 12 per call \u2014 split the lesson into more beats instead."},
      {"[" + rect + ",3]", "Shape 2 is not an object."},
      {R"([{"points":[[1,2]]}])",
       "Shape 1 has unknown kind '' \u2014 use one of: polygon, line, arrow, rect, ellipse, label."},
      {R"([{"kind":"circle"}])",
       "Shape 1 has unknown kind 'circle' \u2014 use one of: polygon, line, arrow, rect, ellipse, label."},
      {R"([{"kind":"arrow"}])",
       "Shape 1 (arrow) is missing 'points' \u2014 an array of [x,y] pairs in global top-left screen points."},
      {R"([{"kind":"line","points":[)" + repeated("\"bad\"", 25) + "]}]", "Shape 1 has 25 points; at most 24."},
      {R"([{"kind":"line","points":[[1]]}])",
       "Shape 1 has a malformed point \u2014 every entry of 'points' must be a two-number [x,y] pair."},
      {R"([{"kind":"line","points":[[1,null]]}])",
       "Shape 1 has a malformed point \u2014 every entry of 'points' must be a two-number [x,y] pair."},
      {R"([{"kind":"line","points":[[1,"inf"]]}])",
       "Shape 1 has a malformed point \u2014 every entry of 'points' must be a two-number [x,y] pair."},
      {R"([{"kind":"polygon","points":[[1,2],[3,4]]}])", "Shape 1: a polygon needs at least 3 points."},
      {R"([{"kind":"arrow","points":[[1,2]]}])", "Shape 1: a arrow needs exactly 2 points (from, to)."},
      {R"([{"kind":"label","points":[[1,2]],"text":"  \n "}])", "Shape 1: a label needs non-empty 'text'."},
  };
  // The input is streamed into the failure text, since the refused message alone would not tell
  // which row failed.
  for (const auto& c : cases) EXPECT_EQ(problemOf(parse(c.input)), c.message) << c.input;
}

// Covers values that are accepted although untidy: padded and mixed-case words, numbers written as
// strings, unknown colours and overlong captions.
TEST(SketchPlan, ReadsShapesLeniently) {
  EXPECT_TRUE(shapesOf(parse("  [ ]  ")).empty());
  // Exactly 12 shapes and, below, exactly 24 points are still allowed; the refusal cases use 13
  // and 25.
  EXPECT_EQ(shapesOf(parse("[" + repeated(R"({"kind":"rect","points":[[1,2],[3,4]]})", 12) + "]")).size(), 12u);
  EXPECT_EQ(shapesOf(parse(R"([{"kind":"line","points":[)" + repeated("[1,2]", 24) + "]}]")).size(), 1u);

  // The raw literal is closed and reopened twice to insert generated text of 61 and 60 characters,
  // which puts both captions one character over the limit of 60.
  auto shapes = shapesOf(parse(R"([
    {"kind":" RECT ","points":[["10","20.5"],[30,40]],"text":"  \n ","color":" Blue ","dashed":"true"},
    {"kind":"line","points":[[0,0],[1,1],[2,0]],"color":"purple","dashed":0,"fill":false,"filled":true,
     "persist":" SCENE "},
    {"kind":"ellipse","points":[[0,0],[9,9]],"fill":"yes","persist":"forever","text":")" +
                              std::string(61, 'x') + R"("},
    {"kind":"label","points":[[5,5]],"text":"\ud83d\udc69\u200d\ud83d\udcbb)" + std::string(60, 'y') + R"("}
  ])"));
  // Stops the test here if the count is wrong, because the lines below index up to shapes[3].
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(shapes[0].kind, Kind::Rect);
  EXPECT_EQ(shapes[0].points, (std::vector<Point>{{10, 20.5}, {30, 40}}));
  EXPECT_FALSE(shapes[0].text);  // blank text on a rect is simply absent
  EXPECT_EQ(shapes[0].color, "blue");
  EXPECT_TRUE(shapes[0].dashed);
  // This shape has no "persist" key, so Step is the default; shapes[2] below reaches Step through
  // the unknown word "forever".
  EXPECT_EQ(shapes[0].persist, Persist::Step);
  // "purple" is not among the colour names, so the default takes its place.
  EXPECT_EQ(shapes[1].color, "amber");
  // The number 0 reads as false.
  EXPECT_FALSE(shapes[1].dashed);
  EXPECT_TRUE(shapes[1].filled);
  EXPECT_EQ(shapes[1].persist, Persist::Scene);
  EXPECT_TRUE(shapes[2].filled);
  EXPECT_EQ(shapes[2].persist, Persist::Step);
  EXPECT_EQ(*shapes[2].text, std::string(60, 'x'));
  // An emoji of several code points counts as one character.
  EXPECT_EQ(*shapes[3].text, "\U0001F469\u200D\U0001F4BB" + std::string(59, 'y'));
}

// The tolerance is 100 throughout. A point may lie that far outside the 1440 by 900 screen and
// still be pulled in.
TEST(SketchPlan, GroundsEveryPointOrRefusesTheCall) {
  const std::vector<Rect> screen{{0, 0, 1440, 900}};
  Shape a{Kind::Arrow, {{1500, 450}, {1440, 900}}};
  Shape b{Kind::Label, {{100, 100}}, "x"};
  auto shapes = shapesOf(grounded({a, b}, screen, 100));
  ASSERT_EQ(shapes.size(), 2u);
  // x = 1500 is 60 past the edge and is clamped to 1439. The corner (1440,900) moves too, to
  // (1439,899), so the right and bottom edges do not count as on the screen.
  EXPECT_EQ(shapes[0].points, (std::vector<Point>{{1439, 450}, {1439, 899}}));
  EXPECT_EQ(shapes[1], b);

  // x = 1600.7 lies about 160 past the right edge, beyond the tolerance.
  Shape far{Kind::Rect, {{10, 10}, {1600.7, 450}}};
  // The good label goes first, so the message must name shape 2. The coordinate appears cut to
  // 1600, not rounded to 1601.
  EXPECT_EQ(problemOf(grounded({b, far}, screen, 100)),
            "Shape 2 (rect) has point (1600,450) nowhere near any screen \u2014 the pixel\u2192point conversion is "
            "off. Re-derive every coordinate from the formula that came with the screenshot (screen = origin + "
            "image_pixel * scale) and call draw_sketch again.");
  // The same far point passes when no screens are given.
  EXPECT_EQ(shapesOf(grounded({far}, {}, 100)), std::vector<Shape>{far});
}

TEST(SketchPlan, TethersStrayLabelsToTheirFigure) {
  Shape rect{Kind::Rect, {{100, 100}, {300, 200}}};
  Shape near{Kind::Label, {{200, 280}}, "near"};  // 80 below the bottom edge
  // One point lower than the label above, which makes it 81 from the box and just over the limit
  // of 80.
  Shape stray{Kind::Label, {{200, 281}}, "stray"};
  auto out = tetheredLabels({rect, near, stray}, 80);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], rect);
  EXPECT_EQ(out[1].points, near.points);
  // The box spans x 100 to 300 and starts at y 100, so the label lands at its middle, 200, and at
  // 100 - 26 = 74.
  EXPECT_EQ(out[2].points, (std::vector<Point>{{200, 74}}));

  // Labels take the figure's persistence: scene only when every figure shape is scene.
  Shape sceneRect = rect;
  sceneRect.persist = Persist::Scene;
  Shape sceneLabel = near;
  sceneLabel.persist = Persist::Scene;
  // A single step shape in the figure is enough to turn a scene label into a step label.
  EXPECT_EQ(tetheredLabels({sceneRect, rect, sceneLabel}, 80)[2].persist, Persist::Step);
  // The reverse case: a label with the default Step becomes Scene because the whole figure is.
  EXPECT_EQ(tetheredLabels({sceneRect, near}, 80)[1].persist, Persist::Scene);
  // Only labels: unchanged.
  EXPECT_EQ(tetheredLabels({stray, sceneLabel}, 80), (std::vector<Shape>{stray, sceneLabel}));
}

}  // namespace
}  // namespace kestro::SketchPlan
