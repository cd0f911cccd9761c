#include "app/reader/window_text_reader.h"

#include <gtest/gtest.h>

#include "app/testing/event_loop.h"
#include "app/testing/fixture_app.h"
#include "app/testing/x11_session.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using platform::SimAXNode;
using platform::SimWorkspace;

std::shared_ptr<SimAXNode> text(std::string role, std::optional<std::string> value,
                                 std::optional<std::string> title = std::nullopt) {
  auto node = SimAXNode::make(std::move(role), std::move(title));
  if (value) node->value = *value;
  return node;
}

class WindowTextReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = ax.addApplication(42);
    window = app->add(SimAXNode::make("AXWindow", "Notes"));
    app->focusedWindow = window;
    workspace.activate(SimWorkspace::app("/usr/bin/notes", "Notes", 42));
    // Slow and hanging reads move the walk's clock by the time they take.
    ax.setElapse([this](double seconds) { now += std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9)); });
  }
  std::optional<WindowTextResult> read() { return reader.frontmostWindowText(); }

  platform::SimAccessibility ax;
  SimWorkspace workspace;
  BootInstant now{};
  WindowTextReader reader{ax, workspace, {[this] { return now; }}};
  std::shared_ptr<SimAXNode> app;
  std::shared_ptr<SimAXNode> window;
};

TEST_F(WindowTextReaderTest, ReadsTextRolesInDocumentOrder) {
  auto group = window->add(SimAXNode::make("AXGroup", "not text"));
  group->add(text("AXStaticText", "Heading of the note"));
  group->add(text("AXStaticText", "Heading of the note"));  // a repeat of the line before
  group->add(text("AXButton", "Save", "Save"));
  window->add(text("AXTextField", "   ", "Title never read"));  // a value of spaces wins, then is dropped
  window->add(text("AXStaticText", "", "A title stands in for an empty value"));
  window->add(text("AXTextArea", "Heading of the note"));  // not next to its twin: kept
  const auto result = read();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text,
            "Heading of the note\nA title stands in for an empty value\nHeading of the note");
  EXPECT_EQ(result->appName, "Notes");
}

TEST_F(WindowTextReaderTest, FortyCharactersAreTheLeastAndNamesHaveAStandIn) {
  auto line = window->add(text("AXStaticText", std::string(39, 'x')));
  EXPECT_EQ(read(), std::nullopt);
  line->value = std::string(40, 'x');
  workspace.activate(SimWorkspace::app("/usr/bin/notes", "", 42));
  EXPECT_EQ(read(), (WindowTextResult{std::string(40, 'x'), "the open app"}));

  // Without a focused window the whole application is read, all of its windows.
  app->focusedWindow.reset();
  auto other = app->add(SimAXNode::make("AXWindow", "Other"));
  other->add(text("AXStaticText", "second window"));
  EXPECT_EQ(read()->text, std::string(40, 'x') + "\nsecond window");

  ax.setTrusted(false);
  EXPECT_EQ(read(), std::nullopt);
  ax.setTrusted(true);
  workspace.activate(std::nullopt);
  EXPECT_EQ(read(), std::nullopt);
}

TEST_F(WindowTextReaderTest, TheWalkStopsAt8000Elements) {
  for (int i = 0; i < 9000; ++i) window->add(text("AXStaticText", "line " + std::to_string(i)));
  const auto result = read();
  ASSERT_TRUE(result);
  // The window is the first element visited, then 7,999 of its lines.
  EXPECT_TRUE(result->text.ends_with("\nline 7998"));
}

TEST_F(WindowTextReaderTest, AHungApplicationCannotHoldTheWalk) {
  window->add(text("AXStaticText", "This first line was read before the app stopped answering."));
  for (int i = 0; i < 200; ++i) window->add(text("AXStaticText", "never read"))->hangs = true;
  const BootInstant start = now;
  const auto result = read();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "This first line was read before the app stopped answering.");
  // Each read waits at most 0.5 s and the walk ends once 1.5 s have gone.
  EXPECT_DOUBLE_EQ(ax.lastTimeoutUsed(), 0.5);
  EXPECT_LE(now - start, std::chrono::milliseconds(2000));
}

// The fixture application's window over a real accessibility bus on the private X desktop.
TEST(ReaderOnTheDesktop, ReadsTheFixturesWindowText) {
  KESTRO_REQUIRE_X11_SESSION_AND_BUS();
  testing::FixtureApp fixture;
  ASSERT_TRUE(fixture.start()) << fixture.error().toStdString();
  auto ax = platform::makeAtspiAccessibility({.ownPid = QCoreApplication::applicationPid()});
  ASSERT_TRUE(ax->isTrusted()) << "the accessibility bus does not answer";
  SimWorkspace workspace;
  workspace.activate(SimWorkspace::app(testing::FixtureApp::path().toStdString(), "Kestro Fixture", fixture.pid()));
  WindowTextReader reader(*ax, workspace);
  std::optional<WindowTextResult> result;
  ASSERT_TRUE(testing::waitUntil([&] { return (result = reader.frontmostWindowText()).has_value(); }))
      << "the fixture's window text never came over the accessibility bus";
  EXPECT_EQ(result->text, "Message\nStatus: ready\nDrafts are saved automatically");
  EXPECT_EQ(result->appName, "Kestro Fixture");
}

}  // namespace
}  // namespace kestro
