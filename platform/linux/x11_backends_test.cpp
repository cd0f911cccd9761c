// The X11 backends against a real X server (Xvfb) and window manager (openbox): registered as
// platform_linux_x11; the ordinary offscreen run skips these cases.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include "app/testing/event_loop.h"
#include "app/testing/test_window.h"
#include "app/testing/x11_session.h"
#include "platform/linux/qt_screens.h"
#include "platform/linux/x11_input_monitor.h"
#include "platform/linux/x11_pointer.h"
#include "platform/linux/x11_workspace.h"
#include "platform/window_system.h"

#include "app/testing/x11_input.h"

#include <X11/keysym.h>

namespace kestro::platform {
namespace {

using testing::TestWindow;
using testing::waitUntil;

// Gives each case its own screens under test and an XTest device that plays the user. Both members
// are built before SetUp runs, and a fatal failure in SetUp keeps the test body from running.
class X11Backends : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRO_REQUIRE_X11_SESSION();
    testing::ensureCoreApplication();
    // Qt must itself be an X client here, because cases compare the geometry of Qt's own windows
    // with what the X server reports.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  }
  QtScreens screens;
  testing::XTestInput input;
};

TEST_F(X11Backends, ScreensAndWindowSystemOfTheSession) {
  auto list = screens.screens();
  // Fatal, since the next lines index the first screen.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].frame, (Rect{0, 0, 1280, 800}));
  // At scale 1 a point and a root pixel have the same number, which lets the other cases compare
  // Qt points, XTest coordinates and event locations directly.
  EXPECT_EQ(list[0].scale, 1);
  auto windowSystem = makeSystemWindowSystem();
  // The call returns a reason for the lack of overlays, so an empty optional means they can be
  // used.
  EXPECT_FALSE(windowSystem->overlaysUnavailableReason());
  EXPECT_FALSE(windowSystem->hasCompositor());  // openbox does not composite
}

TEST_F(X11Backends, PointerReadsMovesWarpsAndSeesButtons) {
  X11Pointer pointer(&screens);
  ASSERT_TRUE(pointer.isAvailable());
  // The server keeps whole pixels and the point is rounded to the nearest, not cut off: 123.4
  // becomes 123 and 456.6 becomes 457.
  ASSERT_TRUE(pointer.postMove({123.4, 456.6}));
  EXPECT_EQ(pointer.position(), (Point{123, 457}));
  ASSERT_TRUE(pointer.warp({10, 20}));
  EXPECT_EQ(pointer.position(), (Point{10, 20}));
  // Moved past the pointer object, so the position read next has to come from the server and
  // cannot be the last one it set itself.
  input.moveTo(300, 200);  // the user moves the mouse
  EXPECT_EQ(pointer.position(), (Point{300, 200}));

  EXPECT_FALSE(pointer.anyButtonDown());
  // X counts buttons from 1 as left, middle, right, while the platform uses 0 for left and 1 for
  // right: X button 3 must read as 1, and X button 1 as 0.
  input.button(3, true);
  EXPECT_TRUE(pointer.isButtonDown(1));
  EXPECT_FALSE(pointer.isButtonDown(0));
  input.button(3, false);
  input.button(1, true);
  EXPECT_TRUE(pointer.isButtonDown(0));
  input.button(1, false);
  EXPECT_FALSE(pointer.anyButtonDown());
}

TEST_F(X11Backends, WorkspaceNamesTheActiveWindowsApplicationAndReportsActivation) {
  X11Workspace workspace;
  ASSERT_TRUE(workspace.isAvailable());
  // Listening starts before the window exists, so that its activation cannot be missed.
  QSignalSpy spy(&workspace, &Workspace::applicationActivated);
  TestWindow window("Workspace target", QRect(200, 150, 300, 200));
  ASSERT_TRUE(window.start()) << window.error().toStdString();
  ASSERT_TRUE(window.waitForLine("activated"));
  // The window's own "activated" line does not prove that the workspace can name it yet, so the
  // answer is polled until the process matches.
  ASSERT_TRUE(waitUntil([&] {
    auto app = workspace.frontmostApplication();
    return app && app->pid == window.pid();
  }));
  auto app = workspace.frontmostApplication();
  // Only the end is compared, as the directory of the test program depends on the build.
  EXPECT_TRUE(app->id.ends_with("/kestro-test-window")) << app->id;
  EXPECT_FALSE(app->name.empty());
  // The active window's frame holds the window (the window manager's frame around it included).
  const QRect shown = window.geometry();
  const auto frame = workspace.frontmostWindowPixelFrame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->contains(Point{double(shown.center().x()), double(shown.center().y())}))
      << frame->x << "," << frame->y << " " << frame->width << "x" << frame->height;
  // At least as large, not equal: decorations can only add to the window's own size.
  EXPECT_GE(frame->width, shown.width());
  EXPECT_GE(frame->height, shown.height());
  ASSERT_TRUE(waitUntil([&] { return spy.count() > 0; }));
  auto reported = spy.last().at(0).value<std::optional<RunningApplication>>();
  ASSERT_TRUE(reported);
  EXPECT_EQ(reported->pid, window.pid());
}

