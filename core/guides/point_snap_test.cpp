#include "core/guides/point_snap.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestro {
namespace {

TEST(PointSnap, AcceptsOnlyPlausibleCandidates) {
  const Rect model{100, 100, 100, 50};  // area 5000
  // Four times the area, holding the centre, IoU 0.25: accepted. 4.01 times: refused.
  const double side = std::sqrt(4.0 * 5000 / 2);  // a 2:1 box of 20 000
  const Rect four{150 - side, 125 - side / 2, 2 * side, side};
  EXPECT_EQ(PointSnap::bestCandidate(model, {four}), four);
  const double side401 = std::sqrt(4.01 * 5000 / 2);
  EXPECT_FALSE(PointSnap::bestCandidate(model, {{150 - side401, 125 - side401 / 2, 2 * side401, side401}}));

  EXPECT_FALSE(PointSnap::bestCandidate(model, {model}));                         // nothing to move
  EXPECT_FALSE(PointSnap::bestCandidate({0, 0, 0, 10}, {{0, 0, 5, 5}}));          // no area
  EXPECT_FALSE(PointSnap::bestCandidate(model, {{160, 100, 100, 50}}));          // centre outside
  const Rect a{98, 98, 104, 54}, b{102, 102, 96, 46};
  EXPECT_EQ(PointSnap::bestCandidate(model, {{90, 90, 200, 200}, a, b}), a);   // higher IoU wins
  const Rect twin{98, 97, 104, 54};                                              // same IoU as a
  EXPECT_EQ(PointSnap::bestCandidate(model, {a, twin}), a);
  EXPECT_EQ(PointSnap::bestCandidate(model, {twin, a}), twin);
}

TEST(PointSnap, WalksTheFrameChainUpToAStopRole) {
  const Rect model{100, 100, 100, 50};
  const Rect button{98, 99, 104, 52};
  using E = PointSnap::ChainEntry;
  EXPECT_EQ(PointSnap::snappedRect(model, {E{"AXStaticText", std::nullopt}, E{"AXButton", button}}), button);
  EXPECT_EQ(PointSnap::snappedRect(model, {E{std::nullopt, button}}), button);
  EXPECT_FALSE(PointSnap::snappedRect(model, {E{"AXWindow", button}, E{"AXButton", button}}));
  EXPECT_FALSE(PointSnap::snappedRect(model, {E{"AXGroup", std::nullopt}, E{"AXScrollArea", button}}));
  EXPECT_FALSE(PointSnap::snappedRect(model, {}));
}

TEST(EdgeBoxes, ScalesFiltersAndCapsTheWalk) {
  const Rect model{100, 100, 100, 50};
  EXPECT_EQ(EdgeBoxes::searchRegion(model), (Rect{40, 70, 220, 110}));
  // A 2× capture of the region: 440 × 220 pixels.
  const Rect region{40, 70, 220, 110};
  std::vector<Rect> boxes{
      {120, 60, 200, 100},  // 100 × 50 points at (100, 100): kept
      {0, 0, 420, 100},     // 210 points wide, over 92 % of 220: the container, dropped
      {10, 10, 26, 40},     // 13 points wide: dropped
      {10, 10, 28, 28},     // 14 × 14: kept
  };
  EXPECT_EQ(EdgeBoxes::candidates(boxes, {440, 220}, region),
            (std::vector<Rect>{{100, 100, 100, 50}, {45, 75, 14, 14}}));
  std::vector<Rect> many(400, Rect{0, 0, 2, 2});
  many.push_back({120, 60, 200, 100});  // the 401st is never looked at
  EXPECT_TRUE(EdgeBoxes::candidates(many, {440, 220}, region).empty());
  EXPECT_TRUE(EdgeBoxes::candidates({}, {0, 0}, region).empty());
}

}  // namespace
}  // namespace kestro
