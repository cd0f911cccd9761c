#include "core/guides/sketch_geometry.h"

#include <gtest/gtest.h>

namespace kestro::SketchGeometry {
namespace {

using SketchPlan::Kind;
using SketchPlan::Shape;

void expectNear(Point a, Point b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
}

TEST(SketchGeometry, OutlinesByKind) {
  EXPECT_EQ(outline(Shape{Kind::Rect, {{400, 500}, {100, 200}}}),
            (std::vector<Point>{{100, 200}, {400, 200}, {400, 500}, {100, 500}, {100, 200}}));
  auto ellipse = outline(Shape{Kind::Ellipse, {{0, 0}, {100, 50}}});
  ASSERT_EQ(ellipse.size(), 45u);
  expectNear(ellipse[0], {50, 0});
  expectNear(ellipse[11], {100, 25});
  expectNear(ellipse[44], ellipse[0]);
  auto curve = outline(Shape{Kind::Line, {{0, 0}, {100, 50}, {200, 0}}});
  ASSERT_EQ(curve.size(), 25u);
  expectNear(curve[12], {100, 50});  // passes through every point
  expectNear(curve[24], {200, 0});
  EXPECT_EQ(outline(Shape{Kind::Line, {{0, 0}, {5, 5}}}).size(), 2u);
  EXPECT_EQ(outline(Shape{Kind::Polygon, {{0, 0}, {5, 0}, {0, 5}}}),
            (std::vector<Point>{{0, 0}, {5, 0}, {0, 5}, {0, 0}}));
  EXPECT_EQ(outline(Shape{Kind::Arrow, {{0, 0}, {5, 5}}}), (std::vector<Point>{{0, 0}, {5, 5}}));
}

TEST(SketchGeometry, TremorIsSeededByThePointsOnly) {
  std::vector<Point> shaft{{0, 0}, {100, 0}};
  EXPECT_EQ(wobbled(shaft, 1.8, 7), shaft);
  std::vector<Point> path{{0, 0}, {10, 0}, {20, 0}, {30, 0}};
  EXPECT_EQ(wobbled(path, 0, 7), path);
  auto a = wobbled(path, 1.8, 123);
  EXPECT_EQ(a, wobbled(path, 1.8, 123));
  EXPECT_EQ(a.front(), path.front());
  EXPECT_EQ(a.back(), path.back());
  EXPECT_NE(a[1], path[1]);
  EXPECT_LE(std::abs(a[1].y), 1.8);

  Shape red{Kind::Rect, {{10, 20}, {30, 40}}, std::nullopt, "red"};
  Shape blueEllipse{Kind::Ellipse, {{10, 20}, {30, 40}}, std::nullopt, "blue"};
  EXPECT_EQ(seed(red), seed(blueEllipse));
  Shape moved{Kind::Rect, {{10, 21}, {30, 40}}};
  EXPECT_NE(seed(red), seed(moved));
  EXPECT_EQ(seed(Shape{Kind::Label, {}}), 1469598103934665603ULL);
  // One point (1, 2): ((h ^ 1) * p ^ 2) * p modulo 2^64.
  const std::uint64_t p = 1099511628211ULL;
  EXPECT_EQ(seed(Shape{Kind::Label, {{1, 2}}}), ((1469598103934665603ULL ^ 1ULL) * p ^ 2ULL) * p);
}

TEST(SketchGeometry, TimingOfShapesAndCalls) {
  EXPECT_DOUBLE_EQ(drawSeconds(90.0), 0.35);
  EXPECT_DOUBLE_EQ(drawSeconds(900.0), 1.0);
  EXPECT_DOUBLE_EQ(drawSeconds(2000.0), 1.6);
  EXPECT_NEAR(drawSeconds(Shape{Kind::Label, {{0, 0}}, std::string(10, 'a')}), 0.7, 1e-12);
  EXPECT_DOUBLE_EQ(drawSeconds(Shape{Kind::Label, {{0, 0}}, "abc"}), 0.35);
  // A 900-point perimeter with a 30-character caption: the typing sets the time.
  EXPECT_NEAR(drawSeconds(Shape{Kind::Rect, {{0, 0}, {300, 150}}, std::string(30, 'a')}), 2.1, 1e-12);

  Shape second{Kind::Rect, {{0, 0}, {300, 150}}};                     // 1.0 s
  Shape half{Kind::Line, {{0, 0}, {450, 0}}};                          // 0.5 s
  auto s = schedule({second, second, half});
  ASSERT_EQ(s.offsets.size(), 3u);
  EXPECT_DOUBLE_EQ(s.offsets[0], 0);
  EXPECT_DOUBLE_EQ(s.offsets[1], 0.8);
  EXPECT_DOUBLE_EQ(s.offsets[2], 1.6);
  EXPECT_DOUBLE_EQ(s.total, 2.1);
  Shape captioned{Kind::Rect, {{0, 0}, {300, 150}}, std::string(40, 'a')};  // 2.8 s of typing
  Shape dash{Kind::Line, {{0, 0}, {10, 0}}};                                  // 0.35 s from 2.24 s
  EXPECT_DOUBLE_EQ(schedule({captioned, dash}).total, 2.8);
  EXPECT_EQ(schedule({}).total, 0);
}

TEST(SketchGeometry, BarbsBoxesAndLengths) {
  auto barbs = arrowBarbs({0, 0}, {100, 0}, 16);
  ASSERT_EQ(barbs.size(), 2u);
  EXPECT_EQ(barbs[0].first, (Point{100, 0}));
  EXPECT_NEAR(barbs[0].second.x, 86.144, 5e-4);
  EXPECT_NEAR(barbs[0].second.y, 8, 5e-4);
  EXPECT_NEAR(barbs[1].second.x, 86.144, 5e-4);
  EXPECT_NEAR(barbs[1].second.y, -8, 5e-4);
  EXPECT_EQ(boundingBox({}), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(boundingBox({{3, 4}}), (Rect{3, 4, 0, 0}));
  EXPECT_EQ(boundingBox({{3, 4}, {-1, 10}}), (Rect{-1, 4, 4, 6}));
  EXPECT_DOUBLE_EQ(polylineLength({{0, 0}, {3, 4}, {3, 4}, {3, 10}}), 11);
  EXPECT_EQ(smoothedPolyline({{0, 0}, {1, 1}, {2, 0}}, 0).size(), 3u);
}

}  // namespace
}  // namespace kestro::SketchGeometry
