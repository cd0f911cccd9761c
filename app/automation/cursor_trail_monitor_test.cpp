/*
 * Runs the monitor against simulated input, pointer, screens, accessibility and capture, with a
 * clock that moves only when told to. Tests draw a pointer path, let time pass to age it, then
 * call spatialContext() and compare the text, the recorded receipts, the echoes and the capture
 * requests. The text is compared word for word in many places, so a change of wording in the text
 * helpers shows up here. Clamping and some text helpers are also called directly, without a
 * pointer path.
 */
#include <gtest/gtest.h>

#include "app/automation/ax_controller.h"
#include "app/automation/cursor_trail_monitor.h"
#include "app/automation/screen_region_capture.h"
#include "app/base/clock.h"
#include "app/testing/event_loop.h"
#include "core/automation/spatial_context_text.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_input_monitor.h"
#include "platform/sim/sim_pointer.h"
#include "platform/sim/sim_screen_capture.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using platform::SimAXNode;
using Node = std::shared_ptr<SimAXNode>;

// Keeps the kind and details of one receipt; the sink's success flag and optional last argument
// are dropped.
struct Receipt {
  std::string kind;
  ReceiptDetail detail;
};

// The arguments of one echo call, copied so that they can be checked after the call returns.
struct Echo {
  std::vector<SketchPlan::Shape> shapes;
  double stepSeconds;
  bool clearSceneFirst;
};

// Notes (pid 42) in front on one 1440 × 900 display; the pointer's movements arrive through the
// sim monitor at 100 a second of the manual clock.
class CursorTrailMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    app = ax.addApplication(42);
    window = app->add(SimAXNode::make("AXWindow", "Notes"));
    // The window fills the display, so a spot without a button still resolves to "Notes".
    window->setFrame({0, 0, 1440, 900});
    app->focusedWindow = window;
    // The pid must match the accessibility application above, because an element gets its app name
    // only when its pid is the frontmost one.
    workspace.activate(platform::SimWorkspace::app("/usr/bin/notes", "Notes", 42));
    capture.setBackground(Qt::white);
    capture.setCursor(Point{700, 500});
    // Movements delivered before this would not reach the trail.
    monitor.start();
  }

  Node button(std::string title, Rect frame) {
    auto node = window->add(SimAXNode::make("AXButton", std::move(title)));
    node->actions = {"AXPress"};
    node->setFrame(frame);
    return node;
  }
  void moveTo(Point p) {
    // Pointer and event get the same position, so a direct read of the pointer agrees with the
    // last trail sample.
    pointer.setPosition(p);
    platform::InputEvent e;
    e.type = platform::InputEvent::Type::MouseMoved;
    e.location = p;
    input.deliver(e);
    // Time moves after delivery, so each sample gets its own timestamp, 0.01 s after the one
    // before.
    clock.advanceSeconds(0.01);
  }
  // A square loop of the given side, its corner at (x, y), drawn clockwise in 5-point steps.
  void drawSquare(double x, double y, double side) {
    // A side of 200 gives 40 steps an edge and 161 samples in all, about 1.6 seconds. The side
    // should be a multiple of 5, since the division drops any remainder and would leave gaps at
    // the corners.
    const int steps = int(side / 5);
    for (int i = 0; i < steps; ++i) moveTo({x + i * 5, y});
    for (int i = 0; i < steps; ++i) moveTo({x + side, y + i * 5});
    for (int i = 0; i < steps; ++i) moveTo({x + side - i * 5, y + side});
    // The <= adds the last point, back at (x, y), so the loop really closes.
    for (int i = 0; i <= steps; ++i) moveTo({x, y + side - i * 5});
  }

  // The simulated services and the recording vectors are declared before the monitor, so they are
  // built first and destroyed after it. Its destructor still needs the input service to remove the
  // handler.
  platform::SimAccessibility ax;
  platform::SimWorkspace workspace;
  platform::SimInputMonitor input;
  platform::SimPointer pointer;
  platform::SimScreens screens;
  platform::SimScreenCapture capture;
  ManualClock clock;
  AXController controller{ax, workspace, {.ownPid = 7}};
  ScreenRegionCapture regions{capture, screens};
  std::vector<Receipt> receipts;
  std::vector<Echo> echoes;
  // Replaces the real encoder when set, so a test can choose the size of the picture.
  std::optional<std::function<std::optional<QByteArray>(const QImage&, Rect)>> encoder;
  std::vector<QImage> encoded;
  // The initialisers follow the field order of Services: seven references, then the receipt sink,
  // the echo drawer and the encoder.
  CursorTrailMonitor monitor{
      {input, pointer, screens, workspace, controller, regions, clock,
       [this](std::string_view kind, const ReceiptDetail& detail, bool, std::optional<std::string>) {
         receipts.push_back({std::string(kind), detail});
       },
       [this](const std::vector<SketchPlan::Shape>& shapes, double step, bool clear) {
         echoes.push_back({shapes, step, clear});
       },
       [this](const QImage& image, Rect region) -> std::optional<QByteArray> {
         encoded.push_back(image);
         if (encoder) return (*encoder)(image, region);
         auto capture = ScreenRegionCapture::encodeForModel(image, region);
         if (!capture) return std::nullopt;
         return capture->imageData;
       }}};
  Node app, window;
};

