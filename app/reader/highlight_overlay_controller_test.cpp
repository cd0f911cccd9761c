#include "app/reader/highlight_overlay_controller.h"

#include <gtest/gtest.h>

#include "app/guides/overlay_window.h"
#include "app/reader/reader_test_rig.h"
#include "platform/sim/sim_input_monitor.h"
#include "platform/sim/sim_text_recognizer.h"

namespace kestro {
namespace {

using Items = std::vector<BrowserHighlightInjector::PayloadItem>;

// A line of the captured picture with one box per character, 10 pixels wide each.
RecognizedTextLine line(std::string text, double y) {
  RecognizedTextLine l{text, {20, y, 10.0 * static_cast<double>(text.size()), 16}, {}};
  for (std::size_t i = 0; i < text.size(); ++i)
    l.characterBoxes.push_back(text[i] == ' ' ? Rect{} : Rect{20 + 10.0 * static_cast<double>(i), y, 10, 16});
  return l;
}

const Items kItems = {{"tax credit", "exact"}, {"solar", "related"}};

class HighlightOverlayControllerTest : public ::testing::Test {
 protected:
  HighlightOverlayControllerTest() {
    window = rig.frontApplication("Reader", 500);
    window->title = "Tax article";
    recognizer.setLines({line("the tax credit and solar", 40), line("Photo: solar tax credit", 80)});
  }

  // Runs begin to its end.
  int begin(Items items = kItems) { return testing::runTask(overlay.begin(std::move(items))); }
  // Moves the clock; a refresh that reads the picture again answers later (waited for).
  void settle(double seconds) {
    scheduler.advance(seconds);
    QCoreApplication::processEvents();
  }
  void repaint() { rig.screenCapture.setBackground(QColor::fromHsv(++hue % 360, 40, 250)); }