TEST_F(X11Backends, MonitorSeesClicksAndKeysOfOtherWindowsButNotOwnOnesAndStopsRecording) {
  X11InputMonitor monitor(&screens);
  ASSERT_TRUE(monitor.isAvailable());
  TestWindow other("Other process", QRect(100, 100, 300, 200));
  ASSERT_TRUE(other.start()) << other.error().toStdString();

  QWidget own;
  own.setWindowTitle("Own window");
  own.setGeometry(700, 100, 300, 200);
  own.show();
  // A click made before the window is exposed could land on whatever lies beneath it.
  ASSERT_TRUE(waitUntil([&] { return own.isVisible() && own.windowHandle()->isExposed(); }));

  std::vector<InputEvent> others, all;
  // The two monitors differ in scope: a click on the other process reaches both, a click on our
  // own window only the second. Keys are asked for by the first alone.
  auto a = monitor.addMonitor(MouseUpMask | KeyDownMask, [&](const InputEvent& e) { others.push_back(e); },
                              GlobalInputMonitor::Scope::OtherApplications);
  auto b = monitor.addMonitor(MouseUpMask, [&](const InputEvent& e) { all.push_back(e); },
                              GlobalInputMonitor::Scope::AllApplications);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(monitor.isRecording());

  const QPoint target = other.geometry().center();
  // X button 3 is the right one, reported below as button 1.
  input.click(target.x(), target.y(), 3);
  ASSERT_TRUE(waitUntil([&] { return !others.empty(); }));
  EXPECT_EQ(others[0].type, InputEvent::Type::MouseUp);
  EXPECT_EQ(others[0].button, 1);
  EXPECT_EQ(others[0].location, (Point{double(target.x()), double(target.y())}));
  // The click still reached its window: nothing is grabbed.
  EXPECT_TRUE(other.waitForLine(QString("release %1 %2 2").arg(target.x()).arg(target.y())));

  const QPoint mine = own.geometry().center();
  input.click(mine.x(), mine.y());
  // Two by now: the click on the other window and this one. Waiting for the second monitor shows
  // that the click was delivered, which gives meaning to the first monitor's count staying at 1.
  ASSERT_TRUE(waitUntil([&] { return all.size() == 2; }));
  EXPECT_EQ(all[1].location, (Point{double(mine.x()), double(mine.y())}));
  EXPECT_EQ(others.size(), 1u);  // aimed at our own window

  // Keys go to the focused window: give the other process focus by clicking it. Each step waits
  // for the server's keyboard focus itself (the window manager names the active window before
  // the focus moves), and asks again should the window manager have let a request go.
  // Clicks, not activation requests: a request repeated because the window manager was slow
  // could be carried out late, after the click on the other window, and take the focus back.
  ASSERT_TRUE(testing::askUntil([&] { input.click(mine.x(), mine.y()); },
                                [&] { return input.focusProcess() == static_cast<long>(::getpid()); }))
      << "our own window never took the keyboard";
  std::size_t clicksOnOther = 0;
  ASSERT_TRUE(testing::askUntil(
      [&] {
        // Counted on each attempt, because each one adds a mouse-up that has to be drained before
        // the key is checked.
        ++clicksOnOther;
        input.click(target.x(), target.y());
      },
      [&] { return input.focusWindow() == other.windowId(); }))
      << other.lines().join(" / ").toStdString() << " at " << target.x() << "," << target.y();
  // Every click asked for is seen before the keys are (a click asked again arrives late).
  ASSERT_TRUE(waitUntil([&] { return others.size() >= 1 + clicksOnOther; }));
  // Emptied so that the key press is the first entry; a click still in the list would be taken for
  // it.
  others.clear();
  // The tap returns the keycode it used, so the event is checked for both the physical key and the
  // symbol it stands for.
  unsigned code = input.tap(XK_a);
  ASSERT_TRUE(waitUntil([&] { return !others.empty(); }));
  EXPECT_EQ(others[0].type, InputEvent::Type::KeyDown);
  EXPECT_EQ(others[0].keyCode, code);
  EXPECT_EQ(others[0].keySym, static_cast<std::uint32_t>(XK_a));
  EXPECT_FALSE(others[0].isModifierKey);

  // Recording is shared by the monitors: taking one away leaves it on, and it ends with the last.
  monitor.removeMonitor(*a);
  EXPECT_TRUE(monitor.isRecording());
  monitor.removeMonitor(*b);
  EXPECT_FALSE(monitor.isRecording());
  input.click(target.x(), target.y());
  // There is no event to wait for when nothing should arrive, so a late one gets 100 ms to show
  // up. The one entry left is the key press from before.
  testing::processEventsFor(std::chrono::milliseconds(100));
  EXPECT_EQ(others.size(), 1u);
}

