/*
 * Runs the screen tools by name through a handler table and compares their answers, mostly word
 * for word, with the expected texts. Simulated accessibility, input, pointer, screens and capture
 * stand behind them, so a test scripts the desktop, runs a tool, then reads the recorded events,
 * grabs and receipts. One fixture instance holds the state that carries over between calls:
 * snapshot ids, the last look at the screen, the current turn and the manual clock. The order of
 * calls inside a test therefore matters, since an action needs an earlier snapshot and a
 * coordinate click needs an earlier look.
 */
#include "app/tools/screen_tools.h"

#include <gtest/gtest.h>

#include "app/testing/event_loop.h"
#include "core/automation/input_keys.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_input_events.h"
#include "platform/sim/sim_pointer.h"
#include "platform/sim/sim_screen_capture.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using platform::SimAccessibility;
using platform::SimAXNode;
using platform::SimWorkspace;
using Node = std::shared_ptr<SimAXNode>;

// One call of the receipt callback, kept in call order. The callback's fourth argument, an
// optional string, is not stored.
struct Receipt {
  std::string kind;
  ReceiptDetail detail;
  bool success;
};

class ScreenToolsTest : public ::testing::Test {
 protected:
  // Builds the desktop that the tests start from: Mail with pid 42 in front, its focused window
  // covering x 100 to 700 and y 100 to 500. Many expected texts are computed from these numbers,
  // so changing the frame or the pointer breaks them.
  void SetUp() override {
    testing::ensureCoreApplication();
    // Time spent inside simulated accessibility calls moves only bootNow, which the controller
    // reads as its time; the manual clock stays put. A delay of 0.5 s adds 500,000,000 ns.
    ax.setElapse([this](double s) { bootNow += std::chrono::nanoseconds(std::int64_t(s * 1e9)); });
    app = ax.addApplication(42);
    window = app->add(SimAXNode::make("AXWindow", "Compose"));
    window->setFrame({100, 100, 600, 400});
    // Being a child of the application and being its focused window are set separately, so a test
    // that takes the window away has to undo both.
    app->focusedWindow = window;
    workspace.activate(SimWorkspace::app("/usr/bin/mail", "Mail", 42));
    // This lies 50,60 from the window's corner, which is the image pixel that the view_screen text
    // names for the pointer.
    pointer.setPosition({150, 160});
    capture.paint({0, 0, 1440, 900}, QColor(0, 128, 0));
    turn.set("open the deck", std::nullopt);
    tools.registerInto(table);
  }

  // Returns the new node so that a test can go on changing its title, value or frame after a
  // snapshot has been taken.
  Node add(const Node& parent, std::string role, std::optional<std::string> title = std::nullopt) {
    return parent->add(SimAXNode::make(std::move(role), std::move(title)));
  }

  // Runs a tool with time moving in 10 ms steps.
  ToolExecutionResult run(const std::string& name, std::map<std::string, std::string> args = {},
                          std::string loop = "session") {
    const ToolHandler* handler = table.find(name);
    EXPECT_TRUE(handler) << name;
    // Stays empty while the tool is suspended, which is how the loop below knows whether it has
    // finished.
    std::optional<ToolExecutionResult> out;
    // The coroutine writes to out through the lambda's captures, so the lambda needs a name and
    // must live until the task is done; a temporary would be gone at the first suspension.
    auto runner = [&](QCoro::Task<ToolExecutionResult> t) -> QCoro::Task<void> { out = co_await std::move(t); };
    auto running = runner((*handler)(ToolCall("c1", name, std::move(args), ToolOrigin::builtin(), std::nullopt),
                                     ToolCallContext{loop}));
    // Gives a tool at most 5000 steps of 10 ms, or 50 simulated seconds. It stops at the first
    // step that delivers a result, so measured durations can be up to one step long, hence the
    // 0.011 tolerances in the timing tests.
    for (int i = 0; !out && i < 5000; ++i) scheduler.advance(0.01);
    EXPECT_TRUE(out) << name << " never finished";
    // After a timeout the test goes on with a default result instead of throwing on the empty
    // optional.
    return out.value_or(ToolExecutionResult{});
  }
  std::string message(const std::string& name, std::map<std::string, std::string> args = {}) {
    return run(name, std::move(args)).humanMessage;
  }
  // The manual clock in seconds. The simulated input stamps its events with the same value, so
  // event times and tool durations share one scale.
  double seconds() const { return std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count(); }

