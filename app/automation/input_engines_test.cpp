#include <gtest/gtest.h>

#include "app/automation/input_engines.h"
#include "app/base/scheduler.h"
#include "core/automation/input_keys.h"
#include "platform/input_monitor.h"
#include "platform/sim/sim_input_events.h"
#include "platform/sim/sim_pointer.h"

namespace kestro {
namespace {

using platform::SimInputEvents;
using Event = SimInputEvents::Event;

class InputEnginesTest : public ::testing::Test {
 protected:
  InputEnginesTest() { pointer.setPosition({10, 20}); }
  // Runs the engine's task with time moving in 10 ms steps; answers its outcome.
  InputOutcome drive(QCoro::Task<InputOutcome> task) {
    std::optional<InputOutcome> out;
    auto runner = [&](QCoro::Task<InputOutcome> t) -> QCoro::Task<void> { out = co_await std::move(t); };
    auto running = runner(std::move(task));
    for (int i = 0; !out && i < 1000; ++i) scheduler.advance(0.01);
    EXPECT_TRUE(out) << "the engine never finished";
    return out.value_or(InputOutcome{});
  }

  ManualClock clock;
  ManualScheduler scheduler{clock};
  SimInputEvents input{[this] { return std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count(); }};
  platform::SimPointer pointer;
  ClickEngine clicks{input, pointer, scheduler};
  ScrollEngine scrolls{input, pointer, scheduler};
  KeyPressEngine keys{input};
  ZoomEngine zooms{input};
};

TEST_F(InputEnginesTest, DoubleClickPostsStatesOneAndTwoSixtyMillisecondsApart) {
  EXPECT_EQ(drive(clicks.click({512.7, 300.2}, ClickKind::Double)), (InputOutcome{true, "Double-clicked at 512,300."}));
  const auto& e = input.events();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].clickState, 1);
  EXPECT_TRUE(e[0].down);
  EXPECT_FALSE(e[1].down);
  EXPECT_EQ(e[2].clickState, 2);
  EXPECT_EQ(e[3].clickState, 2);
  for (const auto& ev : e) {
    EXPECT_EQ(ev.button, 0);
    EXPECT_EQ(ev.at, (Point{512.7, 300.2}));
  }
  EXPECT_NEAR(e[2].time - e[1].time, 0.06, 1e-9);
  // Moved there, then put back.
  ASSERT_EQ(pointer.moves().size(), 2u);
  EXPECT_EQ(pointer.moves()[0].to, (Point{512.7, 300.2}));
  EXPECT_EQ(pointer.position(), (Point{10, 20}));
}

TEST_F(InputEnginesTest, RightClickAndTheWaitBeforeIt) {
  const double t0 = std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count();
  EXPECT_EQ(drive(clicks.click({5, 6}, ClickKind::Right)), (InputOutcome{true, "Right-clicked at 5,6."}));
  ASSERT_EQ(input.events().size(), 2u);
  EXPECT_EQ(input.events()[0].button, 1);
  EXPECT_NEAR(input.events()[0].time - t0, 0.04, 1e-9);
}

TEST_F(InputEnginesTest, AHeldButtonPostsNothing) {
  pointer.setButtonDown(0, true);
  EXPECT_EQ(drive(clicks.click({5, 6}, ClickKind::Left)),
            (InputOutcome{false, "Can't click while a mouse button is held — the user is mid-drag."}));
  EXPECT_EQ(drive(scrolls.scroll(ScrollPlan::make(ScrollPlan::Direction::Down, ScrollPlan::Amount::Page), {5, 6})),
            (InputOutcome{false, "Can't scroll while a mouse button is held — the user is mid-drag."}));
  EXPECT_TRUE(input.events().empty());
  EXPECT_TRUE(pointer.moves().empty());
}