// Spelled out rather than taken from the text helpers, so a change to the note there makes these
// tests fail.
const std::string kScreenshotNote = "[The first message of this task includes a screenshot of that region.]";

TEST_F(CursorTrailMonitorTest, ACircleNamesItsRegionItsElementsAndIsEchoed) {
  button("Bold", {300, 300, 40, 20});
  button("Italic", {340, 300, 40, 20});
  // Starts at x=1000, well outside the region, which ends at x=524, so it must be missing from the
  // element list.
  button("Far away", {1000, 800, 40, 20});
  app->focusedElement = window->add(SimAXNode::make("AXTextArea"));
  app->focusedElement.lock()->selectedText = "quarterly revenue";
  // The loop spans 300 to 500 across and 200 to 400 down. The region adds 24 points on each side,
  // so it starts at 276,176 and measures 200 + 48 = 248 each way.
  drawSquare(300, 200, 200);

  const auto context = monitor.spatialContext(true);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->text,
            "[Cursor context: the user is circled with the pointer the screen region x=276, y=176, width=248, "
            "height=248 (global points, top-left origin). If the request concerns something on screen, words like "
            "\"this\" or \"here\" most likely refer to what is inside that region.] [Selected text: the user currently "
            "has this text highlighted — \"quarterly revenue\" — an ambiguous \"this\" often refers to it.] "
            "[Interactive elements inside that region of Notes: \"Bold\" (button), \"Italic\" (button). Take a fresh "
            "screen_snapshot before pressing anything.] " +
                kScreenshotNote);
  ASSERT_TRUE(context->imagePNG);
  // A loop already marks the place, so the pointer is left out of the picture, unlike in the dwell
  // test.
  EXPECT_FALSE(capture.grabs().back().includeCursor);
  EXPECT_FALSE(capture.grabs().back().excludeOwnWindows);

  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].kind, "spatial_context");
  EXPECT_EQ(receipts[0].detail, (ReceiptDetail{{"gesture", "circled"},
                                               {"region", "276,176,248x248"},
                                               {"image_bytes", std::to_string(context->imagePNG->size())}}));
  ASSERT_EQ(echoes.size(), 1u);
  SketchPlan::Shape expected;
  expected.kind = SketchPlan::Kind::Rect;
  expected.points = {{276, 176}, {524, 424}};
  expected.color = "amber";
  expected.dashed = true;
  expected.persist = SketchPlan::Persist::Step;
  EXPECT_EQ(echoes[0].shapes, std::vector<SketchPlan::Shape>{expected});
  EXPECT_EQ(echoes[0].stepSeconds, 2.2);
  EXPECT_FALSE(echoes[0].clearSceneFirst);

  // Asked again a few seconds later with the pointer still: the loop is found again.
  clock.advanceSeconds(3);
  ASSERT_TRUE(monitor.spatialContext(true));
  // Using an answer clears only the remembered loop; the samples stay in the trail, so the same
  // loop still counts as fresh.
  EXPECT_EQ(receipts.back().detail.at("gesture"), "circled");
  EXPECT_EQ(echoes.size(), 2u);
  EXPECT_TRUE(monitor.activeSpatialGesture());
}