  // Members are constructed in this order and destroyed in reverse. The engines take references to
  // the simulations above them and tools refers to nearly everything, so a new dependency has to
  // be declared before its user.
  ManualClock clock;
  ManualScheduler scheduler{clock};
  SimAccessibility ax;
  SimWorkspace workspace;
  BootInstant bootNow{};
  // The controller's own pid, 7, differs from the pids 42, 43 and 99 that the tests give to
  // applications, so none of them is taken for the program itself.
  AXController controller{ax, workspace, {.now = [this] { return bootNow; }, .ownPid = 7}};
  platform::SimInputEvents input{[this] { return seconds(); }};
  platform::SimPointer pointer;
  platform::SimScreens screens;
  platform::SimScreenCapture capture;
  ScreenRegionCapture regions{capture, screens};
  ClickEngine clicks{input, pointer, scheduler};
  ScrollEngine scrolls{input, pointer, scheduler};
  KeyPressEngine keys{input};
  ZoomEngine zooms{input};
  TurnRoutingContext turn;
  std::vector<Receipt> receipts;
  int overlayClears = 0, highlightRefreshes = 0, highlightScrolls = 0;
  bool highlightShown = false;
  // The answer of the front tab lookup below. While it is empty, the expected snapshot texts carry
  // no line about a tab.
  std::optional<std::string> tabAddress;
  ScreenTools tools{ScreenTools::Services{
      controller, clicks, scrolls, keys, zooms, regions, workspace, pointer, screens, scheduler, clock,
      [this](double within) -> QCoro::Task<std::optional<std::string>> {
        // The lookup answers at once, so the limit that the tools pass is checked here but never
        // waited out.
        EXPECT_EQ(within, 2.5);
        co_return tabAddress;
      },
      turn,
      [this](std::string_view kind, const ReceiptDetail& d, bool ok, std::optional<std::string>) {
        // The kind arrives as a view that need not outlive the call, so it is copied into a
        // string.
        receipts.push_back({std::string(kind), d, ok});
      },
      ScreenToolHooks{[this] { ++overlayClears; }, [this] { return highlightShown; }, [this] { ++highlightRefreshes; },
                      [this] { ++highlightScrolls; }}}};
  // Declared after tools, so the registered handlers are destroyed before the object they were
  // registered from.
  ToolHandlerTable table;
  Node app, window;
};

// --- screen_snapshot and screen_act ---------------------------------------------------------

TEST_F(ScreenToolsTest, SnapshotTextWithTheBrowserTab) {
  add(window, "AXButton", "Send");
  // Static text is not counted as an element: the answer says 1 element, the button, and lists
  // this value under the visible text.
  add(window, "AXStaticText")->value = std::string("Draft saved");
  tabAddress = "https://docs.google.com/document/d/1AbCdEfGhIjKlMnOp/edit";
  const auto result = run("screen_snapshot");
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.humanMessage,
            "Snapshot 1 of Mail — 1 elements:\n0: button 'Send'\nVisible text:\nDraft saved\nUse screen_act with "
            "snapshot_id 1 and an index to act.\nFront browser tab URL: "
            "https://docs.google.com/document/d/1AbCdEfGhIjKlMnOp/edit (Google Doc — document ID: 1AbCdEfGhIjKlMnOp)");
  // An address that is not a document is given bare. The ends_with check also proves that nothing
  // in parentheses follows it.
  tabAddress = "https://example.com/";
  EXPECT_TRUE(message("screen_snapshot").ends_with("\nFront browser tab URL: https://example.com/"));
}

