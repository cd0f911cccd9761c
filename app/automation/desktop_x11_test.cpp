// Typing and the pointer trail against a real desktop: XTest keys into the fixture
// application read back over a private accessibility bus, focus moved away mid-run, and a
// pointer circle seen through the X11 RECORD monitor, in a private X desktop (registered as
// automation_app_desktop; the ordinary offscreen run skips these cases).

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/automation/ax_controller.h"
#include "app/automation/cursor_trail_monitor.h"
#include "app/automation/human_typing_engine.h"
#include "app/automation/screen_region_capture.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/testing/event_loop.h"
#include "app/testing/fixture_app.h"
#include "app/testing/test_window.h"
#include "app/testing/x11_session.h"
#include "core/text/text.h"
#include "platform/accessibility.h"
#include "platform/input_events.h"
#include "platform/input_monitor.h"
#include "platform/pointer.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"
#include "platform/workspace.h"

#include "app/testing/x11_input.h"

namespace kestro {
namespace {

using testing::FixtureApp;
using testing::runTask;
using testing::waitUntil;

struct Desktop {
  Desktop()
      : screens(platform::makeSystemScreens()),
        accessibility(platform::makeSystemAccessibility(screens.get())),
        workspace(platform::makeSystemWorkspace()),
        input(platform::makeSystemInputEvents(screens.get())),
        pointer(platform::makeSystemPointer(screens.get())) {}

  // Clicks into the fixture's line edit and waits until it holds the keyboard: the line edit has
  // the fixture's focus, the fixture is the active application, and the server's keyboard focus
  // is in its window (the window manager names the active window before it moves the focus;
  // keys sent in between go elsewhere). A click the window manager let go is made again.
  bool focusMessage(FixtureApp& fixture) {
    const Point field = testing::centreOf(fixture.widget("message"));
    const bool focused = testing::askUntil(
        [&] {
          input->postButton(0, true, 1, field);
          input->postButton(0, false, 1, field);
        },
        [&] {
          const auto front = workspace->frontmostApplication();
          return front && front->pid == fixture.pid() && keyboard.focusProcess() == fixture.pid();
        });
    return focused && fixture.waitForLine("focus message");
  }

  testing::XTestInput keyboard;