  testing::ReaderRig rig;
  std::shared_ptr<platform::SimAXNode> window;
  platform::SimTextRecognizer recognizer;
  platform::SimInputMonitor input;
  ManualScheduler scheduler;
  int hue = 0;
  HighlightOverlayController overlay{{rig.axController, rig.workspace, rig.regionCapture, recognizer, rig.screens,
                                      scheduler, &input, nullptr}};
};

TEST_F(HighlightOverlayControllerTest, BoxesWhereThePhrasesStandInTheFrontWindow) {
  EXPECT_EQ(begin(), 2);
  ASSERT_EQ(overlay.highlights().size(), 2u);
  // The window's frame starts at (100, 120): the picture's pixels moved there, grown by 1.5.
  EXPECT_EQ(overlay.highlights()[0], (ScreenHighlight{{100 + 60 - 1.5, 120 + 40 - 1.5, 100 + 3, 16 + 3}, "exact"}));
  EXPECT_EQ(overlay.highlights()[1].kind, "related");
  EXPECT_TRUE(overlay.isShowing());
  ASSERT_NE(overlay.window(), nullptr);
  EXPECT_TRUE(overlay.window()->isPresented());
  EXPECT_TRUE(overlay.monitorsInstalled());
  EXPECT_EQ(input.monitorCount(), 1u);
  // The capture left the cursor and Kestro's windows out.
  ASSERT_FALSE(rig.screenCapture.grabs().empty());
  EXPECT_TRUE(rig.screenCapture.grabs().back().excludeOwnWindows);
  EXPECT_FALSE(rig.screenCapture.grabs().back().includeCursor);

  // No items: cleared, 0. No match: 0, no session, no monitors.
  EXPECT_EQ(begin({}), 0);
  EXPECT_FALSE(overlay.hasSession());
  EXPECT_FALSE(overlay.window()->isPresented());
  EXPECT_EQ(begin({{"absent words", "exact"}}), 0);
  EXPECT_FALSE(overlay.hasSession());
  EXPECT_FALSE(overlay.monitorsInstalled());
  EXPECT_EQ(input.monitorCount(), 0u);
}

TEST_F(HighlightOverlayControllerTest, OnlyTheNewestReadingIsDrawn) {
  recognizer.holdRecognition(true);
  std::optional<int> first, second;
  auto run = [&](Items items, std::optional<int>& into) -> QCoro::Task<> { into = co_await overlay.begin(std::move(items)); };
  auto a = run(kItems, first);
  repaint();
  auto b = run(kItems, second);
  ASSERT_TRUE(testing::waitUntil([&] { return recognizer.recognitions() == 2; }));
  recognizer.holdRecognition(false);
  ASSERT_TRUE(testing::waitUntil([&] { return first && second; }));
  EXPECT_EQ(*first, 0);
  EXPECT_EQ(*second, 2);

  // Cleared while reading: nothing comes back.
  repaint();
  recognizer.holdRecognition(true);
  std::optional<int> late;
  auto c = run(kItems, late);
  ASSERT_TRUE(testing::waitUntil([&] { return recognizer.recognitions() == 3; }));
  overlay.clear();
  recognizer.holdRecognition(false);
  ASSERT_TRUE(testing::waitUntil([&] { return late.has_value(); }));
  EXPECT_EQ(*late, 0);
  EXPECT_TRUE(overlay.highlights().empty());
  EXPECT_FALSE(overlay.window()->isPresented());
}

TEST_F(HighlightOverlayControllerTest, FollowsTheWindowWhileTheSessionLasts) {
  ASSERT_EQ(begin(), 2);
  // Another application in front: hidden 0.45 s after the switch, the session kept.
  rig.workspace.activate(platform::SimWorkspace::app("/usr/bin/other", "Other", 600));
  settle(0.44);
  EXPECT_TRUE(overlay.isShowing());
  settle(0.01);
  EXPECT_FALSE(overlay.isShowing());
  EXPECT_TRUE(overlay.hasSession());
  // Back: drawn again.
  rig.workspace.activate(platform::SimWorkspace::app("/usr/bin/Reader", "Reader", 500));
  settle(0.45);
  EXPECT_EQ(overlay.highlights().size(), 2u);

  // A wheel step: the window is read again once the wheel rests.
  repaint();
  recognizer.setLines({line("solar", 10)});
  platform::InputEvent step;
  step.type = platform::InputEvent::Type::ScrollWheel;
  input.deliver(step);
  settle(0.3);
  input.deliver(step);
  settle(0.3);
  EXPECT_EQ(overlay.highlights().size(), 2u);
  settle(0.15);
  ASSERT_TRUE(testing::waitUntil([&] { return overlay.highlights().size() == 1u; }));

  // The periodic re-read.
  repaint();
  recognizer.setLines({line("tax credit", 10), line("solar", 30), line("solar", 50)});
  settle(5);
  ASSERT_TRUE(testing::waitUntil([&] { return overlay.highlights().size() == 3u; }));

  // Another application that comes to the front between the look at the front and the read of
  // the title keeps the session (its window's title is not another page); the next look hides
  // the boxes, and the reading still under way from before is not drawn over the application in
  // front; the boxes come back with the page.
  auto other = rig.ax.addApplication(600);
  auto otherWindow = other->add(platform::SimAXNode::make("AXWindow", "Notes window"));
  otherWindow->title = "Notes";
  otherWindow->setFrame({300, 200, 600, 400});
  other->focusedWindow = otherWindow;
  rig.workspace.afterFrontmostAsked = [&] { rig.workspace.activate(platform::SimWorkspace::app("/usr/bin/Notes", "Notes", 600)); };
  const int readings = recognizer.recognitions();
  recognizer.holdRecognition(true);
  overlay.scheduleRefresh();
  settle(0.45);
  EXPECT_TRUE(overlay.hasSession());
  ASSERT_TRUE(testing::waitUntil([&] { return recognizer.recognitions() == readings + 1; }));
  overlay.scheduleRefresh();
  settle(0.45);
  EXPECT_TRUE(overlay.highlights().empty());
  recognizer.holdRecognition(false);
  testing::processEventsFor(std::chrono::milliseconds(500));
  EXPECT_TRUE(overlay.highlights().empty());
  EXPECT_TRUE(overlay.hasSession());
  rig.workspace.activate(platform::SimWorkspace::app("/usr/bin/Reader", "Reader", 500));
  overlay.scheduleRefresh();
  settle(0.45);
  ASSERT_TRUE(testing::waitUntil([&] { return overlay.highlights().size() == 3u; }));

  // An unreadable title keeps the session; a new one ends it.
  window->title = std::nullopt;
  overlay.scheduleRefresh();
  settle(0.45);
  EXPECT_TRUE(overlay.hasSession());
  window->title = "Another tab";
  overlay.scheduleRefresh();
  settle(0.45);
  EXPECT_FALSE(overlay.hasSession());
  EXPECT_FALSE(overlay.monitorsInstalled());
  EXPECT_EQ(input.monitorCount(), 0u);
}

TEST_F(HighlightOverlayControllerTest, TheSameCaptureIsNotReadTwice) {
  ASSERT_EQ(begin(), 2);
  const int reads = recognizer.recognitions();
  overlay.scheduleRefresh();
  settle(0.45);
  EXPECT_EQ(recognizer.recognitions(), reads);
  EXPECT_EQ(overlay.highlights().size(), 2u);
  repaint();
  overlay.scheduleRefresh();
  settle(0.45);
  ASSERT_TRUE(testing::waitUntil([&] { return recognizer.recognitions() == reads + 1; }));
}

}  // namespace
}  // namespace kestro