// The advice to press escape is remembered across calls. Repeating it too soon could make the
// model press the key again and again, so both the turn and the elapsed time decide which text is
// given.
TEST_F(ScreenToolsTest, EmptyWindowsOfferEscapeOncePerTurnWithin120Seconds) {
  const std::string escape =
      "No actionable elements found in Mail — it's likely showing a full-screen presentation, video, or custom canvas "
      "that exposes nothing to Accessibility. Don't ask the user to do anything: use view_screen to LOOK at the "
      "screen, then point_at_rect to circle a spot or screen_click_at to click it (coordinates from what you saw), or "
      "press_key 'escape' ONCE if you need to leave the full-screen state first.";
  const std::string still =
      "Still nothing readable in Mail. If you already pressed escape, it did not help — do not press it again. Use "
      "view_screen to LOOK at the screen, then screen_click_at or point_at_rect on what you saw.";
  auto first = run("screen_snapshot");
  EXPECT_FALSE(first.success);
  EXPECT_EQ(first.humanMessage, escape);
  // At 119 s the first offer still counts. One more second makes 120 and the offer returns, so the
  // limit itself is already outside the period, and the answer in between did not restart it.
  clock.advanceSeconds(119);
  EXPECT_EQ(message("screen_snapshot"), still);
  clock.advanceSeconds(1);
  EXPECT_EQ(message("screen_snapshot"), escape);
  // No time is advanced after the last offer, so only the new turn can explain why escape is
  // offered again.
  turn.set("something else", std::nullopt);
  EXPECT_EQ(message("screen_snapshot"), escape);

  // An empty read cut by the deadline says so instead.
  window->hangs = true;
  // Escape was offered just before in this same turn, so an ordinary empty read would give the
  // shorter text here; the deadline message takes precedence.
  EXPECT_EQ(message("screen_snapshot"),
            "The screen read ran out of time before finding anything readable in Mail — the app may be busy or very "
            "heavy. Try screen_snapshot again in a moment, or use view_screen to look at the pixels.");
}

// Each press re-reads the window and takes a new snapshot id, so ids 1, 2 and 3 follow one another
// and each act must use the latest.
TEST_F(ScreenToolsTest, ActFoldsTheReReadIntoItsAnswer) {
  auto send = add(window, "AXButton", "Send");
  auto status = add(window, "AXStaticText");
  status->value = std::string("Ready");
  ASSERT_TRUE(run("screen_snapshot").success);

  // Nothing readable changed: the short form, 250 ms after the press.
  highlightShown = true;
  const double before = seconds();
  // White space around the id and capitals in the action are accepted.
  auto pressed = run("screen_act", {{"snapshot_id", " 1\n"}, {"index", "0"}, {"action", "Press"}});
  EXPECT_TRUE(pressed.success);
  EXPECT_EQ(pressed.humanMessage,
            "Pressed 'Send'. Screen after press (snapshot 2): nothing visible to Accessibility changed — do not repeat "
            "this action; if you expected a visual-only change (slide advance, video), verify with view_screen.");
  // The wait is 25 steps of 10 ms; the tolerance allows one step more plus rounding.
  EXPECT_NEAR(seconds() - before, 0.25, 0.011);
  EXPECT_EQ(highlightRefreshes, 1);
  EXPECT_EQ(send->pressCount, 1);

  // The press changed the window: the new list.
  send->title = "Send now";
  status->value = std::string("Sending…");
  EXPECT_EQ(message("screen_act", {{"snapshot_id", "2"}, {"index", "0"}, {"action", "tap"}}),
            "Pressed 'Send now'. Screen after press (snapshot 3):\nSnapshot 3 of Mail — 1 elements:\n0: button "
            "'Send now'\nVisible text:\nSending…\nUse screen_act with snapshot_id 3 and an index to act.");

  // The id before the press is stale now.
  EXPECT_EQ(message("screen_act", {{"snapshot_id", "2"}, {"index", "0"}, {"action", "press"}}),
            "That snapshot is stale (the screen changed). Take a fresh screen_snapshot and try again.");

  // A failed re-read keeps the action's success.
  app->focusedWindow.reset();
  // With the window gone the re-read must fail, yet the press still works because the button's
  // node is kept alive outside the tree. Reporting failure would wrongly tell the caller that
  // nothing was pressed.
  app->children.clear();
  auto lost = run("screen_act", {{"snapshot_id", "3"}, {"index", "0"}, {"action", "press"}});
  EXPECT_TRUE(lost.success);
  EXPECT_EQ(lost.humanMessage,
            "Pressed 'Send now'. Couldn't re-read the screen afterwards (Couldn't read a window from Mail. It may not "
            "expose accessibility.) — take a fresh screen_snapshot to verify.");
}