  std::unique_ptr<platform::Screens> screens;
  std::unique_ptr<platform::Accessibility> accessibility;
  std::unique_ptr<platform::Workspace> workspace;
  std::unique_ptr<platform::InputEvents> input;
  std::unique_ptr<platform::Pointer> pointer;
  QtScheduler scheduler;
};

TEST(OnTheDesktop, TypedTextInAnyScriptLandsAndReadsBack) {
  KESTRO_REQUIRE_X11_SESSION_AND_BUS();
  testing::ensureCoreApplication();
  FixtureApp fixture;
  ASSERT_TRUE(fixture.start(QPoint(40, 40))) << fixture.error().toStdString();
  Desktop desk;
  ASSERT_TRUE(desk.accessibility->isTrusted()) << "the accessibility bus does not answer";
  ASSERT_TRUE(desk.focusMessage(fixture)) << fixture.lines().join("\n").toStdString();

  HumanTypingEngine engine({*desk.input, *desk.accessibility, *desk.workspace, desk.scheduler, {}, 0});
  // The line edit is found over the bus once the fixture has registered there.
  ASSERT_TRUE(waitUntil([&] { return engine.focusInfo().has_value(); }));
  EXPECT_EQ(engine.focusInfo()->role, "AXTextField");
  EXPECT_EQ(engine.focusInfo()->pid, fixture.pid());

  const std::string text = "héllo wörld — 你好 👍🏽";
  const auto outcome = runTask(engine.type(text, {TypingRhythm::Pace::natural(), 60000, false}));
  EXPECT_EQ(outcome, HumanTypingEngine::Outcome::typed(std::int64_t(text::characterCount(text)), std::nullopt))
      << outcome.message << " " << outcome.note.value_or("") << "\n" << fixture.lines().join("\n").toStdString();
  EXPECT_TRUE(fixture.waitForLine(QString::fromStdString("text " + text))) << fixture.lines().join("\n").toStdString();
  // Where the field ends, not only a text it held on the way (before a correction went wrong).
  EXPECT_EQ(fixture.lastText().toStdString(), text) << fixture.lines().join("\n").toStdString();

  // Select all, and the chord's settle pause is over when press returns.
  runTask(engine.press(HumanTypingEngine::Chord::selectAll));
  ASSERT_TRUE(desk.input->postKey(0xff08, true, 0) && desk.input->postKey(0xff08, false, 0));
  EXPECT_TRUE(fixture.waitForLine("text ", false));
}

TEST(OnTheDesktop, TypingStopsWhenFocusMovesToAnotherWindow) {
  KESTRO_REQUIRE_X11_SESSION_AND_BUS();
  testing::ensureCoreApplication();
  FixtureApp fixture;
  ASSERT_TRUE(fixture.start(QPoint(40, 40))) << fixture.error().toStdString();
  testing::TestWindow other("Elsewhere", QRect(760, 120, 300, 200));
  ASSERT_TRUE(other.start()) << other.error().toStdString();
  Desktop desk;
  ASSERT_TRUE(desk.accessibility->isTrusted());
  ASSERT_TRUE(desk.focusMessage(fixture)) << fixture.lines().join("\n").toStdString();
  HumanTypingEngine engine({*desk.input, *desk.accessibility, *desk.workspace, desk.scheduler, {}, 0});
  ASSERT_TRUE(waitUntil([&] { return engine.focusInfo().has_value(); }));

  TypingRhythm::Pace quick = TypingRhythm::Pace::natural();
  quick.meanKeyDelay = 0.012;
  quick.stdDevKeyDelay = 0.004;
  quick.typoRate = 0;
  quick.rewriteRate = 0;
  std::string text;
  for (int i = 0; i < 400; ++i) text += char('a' + i % 26);
  // The user clicks another window once 120 characters have landed.
  const Point elsewhere = testing::centreOf(other.geometry());

  const auto outcome = runTask(engine.type(text, {quick, 60000, false}, [&](std::int64_t count) {
    if (count == 120) {
      desk.input->postButton(0, true, 1, elsewhere);
      desk.input->postButton(0, false, 1, elsewhere);
    }
  }));
  ASSERT_EQ(outcome.kind, HumanTypingEngine::Outcome::Kind::typed) << outcome.message;
  EXPECT_GE(outcome.typedCount, 120);
  EXPECT_LT(outcome.typedCount, 400);
  ASSERT_TRUE(outcome.note);
  EXPECT_TRUE(text::startsWith(*outcome.note, "(stopped: keyboard focus moved to ")) << *outcome.note;
  EXPECT_TRUE(text::endsWith(*outcome.note, " — the rest was not typed)")) << *outcome.note;
  // What reached the fixture is the start of the text, and never more than was counted.
  const QString last = fixture.lastText();
  EXPECT_TRUE(text::startsWith(text, last.toStdString()));
  EXPECT_GE(last.size(), 120);
  EXPECT_LE(last.size(), outcome.typedCount);
}

TEST(OnTheDesktop, APointerCircleIsSeenAsCircled) {
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();
  Desktop desk;
  auto monitor = platform::makeSystemInputMonitor(desk.screens.get());
  ASSERT_TRUE(monitor->isAvailable());
  auto screenCapture = platform::makeSystemScreenCapture(desk.screens.get());
  ScreenRegionCapture capture(*screenCapture, *desk.screens);
  AXController ax(*desk.accessibility, *desk.workspace);
  std::vector<ReceiptDetail> receipts;
  int echoes = 0;
  CursorTrailMonitor trail({*monitor, *desk.pointer, *desk.screens, *desk.workspace, ax, capture, Clock::system(),
                            [&](std::string_view, const ReceiptDetail& detail, bool, std::optional<std::string>) {
                              receipts.push_back(detail);
                            },
                            [&](const std::vector<SketchPlan::Shape>&, double, bool) { ++echoes; }});
  trail.start();
  ASSERT_TRUE(trail.isWatching());

  // A circle of radius 100 around (500, 400), drawn with XTest motions 5 degrees apart.
  for (int i = 0; i <= 72; ++i) {
    const double a = 2 * std::numbers::pi * i / 72;
    ASSERT_TRUE(desk.pointer->postMove({std::round(500 + 100 * std::cos(a)), std::round(400 + 100 * std::sin(a))}));
  }
  // Every motion in (a busy server delivers the last ones late, and the region is the whole circle's).
  ASSERT_TRUE(waitUntil([&] { return trail.trail().sampleCount() >= 72; }, std::chrono::seconds(20))) << trail.trail().sampleCount();
  ASSERT_TRUE(waitUntil([&] { return trail.activeSpatialGesture(); }));

  const auto context = trail.spatialContext(true);
  ASSERT_TRUE(context);
  EXPECT_TRUE(text::startsWith(context->text,
                               "[Cursor context: the user is circled with the pointer the screen region x=376, y=276, "
                               "width=248, height=248 (global points, top-left origin)."))
      << context->text;
  ASSERT_FALSE(receipts.empty());
  EXPECT_EQ(receipts.back().at("gesture"), "circled");
  EXPECT_EQ(receipts.back().at("region"), "376,276,248x248");
  EXPECT_TRUE(context->imagePNG) << "the region's picture";
  EXPECT_EQ(echoes, 1);
}

}  // namespace
}  // namespace kestro
