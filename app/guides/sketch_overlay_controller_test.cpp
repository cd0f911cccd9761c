/*
 * Drives the controller with simulated displays, applications and windows and a scheduler whose
 * clock moves only on advance(), so fades and closings can be checked just before and just after
 * they are due. Most tests draw a dashed rectangle, advance the time and look at the ink lists and
 * the panel. The later ones read an item's timing methods directly or render the canvas into an
 * image.
 */
#include "app/guides/sketch_overlay_controller.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/testing/event_loop.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_window_system.h"
#include "platform/sim/sim_workspace.h"

namespace kestro::guides {
namespace {

using platform::SimScreens;
using SketchPlan::Kind;
using SketchPlan::Persist;
using SketchPlan::Shape;

// Gives the rectangle as two opposite corners: {300, 300, 400, 100} becomes (300,300) and
// (700,400). Its ink is step ink unless a test sets persist.
Shape echo(Rect r) {
  Shape s{Kind::Rect, {r.origin(), {r.maxX(), r.maxY()}}};
  s.dashed = true;
  return s;
}

class SketchOverlay : public ::testing::Test {
 protected:
  SketchOverlay() {
    kestro::testing::ensureCoreApplication();
    // Puts an application in front, so draw() has an id to compare later activations with.
    workspace.activate(platform::SimWorkspace::app("/usr/bin/gimp", "Gimp"));
  }
  ManualScheduler scheduler;
  SimScreens screens;  // 1440 × 900
  platform::SimWorkspace workspace;
  platform::SimWindowSystem windowSystem;
  // Declared last because it keeps references to the members above: it is built after them and
  // destroyed before them.
  SketchOverlayController sketch{scheduler, scheduler.clock(), screens, &workspace, &windowSystem};
};

TEST_F(SketchOverlay, ThePointerTrailsEchoFadesAndThePanelCloses) {
  auto result = sketch.draw({echo({300, 300, 400, 100})}, 2.2, false);
  // The outline is 2 × (400 + 100) = 1000 points long, drawn at 900 points a second.
  EXPECT_NEAR(result.totalSeconds, 1000.0 / 900, 1e-12);
  ASSERT_TRUE(result.traceOutline);
  // Four corners and the return to the first.
  EXPECT_EQ(result.traceOutline->size(), 5u);
  ASSERT_TRUE(sketch.isPanelUp());
  const InkItem* ink = sketch.ink().at(0);
  EXPECT_TRUE(ink->dashed);
  // "amber" is not a name inkColor knows; it stands for the fallback that a shape without a colour
  // also gets.
  EXPECT_EQ(ink->color, inkColor("amber"));

  const double fadeAt = 1000.0 / 900 + 1.5;  // ≈ 2.61 s, more than the 2.2 s step time
  scheduler.advance(fadeAt - 0.001);
  EXPECT_EQ(sketch.ink().at(0)->opacity(sketch.now()), 1);
  EXPECT_EQ(sketch.stepCount(), 1u);
  scheduler.advance(0.002);
  EXPECT_EQ(sketch.stepCount(), 0u);
  ASSERT_EQ(sketch.ink().size(), 1u);  // still fading
  EXPECT_LT(sketch.ink().at(0)->opacity(sketch.now()), 1);
  scheduler.advance(0.35);
  EXPECT_TRUE(sketch.ink().empty());  // gone 0.35 s after the fade began
  EXPECT_TRUE(sketch.isPanelUp());
  // Brings the clock to 0.449 s after the fade began, and the next step to 0.451 s, on either side
  // of the closing.
  scheduler.advance(0.45 - 0.35 - 0.002);
  EXPECT_TRUE(sketch.isPanelUp());
  scheduler.advance(0.002);
  EXPECT_FALSE(sketch.isPanelUp());  // 0.45 s after the fade began
}

TEST_F(SketchOverlay, InkOffEveryScreenGoesToTheScreenOfTheFocusedWindowOrNowhere) {
  // The main display on the left; a second one to its right at twice the pixel density.
  screens.setScreens(
      {SimScreens::screen({0, 0, 1440, 900}, 1, 1, true), SimScreens::screen({1440, 0, 1280, 800}, 2, 2)});
  // Its centre (3050, 2050) lies beyond the second display's right edge at 2720 and below both
  // displays.
  const Shape offScreen = echo({3000, 2000, 100, 100});

  // The focused window is on the second display (its pixels start at 2880).
  workspace.setFrontmostWindowPixelFrame(Rect{3000, 200, 800, 600});
  // The window's centre is pixel (3400, 500), inside the second display's 2880 to 5440. Taken as
  // points it would be off every screen, so this also checks the units.
  sketch.draw({offScreen}, 2, false);
  ASSERT_TRUE(sketch.isPanelUp());
  EXPECT_EQ(sketch.panelFrame(), (Rect{1440, 0, 1280, 800}));

  // No focused window: nothing is drawn, not even on the main display.
  sketch.clearAll();
  // Longer than the 0.45 s closing delay, so the panel is gone before the next draw.
  scheduler.advance(1);
  workspace.setFrontmostWindowPixelFrame(std::nullopt);
  const auto nothing = sketch.draw({offScreen}, 2, false);
  EXPECT_FALSE(nothing.traceOutline);
  EXPECT_FALSE(sketch.isPanelUp());

  // Ink on a display goes to that display, wherever the focused window is.
  workspace.setFrontmostWindowPixelFrame(Rect{3000, 200, 800, 600});
  sketch.draw({echo({100, 100, 50, 50})}, 2, false);
  EXPECT_EQ(sketch.panelFrame(), (Rect{0, 0, 1440, 900}));
}

TEST_F(SketchOverlay, SceneInkLastsUntil240SecondsAfterTheLastCall) {
  Shape scene = echo({100, 100, 200, 100});
  scene.persist = Persist::Scene;
  sketch.draw({scene}, 6.5, false);
  scheduler.advance(200);
  // Restarts the lifetime at 200 s, which moves the clearing from 240 s to 440 s. The checks below
  // fall at 439.9 s and 440.1 s.
  sketch.draw({echo({500, 500, 100, 100})}, 6.5, false);
  scheduler.advance(239.9);
  EXPECT_EQ(sketch.sceneCount(), 1u);
  scheduler.advance(0.2);
  EXPECT_EQ(sketch.sceneCount(), 0u);
  scheduler.advance(1);
  EXPECT_FALSE(sketch.isPanelUp());
}

TEST_F(SketchOverlay, EachStepCallFadesOnlyItsOwnInk) {
  // The outline takes 400 / 900 ≈ 0.44 s, and 1.5 s more is still under 3 s, so the step time
  // decides: the two calls fade at 3 s and 4 s.
  sketch.draw({echo({100, 100, 100, 100})}, 3, false);
  scheduler.advance(1);
  sketch.draw({echo({400, 400, 100, 100})}, 3, false);
  scheduler.advance(2.01);  // the first call's fade
  EXPECT_EQ(sketch.stepCount(), 1u);
  // At 3.51 s the closing check of the first fade, due at 3.45 s, has run and found the second
  // call's ink.
  scheduler.advance(0.5);
  EXPECT_TRUE(sketch.isPanelUp());  // the second call's ink keeps the panel
  scheduler.advance(0.5);            // the second call's fade
  EXPECT_EQ(sketch.stepCount(), 0u);
  // Reaches 4.47 s, just past the second closing at 4.45 s.
  scheduler.advance(0.46);
  EXPECT_FALSE(sketch.isPanelUp());
}

TEST_F(SketchOverlay, AnotherApplicationOrADisplayChangeClearsTheInk) {
  Shape scene = echo({100, 100, 200, 100});
  scene.persist = Persist::Scene;
  sketch.draw({scene}, 6.5, false);
  workspace.activate(platform::SimWorkspace::app("/usr/bin/gimp", "Gimp"));  // the same app again
  EXPECT_EQ(sketch.sceneCount(), 1u);
  // An activation without an application is ignored, like one of the same application.
  workspace.activate(std::nullopt);
  EXPECT_EQ(sketch.sceneCount(), 1u);
  workspace.activate(platform::SimWorkspace::app("/usr/bin/firefox", "Firefox"));
  EXPECT_EQ(sketch.sceneCount(), 0u);

  // Firefox is now the application drawn over, and the panel still waiting to close is used again.
  sketch.draw({scene}, 6.5, false);
  // The same displays are set again: the change signal alone clears the ink, without a comparison
  // of layouts.
  screens.setScreens(screens.screens());
  EXPECT_EQ(sketch.sceneCount(), 0u);
  scheduler.advance(0.5);
  EXPECT_FALSE(sketch.isPanelUp());
}

TEST_F(SketchOverlay, ShapesOnAnotherDisplayMoveTheOverlay) {
  screens.setScreens({SimScreens::screen({0, 0, 1440, 900}, 1, 1, true), SimScreens::screen({1440, 0, 1920, 1080}, 2, 2)});
  Shape scene = echo({100, 100, 200, 100});
  scene.persist = Persist::Scene;
  sketch.draw({scene}, 6.5, false);
  EXPECT_EQ(sketch.panelFrame(), (Rect{0, 0, 1440, 900}));
  sketch.draw({echo({2000, 100, 200, 100})}, 6.5, false);
  EXPECT_EQ(sketch.panelFrame(), (Rect{1440, 0, 1920, 1080}));
  EXPECT_EQ(sketch.sceneCount(), 0u);
  // A plain clearAll would leave the old scene ink fading; a move to another display drops it at
  // once.
  ASSERT_EQ(sketch.ink().size(), 1u);
  // The comparison is exact, 560, so the first point of the outline must not tremble.
  EXPECT_EQ(sketch.ink().at(0)->path.at(0).x(), 2000 - 1440);  // in the new canvas's points
}

TEST_F(SketchOverlay, CaptionsTypeAndStayInside) {
  Shape line{Kind::Line, {{100, 200}, {1000, 200}}};        // 1.0 s: the label starts at 0.8 s
  // The anchor is 2 points from the display's right edge, so a pill of this width has to be pushed
  // left.
  Shape label{Kind::Label, {{1438, 500}}, std::string(20, 'w')};
  sketch.draw({line, label}, 6.5, false);
  const InkItem* pill = sketch.ink().at(1);
  // The clock has not moved since draw(), so this equals the start of the call.
  const double t0 = sketch.now();
  ASSERT_TRUE(pill->pill);
  EXPECT_NEAR(pill->pill->right(), 1440 - 4, 1e-9);
  EXPECT_EQ(pill->typedCharacters(t0 + 0.8 - 1e-6), 0);
  EXPECT_EQ(pill->typedCharacters(t0 + 0.8), 1);
  // The 20th character comes 19 × 0.07 = 1.33 s after the first. The 1e-6 is large enough not to
  // be swallowed by the tolerance in typedCharacters.
  EXPECT_EQ(pill->typedCharacters(t0 + 0.8 + 1.33 - 1e-6), 19);
  EXPECT_EQ(pill->typedCharacters(t0 + 0.8 + 1.33), 20);
}

TEST_F(SketchOverlay, FillsOnlyClosedShapesOnceOutlined) {
  Shape line{Kind::Line, {{0, 0}, {100, 100}}};
  // Asks for a fill on an open shape; layOutInk drops the request.
  line.filled = true;
  Shape rect{Kind::Rect, {{200, 200}, {425, 425}}};  // 900 points round: 1.0 s
  rect.filled = true;
  sketch.draw({line, rect}, 6.5, false);
  const InkItem* l = sketch.ink().at(0);
  const InkItem* r = sketch.ink().at(1);
  EXPECT_FALSE(l->filled);
  const double begin = r->begin;
  EXPECT_EQ(r->fillOpacity(begin + 1.0), 0);
  // Halfway through the 0.3 s reveal, so half of 0.13.
  EXPECT_NEAR(r->fillOpacity(begin + 1.15), 0.065, 1e-9);
  EXPECT_NEAR(r->fillOpacity(begin + 1.3), 0.13, 1e-9);
}

TEST_F(SketchOverlay, PaintsTheStrokeAsItGrows) {
  sketch.draw({Shape{Kind::Line, {{100, 100}, {1000, 100}}}}, 6.5, false);  // 1.0 s
  auto render = [&] {
    QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    sketch.paintCanvas(p);
    return image;
  };
  scheduler.advance(0.5);
  // Halfway in time the eased progress is also one half, so the stroke reaches x = 550: past 300,
  // short of 900.
  QImage half = render();
  EXPECT_GT(qAlpha(half.pixel(300, 100)), 200);
  EXPECT_EQ(qAlpha(half.pixel(900, 100)), 0);
  scheduler.advance(0.6);
  EXPECT_GT(qAlpha(render().pixel(900, 100)), 200);
  // Once the stroke stands, only the step fade and the scene lifetime are pending: no redraws.
  scheduler.advance(0.5);
  // The clock is at 1.6 s. Redrawing was needed until 1.3 s, the 1.0 s stroke plus 0.3 s, so the
  // ticker has cancelled itself.
  EXPECT_EQ(scheduler.pendingCount(), 2u);
}

TEST_F(SketchOverlay, NothingToDrawOrNowhereToDrawIt) {
  sketch.draw({echo({100, 100, 100, 100})}, 6.5, false);
  auto empty = sketch.draw({}, 6.5, false);
  EXPECT_FALSE(empty.traceOutline);
  EXPECT_EQ(sketch.stepCount(), 1u);
  // The clearing comes before the test for empty shapes, so a call without shapes can still remove
  // ink.
  sketch.draw({}, 6.5, true);
  EXPECT_EQ(sketch.stepCount(), 0u);
  auto labels = sketch.draw({Shape{Kind::Label, {{10, 10}}, "only"}}, 6.5, false);
  EXPECT_FALSE(labels.traceOutline);
  EXPECT_DOUBLE_EQ(labels.totalSeconds, 0.35);

  // Long enough for the label's fade at 6.5 s and the closing that follows, so the panel is
  // already down when the displays go.
  scheduler.advance(10);
  screens.setScreens({});
  auto none = sketch.draw({echo({100, 100, 100, 100})}, 6.5, false);
  EXPECT_FALSE(none.traceOutline);
  // With no display, draw() returns a default result before scheduling anything.
  EXPECT_EQ(none.totalSeconds, 0);
  EXPECT_FALSE(sketch.isPanelUp());
}

}  // namespace
}  // namespace kestro::guides
