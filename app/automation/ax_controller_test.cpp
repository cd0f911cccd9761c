/*
 * Drives an AXController against a simulated accessibility tree and a simulated workspace, and
 * compares what it returns literally, refusal sentences included. The fixture builds one
 * application with a focused window; each test hangs nodes under that window, then snapshots, acts
 * or queries. Snapshot ids and remembered elements live in the controller, so the order of calls
 * inside a test matters. Time is simulated too: it moves only when the tree reports elapsed
 * seconds.
 */
#include <gtest/gtest.h>

#include "app/automation/ax_controller.h"
#include "app/testing/event_loop.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using platform::SimAccessibility;
using platform::SimAXNode;
using platform::SimWorkspace;
using Node = std::shared_ptr<SimAXNode>;

// GoogleTest builds a new fixture for each test, so ids start again at 1 and no remembered element
// carries over.
class AXControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    // Simulated delays are added to the clock the controller reads, so a slow node uses up the
    // walk deadline without real waiting: 0.1 s adds 100,000,000 ns.
    ax.setElapse([this](double s) { now += std::chrono::nanoseconds(std::int64_t(s * 1e9)); });
    app = ax.addApplication(42);
    window = app->add(SimAXNode::make("AXWindow", "Compose"));
    window->setFrame({100, 100, 600, 400});
    // Being a child of the application and being its focused window are set separately; one test
    // clears the second and relies on the first.
    app->focusedWindow = window;
    // The pid must match the one given to addApplication: it is what ties the application in front
    // to its accessibility tree.
    workspace.activate(SimWorkspace::app("/usr/bin/mail", "Mail", 42));
  }
  // Returns the new child rather than the parent, so a test can set its value, actions or delay in
  // the same statement.
  Node add(const Node& parent, std::string role, std::optional<std::string> title = std::nullopt) {
    return parent->add(SimAXNode::make(std::move(role), std::move(title)));
  }
  // EXPECT_TRUE doesn't end the test. A failed snapshot prints its sentence and yields an empty
  // one, so a caller that goes on to index elements should check the size with ASSERT_EQ first.
  AXController::Snapshot snap() {
    auto outcome = controller.snapshot();
    EXPECT_TRUE(outcome.ok()) << outcome.failure;
    return outcome.snapshot.value_or(AXController::Snapshot{});
  }

  SimAccessibility ax;
  SimWorkspace workspace;
  BootInstant now{};
  // Declared after ax, workspace and now because it refers to all three: members are built in
  // declaration order and destroyed in reverse. The explicit ownPid lets a test put "Kestro
  // itself" in front by activating pid 7; 0 would mean the test process.
  AXController controller{ax, workspace, {.now = [this] { return now; }, .ownPid = 7}};
  Node app, window;
};

TEST_F(AXControllerTest, ListsPressableElementsAndVisibleText) {
  add(window, "AXButton", "Send");
  auto group = add(window, "AXGroup");
  add(group, "AXStaticText")->value = std::string("Inbox");
  add(group, "AXStaticText")->value = std::string("Inbox");  // a repeat right after itself
  auto field = add(group, "AXTextField");
  field->value = std::string("");  // no title, empty value: not listed...
  add(field, "AXButton", "Clear");  // ...but its children are walked
  add(window, "AXSlider", "Volume")->value = 5.0;
  auto valueOnly = add(window, "AXButton");
  // With no title, the value stands in as the label, cut to 40 characters, while the value field
  // keeps all 60.
  valueOnly->value = std::string(60, 'v');
  auto custom = add(window, "AXCell", "Row 1");
  // A cell is listed because AXPress is among its actions, in whatever position; "Row 2", which
  // offers only a menu, is left out.
  custom->actions = {"AXShowMenu", "AXPress"};
  add(window, "AXCell", "Row 2")->actions = {"AXShowMenu"};
  add(window, "AXHeading", "Today");
  add(window, "AXStaticText")->value = std::string(300, 'x');

  const auto s = snap();
  EXPECT_EQ(s.id, 1);
  EXPECT_EQ(s.appName, "Mail");
  ASSERT_EQ(s.elements.size(), 5u);
  EXPECT_EQ(s.elements[0], (AXSnapshotElement{0, "button", "Send", std::nullopt, {"press", "set_value"}}));
  EXPECT_EQ(s.elements[1].label, "Clear");
  EXPECT_EQ(s.elements[2], (AXSnapshotElement{2, "slider", "Volume", std::string("5"), {"press", "set_value"}}));
  EXPECT_EQ(s.elements[3].label, std::string(40, 'v'));
  EXPECT_EQ(s.elements[3].value, std::string(60, 'v'));
  EXPECT_EQ(s.elements[4], (AXSnapshotElement{4, "cell", "Row 1", std::nullopt, {"press", "set_value"}}));
  // The heading's title counts as text, button labels don't, and 300 characters become 200 plus an
  // ellipsis.
  EXPECT_EQ(s.visibleText, (std::vector<std::string>{"Inbox", "Today", std::string(200, 'x') + "…"}));
  EXPECT_FALSE(s.truncated);
  EXPECT_TRUE(s.contentHash.has_value());
  EXPECT_FALSE(s.contentUnchanged);

  // The same window again: unchanged, one id higher.
  const auto again = snap();
  EXPECT_EQ(again.id, 2);
  EXPECT_TRUE(again.contentUnchanged);
  EXPECT_EQ(controller.lastContentHash(), again.contentHash);
}