TEST_F(X11Backends, MonitorSeesPointerMovementsAndDragsOnlyWhenAsked) {
  X11InputMonitor monitor(&screens);
  std::vector<InputEvent> clicks, moves;
  auto a = monitor.addMonitor(MouseUpMask, [&](const InputEvent& e) { clicks.push_back(e); },
                              GlobalInputMonitor::Scope::AllApplications);
  ASSERT_TRUE(a);
  input.moveTo(300, 300);
  input.moveTo(340, 320);
  input.click(340, 320);
  ASSERT_TRUE(waitUntil([&] { return !clicks.empty(); }));
  EXPECT_TRUE(moves.empty());

  auto b = monitor.addMonitor(MouseMovedMask, [&](const InputEvent& e) { moves.push_back(e); },
                              GlobalInputMonitor::Scope::AllApplications);
  ASSERT_TRUE(b);
  input.moveTo(400, 410);
  input.button(1, true);
  // Motion with a button held must still reach a monitor that asked for mouse movement; its end
  // point is the last location checked below.
  input.moveTo(420, 430);  // a drag
  input.button(1, false);
  ASSERT_TRUE(waitUntil([&] { return moves.size() >= 2; }));
  EXPECT_EQ(moves[0].type, InputEvent::Type::MouseMoved);
  EXPECT_EQ(moves[0].location, (Point{400, 410}));
  EXPECT_EQ(moves.back().location, (Point{420, 430}));
  monitor.removeMonitor(*a);
  monitor.removeMonitor(*b);

  // Wheel steps: one event per step (X buttons 4 to 7 pressed and released), never a click.
  std::vector<InputEvent> wheel, buttons;
  auto c = monitor.addMonitor(ScrollWheelMask, [&](const InputEvent& e) { wheel.push_back(e); },
                              GlobalInputMonitor::Scope::AllApplications);
  // Asks for ordinary buttons at the same time, since X sends wheel steps as button presses and
  // would make them easy to mistake for clicks.
  auto d = monitor.addMonitor(MouseDownMask | MouseUpMask, [&](const InputEvent& e) { buttons.push_back(e); },
                              GlobalInputMonitor::Scope::AllApplications);
  ASSERT_TRUE(c && d);
  input.moveTo(500, 500);
  // The reported button is the X button less 4: the steps 5, 5, 4, 7 arrive as 1, 1, 0, 3. Four
  // events for four press and release pairs show that a release is not counted as another step.
  for (unsigned step : {5u, 5u, 4u, 7u}) input.click(500, 500, step);
  ASSERT_TRUE(waitUntil([&] { return wheel.size() == 4; }));
  EXPECT_EQ(wheel[0].type, InputEvent::Type::ScrollWheel);
  EXPECT_EQ(wheel[0].button, 1);
  EXPECT_EQ(wheel[2].button, 0);
  EXPECT_EQ(wheel[3].button, 3);
  EXPECT_EQ(wheel[0].location, (Point{500, 500}));
  EXPECT_TRUE(buttons.empty());
  monitor.removeMonitor(*c);
  monitor.removeMonitor(*d);
}

TEST_F(X11Backends, AHandlerMayRemoveTheLastMonitor) {
  X11InputMonitor monitor(&screens);
  TestWindow other("Other process", QRect(100, 100, 300, 200));
  ASSERT_TRUE(other.start()) << other.error().toStdString();
  int seen = 0;
  // Declared ahead of the call so that the handler can capture it by reference; it holds the token
  // by the time the clicks below are made.
  std::optional<int> token;
  token = monitor.addMonitor(MouseUpMask, [&](const InputEvent&) {
    ++seen;
    monitor.removeMonitor(*token);
  }, GlobalInputMonitor::Scope::OtherApplications);
  ASSERT_TRUE(token);
  const QPoint target = other.geometry().center();
  input.click(target.x(), target.y());
  // Sent without waiting, so this click may already be on its way when the handler removes its
  // monitor during the first.
  input.click(target.x(), target.y());
  ASSERT_TRUE(waitUntil([&] { return seen > 0 && !monitor.isRecording(); }));
  // Leaves time for the second click to come through; the count must stay at 1 even so.
  testing::processEventsFor(std::chrono::milliseconds(100));
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace kestro::platform
