// Whether anyone can see an animated widget, offscreen and for real on the private X desktop,
// where another window can cover it and the window manager can minimise it.

#include "app/hud/animation_visibility_test_rig.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "app/windows/window_forward.h"
#include "app/testing/event_loop.h"
#include "app/testing/x11_session.h"

namespace kestro {
namespace {

TEST(AnimationVisibility, FollowsTheWindowAndTheDisplays) {
  testing::ensureCoreApplication();
  QWidget window;
  window.resize(200, 120);
  auto* animated = new QWidget(&window);
  AnimationVisibility visibility(*animated);
  EXPECT_FALSE(visibility.canBeSeen()) << "never shown";
  window.show();
  ASSERT_TRUE(testing::waitUntil([&] { return visibility.canBeSeen(); }));

  std::vector<testing::UnseenCase> cases = testing::unseenWindowCases(window);
  cases.push_back({"the widget hidden", [&] { animated->hide(); }, [&] { animated->show(); }});
  int changes = 0;
  QObject::connect(&visibility, &AnimationVisibility::changed, [&] { ++changes; });
  testing::expectRunsOnlyWhileSeen(cases, [&] { return visibility.canBeSeen(); });
  EXPECT_EQ(changes, 2 * static_cast<int>(cases.size())) << "one signal per change";

  // Moved into another window: it follows that one.
  QWidget other;
  other.resize(100, 100);
  animated->setParent(&other);
  animated->show();
  testing::processEventsFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(visibility.canBeSeen()) << "its new window is not shown";
  other.show();
  EXPECT_TRUE(testing::waitUntil([&] { return visibility.canBeSeen(); }));
  animated->setParent(&window);  // back, before `other` goes
}

// A widget's destructor closes its window and lets its native window go after the class that
// follows `changed` has gone: nothing may reach that class then.
TEST(AnimationVisibility, AWidgetBeingDestroyedReportsNothing) {
  testing::ensureCoreApplication();
  struct Animated : QWidget {
    explicit Animated(bool& gone) : gone(gone) {}
    ~Animated() override { gone = true; }
    bool& gone;
    AnimationVisibility* visibility = new AnimationVisibility(*this);
  };
  bool gone = false;
  int reportsWhileGoing = 0;
  auto* animated = new Animated(gone);
  animated->resize(120, 80);
  QObject::connect(animated->visibility, &AnimationVisibility::changed, animated, [&] {
    if (gone) ++reportsWhileGoing;
  });
  animated->show();
  ASSERT_TRUE(testing::waitUntil([&] { return animated->visibility->canBeSeen(); }));
  delete animated;
  testing::processEventsFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(gone);
  EXPECT_EQ(reportsWhileGoing, 0);
}

// The window manager's part: a window wholly covered by another stops counting as seen, and
// counts again once uncovered; one covered only in part still counts.
TEST(AnimationVisibilityOnX11, AWindowCoveredByAnotherCannotBeSeen) {
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();
  ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
  QWidget window;
  window.setGeometry(100, 100, 200, 150);
  AnimationVisibility visibility(window);
  window.show();
  ASSERT_TRUE(testing::waitUntil([&] { return visibility.canBeSeen(); }, std::chrono::seconds(20)));

  QWidget cover;
  cover.setGeometry(40, 40, 500, 400);
  cover.show();
  cover.raise();
  EXPECT_TRUE(testing::waitUntil([&] { return !visibility.canBeSeen(); }, std::chrono::seconds(20)))
      << "wholly covered";
  cover.hide();
  EXPECT_TRUE(testing::waitUntil([&] { return visibility.canBeSeen(); }, std::chrono::seconds(20))) << "uncovered";

  QWidget corner;
  corner.setGeometry(250, 200, 300, 300);
  corner.show();
  corner.raise();
  testing::processEventsFor(std::chrono::milliseconds(500));
  EXPECT_TRUE(visibility.canBeSeen()) << "covered in part";

  window.showMinimized();
  EXPECT_TRUE(testing::waitUntil([&] { return !visibility.canBeSeen(); }, std::chrono::seconds(20))) << "minimised";
  // Back as the program brings a window back (showNormal alone can leave it iconified).
  bringWindowForward(window);
  EXPECT_TRUE(testing::waitUntil([&] { return visibility.canBeSeen(); }, std::chrono::seconds(20)));
}

// A window whose flags change while it is shown (the walkthrough is kept above on some pages and
// not on others) still hears that it is covered: Qt's fresh event mask for the window does not
// end the watch.
TEST(AnimationVisibilityOnX11, AWindowWhoseFlagsChangedStillHearsItIsCovered) {
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();
  ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
  QWidget window;
  window.setGeometry(100, 100, 200, 150);
  AnimationVisibility visibility(window);
  window.show();
  ASSERT_TRUE(testing::waitUntil([&] { return visibility.canBeSeen(); }, std::chrono::seconds(20)));
  const Qt::WindowFlags above = window.windowFlags() | Qt::WindowStaysOnTopHint;
  window.overrideWindowFlags(above);
  window.windowHandle()->setFlags(above);
  testing::processEventsFor(std::chrono::milliseconds(300));
  ASSERT_TRUE(visibility.canBeSeen());

  QWidget cover(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  cover.setGeometry(40, 40, 500, 400);
  cover.show();
  cover.raise();
  EXPECT_TRUE(testing::waitUntil([&] { return !visibility.canBeSeen(); }, std::chrono::seconds(20)))
      << "wholly covered by a window kept above";
  cover.hide();
  EXPECT_TRUE(testing::waitUntil([&] { return visibility.canBeSeen(); }, std::chrono::seconds(20))) << "uncovered";
}

}  // namespace
}  // namespace kestro