TEST_F(ScreenToolsTest, ActArgumentsAndSetValueWithoutReRead) {
  auto note = add(window, "AXTextField", "Note");
  ASSERT_TRUE(run("screen_snapshot").success);
  struct Case {
    std::map<std::string, std::string> args;
    std::string expected;
  };
  // The arguments are checked in the order id, index, action, and the first bad one is reported:
  // the second row has a bad index too but gets the id message. An id must be a whole number, so
  // 1.0 is refused.
  const Case cases[] = {
      {{{"snapshot_id", "1.0"}, {"action", "press"}}, "screen_act needs a numeric 'snapshot_id' from a recent screen_snapshot."},
      {{{"snapshot_id", ""}, {"index", "x"}}, "screen_act needs a numeric 'snapshot_id' from a recent screen_snapshot."},
      {{{"snapshot_id", "1"}, {"index", "0a"}}, "screen_act needs a numeric element 'index'."},
      {{{"snapshot_id", "1"}, {"index", "0"}, {"action", "  "}}, "screen_act needs an 'action' ('press' or 'set_value')."},
  };
  for (const auto& c : cases) EXPECT_EQ(message("screen_act", c.args), c.expected);

  const int requestsBefore = ax.requestCount();
  // A value over 4000 characters is cut, and both the text written and the answer show the cut
  // form: 5000 go in, 4000 come out.
  const std::string longValue(5000, 'w');
  auto written = run("screen_act", {{"snapshot_id", "1"}, {"index", "0"}, {"action", "set_value"}, {"value", longValue}});
  EXPECT_TRUE(written.success);
  EXPECT_EQ(written.humanMessage, "Set 'Note' to \"" + std::string(4000, 'w') + "\".");
  ASSERT_EQ(note->writes.size(), 1u);
  EXPECT_EQ(note->writes[0].size(), 4000u);
  // Writing a value keeps the snapshot id, so further acts can use the same snapshot.
  EXPECT_EQ(controller.currentID(), 1);  // not re-read
  // A bound rather than an exact count leaves room for changes in how a write is done, while still
  // catching a costly walk of the tree.
  EXPECT_LT(ax.requestCount() - requestsBefore, 10);
}

// --- view_screen ------------------------------------------------------------------------------

TEST_F(ScreenToolsTest, ViewScreenTheFocusedWindowOrARegion) {
  auto result = run("view_screen");
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.humanMessage,
            "Captured 600x400 screenshot of the focused window (Mail) (screen region 100,100 600x400 points); the image "
            "is attached to your next message. To convert a spot in the image to screen points for screen_click_at or "
            "point_at_rect: screen_x = 100 + image_x * 1.000, screen_y = 100 + image_y * 1.000. The user's pointer is "
            "currently at screen point 150,160 — image pixel 50,60 in this capture (the cursor itself is not drawn; "
            "look at that spot for what they're hovering over).");
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].kind, "view_screen");
  EXPECT_EQ(receipts[0].detail.at("region"), "100,100,600x400");
  EXPECT_FALSE(capture.grabs().back().excludeOwnWindows);
  // The cursor has to stay out of the picture, because the answer tells the reader that it is not
  // drawn.
  EXPECT_FALSE(capture.grabs().back().includeCursor);

  // Left of the main display, across two displays: the exact numbers are captured, the texts drop
  // the fractions.
  screens.setScreens({platform::SimScreens::screen({0, 0, 1440, 900}, 1, 1, true),
                      platform::SimScreens::screen({-1280, 0, 1280, 800}, 1, 2)});
  // The scale is points divided by image pixels. In height that is 80.5 / 80 = 1.00625, shown as
  // 1.006; in width 100 / 100 = 1.000.
  EXPECT_TRUE(message("view_screen", {{"x", "-20.7"}, {"y", "10.2"}, {"width", "100"}, {"height", "80.5"}})
                  .starts_with("Captured 100x80 screenshot of region -20,10 100x80 (screen region -20,10 100x80 "
                               "points); the image is attached to your next message. To convert a spot in the image to "
                               "screen points for screen_click_at or point_at_rect: screen_x = -20 + image_x * 1.000, "
                               "screen_y = 10 + image_y * 1.006."));
  EXPECT_EQ(capture.grabs().back().region, (Rect{-20.7, 10.2, 100, 80.5}));

  const std::string regionSentence =
      "view_screen region needs ALL of numeric 'x', 'y', 'width', 'height' (top-left-origin screen points, "
      "width/height > 0) — or omit all four to capture the focused window.";
  EXPECT_EQ(message("view_screen", {{"x", "10"}}), regionSentence);
  EXPECT_EQ(message("view_screen", {{"x", "1"}, {"y", "1"}, {"width", "5"}, {"height", "0"}}), regionSentence);
  // Infinity reads as a number but is no usable size, so it gets the same refusal as a zero
  // height.
  EXPECT_EQ(message("view_screen", {{"x", "1"}, {"y", "1"}, {"width", "inf"}, {"height", "4"}}), regionSentence);
  EXPECT_TRUE(run("view_screen", {{"x", " "}, {"y", ""}}).success);  // blank counts as absent

  // The capture's own reason, naming what the desktop lacks.
  capture.setUnavailable("this desktop offers Kestro no pictures of the screen");
  // Emptied first, so the check below shows that a refused capture leaves no receipt.
  receipts.clear();
  EXPECT_EQ(message("view_screen"), "Kestro can't capture the screen: this desktop offers Kestro no pictures of the screen.");
  EXPECT_TRUE(receipts.empty());
}