TEST_F(InputEnginesTest, NothingPostedIsAFailure) {
  input.setFailing(true, true, true);
  EXPECT_EQ(drive(clicks.click({512.7, 300.2}, ClickKind::Left)),
            (InputOutcome{false, "Couldn't synthesize the click at 512,300."}));
  EXPECT_EQ(pointer.position(), (Point{10, 20}));
  EXPECT_EQ(drive(scrolls.scroll(ScrollPlan::make(ScrollPlan::Direction::Up, ScrollPlan::Amount::Line), {8, 9})),
            (InputOutcome{false, "Couldn't synthesize the scroll at 8,9."}));
  EXPECT_EQ(drive(zooms.zoom(ZoomCommand::In)), (InputOutcome{false, "Couldn't synthesize the zoom in keypress."}));
  EXPECT_FALSE(drive(keys.press(KeyPressCommand::escape)).success);
  input.setFailing(false, false, false);
  input.setUnavailable("no X display is set (DISPLAY is empty)");
  EXPECT_EQ(drive(keys.press(KeyPressCommand::escape)),
            (InputOutcome{false, "Kestro can't press keys: no X display is set (DISPLAY is empty)."}));
}

TEST_F(InputEnginesTest, PageIsFourTicksOfFiveLinesSixtyMillisecondsApart) {
  EXPECT_EQ(drive(scrolls.scroll(ScrollPlan::make(ScrollPlan::Direction::Right, ScrollPlan::Amount::Page), {300, 200})),
            (InputOutcome{true, "right"}));
  const auto& e = input.events();
  ASSERT_EQ(e.size(), 4u);
  for (std::size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(e[i].horizontalLines, -5);
    EXPECT_EQ(e[i].verticalLines, 0);
    if (i > 0) EXPECT_NEAR(e[i].time - e[i - 1].time, 0.06, 1e-9);
  }
  EXPECT_EQ(pointer.position(), (Point{10, 20}));

  input.clear();
  EXPECT_EQ(drive(scrolls.scroll(ScrollPlan::make(ScrollPlan::Direction::Up, ScrollPlan::Amount::Line), {300, 200})),
            (InputOutcome{true, "up"}));
  ASSERT_EQ(input.events().size(), 1u);
  EXPECT_EQ(input.events()[0].verticalLines, 3);
}

TEST_F(InputEnginesTest, TenLinesInFourTicksAndAUserWhoGrabsTheMouse) {
  EXPECT_EQ(drive(scrolls.scroll(ScrollPlan{ScrollPlan::Axis::Vertical, 10, 4}, {1, 1})), (InputOutcome{true, "down"}));
  std::vector<int> lines;
  for (const auto& ev : input.events()) lines.push_back(ev.verticalLines);
  EXPECT_EQ(lines, (std::vector<int>{-2, -2, -2, -2, -2}));

  // The user presses a button after the second tick: no more ticks, no remainder, no restore.
  input.clear();
  pointer.clearMoves();
  input.setOnPost([&](std::size_t n) {
    if (n == 2) pointer.setButtonDown(0, true);
  });
  EXPECT_EQ(drive(scrolls.scroll(ScrollPlan{ScrollPlan::Axis::Vertical, 10, 4}, {1, 1})), (InputOutcome{true, "down"}));
  EXPECT_EQ(input.events().size(), 2u);
  EXPECT_EQ(pointer.moves().size(), 1u);
}

