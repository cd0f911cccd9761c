#include "core/guides/guide_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kestro {
namespace {

TEST(PointerFlight, DurationStepsAndRestingSpot) {
  struct Case {
    double distance;
    double seconds;
    int steps;
  } cases[] = {{300, 0.45, 54}, {700, 0.5, 60}, {2000, 1.0, 120}, {0, 0.45, 54}};
  for (const auto& c : cases) {
    double s = PointerFlight::seconds({0, 0}, {c.distance, 0});
    EXPECT_DOUBLE_EQ(s, c.seconds);
    EXPECT_EQ(PointerFlight::steps(s), c.steps) << c.distance;
  }
  const Size display{1440, 900};
  EXPECT_EQ(PointerFlight::restingSpot({400, 300, 0, 0}, display), (Point{430, 330}));
  EXPECT_EQ(PointerFlight::restingSpot({400, 300, 100, 40}, display), (Point{530, 370}));
  // 5 points from the bottom-right corner: rests 18 inside, up and to the left of the target.
  const Point corner{1435, 895};
  const Point rest = PointerFlight::restingSpot({corner.x, corner.y, 0, 0}, display);
  EXPECT_EQ(rest, (Point{1422, 882}));
  const double aim = std::atan2(corner.y - rest.y, corner.x - rest.x);
  EXPECT_NEAR(aim, std::numbers::pi / 4, 1e-12);  // down and to the right
}

TEST(PointerFlight, CurveBowsUpwardAndSwells) {
  const Size display{1440, 900};
  EXPECT_EQ(PointerFlight::controlPoint({100, 500}, {500, 500}, display), (Point{300, 380}));
  EXPECT_EQ(PointerFlight::controlPoint({0, 500}, {1400, 500}, display), (Point{700, 280}));  // at most 220
  EXPECT_EQ(PointerFlight::controlPoint({0, 100}, {1400, 100}, display), (Point{700, 18}));   // clamped
  const Point s{720, 44}, r{430, 330};
  const Point c = PointerFlight::controlPoint(s, r, display);
  const int n = 54;
  auto mid = PointerFlight::frame(s, c, r, n / 2, n);
  EXPECT_NEAR(mid.scale, 1.35, 1e-9);
  auto last = PointerFlight::frame(s, c, r, n, n);
  EXPECT_EQ(last.position, r);
  EXPECT_NEAR(last.scale, 1, 1e-12);
  EXPECT_FALSE(last.angle);  // nothing ahead at the end
  // Start equal to the rest: the arrow never turns.
  for (int i = 1; i <= n; ++i) EXPECT_FALSE(PointerFlight::frame(r, r, r, i, n).angle);
}

TEST(GuideShapes, RingArrowAndUnderlineGeometry) {
  using GuideShapes::ringOutline;
  EXPECT_TRUE(ringOutline({30, 30}).ellipse);
  for (Size s : {Size{30, 60}, Size{200, 200}, Size{300, 40}}) {
    EXPECT_FALSE(ringOutline(s).ellipse);
    EXPECT_EQ(ringOutline(s).cornerRadius, 9);
  }
  EXPECT_EQ(ringOutline({20, 8}).cornerRadius, 4);
  auto zero = ringOutline({0, 0});
  EXPECT_FALSE(zero.ellipse);
  EXPECT_EQ(zero.cornerRadius, 2);
  EXPECT_EQ(GuideShapes::ringExtra(zero), (Size{8, 8}));
  const Rect target{500, 300, 0, 0};
  EXPECT_EQ(GuideShapes::panelFrame(target, GuideShapes::Style::Ring), (Rect{444, 244, 112, 112}));
  EXPECT_EQ(GuideShapes::panelFrame(target, GuideShapes::Style::Arrow), (Rect{380, 180, 240, 240}));

  const Rect screen{0, 0, 1440, 900};
  EXPECT_TRUE(GuideShapes::ringLabelBelow({100, 50, 40, 20}, screen));
  EXPECT_FALSE(GuideShapes::ringLabelBelow({100, 100, 40, 20}, screen));
  // A note stays 8 points inside the screen's sides: unmoved in the middle, pulled in at either
  // edge (the tray icon's corner), and from the left edge when it is wider than the screen.
  struct NoteRow {
    double centerX, width, shift;
  };
  for (const NoteRow& row : std::vector<NoteRow>{{720, 140, 0}, {1428, 140, -66}, {10, 140, 68},
                                                 {78, 140, 0}, {720, 1500, 38}})
    EXPECT_DOUBLE_EQ(GuideShapes::noteShift(row.centerX, row.width, screen), row.shift) << row.centerX << " " << row.width;

  auto [tail, tip] = GuideShapes::arrowTailAndTip({100, 100, 40, 20});
  EXPECT_EQ(tip, (Point{146, 126}));
  EXPECT_EQ(tail, (Point{210, 190}));
  EXPECT_EQ(GuideShapes::underlineBar({100, 100, 40, 20}), (Rect{96, 127.5, 48, 5}));
}

TEST(MouseMotion, GlideLoopAndTrace) {
  EXPECT_EQ(MouseMotion::loopRadii({0, 0}), (Size{18, 14}));  // a 36 × 28 loop
  EXPECT_EQ(MouseMotion::loopRadii({100, 40}), (Size{62, 30}));
  const Point c{500, 400};
  EXPECT_EQ(MouseMotion::glidePoint({0, 0}, c, 90, 90), c);
  const Point top = MouseMotion::loopPoint(c, {18, 14}, 55);  // half-way: full size, at the bottom
  EXPECT_NEAR(top.x, 500, 1e-9);
  EXPECT_NEAR(top.y, 414, 1e-9);
  const Point end = MouseMotion::loopPoint(c, {18, 14}, 110);
  EXPECT_NEAR(end.x, 500, 1e-9);
  EXPECT_NEAR(end.y, 400, 1e-9);

  struct Case {
    double length;
    int steps;
  } cases[] = {{280, 100}, {1400, 333}, {5000, 583}, {100, 100}};
  for (const auto& k : cases) EXPECT_EQ(MouseMotion::TracePath({{0, 0}, {k.length, 0}}).steps(), k.steps);
  EXPECT_FALSE(MouseMotion::TracePath({{0, 0}}).isTraceable());
  EXPECT_FALSE(MouseMotion::TracePath({{0, 0}, {4, 0}}).isTraceable());
  EXPECT_TRUE(MouseMotion::TracePath({{0, 0}, {4.01, 0}}).isTraceable());

  MouseMotion::TracePath repeated({{0, 0}, {0, 0}, {100, 0}, {100, 0}, {100, 100}});
  EXPECT_EQ(repeated.pointAt(0, 200), (Point{0, 0}));
  EXPECT_EQ(repeated.pointAt(50, 200), (Point{50, 0}));
  EXPECT_EQ(repeated.pointAt(150, 200), (Point{100, 50}));
  EXPECT_EQ(repeated.pointAt(200, 200), (Point{100, 100}));

  EXPECT_FALSE(MouseMotion::userMoved({10, 10}, {14, 6}));
  EXPECT_TRUE(MouseMotion::userMoved({10, 10}, {14.5, 10}));
}

TEST(CaptionPill, StaysInsideTheCanvas) {
  const Rect bounds{0, 0, 1440, 900};
  EXPECT_EQ(CaptionPill::origin({700, 400}, {100, 24}, bounds), (Point{650, 388}));
  // Anchored 2 points from the right edge: its right side 4 points inside.
  EXPECT_EQ(CaptionPill::origin({1438, 400}, {100, 24}, bounds), (Point{1336, 388}));
  EXPECT_EQ(CaptionPill::origin({0, 0}, {100, 24}, bounds), (Point{4, 4}));
  EXPECT_EQ(CaptionPill::origin({5, 5}, {20, 20}, {0, 0, 10, 10}), (Point{-14, -14}));
}

}  // namespace
}  // namespace kestro