TEST_F(ScreenToolsTest, ImagesWaitPerLoopAndOnlyTheLastOneIsHandedOn) {
  // Two colours make it possible to tell from the decoded image which capture was kept.
  capture.paint({0, 0, 200, 200}, Qt::red);
  capture.paint({300, 0, 200, 200}, Qt::blue);
  ASSERT_TRUE(run("view_screen", {{"x", "0"}, {"y", "0"}, {"width", "200"}, {"height", "200"}}, "A").success);
  ASSERT_TRUE(run("view_screen", {{"x", "300"}, {"y", "0"}, {"width", "200"}, {"height", "200"}}, "A").success);
  auto& memory = tools.viewScreenMemory();
  EXPECT_FALSE(memory.takePendingImage("B"));  // loop A's image never reaches loop B
  const auto image = memory.takePendingImage("A");
  ASSERT_TRUE(image);
  const QImage decoded = QImage::fromData(*image, "JPEG");
  // JPEG is lossy, so the blue is compared with a threshold, at the middle of the 200 by 200 image
  // and away from its edges.
  EXPECT_GT(decoded.pixelColor(100, 100).blue(), 200);  // the second capture
  // Taking the image empties the loop's slot, so one picture is handed on only once.
  EXPECT_FALSE(memory.takePendingImage("A"));

  // A failed capture leaves the slot and the look as they were.
  ASSERT_TRUE(run("view_screen", {}, "B").success);
  capture.setFails(true);
  EXPECT_FALSE(run("view_screen", {}, "B").success);
  EXPECT_TRUE(memory.takePendingImage("B"));
}

// --- screen_scroll, screen_zoom, press_key --------------------------------------------------

TEST_F(ScreenToolsTest, OneScrollAtTheWindowCentre) {
  add(window, "AXStaticText")->value = std::string("Line 1");
  // The look comes first so that the check after the scroll means something: it was valid and the
  // scroll ended it, since the content has moved.
  ASSERT_TRUE(run("view_screen").success);
  auto result = run("screen_scroll", {{"direction", "down"}, {"amount", "line"}});
  EXPECT_TRUE(result.success);
  EXPECT_TRUE(result.humanMessage.starts_with("Scrolled down. Screen after scroll (snapshot 1):\nSnapshot 1 of Mail"));
  // The centre of the window: 100 + 600 / 2 = 400 and 100 + 400 / 2 = 300.
  EXPECT_EQ(pointer.moves().front().to, (Point{400, 300}));
  EXPECT_EQ(input.events().at(0).verticalLines, -3);
  EXPECT_FALSE(tools.viewScreenGrounded(42));
  EXPECT_EQ(overlayClears, 1);
  EXPECT_EQ(highlightScrolls, 1);

  EXPECT_EQ(message("screen_scroll", {{"direction", "sideways"}}),
            "screen_scroll needs a 'direction' of up, down, left, or right (got 'sideways').");

  // Without a focused window: the primary display's centre.
  app->focusedWindow.reset();
  app->children.clear();
  // The expected point is 1440 / 2, 900 / 2 = 720,450, the centre of the first screen, although
  // the second one carries the true flag.
  screens.setScreens({platform::SimScreens::screen({0, 0, 1440, 900}, 1, 1, false),
                      platform::SimScreens::screen({1440, 0, 800, 600}, 1, 2, true)});
  // Drops the moves of the first scroll, so front() belongs to the next call.
  pointer.clearMoves();
  run("screen_scroll", {{"direction", "up"}});
  EXPECT_EQ(pointer.moves().front().to, (Point{720, 450}));
}

