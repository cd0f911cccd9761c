/*
 * Drives the swarm model with hand-built grains and a made-up clock, then checks the public state
 * it leaves behind. Each model gets a random source that returns one constant, so random delays
 * become exact numbers. Tests of motion tick once to set the time base and then advance; the
 * others call an assignment or retire method and inspect grains, labels and clock straight away.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/hud/dovori_swarm_model.h"

namespace kestro {
namespace {

// Builds a grain at rest: start and slot both lie at its position, it holds at full opacity, and
// its home is the shared spawn point (258, 40). Tests then override the fields they exercise.
SwarmGrain grainAt(double x, double y, std::optional<int> hudIndex = std::nullopt) {
  SwarmGrain g;
  g.x = x;
  g.y = y;
  g.spawn = {258, 40};
  g.start = {x, y};
  g.slot = {x, y};
  g.hudIndex = hudIndex;
  g.phase = SwarmGrain::Phase::hold;
  g.alpha = 1;
  g.seed = 12.5;
  return g;
}

// Ticks every `step` seconds until `seconds` of clock have passed.
void run(DovoriSwarmModel& m, double& now, double seconds, double step = 1.0 / 60) {
  // The 1e-12 tolerance keeps rounding in the repeated additions from causing one extra tick.
  // `now` is the caller's variable, so consecutive runs continue on the same time line.
  for (double end = now + seconds; now < end - 1e-12;) {
    now += step;
    m.tick(now);
  }
}

TEST(SwarmBendPoint, BowsToTheRightOfTravel) {
  Point c = swarmBendPoint({0, 0}, {100, 0});
  EXPECT_NEAR(c.x, 50, 1e-12);
  EXPECT_NEAR(c.y, 22, 1e-12);  // y grows downward: right of an eastward flight
  // Going down the screen, the right-hand side is toward smaller x. The bow is 22 for a flight of
  // 100 but 160 for one of 2000, so it does not grow in proportion.
  Point far = swarmBendPoint({0, 0}, {0, 2000});
  EXPECT_NEAR(far.x, -160, 1e-9);
  EXPECT_NEAR(far.y, 1000, 1e-9);
  // A flight of zero length has no direction, so the bend point must be the point itself rather
  // than a NaN.
  EXPECT_EQ(swarmBendPoint({5, 7}, {5, 7}), (Point{5, 7}));
}

TEST(DovoriSwarmModel, AssignmentReusesLiveGrainsFromTheBackAndAnswersTheSurplus) {
  DovoriSwarmModel m([] { return 0.5; });
  m.grains = {grainAt(10, 10, 1200), grainAt(20, 20), grainAt(30, 30), grainAt(40, 40)};
  m.grains[1].phase = SwarmGrain::Phase::home;  // flying home: still live
  m.grains[2].phase = SwarmGrain::Phase::done;  // landed: dropped
  // Both values differ from a fresh model, so the checks below can tell that assigning resets the
  // clock and forgets the last tick.
  m.clock = 3;
  m.lastTick = 99;

  std::vector<SwarmSlot> slots = {{{500, 500}, 0.1, 0.6, false},
                                  {{600, 500}, 0.2, 0.7, true},
                                  {{700, 500}, 0.3, 0.8, false},
                                  {{800, 500}, 0.4, 0.9, false}};
  auto unfilled = m.assignReusing(slots, {{"a", "Here", {1, 2}, 0.5}});
  ASSERT_EQ(unfilled.size(), 1u);
  EXPECT_EQ(unfilled[0].slot, (Point{800, 500}));
  EXPECT_EQ(m.clock, 0);
  EXPECT_FALSE(m.lastTick);
  ASSERT_EQ(m.labels.size(), 1u);

  ASSERT_EQ(m.grains.size(), 3u);
  // The last live grain (40, 40) serves the first slot, the one before it the second.
  EXPECT_EQ(m.grains[0].x, 40);
  EXPECT_EQ(m.grains[0].slot, (Point{500, 500}));
  EXPECT_EQ(m.grains[0].start, (Point{40, 40}));
  EXPECT_EQ(m.grains[0].control, swarmBendPoint({40, 40}, {500, 500}));
  EXPECT_EQ(m.grains[0].phase, SwarmGrain::Phase::fly);
  EXPECT_EQ(m.grains[1].x, 20);
  EXPECT_TRUE(m.grains[1].isScene);
  EXPECT_EQ(m.grains[1].flightDur, 0.7);
  EXPECT_EQ(m.grains[2].x, 10);
  EXPECT_EQ(m.grains[2].hudIndex, 1200);

  // Fewer slots than grains: the rest fly home, each after its own random delay.
  auto none = m.assignReusing({{{1, 1}, 0, 0.5, false}}, {});
  EXPECT_TRUE(none.empty());
  ASSERT_EQ(m.grains.size(), 3u);
  // The order is now 40, 20, 10, so the grain at 10 is last and takes the single slot.
  EXPECT_EQ(m.grains[0].x, 10);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(m.grains[i].phase, SwarmGrain::Phase::home);
    EXPECT_EQ(m.grains[i].delay, 0.125);
    EXPECT_EQ(m.grains[i].control, swarmBendPoint({m.grains[i].x, m.grains[i].y}, m.grains[i].spawn));
  }
}

TEST(DovoriSwarmModel, TicksAreClampedAndTheFirstOnlyRecordsTheTime) {
  DovoriSwarmModel m([] { return 0.0; });
  m.grains = {grainAt(100, 100)};
  m.tick(1000);
  EXPECT_EQ(m.clock, 0);
  EXPECT_EQ(m.grains[0].x, 100);
  m.tick(1001);  // a one-second gap advances 0.05 s
  EXPECT_NEAR(m.clock, 0.05, 1e-12);
  m.tick(1000.5);  // time going backwards moves nothing
  EXPECT_NEAR(m.clock, 0.05, 1e-12);
}

TEST(DovoriSwarmModel, FlightsArriveHoldAndReturnHome) {
  DovoriSwarmModel m([] { return 0.0; });
  std::vector<int> returned;
  int empties = 0;
  m.onGrainsReturned = [&](const std::vector<int>& indices) {
    returned.insert(returned.end(), indices.begin(), indices.end());
  };
  m.onEmpty = [&] { ++empties; };

  SwarmGrain a = grainAt(258, 40, 1300);
  a.phase = SwarmGrain::Phase::fly;
  a.slot = {400, 300};
  a.control = swarmBendPoint({258, 40}, a.slot);
  a.delay = 0.2;
  a.flightDur = 0.6;
  a.alpha = 0;
  SwarmGrain b = a;
  b.hudIndex.reset();
  b.slot = {420, 300};
  m.grains = {a, b};
  double now = 50;
  m.tick(now);
  run(m, now, 0.1);
  // Waiting for its turn, a grain shows where it is without moving.
  EXPECT_EQ(m.grains[0].alpha, 0.65);
  EXPECT_EQ(m.grains[0].x, 258);
  // The clock goes from 0.1 to 0.85 s, past delay plus flight (0.2 + 0.6 = 0.8 s), so the grain
  // must already hold.
  run(m, now, 0.75);
  EXPECT_EQ(m.grains[0].phase, SwarmGrain::Phase::hold);
  run(m, now, 1.0);
  EXPECT_NEAR(m.grains[0].x, 400, 3);
  EXPECT_NEAR(m.grains[0].y, 300, 3);
  EXPECT_EQ(m.grains[0].alpha, 1);

  m.labels = {{"l", "Here", {0, 0}, 0}};
  m.retireAll();
  EXPECT_TRUE(m.labels.empty());
  EXPECT_EQ(m.clock, 0);
  run(m, now, 3);
  EXPECT_TRUE(m.grains.empty());
  EXPECT_EQ(returned, std::vector<int>{1300});  // once, and never a grain without an index
  EXPECT_EQ(empties, 1);
  run(m, now, 0.5);
  EXPECT_EQ(empties, 1);  // not again on later ticks of an empty model
}

TEST(DovoriSwarmModel, AGrainThatCannotLandIsRemovedAtOnePointEightTimesItsFlight) {
  DovoriSwarmModel m([] { return 0.0; });
  int empties = 0;
  m.onEmpty = [&] { ++empties; };
  SwarmGrain g = grainAt(0, 0);
  g.phase = SwarmGrain::Phase::home;
  g.spawn = {5000, 0};  // far beyond what a 0.1 s flight can reach
  g.control = swarmBendPoint({0, 0}, g.spawn);
  g.delay = 0;
  g.flightDur = 0.1;
  m.grains = {g};
  double now = 0;
  m.tick(now);
  // Steps of 0.01 s bracket the limit of 1.8 x 0.1 = 0.18 s: the grain is there at 0.17 and gone
  // at 0.19. The default step would reach 11/60, about 0.183 s, and pass the limit in this first
  // run.
  run(m, now, 0.17, 0.01);
  ASSERT_EQ(m.grains.size(), 1u);
  run(m, now, 0.02, 0.01);
  EXPECT_TRUE(m.grains.empty());
  EXPECT_EQ(empties, 1);
}

TEST(DovoriSwarmModel, RetiringAStepKeepsTheScene) {
  DovoriSwarmModel m([] { return 1.0; });
  SwarmGrain scene = grainAt(10, 10);
  scene.isScene = true;
  SwarmGrain step = grainAt(20, 20);
  SwarmGrain home = grainAt(30, 30);
  home.phase = SwarmGrain::Phase::home;
  home.delay = 0.01;
  m.grains = {scene, step, home};
  m.labels = {{"l", "Note", {5, 5}, 0}};
  m.clock = 2;
  m.lastTick = 7;
  m.retireStep();
  EXPECT_EQ(m.grains[0].phase, SwarmGrain::Phase::hold);
  EXPECT_EQ(m.grains[1].phase, SwarmGrain::Phase::home);
  // The constant 1.0 yields a delay of 0.3, unlike the 0.01 set on the grain already flying home,
  // so an overwrite there would show.
  EXPECT_EQ(m.grains[1].delay, 0.3);
  EXPECT_EQ(m.grains[2].delay, 0.01);  // already going home: untouched
  EXPECT_TRUE(m.labels.empty());
  EXPECT_EQ(m.clock, 0);
  EXPECT_FALSE(m.lastTick);
}

}  // namespace
}  // namespace kestro
