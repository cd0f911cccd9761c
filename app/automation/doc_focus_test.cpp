/*
 * Drives CaretPlacement against simulated accessibility, workspace, input and pointer services,
 * with a manual scheduler instead of real time. A test chooses where focus is at the start and,
 * through clickFocuses, where a click will move it. place() then runs the coroutine to its result
 * and clicks() tells where the mouse went down. Results are mostly compared whole, including the
 * sentence shown to the user. The address rule is static and is tested without the fixture.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "app/automation/ax_controller.h"
#include "app/automation/doc_focus.h"
#include "app/automation/human_typing_engine.h"
#include "app/automation/input_engines.h"
#include "app/base/scheduler.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_input_events.h"
#include "platform/sim/sim_pointer.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using platform::SimAXNode;
using platform::SimWorkspace;
using Placement = DocFocus::Placement;

// A QCoro task starts running at once, so calling this without awaiting it carries the placement
// to its first wait, and the scheduler resumes it from there. `out` has to stay alive until the
// result is stored.
QCoro::Task<void> capture(QCoro::Task<DocFocus::Result> task, std::optional<DocFocus::Result>* out) {
  out->emplace(co_await std::move(task));
}

// Pages (pid 42) in front: an 800 × 600 window at (100, 100) holding a text area and a button.
class CaretPlacementTest : public ::testing::Test {
 protected:
  // Focus starts in the text area, the case that needs no click. Tests of the other paths move it
  // first.
  void SetUp() override {
    app = ax.addApplication(42);
    window = app->add(SimAXNode::make("AXWindow", "Report"));
    window->setFrame({100, 100, 800, 600});
    field = window->add(SimAXNode::make("AXTextArea"));
    button = window->add(SimAXNode::make("AXButton", "Share"));
    app->focusedWindow = window;
    app->focusedElement = field;
    workspace.activate(SimWorkspace::app("/usr/bin/pages", "Pages", 42));
  }

  DocFocus::Result place() {
    std::optional<DocFocus::Result> out;
    capture(placement.ensureCaretInDocument({}), &out);
    // Up to 100 steps of half a second, so a placement gets 50 simulated seconds and the loop
    // stops at the first step that yields a result.
    for (int i = 0; i < 100 && !out; ++i) scheduler.advance(0.5);
    EXPECT_TRUE(out);
    // A sentence that no test expects, so an unfinished run fails its comparison instead of
    // reading an empty optional.
    return out.value_or(std::string("never finished"));
  }
  // Where the mouse went down, in order.
  std::vector<Point> clicks() const {
    std::vector<Point> out;
    for (const auto& e : input.events())
      if (e.type == platform::SimInputEvents::Event::Type::Button && e.down) out.push_back(e.at);
    return out;
  }
  // A click lands focus on `node`.
  void clickFocuses(std::shared_ptr<SimAXNode> node) {
    input.setOnPost([this, node](std::size_t) {
      const auto& e = input.events().back();
      // Focus moves on the release, when the click is complete. A null node leaves the application
      // with no focused element at all.
      if (e.type == platform::SimInputEvents::Event::Type::Button && !e.down) {
        if (node) app->focusedElement = node;
        else app->focusedElement.reset();
      }
    });
  }

  // The simulators and the scheduler come first because the engines below are built with
  // references to them, and members are constructed in this order.
  platform::SimAccessibility ax;
  SimWorkspace workspace;
  platform::SimInputEvents input;
  platform::SimPointer pointer;
  ManualScheduler scheduler;
  // Read by the callback at each call, so a test can change the address between two runs.
  std::optional<std::string> tabURL;
  int released = 0;
  // A constant draw keeps the rhythm repeatable. The pid 7 stands for Kestro throughout the
  // fixture; 0 would be replaced by the test process's real pid.
  HumanTypingEngine typing{{input, ax, workspace, scheduler, [] { return 0.5; }, 7}};
  AXController controller{ax, workspace, {.ownPid = 7}};
  ClickEngine clickEngine{input, pointer, scheduler};
  CaretPlacement placement{{ax, workspace, typing, controller, clickEngine, scheduler, [this] { ++released; },
                            [this](double) -> QCoro::Task<std::optional<std::string>> { co_return tabURL; }, 7}};
  std::shared_ptr<SimAXNode> app, window, field, button;
};

TEST_F(CaretPlacementTest, FocusAlreadyInTheDocumentNeedsNoClick) {
  EXPECT_EQ(place(), DocFocus::Result(Placement{"Pages", false, true}));
  EXPECT_TRUE(clicks().empty());
  // The panel gives up the keyboard before focus is looked at, so the release happens even when no
  // click follows.
  EXPECT_EQ(released, 1);
}

TEST_F(CaretPlacementTest, AClickIntoTheWindowPlacesTheCaret) {
  // A window is not a typeable role, which sends the placement on to the click.
  app->focusedElement = window;
  clickFocuses(field);
  EXPECT_EQ(place(), DocFocus::Result(Placement{"Pages", true, true}));
  // The centre is 100 + 800 / 2 = 500, and the height is 100 + 0.58 × 600 = 448.
  EXPECT_EQ(clicks(), (std::vector<Point>{{500, 448}}));
}

TEST_F(CaretPlacementTest, FocusStuckOnAButtonAfterTwoClicksIsNamed) {
  app->focusedElement = window;
  clickFocuses(button);
  EXPECT_EQ(place(), DocFocus::Result(std::string(
                         "I clicked into Pages but the keyboard still isn't in a text area (focus is on AXButton) — "
                         "click into the document where I should type, then ask again.")));
  // The second click goes to 100 + 0.74 × 600 = 544.
  EXPECT_EQ(clicks(), (std::vector<Point>{{500, 448}, {500, 544}}));
}

TEST_F(CaretPlacementTest, AnOnlineDocumentPageIsTrustedWhenNothingShowsFocus) {
  app->focusedElement = window;
  clickFocuses(nullptr);
  tabURL = "https://docs.google.com/document/d/1a2b3c4d5e/edit";
  EXPECT_EQ(place(), DocFocus::Result(Placement{"Pages", true, false}));
  // Trusting the address ends the loop after the first click.
  EXPECT_EQ(clicks().size(), 1u);

  // Drops the recorded events so that the count below covers the second run alone. Focus is still
  // empty from the first run.
  input.clear();
  tabURL = "https://example.com/document/d/1a2b3c4d5e/edit";
  EXPECT_EQ(place(), DocFocus::Result(std::string(
                         "I clicked into Pages but the keyboard still isn't in a text area (focus is on nothing) — "
                         "click into the document where I should type, then ask again.")));
  EXPECT_EQ(clicks().size(), 2u);
}

// Each block puts Pages back in front, and the check for no clicks near the end covers all the
// refusals before it.
TEST_F(CaretPlacementTest, RefusalsBeforeAnyClick) {
  {
    workspace.activate(SimWorkspace::app("/usr/bin/kestro", "Kestro", 7));
    EXPECT_EQ(place(), DocFocus::Result(std::string(
                           "There's no document window in front to type into — open the doc, then ask again.")));
    workspace.activate(std::nullopt);
    EXPECT_EQ(place(), DocFocus::Result(std::string(
                           "There's no document window in front to type into — open the doc, then ask again.")));
    workspace.activate(SimWorkspace::app("/usr/bin/pages", "Pages", 42));
  }
  {
    // An application without any window, focus on a control of its own.
    auto preview = ax.addApplication(43);
    // Focus on a button can be read, so the wake-up is skipped and the missing window is what
    // stops the placement.
    preview->focusedElement = preview->add(SimAXNode::make("AXButton", "Open"));
    workspace.activate(SimWorkspace::app("/usr/bin/preview", "Preview", 43));
    EXPECT_EQ(place(), DocFocus::Result(std::string(
                           "I couldn't find Preview's window to place the cursor in — click into the document, then "
                           "ask again.")));
    workspace.activate(SimWorkspace::app("/usr/bin/pages", "Pages", 42));
  }
  {
    app->focusedElement = button;
    // With a button already down the click is refused. Only the start of the sentence is compared,
    // because the rest is the click engine's own wording.
    pointer.setButtonDown(0, true);
    const auto refused = place();
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_TRUE(std::get<std::string>(refused).starts_with("I couldn't click into the document: "))
        << std::get<std::string>(refused);
    pointer.setButtonDown(0, false);
  }
  EXPECT_TRUE(clicks().empty());
  // Left for last because the trust is not restored afterwards.
  ax.setTrusted(false);
  EXPECT_EQ(place(), DocFocus::Result(std::string(
                         "Kestro needs the accessibility bus to type into a doc, and it isn't answering. Turn on "
                         "assistive technologies in your desktop's accessibility settings, then try again.")));
}

TEST(CaretPlacement, TrustsOnlyTheEditorsDocumentPages) {
  // Letter case in scheme, host and path does not matter, surrounding spaces are trimmed, and any
  // port passes because the default host names none.
  const std::pair<const char*, bool> cases[] = {
      {"https://docs.google.com/document/d/abc/edit", true},
      {"HTTPS://DOCS.GOOGLE.COM/Document/abc", true},
      {"  http://docs.google.com/document/x", true},
      {"https://docs.google.com:8443/document/x", true},
      {"https://evil.example/document/abc", false},
      {"https://docs.google.com.evil.example/document/abc", false},
      {"https://docs.google.com/spreadsheets/d/abc", false},
      {"ftp://docs.google.com/document/abc", false},
      {"not a url", false},
  };
  for (const auto& [address, trusted] : cases)
    EXPECT_EQ(CaretPlacement::isTrustedCaretOnClickURL(address), trusted) << address;

  // An editor of the application's choosing, by host alone or with its port.
  const std::tuple<const char*, const char*, bool> chosen[] = {
      {"http://127.0.0.1:4242/document/d/t1/edit", "127.0.0.1:4242", true},
      {"http://127.0.0.1:4243/document/d/t1/edit", "127.0.0.1:4242", false},
      {"http://127.0.0.1/document/d/t1/edit", "127.0.0.1:4242", false},
      {"http://127.0.0.1:4243/document/d/t1/edit", "127.0.0.1", true},
      {"https://docs.google.com/document/d/abc/edit", "127.0.0.1:4242", false},
  };
  // With a port in the chosen host, another port or a missing one fails; with the host alone any
  // port passes.
  for (const auto& [address, host, trusted] : chosen)
    EXPECT_EQ(CaretPlacement::isTrustedCaretOnClickURL(address, host), trusted) << address << " " << host;
}

}  // namespace
}  // namespace kestro