// A sweep reads the window after each step and ends when a step changes nothing, when its count is
// used up or when a scroll is refused. Each step uses one snapshot id, so one step gives snapshot
// 2 and the next two end at 4.
TEST_F(ScreenToolsTest, SweepsStopAtTheEndEarlyOrAtTheirCount) {
  auto text = add(window, "AXStaticText");
  text->value = std::string("Top");
  ASSERT_TRUE(run("screen_snapshot").success);
  // The content never moves: one step, then the end.
  EXPECT_EQ(message("screen_scroll", {{"direction", "down"}, {"times", "3"}}),
            "Swept down 1 step.\nReached the end of the content — the last scroll changed nothing.\nNo new text was "
            "readable through accessibility during the sweep — the content may be a canvas, image, or PDF viewer. Use "
            "view_screen to read it visually.\nSnapshot 2 is current; to press something, take a fresh "
            "screen_snapshot for the element list.");

  // New text on every step, repeats reported once.
  int step = 0;
  input.setOnPost([&](std::size_t) {
    ++step;
    text->value = "Line " + std::to_string(step / 4);  // a page is four wheel events
    add(window, "AXStaticText")->value = std::string("Footer");
  });
  const std::string swept = message("screen_scroll", {{"direction", "down"}, {"times", "2"}});
  EXPECT_EQ(swept,
            "Swept down 2 steps.\nThere may be more below — call screen_scroll again (with 'times') to continue.\nNew "
            "text revealed across the sweep (deduplicated, in reading order):\nLine 1\nFooter\nLine 2\nSnapshot 4 is "
            "current; to press something, take a fresh screen_snapshot for the element list.");

  // The user grabs the mouse during the third scroll: the second had completed.
  input.setOnPost([&](std::size_t n) {
    text->value = "Event " + std::to_string(n);
    if (n == 8) pointer.setButtonDown(0, true);
  });
  // The sweeps above already posted twelve events, so the log is emptied to let n reach 8 again
  // during this run. Two pages of four events are then complete.
  input.clear();
  const std::string stopped = message("screen_scroll", {{"direction", "down"}, {"times", "5"}});
  EXPECT_TRUE(stopped.starts_with(
      "Swept down 2 steps.\nStopped early: Can't scroll while a mouse button is held — the user is mid-drag.\n"))
      << stopped;
  // The same refusal on the first scroll fails the call.
  EXPECT_EQ(run("screen_scroll", {{"direction", "down"}, {"times", "5"}}).success, false);
}

