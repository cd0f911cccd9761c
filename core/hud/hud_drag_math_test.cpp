/*
 * Checks where a dropped display ends up, using positions along one axis for the rules and
 * two-dimensional points for the distance measure. An expected save carries the clamped end, so
 * the table lists raw and clamped ends separately.
 */
#include <gtest/gtest.h>

#include "core/hud/hud_drag_math.h"

namespace kestro {
namespace {

TEST(HUDDragMath, DropsAroundHome) {
  const Point home{0, 0};
  const auto save = [](double x) { return HUDDragOutcome::save({x, 0}); };
  const auto snap = HUDDragOutcome::snapHome();
  struct Case {
    const char* name;
    double start, rawEnd, clampedEnd;  // along the x axis, home at 0
    HUDDragOutcome want;
  };
  // From 5, ending at 25 is an escape: the travel of 20 is at least 10, and 5 + 5 < 25. Ending at
  // 14 travels 9, too little to escape yet enough for a nudge. From 30 to 26 the travel of 4
  // suffices, but 30 - 0.5 > 26, so the move heads home and snaps.
  const Case cases[] = {
      {"far drop is kept", 200, 100, 100, save(100)},
      {"drop in the zone from afar snaps", 200, 50, 50, snap},
      {"the clamp pulled it into the zone", 200, 80, 60, save(60)},
      {"clamped but the raw drop was in the zone too", 200, 60, 50, snap},
      {"escape from home: 20 away", 5, 25, 25, save(25)},
      {"escape from home: 3 is too little", 5, 8, 8, snap},
      {"escape from home: 9 is a nudge", 5, 14, 14, save(14)},
      {"nudge of 4 away", 30, 34, 34, save(34)},
      {"nudge of 3 is too little", 30, 33, 33, snap},
      {"4 toward home snaps", 30, 26, 26, snap},
      {"exactly 68 is outside the zone", 30, 68, 68, save(68)},
      {"just inside 68 from afar", 200, 67.999, 67.999, snap},
  };
  for (const auto& c : cases) {
    HUDDragOutcome got = HUDDragMath::outcome({c.start, 0}, {c.rawEnd, 0}, {c.clampedEnd, 0}, home);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(HUDDragMath, DefaultTuningAndACustomOne) {
  HUDDragMath::Tuning t;
  EXPECT_EQ(t.snapInThreshold, 68);
  EXPECT_EQ(t.nudgeMinTravel, 4);
  EXPECT_EQ(t.parkedAtHomeRadius, 12);
  EXPECT_EQ(t.escapeMoveThreshold, 10);
  EXPECT_EQ(t.escapeAwayMargin, 5);
  EXPECT_EQ(t.nudgeAwayTolerance, 0.5);
  // Off the axis and away from the origin: distances are Euclidean (3-4-5 triangles).
  const Point home{10, 10};
  // The start is 5 from home, the end 20 and the travel 15, so this escapes. The next drop ends 8
  // away after a travel of 3 and snaps.
  EXPECT_EQ(HUDDragMath::outcome({13, 14}, {22, 26}, {22, 26}, home), HUDDragOutcome::save({22, 26}));
  EXPECT_EQ(HUDDragMath::outcome({13, 14}, {14.8, 16.4}, {14.8, 16.4}, home), HUDDragOutcome::snapHome());
  // A wider zone takes in a drop the default keeps.
  t.snapInThreshold = 200;
  EXPECT_EQ(HUDDragMath::outcome({310, 10}, {110, 10}, {110, 10}, home, t), HUDDragOutcome::snapHome());
  EXPECT_EQ(HUDDragMath::outcome({310, 10}, {110, 10}, {110, 10}, home), HUDDragOutcome::save({110, 10}));
  EXPECT_NE(HUDDragOutcome::save({1, 2}), HUDDragOutcome::save({1, 3}));
  // The kind is compared before the position, so a save at the origin still differs from snapHome.
  EXPECT_NE(HUDDragOutcome::save({0, 0}), HUDDragOutcome::snapHome());
}

}  // namespace
}  // namespace kestro