TEST_F(CursorTrailMonitorTest, AtMostSixElementsAreListed) {
  // The buttons start at x=310 to 450 and the last ends at 465, so all eight lie inside the region
  // and only the limit can leave any out.
  for (int i = 0; i < 8; ++i) button("B" + std::to_string(i), {310.0 + i * 20, 300, 15, 15});
  drawSquare(300, 200, 200);
  const auto context = monitor.spatialContext(true);
  ASSERT_TRUE(context);
  // The full stop straight after B5 shows that it is the last item: B0 to B5 make six.
  EXPECT_NE(context->text.find("\"B5\" (button). Take"), std::string::npos) << context->text;
  EXPECT_EQ(context->text.find("B6"), std::string::npos);
}

TEST_F(CursorTrailMonitorTest, RegionsAreClampedToTheScreenTheyOverlapMost) {
  // The right and bottom edges stay at -14 + 248 = 234 while the left and top move to 0, so the
  // rect shrinks rather than shifts.
  EXPECT_EQ(CursorTrailMonitor::clamped({-14, -14, 248, 248}, {{0, 0, 1440, 900}}), (Rect{0, 0, 234, 234}));
  // Of the 248 points of width, 140 lie on the first screen and 108 on the second, so the first
  // wins.
  EXPECT_EQ(CursorTrailMonitor::clamped({1300, 100, 248, 100}, {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}}),
            (Rect{1300, 100, 140, 100}));
  // Moved 100 points right, the rect has just 40 points on the first screen and 208 on the second,
  // which now wins.
  EXPECT_EQ(CursorTrailMonitor::clamped({1400, 100, 248, 100}, {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}}),
            (Rect{1440, 100, 208, 100}));
  // A rect that touches no screen, or a call with no screens, comes back as it was.
  EXPECT_EQ(CursorTrailMonitor::clamped({3000, 3000, 10, 10}, {{0, 0, 1440, 900}}), (Rect{3000, 3000, 10, 10}));
  EXPECT_EQ(CursorTrailMonitor::clamped({5, 5, 10, 10}, {}), (Rect{5, 5, 10, 10}));

  // A fresh circle at the top-left corner of the display.
  drawSquare(10, 10, 100);
  // The loop runs from 10 to 110, so with its margin the region spans -14 to 134 and is cut to 0
  // to 134.
  const auto context = monitor.spatialContext(true);
  ASSERT_TRUE(context);
  EXPECT_EQ(receipts.back().detail.at("region"), "0,0,134x134");
  // The echo is drawn from the clamped region too, so its corners match the receipt.
  EXPECT_EQ(echoes.back().shapes[0].points, (std::vector<Point>{{0, 0}, {134, 134}}));
}

TEST_F(CursorTrailMonitorTest, ADwellPointsAtTheSquareAroundThePointerWithThePointerInThePicture) {
  // A straight run that ends at x = 600 + 29 * 3 = 687, so there is no loop to find.
  for (int i = 0; i < 30; ++i) moveTo({600 + i * 3.0, 450});
  // A second without movement turns the end of the run into a dwell. Its region is a 180-point
  // square centred on the pointer: 687 - 90 = 597 and 450 - 90 = 360.
  clock.advanceSeconds(1);
  const auto context = monitor.spatialContext(true);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->text,
            "[Cursor context: the user is resting the pointer on the screen region x=597, y=360, width=180, "
            "height=180 (global points, top-left origin). If the request concerns something on screen, words like "
            "\"this\" or \"here\" may refer to what is inside that region.] " +
                kScreenshotNote);
  EXPECT_TRUE(capture.grabs().back().includeCursor);
  EXPECT_EQ(receipts.back().detail.at("gesture"), "dwelling");
  EXPECT_EQ(receipts.back().detail.at("region"), "597,360,180x180");
  EXPECT_TRUE(echoes.empty());
  EXPECT_TRUE(monitor.activeSpatialGesture());
}