// Buttons 0 to 119 are kept and 80 are dropped, yet truncated stays false; the absent hash is what
// shows the list is incomplete. Without a hash, a second look at the same window can't be reported
// as unchanged.
TEST_F(AXControllerTest, TwoHundredButtonsAreCutAtTheLimitWithoutAHash) {
  for (int i = 0; i < 200; ++i) add(window, "AXButton", "Button " + std::to_string(i));
  const auto first = snap();
  EXPECT_EQ(first.elements.size(), 120u);
  EXPECT_EQ(first.elements.back().label, "Button 119");
  EXPECT_FALSE(first.truncated);
  EXPECT_FALSE(first.contentHash);
  const auto second = snap();
  EXPECT_FALSE(second.contentUnchanged);
}

// Ten buttons at 0.1 s or more each need at least 1.0 s, past the 0.8 s deadline. The text walk
// comes after the element walk, so it gets nothing.
TEST_F(AXControllerTest, ADeadlineInsideTheElementWalkLeavesNoText) {
  for (int i = 0; i < 10; ++i) add(window, "AXButton", "B" + std::to_string(i))->readDelay = 0.1;
  add(window, "AXStaticText")->value = std::string("never read");
  const auto s = snap();
  EXPECT_TRUE(s.truncated);
  EXPECT_FALSE(s.contentHash);
  EXPECT_LT(s.elements.size(), 10u);
  EXPECT_TRUE(s.visibleText.empty());
}

TEST_F(AXControllerTest, BatchFailuresFallBackToSingleReads) {
  // The window fails its batch read as well, so even reaching its children depends on the single
  // reads.
  window->batchReadFails = true;
  auto button = add(window, "AXButton", "Save");
  button->batchReadFails = true;
  auto label = add(window, "AXStaticText", "Saved 2 minutes ago");
  label->batchReadFails = true;
  const auto s = snap();
  ASSERT_EQ(s.elements.size(), 1u);
  EXPECT_EQ(s.elements[0].label, "Save");
  EXPECT_EQ(s.visibleText, (std::vector<std::string>{"Saved 2 minutes ago"}));
}

