/*
 * Feeds synthetic pointer paths with made-up times into the trail and checks the gesture, the
 * remembered circle and the sample count. drawArc supplies the loops, and its returned end time is
 * the base from which the tests measure age. No test waits, because the trail takes its time from
 * the arguments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/automation/cursor_trail.h"

namespace kestro {
namespace {

using Kind = CursorTrail::Gesture::Kind;

// Feeds an elliptic arc at 100 samples a second: `turns` of a full turn (negative: the other
// way round), starting at the rightmost point. Answers the time of the last sample.
double drawArc(CursorTrail& trail, Point centre, double rx, double ry, double start, double seconds, double turns) {
  const int steps = int(seconds * 100);
  double t = start;
  // The bound is inclusive so that a full turn ends on its starting point: 2 seconds give 201
  // samples.
  for (int i = 0; i <= steps; ++i) {
    const double a = 2 * std::numbers::pi * turns * i / steps;
    t = start + seconds * i / steps;
    trail.add(centre.x + rx * std::cos(a), centre.y + ry * std::sin(a), t);
  }
  return t;
}

TEST(CursorTrail, KeepsAtLeastSixteenSamplesAndDropsRepeats) {
  CursorTrail small({.capacity = 4});
  // The raised capacity is visible through tuning(), and the 40 samples below, 10 points apart so
  // that none is a repeat, fill it and push out the oldest.
  EXPECT_EQ(small.tuning().capacity, 16u);
  for (int i = 0; i < 40; ++i) small.add(i * 10, 0, i * 0.1);
  EXPECT_EQ(small.sampleCount(), 16u);

  CursorTrail close;
  close.add(100, 100, 1.0);
  // Half a point away and 5 ms later is a repeat; the same move after 20 ms, further down, is
  // kept.
  close.add(100.5, 100.5, 1.005);
  EXPECT_EQ(close.sampleCount(), 1u);
  CursorTrail slower;
  slower.add(100, 100, 1.0);
  slower.add(100.5, 100.5, 1.02);
  EXPECT_EQ(slower.sampleCount(), 2u);
}

TEST(CursorTrail, AClosedLoopIsCircledInEitherDirectionForEightSeconds) {
  for (double turns : {1.0, -1.0}) {
    CursorTrail trail;
    // Samples lie 3.14 points apart, so resampling keeps every second one. The shortest tail with
    // enough turning has 76 points: 74 inner turns of 0.0628 rad make 4.65, over the 4.6 needed.
    // It spans three quarters of the circle and already touches all four sides, hence the full 200
    // x 200 box.
    const double end = drawArc(trail, {400, 300}, 100, 100, 10, 2, turns);
    for (double age : {0.0, 3.0, 7.9}) {
      const auto g = trail.gesture(end + age);
      ASSERT_TRUE(g) << turns << " " << age;
      EXPECT_EQ(g->kind, Kind::circled) << turns << " " << age;
      EXPECT_NEAR(g->rect.x, 300, 0.5);
      EXPECT_NEAR(g->rect.y, 200, 0.5);
      EXPECT_NEAR(g->rect.width, 200, 0.5);
      EXPECT_NEAR(g->rect.height, 200, 0.5);
    }
    // At 8.5 s both the 8 s limit for circles and the 5 s limit for dwelling have passed, so
    // nothing is left to report.
    EXPECT_FALSE(trail.gesture(end + 8.5));
    EXPECT_FALSE(trail.gesture(end - 0.5)) << "a time before the newest sample";
  }
}

TEST(CursorTrail, ALoopCountsOnlyWhileItLiesInTheWindow) {
  CursorTrail trail;
  double t = drawArc(trail, {400, 300}, 100, 100, 0, 2, 1);
  // The pointer moves on in a straight line for 7 seconds: the loop leaves the window.
  for (int i = 1; i <= 700; ++i) trail.add(500 + i * 0.5, 300, t + i * 0.01);
  t += 7;
  // The window now holds only the straight run, which has no height and no turning.
  const auto g = trail.gesture(t);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->kind, Kind::moving);
}

TEST(CursorTrail, ShapesThatAreNotCircles) {
  struct Case {
    const char* name;
    double rx, ry, turns;
  };
  // Each case breaks one limit: 25 is under the smallest span of 30, 1700 is over the largest of
  // 1600, and a half circle turns about 3.14 rad where 4.6 are needed.
  const Case cases[] = {
      {"25 points wide", 12.5, 100, 1},
      {"1700 points high", 100, 850, 1},
      {"a half circle", 100, 100, 0.5},
  };
  for (const auto& c : cases) {
    CursorTrail trail;
    const double end = drawArc(trail, {900, 900}, c.rx, c.ry, 0, 2, c.turns);
    const auto g = trail.gesture(end);
    // A gesture is still expected, since the newest sample is fresh; only its kind must differ.
    ASSERT_TRUE(g) << c.name;
    EXPECT_NE(g->kind, Kind::circled) << c.name;
  }
  // A sharp back-and-forth scribble: every turn is a reversal and is left out.
  CursorTrail scribble;
  double t = 0;
  // x jumps 80 points each time while y moves by 9 at most, so every turn is about 3.07 rad, above
  // the 2.8 cut-off.
  for (int i = 0; i < 200; ++i, t += 0.01) scribble.add(400 + (i % 2) * 80, 300 + (i % 4) * 3, t);
  EXPECT_NE(scribble.gesture(t)->kind, Kind::circled);
}

TEST(CursorTrail, StillnessIsMovingThenDwellingThenNothing) {
  CursorTrail trail;
  for (int i = 0; i < 50; ++i) trail.add(100 + i * 4, 200, i * 0.01);
  // The 50 samples end at 49 * 0.01 s and x = 100 + 49 * 4 = 296, the point the cases expect.
  const double last = 0.49;
  struct Case {
    double still;
    std::optional<CursorTrail::Gesture> gesture;
  };
  const Case cases[] = {
      {0.2, CursorTrail::Gesture::moving({296, 200})},
      {1, CursorTrail::Gesture::dwelling({296, 200})},
      {6, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(trail.gesture(last + c.still), c.gesture) << c.still;
}

TEST(CursorTrail, ARememberedLoopIsRecalledForTwentySeconds) {
  CursorTrail trail;
  const double end = drawArc(trail, {400, 300}, 100, 100, 0, 2, 1);
  // The scans made while adding are spaced out and may stop short of the last sample; this one
  // makes endedAt equal to end.
  trail.refreshCircleMemory(end);
  ASSERT_TRUE(trail.recalledCircle(end + 15));
  EXPECT_NEAR(trail.recalledCircle(end + 15)->rect.width, 200, 0.5);
  EXPECT_DOUBLE_EQ(trail.recalledCircle(end + 15)->endedAt, end);
  EXPECT_FALSE(trail.recalledCircle(end + 25));
  // Recalling keeps it; forgetting drops it until a refresh finds the loop again.
  trail.forgetRecalledCircle();
  EXPECT_FALSE(trail.recalledCircle(end + 1));
  // Works because the samples are still there and the newest is only 1 s old, within the 8 s
  // allowed for a search.
  trail.refreshCircleMemory(end + 1);
  EXPECT_TRUE(trail.recalledCircle(end + 1));
  trail.removeAll();
  EXPECT_EQ(trail.sampleCount(), 0u);
  EXPECT_FALSE(trail.recalledCircle(end + 1));
  EXPECT_FALSE(trail.gesture(end + 1));
}

}  // namespace
}  // namespace kestro