TEST_F(CursorTrailMonitorTest, ARememberedCircleIsOfferedOnlyWhenAllowedAndOnlyOnce) {
  button("Bold", {300, 300, 40, 20});
  drawSquare(300, 200, 200);
  // Nine seconds later the loop is too old to count as a fresh circle.
  clock.advanceSeconds(9);

  // Nine seconds of stillness is no longer a dwell either, so without the remembered loop the
  // answer falls back to hover. This call must leave the memory intact for the next one.
  const auto refused = monitor.spatialContext(false);
  ASSERT_TRUE(refused);
  EXPECT_EQ(receipts.back().detail.at("gesture"), "hover");

  const auto context = monitor.spatialContext(true);
  ASSERT_TRUE(context);
  // Only the first bracketed sentence is compared, since the element list and the screenshot note
  // follow it.
  EXPECT_EQ(context->text.substr(0, context->text.find(']') + 1),
            "[Cursor context: the user is circled with the pointer a few moments ago (their pointer may have moved "
            "since) the screen region x=276, y=176, width=248, height=248 (global points, top-left origin). If the "
            "request concerns something on screen, words like \"this\" or \"here\" most likely refer to what is "
            "inside that region.]");
  EXPECT_EQ(receipts.back().detail.at("gesture"), "circled_recalled");
  EXPECT_TRUE(echoes.empty()) << "only a fresh circle is echoed";
  // Forgotten once used.
  monitor.spatialContext(true);
  // The previous answer used up the memory, and the loop is too old to be found afresh.
  EXPECT_EQ(receipts.back().detail.at("gesture"), "hover");
}

TEST_F(CursorTrailMonitorTest, WithoutAGestureTheSpotUnderThePointerIsNamed) {
  button("Bold", {300, 300, 40, 20});
  button("", {400, 300, 40, 20});
  // Steady movement with no pause afterwards, so the trail holds neither a loop nor a dwell.
  for (int i = 0; i < 20; ++i) moveTo({250 + i * 3.0, 310});
  // Set without an event, so the trail still ends at x=307. The expected 320 shows that hover
  // reads the pointer itself and cuts off the fraction.
  pointer.setPosition({320.7, 310.2});
  const auto context = monitor.spatialContext(true);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->text,
            "[Cursor context: no deliberate gesture — the user's pointer is currently at x=320, y=310 (global points, "
            "top-left origin), over \"Bold\" in Notes. If they ask what they're hovering over or pointing at, THAT "
            "spot is the answer. Otherwise \"this\"/\"here\" may mean what's under the pointer, what's in the focused "
            "window, or what you were just discussing — weigh all three.]");
  EXPECT_FALSE(context->imagePNG);
  EXPECT_EQ(receipts.back().detail,
            (ReceiptDetail{{"gesture", "hover"}, {"region", "320,310,0x0"}, {"image_bytes", "0"}}));

  pointer.setPosition({410, 305});
  // A button without a label is described by its role.
  EXPECT_NE(monitor.spatialContext(true)->text.find(", over \"an unnamed AXButton element\" in Notes."),
            std::string::npos);
  pointer.setPosition({900, 700});  // nothing there but the window
  EXPECT_NE(monitor.spatialContext(true)->text.find("over \"Notes\" in Notes"), std::string::npos);

  // No pointer to read: only the selection note, or nothing.
  pointer.setAvailable(false);
  // This pointer can't be moved either, so the focus doesn't stand in, and with nothing selected
  // there is no block at all.
  EXPECT_FALSE(monitor.spatialContext(true));
  app->focusedElement = window->add(SimAXNode::make("AXTextArea"));
  // The focus is held weakly; the window's list of children keeps the node alive.
  app->focusedElement.lock()->selectedText = "Q3";
  const auto selectionOnly = monitor.spatialContext(true);
  ASSERT_TRUE(selectionOnly);
  EXPECT_EQ(selectionOnly->text,
            "[Selected text: the user currently has this text highlighted — \"Q3\" — an ambiguous \"this\" often "
            "refers to it.]");
}

