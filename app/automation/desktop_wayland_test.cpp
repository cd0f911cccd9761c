// Acting on another application on the private Wayland desktop (automation_app_wayland: sway's
// virtual keyboard and pointer; mutter's own remote desktop): a click at a field's place, the
// human-paced typist typing a sentence with accented letters and an emoji into a Wayland-native
// window and reading it back over the accessibility bus, and a key chord.

#include <gtest/gtest.h>

#include "app/automation/human_typing_engine.h"
#include "app/automation/input_engines.h"
#include "app/base/scheduler.h"
#include "app/testing/event_loop.h"
#include "app/testing/fixture_app.h"
#include "app/testing/wayland_desktop.h"
#include "app/testing/wayland_session.h"
#include "core/text/text.h"
#include "platform/accessibility.h"
#include "platform/input_events.h"
#include "platform/pointer.h"
#include "platform/screens.h"
#include "platform/workspace.h"

namespace kestro {
namespace {

using testing::FixtureApp;
using testing::waitUntil;

// The fixture as a Wayland client, where the test knows its place: sway says where it is; on
// mutter, which tells nobody, it fills the screen.
struct NativeFixture {
  FixtureApp app;
  bool start() {
    app.setPlatform(QStringLiteral("wayland"));
    if (testing::waylandCompositor() != "sway") app.fullScreen();
    return app.start();
  }
  Point centre(const QString& widget) {
    QRect inside(0, 0, 0, 0);
    if (testing::waylandCompositor() == "sway")
      if (auto rect = testing::swayWindowRect(app.pid())) inside = *rect;
    return testing::centreOf(app.widget(widget).translated(inside.topLeft()));
  }
};

TEST(OnTheWaylandDesktop, AClickTypingThatReadsBackAndAChordLandInANativeWindow) {
  KESTRO_REQUIRE_WAYLAND_SESSION();
  testing::ensureWaylandDesktopApplication();
  NativeFixture fixture;
  ASSERT_TRUE(fixture.start()) << fixture.app.error().toStdString();
  auto screens = platform::makeSystemScreens();
  auto accessibility = platform::makeSystemAccessibility(screens.get());
  auto workspace = platform::makeSystemWorkspace();
  auto input = platform::makeSystemInputEvents(screens.get());
  auto pointer = platform::makeSystemPointer(screens.get());
  QtScheduler scheduler;
  ASSERT_TRUE(accessibility->isTrusted()) << "the accessibility bus does not answer";
  ASSERT_TRUE(waitUntil([&] {
    const auto front = workspace->frontmostApplication();
    return front && front->pid == fixture.app.pid();
  })) << "the fixture is not in front";

  // The click engine clicks at the field's place (again while the new window takes no input yet).
  ClickEngine clicks(*input, *pointer, scheduler);
  ASSERT_TRUE(testing::askUntil(
      [&] {
        const InputOutcome clicked = testing::runTask(clicks.click(fixture.centre("message"), ClickKind::Left));
        EXPECT_TRUE(clicked.success) << clicked.text;
      },
      [&] { return fixture.app.lines().contains("focus message"); }))
      << fixture.app.lines().join("\n").toStdString();

  HumanTypingEngine engine({*input, *accessibility, *workspace, scheduler, {}, 0});
  ASSERT_TRUE(waitUntil([&] { return engine.focusInfo().has_value(); }));
  EXPECT_EQ(engine.focusInfo()->role, "AXTextField");
  const std::string text = "Café au lait — déjà vu 👍🏽";
  const auto outcome = testing::runTask(engine.type(text, {TypingRhythm::Pace::natural(), 60000, false}));
  EXPECT_EQ(outcome, HumanTypingEngine::Outcome::typed(std::int64_t(text::characterCount(text)), std::nullopt))
      << outcome.message << " " << outcome.note.value_or("") << "\n" << fixture.app.lines().join("\n").toStdString();
  EXPECT_TRUE(waitUntil([&] { return fixture.app.lastText().toStdString() == text; }))
      << fixture.app.lines().join("\n").toStdString();

  // Select all, then Backspace: the field is empty.
  testing::runTask(engine.press(HumanTypingEngine::Chord::selectAll));
  ASSERT_TRUE(input->postKey(0xff08, true, 0) && input->postKey(0xff08, false, 0));
  EXPECT_TRUE(waitUntil([&] { return fixture.app.lastText().isEmpty(); })) << fixture.app.lines().join("\n").toStdString();
}

}  // namespace
}  // namespace kestro