TEST_F(AXControllerTest, FailuresLeaveThePreviousSnapshotActionable) {
  auto send = add(window, "AXButton", "Send");
  const auto first = snap();

  workspace.activate(SimWorkspace::app("/usr/bin/kestro", "Kestro", 7));
  EXPECT_EQ(controller.snapshot().failure,
            "Kestro itself is frontmost — switch to the app you want me to act on first.");
  workspace.activate(std::nullopt);
  EXPECT_EQ(controller.snapshot().failure, "Couldn't tell which app is in front.");
  workspace.activate(SimWorkspace::app("/usr/bin/blank", "", 43));
  EXPECT_EQ(controller.snapshot().failure,
            "Couldn't read a window from the frontmost app. It may not expose accessibility.");
  // The application without a readable window is still in front, so getting this sentence shows
  // that trust is checked before any window is looked for.
  ax.setTrusted(false);
  EXPECT_EQ(controller.snapshot().failure,
            "Kestro needs the accessibility bus to read the screen, and it isn't answering. Turn on assistive "
            "technologies in your desktop's accessibility settings, then try again.");
  ax.setTrusted(true);

  // None of the four failures used up an id or dropped the remembered elements. The press below
  // works although another application is in front.
  EXPECT_EQ(controller.currentID(), first.id);
  EXPECT_EQ(controller.act(first.id, 0, "press", std::nullopt), (AXController::ActOutcome{true, "Pressed 'Send'."}));
  EXPECT_EQ(send->pressCount, 1);

  // No focused window: the first window of the list.
  workspace.activate(SimWorkspace::app("/usr/bin/mail", "Mail", 42));
  app->focusedWindow.reset();
  EXPECT_EQ(snap().elements.size(), 1u);
}

TEST_F(AXControllerTest, ActRefusalsAndOutcomes) {
  auto send = add(window, "AXButton", "Send");
  auto amount = add(window, "AXTextField", "Amount");
  // Stands for an application that rewrites what it is given: "5" is stored as "5.00", and act
  // reports the value it reads back.
  amount->reformat = [](const std::string& v) { return v + ".00"; };
  auto note = add(window, "AXTextField", "Note");
  auto broken = add(window, "AXButton", "Archive");
  broken->pressError = AXError{AXError::Kind::ActionUnsupported, -25206};
  const auto s = snap();

  using Outcome = AXController::ActOutcome;
  EXPECT_EQ(controller.act(s.id - 1, 0, "press", std::nullopt),
            (Outcome{false, "That snapshot is stale (the screen changed). Take a fresh screen_snapshot and try again."}));
  EXPECT_EQ(controller.act(s.id, -1, "press", std::nullopt),
            (Outcome{false, "Element index -1 is out of range for the current snapshot."}));
  // Four elements were listed, so 3 is the last valid index and 4 the first refused.
  EXPECT_EQ(controller.act(s.id, 4, "press", std::nullopt),
            (Outcome{false, "Element index 4 is out of range for the current snapshot."}));
  EXPECT_EQ(controller.act(s.id, 0, "select", std::nullopt),
            (Outcome{false, "Unsupported action 'select'. Use 'press' or 'set_value'."}));

  // A label that has grown from "Send" to "Send now" still passes as the same element, and the
  // message uses the current one; "Delete" doesn't pass. "CLICK" shows that case is ignored and
  // that click means press.
  send->title = "Send now";
  EXPECT_EQ(controller.act(s.id, 0, "CLICK", std::nullopt), (Outcome{true, "Pressed 'Send now'."}));
  send->title = "Delete";
  EXPECT_EQ(controller.act(s.id, 0, "press", std::nullopt),
            (Outcome{false, "Element 0 was 'Send' but now reads 'Delete' — that snapshot is stale (the screen "
                            "changed). Take a fresh screen_snapshot and try again."}));
  // Only the "CLICK" call reached the button; the refused calls pressed nothing.
  EXPECT_EQ(send->pressCount, 1);

  EXPECT_EQ(controller.act(s.id, 1, "set_value", "5"),
            (Outcome{true, "Wrote to 'Amount'; it now reads \"5.00\". Re-snapshot to confirm."}));
  // An empty string is a real value and is written, which clears the field; an absent value is
  // refused before any write.
  EXPECT_EQ(controller.act(s.id, 2, "fill", ""), (Outcome{true, "Set 'Note' to \"\"."}));
  EXPECT_EQ(note->writes, (std::vector<std::string>{""}));
  EXPECT_EQ(controller.act(s.id, 2, "type", std::nullopt),
            (Outcome{false, "set_value needs a 'value' to write into 'Note'."}));
  note->setValueError = AXError{AXError::Kind::CannotComplete, -25204};
  EXPECT_EQ(controller.act(s.id, 2, "set_value", "x"),
            (Outcome{false, "Couldn't set the value of 'Note' — the app didn't respond to the accessibility request "
                            "(it may be busy or hung). Wait a moment and take a fresh screen_snapshot."}));

  EXPECT_EQ(controller.act(s.id, 3, "press", std::nullopt),
            (Outcome{false, "Couldn't press 'Archive' — that element doesn't support this action. Try a fresh "
                            "screen_snapshot and press a different element, or use view_screen to look at the "
                            "pixels."}));

  // A redrawn element says so instead of comparing labels it cannot read.
  broken->gone = true;
  EXPECT_EQ(controller.act(s.id, 3, "press", std::nullopt).message,
            "Couldn't press 'Archive' — that element changed since I looked (the app re-drew it). Take a fresh "
            "screen_snapshot and act on the new index. Try a fresh screen_snapshot and press a different element, or "
            "use view_screen to look at the pixels.");
  // The first button still reads "Delete", which would be refused as stale, so the permission
  // check comes before the label comparison.
  ax.setTrusted(false);
  EXPECT_EQ(controller.act(s.id, 0, "press", std::nullopt),
            (Outcome{false, "Accessibility permission is off — can't act on the screen."}));
}