// Repeated presses are one call with one receipt, written only when all of them went through.
TEST_F(ScreenToolsTest, PressKeyRepeatsWithReceiptAndReportsALaterFailure) {
  add(window, "AXButton", "OK");
  ASSERT_TRUE(run("screen_snapshot").success);
  ASSERT_TRUE(run("view_screen").success);
  const double before = seconds();
  // Enter is taken as another name for return: the receipt stores return and the answer says
  // Return.
  auto pressed = run("press_key", {{"key", "Enter"}, {"times", "3"}});
  EXPECT_TRUE(pressed.success);
  EXPECT_TRUE(pressed.humanMessage.starts_with(
      "Pressed Return x3. Screen after keypress (snapshot 2): nothing visible to Accessibility changed"));
  // Each press posts a key down and a key up, so three presses make six events.
  EXPECT_EQ(input.events().size(), 6u);
  // Event 1 is the first release and event 2 the second press, so this measures the pause between
  // presses.
  EXPECT_NEAR(input.events()[2].time - input.events()[1].time, 0.07, 1e-9);
  // Three presses have two pauses: 2 * 0.07 + 0.35 = 0.49 s, the last part being the wait before
  // the re-read.
  EXPECT_NEAR(seconds() - before, 2 * 0.07 + 0.35, 0.011);
  ASSERT_EQ(receipts.back().kind, "press_key");
  EXPECT_EQ(receipts.back().detail, (ReceiptDetail{{"key", "return"}, {"times", "3"}}));
  EXPECT_TRUE(tools.viewScreenGrounded(42));  // a key press leaves the look valid

  receipts.clear();
  input.clear();
  input.setOnPost([&](std::size_t n) {
    // Failure is switched on only after the first press has begun, so the answer has one finished
    // press to count.
    if (n == 2) input.setFailing(false, false, true);
  });
  auto failed = run("press_key", {{"key", "return"}, {"times", "3"}});
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.humanMessage, "Pressed Return x1, then failed: Couldn't synthesize the Return keypress.");
  EXPECT_TRUE(receipts.empty());

  EXPECT_EQ(message("press_key", {{"key", "cmd+c"}}),
            "press_key 'key' must be one of: 'escape', 'return', 'tab', 'space', 'delete', 'forward_delete', 'up', "
            "'down', 'left', 'right', 'page_up', 'page_down', 'home', 'end'. No modifier combos — use screen_zoom for "
            "Ctrl-zoom and type_into_doc for text.");
}

TEST_F(ScreenToolsTest, ZoomWordsAndGrounding) {
  ASSERT_TRUE(run("view_screen").success);
  // Direction words are trimmed and compared without regard to case, and a call without a
  // direction zooms out.
  auto zoomed = run("screen_zoom", {{"direction", " IN "}});
  EXPECT_TRUE(zoomed.success);
  EXPECT_TRUE(zoomed.humanMessage.starts_with("Zoomed in. Screen after zoom (snapshot 1):"));
  EXPECT_EQ(input.events()[0].keySym, InputKeys::zoomKeySym(ZoomCommand::In));
  // Zooming changes what lies at each point, so coordinates from the earlier look no longer count.
  EXPECT_FALSE(tools.viewScreenGrounded(42));
  EXPECT_TRUE(message("screen_zoom").starts_with("Zoomed out."));
  EXPECT_EQ(message("screen_zoom", {{"direction", "bigger"}}), "screen_zoom 'direction' must be 'out', 'in', or 'reset'.");
  input.setUnavailable("no X display is set (DISPLAY is empty)");
  EXPECT_EQ(message("screen_zoom", {{"direction", "reset"}}),
            "Kestro can't zoom the screen: no X display is set (DISPLAY is empty).");
}

// --- screen_click_at ------------------------------------------------------------------------

