/*
 * Runs one scenario each against the simulated accessibility tree, input events and screen
 * capture. Time is a plain number moved by callbacks, so delays and time stamps are checked
 * without waiting. Steps within a test build on each other: failures are switched on late, after
 * the normal behaviour has been checked on the same objects.
 */
#include <gtest/gtest.h>

#include "app/testing/event_loop.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_input_events.h"
#include "platform/sim/sim_screen_capture.h"

namespace kestro::platform {
namespace {

TEST(SimAccessibility, TreeReadsHitTestingAndScriptedFailures) {
  SimAccessibility ax;
  double elapsed = 0;
  ax.setElapse([&](double s) { elapsed += s; });
  ax.setGlobalMessagingTimeout(2);
  auto app = ax.addApplication(42);
  auto window = app->add(SimAXNode::make("AXWindow", "Compose"));
  window->setFrame({0, 0, 400, 300});
  auto send = window->add(SimAXNode::make("AXButton", "Send"));
  send->setFrame({10, 10, 80, 20});
  app->focusedWindow = window;
  EXPECT_EQ(send->pid, 42);

  auto appElement = ax.applicationElement(42);
  ASSERT_TRUE(appElement);
  auto focused = ax.attribute(appElement, AXAttribute::FocusedWindow);
  ASSERT_TRUE(focused.value);
  auto windowElement = std::get<AXElementRef>(*focused.value);
  auto batch = ax.attributes(windowElement, {AXAttribute::Role, AXAttribute::Title, AXAttribute::Value});
  ASSERT_TRUE(batch);
  EXPECT_EQ(std::get<std::string>(*(*batch)[0]), "AXWindow");
  // The window has no value, so its slot is empty while the batch as a whole succeeds.
  EXPECT_FALSE((*batch)[2]);

  // The point lies in the window and also in the button, which spans x 10 to 90 and y 10 to 30, so
  // the deeper node is found. The point (200, 200) below lies in the window alone.
  auto hit = ax.elementAtPosition({20, 15});
  EXPECT_EQ(SimAccessibility::nodeOf(hit), send);
  EXPECT_EQ(ax.processID(hit), 42);
  EXPECT_EQ(SimAccessibility::nodeOf(ax.elementAtPosition({200, 200})), window);
  EXPECT_FALSE(ax.elementAtPosition({900, 900}));

  send->reformat = [](const std::string& v) { return v + ".00"; };
  EXPECT_FALSE(ax.setValue(hit, "5"));
  EXPECT_EQ(std::get<std::string>(*send->value), "5.00");
  EXPECT_FALSE(ax.performAction(hit, "AXPress"));
  EXPECT_EQ(send->pressCount, 1);

  // A hanging element waits out its own time-out; a redrawn one is invalid.
  send->hangs = true;
  // The element's own half second replaces the global 2. Nothing before this was slow, so the
  // elapsed total is exactly 0.5.
  ax.setMessagingTimeout(hit, 0.5);
  EXPECT_EQ(ax.attribute(hit, AXAttribute::Title).error->kind, AXError::Kind::CannotComplete);
  EXPECT_DOUBLE_EQ(elapsed, 0.5);
  // The button is still set to hang, but `gone` is checked first, so the error is now
  // InvalidElement.
  send->gone = true;
  EXPECT_EQ(ax.performAction(hit, "AXPress")->kind, AXError::Kind::InvalidElement);
  window->batchReadFails = true;
  EXPECT_FALSE(ax.attributes(windowElement, {AXAttribute::Role}));
  EXPECT_TRUE(ax.attribute(windowElement, AXAttribute::Role).value);
}

TEST(SimInputEvents, RecordsWithTimesAndFailsOnDemand) {
  double now = 1.5;
  SimInputEvents input([&] { return now; });
  std::vector<std::size_t> seen;
  // The clock moves only after an event has been stamped, so the first keeps 1.5 and the second
  // gets 1.54. The callback receives the number of events so far.
  input.setOnPost([&](std::size_t n) { seen.push_back(n); now += 0.04; });
  EXPECT_TRUE(input.postButton(0, true, 1, {5, 6}));
  EXPECT_TRUE(input.postScroll(3, 0));
  EXPECT_TRUE(input.postKey(0xff0d, true, 0));
  ASSERT_EQ(input.events().size(), 3u);
  EXPECT_DOUBLE_EQ(input.events()[0].time, 1.5);
  EXPECT_DOUBLE_EQ(input.events()[1].time, 1.54);
  EXPECT_EQ(input.events()[1].verticalLines, 3);
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3}));
  input.setFailing(true, false, false);
  EXPECT_FALSE(input.postButton(0, false, 1, {5, 6}));
  input.setUnavailable("no X display");
  EXPECT_FALSE(input.postKey(0xff0d, false, 0));
  // The two refused posts left no record, so the three earlier events are all there is.
  EXPECT_EQ(input.events().size(), 3u);
}

TEST(SimScreenCapture, PaintsOwnWindowAndCursorOnlyWhenAsked) {
  testing::ensureCoreApplication();
  SimScreenCapture capture;
  // Two pixels per point: the 100 by 100 area gives a 200 by 200 image, the own window starts at
  // pixel x 100, and the cursor at (10, 60) lands at pixel (20, 120), just beside the sampled (24,
  // 124).
  capture.setScale(2);
  capture.paint({0, 0, 50, 50}, Qt::red);
  capture.setOwnWindow(SimScreenCapture::Paint{{50, 0, 50, 50}, Qt::blue});
  capture.setCursor(Point{10, 60});
  // Own windows are excluded and the cursor isn't asked for, so both of their places show the
  // white background. The second grab reverses both choices.
  auto plain = capture.grab({0, 0, 100, 100}, true, false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size(), QSize(200, 200));
  EXPECT_EQ(plain->pixelColor(20, 20), QColor(Qt::red));
  EXPECT_EQ(plain->pixelColor(150, 20), QColor(Qt::white));
  EXPECT_EQ(plain->pixelColor(24, 124), QColor(Qt::white));
  auto all = capture.grab({0, 0, 100, 100}, false, true);
  EXPECT_EQ(all->pixelColor(150, 20), QColor(Qt::blue));
  EXPECT_EQ(all->pixelColor(24, 124), QColor(Qt::magenta));
  ASSERT_EQ(capture.grabs().size(), 2u);
  EXPECT_TRUE(capture.grabs()[0].excludeOwnWindows);
  capture.setSecureInput(true);
  EXPECT_TRUE(capture.isSecureInputActive());
}

}  // namespace
}  // namespace kestro::platform