TEST_F(AXControllerTest, PointAndFocusQueries) {
  auto scroll = add(window, "AXScrollArea", "Messages");
  scroll->setFrame({100, 150, 600, 300});
  auto group = add(scroll, "AXGroup");
  group->setFrame({110, 160, 200, 100});
  auto inner = add(group, "AXImage");
  inner->setFrame({120, 170, 50, 50});
  auto send = add(window, "AXButton", "Send");
  send->setFrame({600, 110, 80, 24});

  // The image and the group have no label. The scroll area has one, "Messages", but its container
  // role ends the climb before that label is used.
  EXPECT_EQ(controller.elementLabel(130, 180), std::nullopt);  // the scroll area stops the climb
  EXPECT_EQ(controller.elementLabel(610, 120), "Send");
  const auto info = controller.elementInfo(610, 120);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pid, 42);
  EXPECT_EQ(info->label, "Send");
  EXPECT_EQ(info->role, "AXButton");
  // The window starts at (100, 100), so this point hits nothing.
  EXPECT_FALSE(controller.elementInfo(5, 5));

  const auto chain = controller.frameChain(130, 180);
  ASSERT_EQ(chain.size(), 5u);  // image, group, scroll area, window, application
  EXPECT_EQ(chain[0].role, "AXImage");
  EXPECT_EQ(chain[0].frame, (Rect{120, 170, 50, 50}));
  EXPECT_EQ(chain[2].role, "AXScrollArea");
  EXPECT_EQ(chain[4].role, "AXApplication");
  EXPECT_FALSE(chain[4].frame);

  const auto frame = controller.focusedWindowFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->frame, (Rect{100, 100, 600, 400}));
  EXPECT_EQ(frame->appName, "Mail");

  window->title = "  Draft [unsent]  ";
  // Outer spaces are trimmed and square brackets become round ones.
  EXPECT_EQ(controller.focusedWindowTitle(), "Draft (unsent)");
  EXPECT_DOUBLE_EQ(ax.lastTimeoutUsed(), 0.5);
  window->title = std::string(300, 't');
  EXPECT_EQ(controller.focusedWindowTitle(), std::string(120, 't') + "…");

  auto field = add(window, "AXTextField", "Body");
  app->focusedElement = field;
  field->selectedText = "  the [quoted] part ";
  // Trimming comes before the cut: "the (quo" is the first 8 characters, and the ellipsis is added
  // beyond the limit.
  EXPECT_EQ(controller.focusedSelectedText(8), "the (quo…");
  field->selectedText = " ";
  EXPECT_EQ(controller.focusedSelectedText(80), std::nullopt);

  const auto s = snap();
  // Index 0 is the button, since the scroll area, group and image added before it aren't listed.
  EXPECT_EQ(controller.label(s.id, 0), "Send");
  EXPECT_EQ(controller.elementFrame(s.id, 0), (Rect{600, 110, 80, 24}));
  EXPECT_EQ(controller.label(s.id - 1, 0), std::nullopt);

  // The controller's own process is refused here as well, with an absent result instead of a
  // sentence.
  workspace.activate(SimWorkspace::app("/usr/bin/kestro", "Kestro", 7));
  EXPECT_FALSE(controller.focusedWindowFrame());
}

}  // namespace
}  // namespace kestro
