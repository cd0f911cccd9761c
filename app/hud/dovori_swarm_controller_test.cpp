/*
 * Drives the controller on simulated screens and checks where grains are laid, when they leave and
 * what becomes of the overlay. Two times run side by side: the manual scheduler fires the retire,
 * trace and fade tasks, while Rig::tick() moves the grains. A full life therefore takes a tick to
 * land the grains, an advance to retire them, a tick to fly them home and an advance to finish the
 * fade. Only the test of running frames waits on the real event loop.
 */
#include "app/hud/dovori_swarm_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/base/clock.h"
#include "app/guides/overlay_window.h"
#include "app/hud/dovori_swarm_canvas.h"
#include "app/testing/event_loop.h"
#include "core/guides/sketch_geometry.h"
#include "platform/sim/sim_screens.h"

namespace kestro {
namespace {

using platform::SimScreens;
using SketchPlan::Kind;
using SketchPlan::Persist;
using SketchPlan::Shape;

// Hands out grains from a row in the cloud and records what comes back.
class RecordingCloud final : public SwarmGrainCloud {
 public:
  // Lends at most `available` grains and uses them up; returned grains do not refill it. Indices
  // start at 100 and places at (200, 30), so a lent grain is easy to tell from a new one.
  std::vector<DovoriEngine::LentGrain> lendGrains(int count) override {
    std::vector<DovoriEngine::LentGrain> out;
    for (int i = 0; i < std::min(count, available); ++i) out.push_back({100 + i, 200.0 + i, 30.0, 1.0, 2});
    available -= static_cast<int>(out.size());
    return out;
  }
  void returnGrains(const std::vector<int>& indices) override {
    returned.insert(returned.end(), indices.begin(), indices.end());
    // Returns and pulses go into one list so that a test can check their order.
    events.push_back("return");
  }
  void absorbPulse() override { events.push_back("pulse"); }

  int available = 0;
  std::vector<int> returned;
  std::vector<std::string> events;
};

// The scheduler, screens and traces come before the swarm because it refers to them and must be
// destroyed first. The random source always gives 0.5, which cancels the jitter of the starting
// places: 0.5 * 8 - 4 = 0 and 0.5 * 6 - 3 = 0.
struct Rig {
  ManualScheduler scheduler;
  SimScreens screens{{SimScreens::screen({0, 0, 1280, 800}, 1, 1, true)}};
  std::vector<std::vector<Point>> traces;
  DovoriSwarmController swarm{{screens, scheduler, scheduler.clock(), nullptr,
                               [this](std::vector<Point> p) { traces.push_back(std::move(p)); },
                               [] { return 0.5; }}};
  // Swarm time reached so far; it carries on from one tick() to the next and is separate from the
  // scheduler's time.
  double t = 0;

