/*
 * Checks the arrow's flight, rest and fade through the model and the recorded flight, with time
 * advanced by hand. Many checks sit just before and just after a moment when something is due, so
 * a changed duration shows up at once. The panel outlasts model().visible by the length of the
 * fade, which is why the two are tested separately.
 */
#include "app/guides/pointer_overlay_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/testing/event_loop.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_window_system.h"

namespace kestro::guides {
namespace {

using platform::SimScreens;

class PointerOverlay : public ::testing::Test {
 protected:
  PointerOverlay() { kestro::testing::ensureCoreApplication(); }
  ManualScheduler scheduler;
  // Large enough for a straight flight of 2000 points to end inside the display.
  SimScreens screens{{SimScreens::screen({0, 0, 2600, 2600}, 1, 1, true)}};
  platform::SimWindowSystem windowSystem;
  PointerOverlayController pointer{scheduler, screens, &windowSystem};
};

TEST_F(PointerOverlay, FlightLengthSetsDurationAndSteps) {
  struct Case {
    double distance;
    double seconds;
    // Each case comes to 120 steps a second: 54 in 0.45 s, 60 in 0.5 s, 120 in 1 s.
    int steps;
  } cases[] = {{300, 0.45, 54}, {700, 0.5, 60}, {2000, 1.0, 120}};
  for (const auto& c : cases) {
    // From the top centre (1300, 44) straight down: the resting spot is 30 below the target.
    int updates = 0;
    auto connection = QObject::connect(&pointer, &PointerOverlayController::modelChanged, [&] { ++updates; });
    // The arrow rests 30 right of and 30 below the target, so x 1270 puts it straight under the
    // start. For 300 the target is (1270, 314) and the rest (1300, 344), exactly 300 below (1300,
    // 44). The 30 s keep the timed fade out of the way.
    pointer.point({1270, 14 + c.distance, 0, 0}, "Here", 30);
    auto flight = *pointer.lastFlight();
    EXPECT_EQ(flight.start, (Point{1300, 44}));
    EXPECT_DOUBLE_EQ(flight.seconds, c.seconds);
    EXPECT_EQ(flight.steps, c.steps);
    scheduler.advance(c.seconds - 1e-6);
    EXPECT_FALSE(pointer.model().resting);
    EXPECT_FALSE(pointer.model().note);
    scheduler.advance(2e-6);
    EXPECT_TRUE(pointer.model().resting);
    EXPECT_EQ(pointer.model().note, "Here");
    EXPECT_EQ(pointer.model().position, flight.rest);
    EXPECT_EQ(updates, 1 + c.steps + 1);  // the start, every step, the settle
    // The slot refers to this pass's counter, and the dismissal below emits the signal again.
    QObject::disconnect(connection);
    pointer.dismiss();
    // Longer than the 0.3 s fade, so the next case starts from the top centre again.
    scheduler.advance(1);
    EXPECT_FALSE(pointer.isPanelUp());
  }
}

TEST_F(PointerOverlay, CornerTargetRestsInsideAndAimsAtIt) {
  screens.setScreens({SimScreens::screen({0, 0, 1440, 900}, 1, 1, true)});
  pointer.point({1435, 895, 0, 0}, std::nullopt, 4.5);
  scheduler.advance(1.1);
  // The usual 30 right and below would be (1465, 925), off the display; the spot is held 18 inside
  // both edges. The target then lies 13 right and 13 down of it, hence π/4.
  EXPECT_EQ(pointer.model().position, (Point{1422, 882}));
  EXPECT_NEAR(pointer.model().angle, std::numbers::pi / 4, 1e-12);
  EXPECT_DOUBLE_EQ(pointer.model().scale, 1);
}

TEST_F(PointerOverlay, FollowsTheTargetsDisplay) {
  screens.setScreens({SimScreens::screen({0, 0, 1440, 900}, 1, 1, true), SimScreens::screen({1440, 0, 1920, 1080}, 1, 2)});
  pointer.point({100, 100, 0, 0}, std::nullopt, 4.5);
  EXPECT_EQ(pointer.panelFrame(), (Rect{0, 0, 1440, 900}));
  pointer.point({2000, 500, 0, 0}, std::nullopt, 4.5);
  EXPECT_EQ(pointer.panelFrame(), (Rect{1440, 0, 1920, 1080}));
  // In the panel's own coordinates.
  scheduler.advance(1.1);
  // 2000 - 1440 + 30 is 590, and 500 + 30 is 530.
  EXPECT_EQ(pointer.model().position, (Point{590, 530}));
  // Off every display: the main one.
  pointer.point({-5000, -5000, 0, 0}, std::nullopt, 4.5);
  EXPECT_EQ(pointer.panelFrame(), (Rect{0, 0, 1440, 900}));
  // Without any display there is not even a main one to fall back on, so the call returns early
  // and the recorded flight stays the previous one.
  screens.setScreens({});
  pointer.point({10, 10, 0, 0}, "ignored", 4.5);
  EXPECT_EQ(pointer.lastFlight()->target, (Point{-5000, -5000}));
}

TEST_F(PointerOverlay, ASecondPointFliesOnFromWhereTheFirstRests) {
  pointer.point({500, 500, 0, 0}, "First", 4.5);
  scheduler.advance(2);
  ASSERT_TRUE(pointer.model().resting);
  const Point rest = pointer.model().position;
  pointer.point({900, 900, 0, 0}, "Second", 4.5);
  EXPECT_FALSE(pointer.model().note);
  EXPECT_FALSE(pointer.model().resting);
  EXPECT_EQ(pointer.lastFlight()->start, rest);
  // The first call's fade-out (due at 4.5 s) no longer happens; the second's does.
  scheduler.advance(2.6);
  // 4.6 s after the first call, past its own time.
  EXPECT_TRUE(pointer.model().visible);
  scheduler.advance(2);
  // The second call came at 2 s, so its fade starts at 6.5 s; this is 6.6 s.
  EXPECT_FALSE(pointer.model().visible);
  scheduler.advance(0.31);
  EXPECT_FALSE(pointer.isPanelUp());
}

TEST_F(PointerOverlay, DismissDuringTheFlightStopsTheArrowAndFades) {
  pointer.point({1270, 1014, 0, 0}, "Note", 4.5);  // a one-second flight
  scheduler.advance(0.4);
  const Point where = pointer.model().position;
  pointer.dismiss();
  scheduler.advance(0.29);
  EXPECT_TRUE(pointer.isPanelUp());
  // 0.29 s into a 0.3 s fade leaves an alpha of about 0.03.
  EXPECT_LT(pointer.model().panelAlpha, 0.1);
  scheduler.advance(0.02);
  EXPECT_FALSE(pointer.isPanelUp());
  EXPECT_EQ(pointer.model().position, where);
  // The cancelled flight never reached its settling step.
  EXPECT_FALSE(pointer.model().resting);
}

TEST_F(PointerOverlay, PointingDuringTheFadeStartsAgainFromTheTopAndKeepsThePanel) {
  pointer.point({500, 500, 0, 0}, std::nullopt, 1);
  scheduler.advance(1.1);  // fading
  EXPECT_FALSE(pointer.model().visible);
  pointer.point({800, 800, 0, 0}, std::nullopt, 4.5);
  EXPECT_EQ(pointer.lastFlight()->start, (Point{1300, 44}));
  // Now 1.6 s after the first call, whose fade would have ended at 1.3 s and taken the panel down
  // had it not been cancelled.
  scheduler.advance(0.5);
  EXPECT_TRUE(pointer.isPanelUp());
  EXPECT_EQ(pointer.model().panelAlpha, 1);
}

}  // namespace
}  // namespace kestro::guides
