// The guides on a real X server (Xvfb) with a real window manager (openbox): registered as
// app_guides_x11; the ordinary offscreen run skips these cases.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdlib>

#include "app/base/clock.h"
#include "app/guides/guide_overlay_controller.h"
#include "app/guides/mouse_guide.h"
#include "app/guides/user_step_waiter.h"
#include "app/testing/event_loop.h"
#include "app/testing/test_window.h"
#include "app/testing/x11_session.h"
#include "platform/linux/qt_screens.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_input_monitor.h"
#include "platform/linux/x11_pointer.h"
#include "platform/window_system.h"

#include "app/testing/x11_input.h"

namespace kestro::guides {
namespace {

using kestro::testing::runTask;
using kestro::testing::TestWindow;
using kestro::testing::waitUntil;


QImage grab(const QRect& r) {
  return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

class X11Guides : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRO_REQUIRE_X11_SESSION();
    kestro::testing::ensureCoreApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    screens = std::make_unique<platform::QtScreens>();
    windowSystem = platform::makeSystemWindowSystem();
  }
  std::optional<platform::x11::Window> activeWindow() {
    return connection.windowProperty(connection.root(), "_NET_ACTIVE_WINDOW");
  }

  QtScheduler scheduler;
  std::unique_ptr<platform::QtScreens> screens;
  std::unique_ptr<platform::WindowSystem> windowSystem;
  platform::x11::Connection connection;
  testing::XTestInput input;
};

TEST_F(X11Guides, AGuideStacksAboveWithoutTakingClicksOrFocusAndShowsWhatIsBelowAroundItsInk) {
  TestWindow below("Below", QRect(200, 150, 600, 400), "#3060c0");
  ASSERT_TRUE(below.start()) << below.error().toStdString();
  ASSERT_TRUE(waitUntil([&] {
    auto active = activeWindow();
    return active && connection.pidOf(*active) == below.pid();
  }));
  const auto activeBefore = activeWindow();
  const QRect quiet(440, 312, 40, 16);  // inside the ring, away from its stroke
  // The window says it is ready from its first paint, before the X server has the pixels.
  ASSERT_TRUE(waitUntil([&] { return grab(quiet).pixelColor(20, 8) == QColor("#3060c0"); }));
  const QImage quietBefore = grab(quiet);

  GuideOverlayController guide(scheduler, *screens, windowSystem.get());
  guide.highlight({400, 300, 120, 40}, std::nullopt, 30, GuideOverlayController::Style::Ring);
  ASSERT_TRUE(waitUntil([&] { return guide.current() && guide.current()->alpha == 1; }));

  // The ring's stroke runs along the top of its outline (the target grown by 4 on every side);
  // it is on screen once the overlay's paint has reached the X server.
  QColor ink;
  EXPECT_TRUE(waitUntil([&] {
    ink = grab(QRect(460, 296, 1, 1)).pixelColor(0, 0);
    return ink.red() > 200 && std::abs(ink.green() - 184) <= 40 && ink.blue() < 120;
  })) << "the ink is " << ink.name().toStdString();
  // Around the ink the window below shows through untouched.
  EXPECT_EQ(grab(quiet), quietBefore);
  // The overlay (the target grown by 56 on every side) is above the window in the stacking order.
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(connection.display(), connection.root(), &root, &parent, &children, &count));
  const auto belowFrame = connection.topLevelOf(below.windowId());
  int belowIndex = -1, overlayIndex = -1;
  for (unsigned i = 0; i < count; ++i) {
    if (children[i] == belowFrame) belowIndex = int(i);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(connection.display(), children[i], &attributes) && attributes.override_redirect &&
        attributes.map_state == IsViewable && attributes.x == 400 - 56 && attributes.y == 300 - 56)
      overlayIndex = int(i);
  }
  if (children) XFree(children);
  ASSERT_GE(belowIndex, 0);
  ASSERT_GE(overlayIndex, 0);
  EXPECT_GT(overlayIndex, belowIndex);

  // A click on the ink lands in the window below, and nothing changes focus.
  input.click(460, 296);
  EXPECT_TRUE(below.waitForLine("release 460 296 1"));
  EXPECT_EQ(activeWindow(), activeBefore);
  guide.dismiss();
  ASSERT_TRUE(waitUntil([&] { return !guide.current(); }));
  EXPECT_EQ(activeWindow(), activeBefore);
}

TEST_F(X11Guides, TheMouseGuideMovesTheRealPointerAndYieldsToTheUser) {
  platform::X11Pointer pointer(screens.get());
  ASSERT_TRUE(pointer.isAvailable());
  pointer.warp({100, 100});
  MouseGuide mouse(scheduler, pointer);
  EXPECT_TRUE(runTask(mouse.point({600, 380, 80, 40})));
  EXPECT_EQ(pointer.position(), (Point{640, 400}));

  // The user takes the mouse once the guide is under way, seen from the same event loop as the
  // guide's own steps (a fixed delay raced the whole trace on a loaded machine).
  QTimer userHand;
  userHand.setInterval(5);
  QObject::connect(&userHand, &QTimer::timeout, [&] {
    if (!mouse.isGuiding() || pointer.position() == Point{100, 100}) return;
    userHand.stop();
    input.moveTo(1000, 700);
  });
  userHand.start();
  EXPECT_FALSE(runTask(mouse.trace({{100, 100}, {1200, 100}, {1200, 700}})));
  EXPECT_FALSE(mouse.isGuiding());
  EXPECT_EQ(pointer.position(), (Point{1000, 700}));
}

TEST_F(X11Guides, TheWaiterReportsAClickOnAnotherProcesssWindow) {
  TestWindow other("Other", QRect(300, 200, 400, 300));
  ASSERT_TRUE(other.start()) << other.error().toStdString();
  platform::X11InputMonitor monitor(screens.get());
  UserStepWaiter waiter(scheduler, Clock::system(), monitor);
  const QPoint target = other.geometry().center();
  QTimer::singleShot(200, [&] { input.click(target.x(), target.y()); });
  auto action = runTask(waiter.waitForAction(10));
  ASSERT_TRUE(action);
  EXPECT_EQ(action->clickTopLeft, (Point{double(target.x()), double(target.y())}));
  EXPECT_FALSE(monitor.isRecording());
  EXPECT_TRUE(other.waitForLine(QString("release %1 %2 1").arg(target.x()).arg(target.y())));
}

}  // namespace
}  // namespace kestro::guides