TEST_F(InputEnginesTest, ACancelledTokenStopsBetweenEventsAndPutsThePointerBack) {
  const std::string cancelled(InputKeys::cancelled);
  struct Case {
    const char* what;
    std::function<QCoro::Task<InputOutcome>(CancellationToken)> run;
    std::size_t cancelAfterEvent;  // 0: cancelled before the action starts
    std::size_t eventsPosted;
  };
  const std::vector<Case> cases = {
      {"a click cancelled before it starts",
       [&](CancellationToken c) { return clicks.click({40, 50}, ClickKind::Left, c); }, 0, 0},
      {"a double click cancelled after its first click",
       [&](CancellationToken c) { return clicks.click({40, 50}, ClickKind::Double, c); }, 2, 2},
      {"a ten-line scroll cancelled after its second tick",
       [&](CancellationToken c) { return scrolls.scroll(ScrollPlan{ScrollPlan::Axis::Vertical, 10, 4}, {1, 1}, c); }, 2,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    input.clear();
    pointer.clearMoves();
    pointer.setPosition({10, 20});
    CancellationToken token;
    if (c.cancelAfterEvent == 0) token.cancel();
    input.setOnPost([&](std::size_t n) {
      if (n == c.cancelAfterEvent) token.cancel();
    });
    EXPECT_EQ(drive(c.run(token)), (InputOutcome{false, cancelled}));
    EXPECT_EQ(input.events().size(), c.eventsPosted);
    EXPECT_EQ(pointer.position(), (Point{10, 20}));
  }
  input.setOnPost({});
}

TEST_F(InputEnginesTest, KeysAndZoomShortcuts) {
  EXPECT_EQ(drive(keys.press(KeyPressCommand::pageDown)), (InputOutcome{true, ""}));
  ASSERT_EQ(input.events().size(), 2u);
  EXPECT_EQ(input.events()[0].keySym, InputKeys::keySym(KeyPressCommand::pageDown));
  EXPECT_TRUE(input.events()[0].down);
  EXPECT_FALSE(input.events()[1].down);
  EXPECT_EQ(input.events()[0].modifiers, 0u);

  input.clear();
  EXPECT_EQ(drive(zooms.zoom(ZoomCommand::Out)), (InputOutcome{true, "out"}));
  EXPECT_EQ(input.events()[0].keySym, 0x2du);
  EXPECT_EQ(input.events()[0].modifiers, std::uint32_t(platform::ControlModifier));
  EXPECT_EQ(drive(zooms.zoom(ZoomCommand::Reset)), (InputOutcome{true, "to actual size"}));
}

// Where the desktop's input service must first be started (its first use may ask the user),
// every engine asks it first, and posts nothing when it cannot be used.
TEST_F(InputEnginesTest, EveryEngineAsksTheDesktopFirst) {
  input.setAnswerWhenAsked("the desktop is still asking whether Kestro may use the keyboard and pointer");
  const std::string why = ": the desktop is still asking whether Kestro may use the keyboard and pointer.";
  EXPECT_EQ(drive(clicks.click({5, 6}, ClickKind::Left)), (InputOutcome{false, "Kestro can't click the screen" + why}));
  EXPECT_EQ(drive(scrolls.scroll(ScrollPlan::make(ScrollPlan::Direction::Up, ScrollPlan::Amount::Line), {8, 9})).text,
            "Kestro can't scroll the screen" + why);
  EXPECT_EQ(drive(keys.press(KeyPressCommand::escape)).text, "Kestro can't press keys" + why);
  EXPECT_EQ(drive(zooms.zoom(ZoomCommand::In)).text, "Kestro can't zoom the screen" + why);
  EXPECT_EQ(input.timesAsked(), 4);
  EXPECT_TRUE(input.events().empty());
  EXPECT_TRUE(pointer.moves().empty());
}

// Where no client may read the pointer (Wayland), a click or a scroll cannot put it back: it
// stays where it acted.
TEST_F(InputEnginesTest, APointerThatCannotBeReadIsNotPutBack) {
  pointer.setAvailable(false);
  pointer.setCanMove(true);
  EXPECT_EQ(drive(clicks.click({512, 300}, ClickKind::Left)), (InputOutcome{true, "Clicked at 512,300."}));
  ASSERT_EQ(pointer.moves().size(), 1u);
  EXPECT_EQ(pointer.moves()[0].to, (Point{512, 300}));
  pointer.clearMoves();
  EXPECT_EQ(drive(scrolls.scroll(ScrollPlan::make(ScrollPlan::Direction::Down, ScrollPlan::Amount::Line), {40, 50})),
            (InputOutcome{true, "down"}));
  ASSERT_EQ(pointer.moves().size(), 1u);
  EXPECT_EQ(pointer.moves()[0].to, (Point{40, 50}));
}

}  // namespace
}  // namespace kestro