TEST_F(ScreenToolsTest, ClickAtIsGroundedInsideAndUncovered) {
  auto canvas = add(window, "AXGroup", "Chart");
  canvas->setFrame({100, 100, 600, 300});
  auto send = add(window, "AXButton", "Send");
  // The button covers x 600 to 680 and y 450 to 480, inside the window, so the later refusal at
  // 610,460 comes from its label and not from its position.
  send->setFrame({600, 450, 80, 30});
  const std::string ungrounded =
      "Call view_screen first (of this app), then screen_click_at — a coordinate click must be grounded by a fresh "
      "look so the point matches what's actually there now.";
  EXPECT_EQ(message("screen_click_at", {{"x", "200"}, {"y", "200"}}), ungrounded);

  ASSERT_TRUE(run("view_screen").success);
  // Exponent notation is accepted, so 1e2 is 100. The click is posted at the exact 200.9 while the
  // answer drops the fraction. This x is the window's left edge, which counts as inside.
  auto clicked = run("screen_click_at", {{"x", "1e2"}, {"y", "200.9"}, {"click_type", " Double "}});
  EXPECT_TRUE(clicked.success);
  EXPECT_TRUE(clicked.humanMessage.starts_with(
      "Double-clicked at 100,200. The click landed on \"Chart\". Screen after click (snapshot 1):"))
      << clicked.humanMessage;
  // A double click is two pairs of button down and button up.
  EXPECT_EQ(input.events().size(), 4u);
  EXPECT_EQ(input.events()[0].at, (Point{100, 200.9}));

  // Thirty seconds later the same look still grounds a click; at 91 seconds it does not.
  clock.advanceSeconds(30);
  EXPECT_TRUE(run("screen_click_at", {{"x", "300"}, {"y", "200"}, {"click_type", "middle"}}).success);
  clock.advanceSeconds(61);
  EXPECT_EQ(message("screen_click_at", {{"x", "300"}, {"y", "200"}}), ungrounded);

  ASSERT_TRUE(run("view_screen").success);
  EXPECT_EQ(message("screen_click_at", {{"x", "120px"}, {"y", "200"}}),
            "screen_click_at needs numeric 'x' and 'y' (global screen points, origin top-left of the main display).");
  EXPECT_EQ(message("screen_click_at", {{"y", "200"}}),
            "screen_click_at needs numeric 'x' and 'y' (global screen points, origin top-left of the main display).");
  // The right edge is 100 + 600 = 700 and counts as outside, unlike the left edge.
  EXPECT_EQ(message("screen_click_at", {{"x", "700"}, {"y", "200"}}),
            "That point (700,200) is outside the focused window (Mail) — I only click inside the window you're looking "
            "at. Re-check the coordinates against a fresh view_screen.");
  EXPECT_EQ(message("screen_click_at", {{"x", "610"}, {"y", "460"}}),
            "That point is on a “Send” control — I don't coordinate-click send/pay/delete-type buttons. Use screen_act "
            "on that element instead (it'll confirm with you).");

  // A notification of another process lies over the window.
  auto banner = ax.addApplication(99)->add(SimAXNode::make("AXWindow", "New mail"));
  banner->setFrame({400, 100, 300, 80});
  // The front application comes first. The banner spans x 400 to 700 and y 100 to 180, so it lies
  // over 500,150 even though Mail still has the focus.
  ax.setStackingOrder({99, 42});
  EXPECT_EQ(message("screen_click_at", {{"x", "500"}, {"y", "150"}}),
            "Something is covering that point (a panel, dialog, or notification over Mail), so I won't click there — it "
            "wouldn't hit the app you're looking at. Try a fresh view_screen and a clear spot, or use screen_act on a "
            "real element.");

  // Another application in front: the look was of Mail.
  auto notes = ax.addApplication(43)->add(SimAXNode::make("AXWindow", "Notes"));
  // Notes fills the screen, so 10,10 is inside the focused window and the click can be refused
  // only because the look was of another application.
  notes->setFrame({0, 0, 1440, 900});
  ax.applicationElement(43);
  SimAccessibility::nodeOf(ax.applicationElement(43))->focusedWindow = notes;
  workspace.activate(SimWorkspace::app("/usr/bin/notes", "Notes", 43));
  EXPECT_EQ(message("screen_click_at", {{"x", "10"}, {"y", "10"}}), ungrounded);
}

// Two ways for a click to fail after a valid look: the input cannot be posted, or there is no
// window to check the point against.
TEST_F(ScreenToolsTest, ClickAtWithoutAWindowOrWithoutInput) {
  ASSERT_TRUE(run("view_screen").success);
  input.setFailing(true, false, false);
  // Covers the whole window, so the point meets a plain group and the click gets as far as the
  // failing input.
  add(window, "AXGroup", "Canvas")->setFrame({100, 100, 600, 400});
  EXPECT_EQ(message("screen_click_at", {{"x", "512.7"}, {"y", "300.2"}}), "Couldn't synthesize the click at 512,300.");
  // With no application in front the look cannot match either, but the missing window is what gets
  // reported.
  workspace.activate(std::nullopt);
  EXPECT_EQ(message("screen_click_at", {{"x", "512"}, {"y", "300"}}),
            "Couldn't locate the focused window, so I can't safely place a click. Check that Accessibility permission "
            "is on.");
}

}  // namespace
}  // namespace kestro