  // Runs the grains' simulation for `seconds` of swarm time.
  void tick(double seconds) {
    // Goes in steps of 0.05 s because the model clamps its time step: one big jump would not move
    // the grains by the whole time.
    for (double end = t + seconds; t < end; t += 0.05) swarm.model().tick(t);
  }
  // Reads the slots, not the current positions, so the ink can be checked before any grain has
  // flown.
  std::vector<Point> places() const {
    std::vector<Point> out;
    for (const auto& g : swarm.model().grains) out.push_back(g.slot);
    return out;
  }
};

Shape shape(Kind kind, std::vector<Point> points, Persist persist = Persist::Step) {
  Shape s;
  s.kind = kind;
  s.points = std::move(points);
  s.persist = persist;
  return s;
}

class DovoriSwarmControllerTest : public ::testing::Test {
 protected:
  // The overlay is a QWidget, which needs an application object before it is built.
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
};

TEST_F(DovoriSwarmControllerTest, PointStylesLayTheirInk) {
  struct Case {
    std::string style;
    double minX, maxX, minY, maxY;
  };
  // The rectangle spans x 100 to 300 and y 100 to 140. The underline reaches 6 points past each
  // side and lies 6 below the bottom (146); the ring stands 14 off the sides (86, 314) and 10 off
  // the top and bottom (90, 150).
  for (const Case& c : {Case{"underline", 94, 306, 146, 146}, Case{"ring", 86, 314, 90, 150}, Case{"Ring?", 86, 314, 90, 150}}) {
    Rig rig;
    rig.swarm.point({100, 100, 200, 40}, std::string(), 5, c.style);
    const auto places = rig.places();
    ASSERT_FALSE(places.empty()) << c.style;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (Point p : places) {
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // Grains sit 2.4 points apart and the last may fall short of the end of the ink, so the
    // tolerance is just over one spacing.
    EXPECT_NEAR(minX, c.minX, 2.5) << c.style;
    EXPECT_NEAR(maxX, c.maxX, 2.5) << c.style;
    EXPECT_NEAR(minY, c.minY, 2.5) << c.style;
    EXPECT_NEAR(maxY, c.maxY, 2.5) << c.style;
    EXPECT_TRUE(rig.swarm.model().labels.empty()) << "an empty note adds no label";
  }
  // The arrow: a shaft from (390, 190) to (308, 120), and two 16-point barbs ending at its tip.
  Rig arrowRig;
  arrowRig.swarm.point({100, 100, 200, 40}, std::nullopt, 5, "arrow");
  EXPECT_EQ(arrowRig.places().front(), (Point{390, 190}));
  const auto arrow = SwarmLayout::pointShapes({100, 100, 200, 40}, std::nullopt, "arrow");
  ASSERT_EQ(arrow.size(), 1u);
  EXPECT_EQ(arrow[0].points, (std::vector<Point>{{390, 190}, {308, 120}}));
  const auto lines = SwarmLayout::strokePolylines(arrow[0]);
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(lines[i].front(), (Point{308, 120}));
    EXPECT_NEAR(SketchGeometry::polylineLength(lines[i]), 16, 1e-9);
  }
  // A note becomes a label 34 points under the middle of the bottom edge.
  const auto noted = SwarmLayout::pointShapes({100, 100, 200, 40}, std::string("Here"), "ring");
  ASSERT_EQ(noted.size(), 2u);
  EXPECT_EQ(noted[1].kind, Kind::Label);
  EXPECT_EQ(noted[1].points.front(), (Point{200, 174}));
}

TEST_F(DovoriSwarmControllerTest, SpacingDelaysAndFlightsFollowTheInk) {
  // Short ink: 2.4 points apart. Long ink: about 650 grains.
  EXPECT_DOUBLE_EQ(SwarmLayout::grainSpacing({shape(Kind::Line, {{0, 0}, {100, 0}})}), 2.4);
  // 6500 points shared among 650 grains gives a spacing of 10.
  EXPECT_NEAR(SwarmLayout::grainSpacing({shape(Kind::Line, {{0, 0}, {6500, 0}})}), 10, 1e-9);
  EXPECT_EQ(SwarmLayout::resample({{0, 0}, {10, 0}}, 2.4).size(), 5u);  // 0, 2.4, 4.8, 7.2, 9.6
  // The repeated first point makes a segment of no length, which must add no grain: 0, 2.4 and 4.8
  // remain.
  EXPECT_EQ(SwarmLayout::resample({{0, 0}, {0, 0}, {4.8, 0}}, 2.4).size(), 3u);

  Rig rig;
  const Shape line = shape(Kind::Line, {{100, 700}, {1000, 700}});
  const auto result = rig.swarm.draw({line}, 5, false);
  const auto& places = rig.swarm.model().grains;
  ASSERT_EQ(places.size(), 376u);  // 900 / 2.4 + 1
  const double d = SketchGeometry::drawSeconds(line);
  EXPECT_DOUBLE_EQ(places.front().delay, 0);
  // Delays grow evenly with the grain's index up to 0.55 of the line's drawing time, so grain 100
  // of 0 to 375 waits 100/375 of that.
  EXPECT_NEAR(places.back().delay, 0.55 * d, 1e-9);
  EXPECT_NEAR(places[100].delay, 0.55 * d * 100 / 375.0, 1e-9);
  // No cloud: grains come from 40 points below the middle of the screen's top edge.
  const Point spawn{640, 40};
  EXPECT_EQ(places.front().spawn, spawn);
  // Flight time is 0.5 s plus the distance over 1300, capped at 1.35 s, which is reached at 1105
  // points. The first slot, (100, 700), is about 853 points from the spawn point, giving about
  // 1.16 s, so neither end meets the cap here.
  for (const auto& g : {places.front(), places.back()})
    EXPECT_NEAR(g.flightDur, std::min(0.5 + std::hypot(g.slot.x - spawn.x, g.slot.y - spawn.y) / 1300, 1.35), 1e-9);
  // The total is the latest landing over all the grains; the last to leave need not be the last to
  // land.
  double total = 0;
  for (const auto& g : places) total = std::max(total, g.delay + g.flightDur);
  EXPECT_DOUBLE_EQ(result.totalSeconds, total);
  ASSERT_TRUE(result.tracePolyline);
  EXPECT_EQ(*result.tracePolyline, SketchGeometry::outline(line));
}

TEST_F(DovoriSwarmControllerTest, StepInkRetiresSceneInkStays) {
  Rig rig;
  // With scene ink alone no retire task is set, so even a minute of scheduler time must leave the
  // grains holding.
  rig.swarm.draw({shape(Kind::Line, {{100, 300}, {300, 300}}, Persist::Scene)}, 2, false);
  EXPECT_FALSE(rig.swarm.isRetirementPending());
  rig.scheduler.advance(60);
  rig.tick(5);
  for (const auto& g : rig.swarm.model().grains) EXPECT_EQ(g.phase, SwarmGrain::Phase::hold);

  // A step drawing retires after max(step, 1) seconds; its grains fly home.
  Rig step;
  step.swarm.draw({shape(Kind::Line, {{100, 300}, {300, 300}})}, 0.2, false);
  // The grains must land first, or they would still be flying when the hold phase is checked. The
  // step of 0.2 s counts as 1 s: at 0.9 s nothing happens, at 1.1 s they have turned home.
  step.tick(3);
  step.scheduler.advance(0.9);
  EXPECT_EQ(step.swarm.model().grains.front().phase, SwarmGrain::Phase::hold);
  step.scheduler.advance(0.2);
  EXPECT_EQ(step.swarm.model().grains.front().phase, SwarmGrain::Phase::home);

  // Captions alone leave after the step time too (they would otherwise wait for a later draw).
  Rig labels;
  Shape label = shape(Kind::Label, {{500, 500}});
  label.text = "Look here";
  const auto result = labels.swarm.draw({label}, 4, false);
  // Captions lay no grains, so the result stays empty although the label has been added.
  EXPECT_EQ(result, SwarmLayout::RenderResult{});
  ASSERT_EQ(labels.swarm.model().labels.size(), 1u);
  EXPECT_EQ(labels.swarm.model().labels[0].at, (Point{500, 500}));
  labels.scheduler.advance(3.9);
  EXPECT_EQ(labels.swarm.model().labels.size(), 1u);
  labels.scheduler.advance(0.2);
  EXPECT_TRUE(labels.swarm.model().labels.empty());
  // No grain has to fly home here, so the retire task itself starts the fade, and one fade length
  // later the overlay is hidden.
  labels.scheduler.advance(DovoriSwarmController::kFadeSeconds);
  EXPECT_FALSE(labels.swarm.overlay()->isVisible());
}

TEST_F(DovoriSwarmControllerTest, ClearingCancelsTracesAndEmptyDrawsDoNothing) {
  Rig rig;
  const Shape line = shape(Kind::Line, {{100, 300}, {300, 300}});
  rig.swarm.draw({line}, 5, false);
  rig.swarm.scheduleTrace({{1, 1}, {50, 50}}, 1);
  rig.swarm.clearAll();
  rig.scheduler.advance(2);
  EXPECT_TRUE(rig.traces.empty());

  // The trace is scheduled before the clearing draw, which must cancel it even though that draw
  // lays new ink.
  rig.swarm.scheduleTrace({{1, 1}, {50, 50}}, 1);
  rig.swarm.draw({line}, 5, true);  // a scene clear
  rig.scheduler.advance(2);
  EXPECT_TRUE(rig.traces.empty());

  rig.swarm.scheduleTrace({{1, 1}, {50, 50}}, -3);
  // The delay of -3 is raised to 0, so the trace is due without moving the clock.
  rig.scheduler.runDue();
  EXPECT_EQ(rig.traces.size(), 1u);

  rig.tick(4);
  const auto grains = rig.swarm.model().grains.size();
  // An empty draw leaves the held grains alone unless it also clears the scene. Then the count
  // stays the same but the phase turns to home: grains fly away, they are not deleted on the spot.
  EXPECT_EQ(rig.swarm.draw({}, 5, false), SwarmLayout::RenderResult{});
  EXPECT_EQ(rig.swarm.model().grains.front().phase, SwarmGrain::Phase::hold);
  EXPECT_EQ(rig.swarm.draw({}, 5, true), SwarmLayout::RenderResult{});
  EXPECT_EQ(rig.swarm.model().grains.size(), grains);
  EXPECT_EQ(rig.swarm.model().grains.front().phase, SwarmGrain::Phase::home);
}

TEST_F(DovoriSwarmControllerTest, LentGrainsGoBackThenTheCloudPulsesAndTheOverlayFades) {
  Rig rig;
  RecordingCloud cloud;
  // Three lent grains cannot fill the underline, so grains 0 to 2 come from the cloud and grain 3
  // is the first new one, without a hudIndex.
  cloud.available = 3;
  rig.swarm.grainSource = [&] {
    return std::optional<DovoriSwarmController::GrainSourceAnswer>({&cloud, Rect{382, 0, 516, 324}, 32});
  };
  rig.swarm.point({600, 400, 40, 20}, std::nullopt, 1, "underline");
  const auto& grains = rig.swarm.model().grains;
  ASSERT_GT(grains.size(), 3u);
  // Below the notch of a display centred at x 640.
  EXPECT_EQ(grains.front().spawn, (Point{640, 34}));
  EXPECT_EQ(grains.front().hudIndex, 100);
  // 382 + 200 = 582 across and 0 + 30 = 30 down, with the covered screen's origin at (0, 0).
  EXPECT_EQ(grains.front().start, (Point{582, 30}));  // display origin + its place in the cloud
  EXPECT_DOUBLE_EQ(grains.front().size, 1.15);
  EXPECT_FALSE(grains[3].hudIndex);

  rig.tick(3);
  rig.scheduler.advance(1);  // retire
  rig.tick(4);
  EXPECT_TRUE(rig.swarm.model().grains.empty());
  // Compared as a set, because the order in which grains get home is not part of the rule.
  EXPECT_EQ(std::set<int>(cloud.returned.begin(), cloud.returned.end()), (std::set<int>{100, 101, 102}));
  ASSERT_FALSE(cloud.events.empty());
  EXPECT_EQ(cloud.events.back(), "pulse");
  EXPECT_TRUE(rig.swarm.isFading());

  // A draw during the fade keeps the overlay up at full opacity.
  rig.swarm.point({600, 400, 40, 20}, std::nullopt, 1, "ring");
  rig.scheduler.advance(DovoriSwarmController::kFadeSeconds);
  EXPECT_TRUE(rig.swarm.overlay()->isVisible());
  EXPECT_DOUBLE_EQ(rig.swarm.opacity(), 1.0);
}

// The overlay's frames run while it is up and stop once the swarm has flown home and the overlay
// has faded away: nothing keeps ticking after the swarm has been shown.
TEST_F(DovoriSwarmControllerTest, FramesStopOnceTheOverlayHasGone) {
  Rig rig;
  rig.swarm.point({600, 400, 40, 20}, std::nullopt, 1, "underline");
  ASSERT_TRUE(rig.swarm.canvas());
  // Visibility reaches the canvas through the event loop, so the running state is waited for, not
  // read at once.
  EXPECT_TRUE(testing::waitUntil([&] { return rig.swarm.canvas()->isRunning(); })) << "the overlay is up";
  rig.tick(3);
  rig.scheduler.advance(1);  // retire
  rig.tick(4);
  ASSERT_TRUE(rig.swarm.model().grains.empty());
  rig.scheduler.advance(DovoriSwarmController::kFadeSeconds);
  EXPECT_FALSE(rig.swarm.overlay()->isVisible());
  EXPECT_TRUE(testing::waitUntil([&] { return !rig.swarm.canvas()->isRunning(); })) << "the overlay has gone";
  // Shown again for the next drawing: the frames come back.
  rig.swarm.point({600, 400, 40, 20}, std::nullopt, 1, "ring");
  EXPECT_TRUE(testing::waitUntil([&] { return rig.swarm.canvas()->isRunning(); }));
}

TEST_F(DovoriSwarmControllerTest, ScreensDecideWhereTheOverlayGoes) {
  Rig rig;
  // The main screen is second in the list, so falling back to the first one would be noticed
  // below.
  rig.screens.setScreens({SimScreens::screen({0, 0, 1280, 800}, 1, 1, false),
                          SimScreens::screen({1280, 0, 1024, 768}, 1, 2, true)});
  rig.swarm.point({1500, 300, 40, 20}, std::nullopt, 3, "ring");
  EXPECT_EQ(rig.swarm.screenTopLeftFrame(), (Rect{1280, 0, 1024, 768}));
  // Slots are local to the covered screen.
  EXPECT_NEAR(rig.swarm.model().grains.front().slot.x, 1500 + 20 - 1280, 50);
  // Off every screen: the main one.
  rig.swarm.point({-5000, -5000, 40, 20}, std::nullopt, 3, "ring");
  EXPECT_EQ(rig.swarm.screenTopLeftFrame(), (Rect{1280, 0, 1024, 768}));
  // No screen at all: nothing is drawn.
  Rig none;
  none.screens.setScreens({});
  EXPECT_EQ(none.swarm.draw({shape(Kind::Line, {{1, 1}, {90, 90}})}, 3, false), SwarmLayout::RenderResult{});
  EXPECT_TRUE(none.swarm.model().grains.empty());
  // The screen is looked for before the overlay is built, so a failed draw leaves no overlay
  // behind.
  EXPECT_EQ(none.swarm.overlay(), nullptr);
}

}  // namespace
}  // namespace kestro