// A desktop that moves the pointer but never shows where it is (Wayland) has the keyboard focus
// stand in for it, and the block says that the pointer cannot be followed.
TEST_F(CursorTrailMonitorTest, WhereThePointerCannotBeFollowedTheFocusStandsIn) {
  pointer.setAvailable(false);
  // Unreadable but movable is the combination that selects the focus branch; with the pointer
  // unreadable and not movable, only a selection would be reported.
  pointer.setCanMove(true);
  auto field = window->add(SimAXNode::make("AXTextField", "Subject"));
  app->focusedElement = field;
  const auto context = monitor.spatialContext(true);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->text,
            "[Cursor context: this desktop does not let Kestro follow the pointer outside its own windows, so no "
            "pointer gesture is known; the keyboard focus is on \"Subject\" in Notes. \"this\"/\"here\" may mean "
            "what has the focus, what's in the focused window, or what you were just discussing — weigh all three, "
            "and ask the user when it matters.]");
  EXPECT_FALSE(context->imagePNG);
  EXPECT_EQ(receipts.back().detail, (ReceiptDetail{{"gesture", "focus"}, {"region", "0,0,0x0"}, {"image_bytes", "0"}}));
  // With no focused element the block is still returned, but says that the focus could not be
  // read.
  app->focusedElement.reset();
  EXPECT_NE(monitor.spatialContext(true)->text.find("the keyboard focus could not be read."), std::string::npos);
}

TEST(SpatialContextText, ElementsWithoutALabelAreListedByTheirRole) {
  EXPECT_EQ(SpatialContextText::elementItem("", "button"), "\"button\" (button)");
  // Labels are cut to 60 characters, so 70 become 60 with no ellipsis.
  EXPECT_EQ(SpatialContextText::elementItem(std::string(70, 'x'), "link"), "\"" + std::string(60, 'x') + "\" (link)");
  // An app name alone names no element, so the phrase is left out altogether.
  EXPECT_EQ(SpatialContextText::overPart(std::nullopt, std::nullopt, std::string_view("Notes")), "");
  EXPECT_EQ(SpatialContextText::overPart(std::string_view("Save"), std::nullopt, std::nullopt), ", over \"Save\"");
}

TEST_F(CursorTrailMonitorTest, AnOversizedPictureIsDroppedWithItsNote) {
  // One byte over the limit, the smallest size that must be refused.
  encoder = [](const QImage&, Rect) { return std::optional<QByteArray>(QByteArray(4'000'001, 'x')); };
  drawSquare(300, 200, 200);
  const auto context = monitor.spatialContext(true);
  ASSERT_TRUE(context);
  EXPECT_FALSE(context->imagePNG);
  EXPECT_EQ(context->text.find(kScreenshotNote), std::string::npos);
  EXPECT_EQ(receipts.back().detail.at("image_bytes"), "0");
  // Losing the picture affects neither the text nor the echo.
  EXPECT_EQ(echoes.size(), 1u);

  capture.setFails(true);
  // Back to the real encoder, so that the missing picture now comes from the failed capture and
  // not from the size check.
  encoder.reset();
  clock.advanceSeconds(1);
  const auto noPicture = monitor.spatialContext(true);
  ASSERT_TRUE(noPicture);
  EXPECT_FALSE(noPicture->imagePNG);
  EXPECT_EQ(receipts.back().detail.at("image_bytes"), "0");
}

TEST_F(CursorTrailMonitorTest, LongStillnessIsNoGestureAndTheTrailStopsWithTheMonitor) {
  for (int i = 0; i < 30; ++i) moveTo({600 + i * 3.0, 450});
  // One second of rest counts as a dwell in the test above; six seconds is too long, as if the
  // user had left the pointer there.
  clock.advanceSeconds(6);
  EXPECT_FALSE(monitor.activeSpatialGesture());
  EXPECT_EQ(input.monitorCount(), 1u);
  monitor.start();
  // The repeated start() registered nothing new.
  EXPECT_EQ(input.monitorCount(), 1u);
  {
    // The receipt sink, echo drawer and encoder are left empty, which the monitor allows by
    // testing each one before calling it.
    CursorTrailMonitor second{{input, pointer, screens, workspace, controller, regions, clock, {}, {}, {}}};
    second.start();
    EXPECT_EQ(input.monitorCount(), 2u);
  }
  // The end of the inner scope destroyed the second monitor, which removed its own handler and
  // left the fixture's in place.
  EXPECT_EQ(input.monitorCount(), 1u);
}

}  // namespace
}  // namespace kestro
