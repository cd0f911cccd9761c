/*
 * Drives waits by hand: a manual scheduler moves the time the waiter reads, and a simulated
 * monitor hands it input events. A typical test starts a wait, which runs up to its first pause,
 * then delivers events and advances time until a poll picks up the result. `*result` tells whether
 * the wait has ended; `**result` is the action, empty after a timeout or a cancel.
 */
#include "app/guides/user_step_waiter.h"

#include <gtest/gtest.h>

#include "app/guides/guides_test_support.h"
#include "app/testing/event_loop.h"
#include "platform/sim/sim_input_monitor.h"

namespace kestro::guides {
namespace {

using guides::testing::start;
using platform::InputEvent;
using Action = UserStepWaiter::UserAction;

InputEvent click(Point at, int button = 0) {
  InputEvent e{InputEvent::Type::MouseUp};
  e.button = button;
  e.location = at;
  return e;
}

InputEvent key(bool modifier = false) {
  InputEvent e{InputEvent::Type::KeyDown};
  e.isModifierKey = modifier;
  return e;
}

class UserStepWaiterTest : public ::testing::Test {
 protected:
  UserStepWaiterTest() { kestro::testing::ensureCoreApplication(); }
  ManualScheduler scheduler;
  platform::SimInputMonitor monitor;
  // Declared last: it is built from the two members above, and its destructor still uses the
  // monitor.
  UserStepWaiter waiter{scheduler, scheduler.clock(), monitor};
};

TEST_F(UserStepWaiterTest, ReportsTheLastActionBetweenPollsAndDisarms) {
  auto result = start(waiter.waitForAction(45));
  EXPECT_EQ(waiter.monitorCount(), 2u);
  scheduler.advance(1);
  monitor.deliver(key());
  monitor.deliver(click({412, 88}));
  scheduler.advance(0.12);
  ASSERT_TRUE(*result);
  EXPECT_EQ(**result, (Action{Point{412, 88}}));
  EXPECT_EQ(monitor.monitorCount(), 0u);

  auto second = start(waiter.waitForAction(45));
  // The same two events in reverse order: the key now overwrites the click, so no position is
  // reported.
  monitor.deliver(click({1, 2}));
  monitor.deliver(key());
  scheduler.advance(0.12);
  EXPECT_EQ(**second, (Action{std::nullopt}));
}

TEST_F(UserStepWaiterTest, IgnoresMiddleClicksAndModifiersAlone) {
  auto result = start(waiter.waitForAction(10));
  monitor.deliver(click({5, 5}, 2));
  monitor.deliver(key(true));
  scheduler.advance(1);
  EXPECT_FALSE(*result);
  // The right button at the same place counts, which also shows that the wait was still running.
  monitor.deliver(click({5, 5}, 1));
  scheduler.advance(0.12);
  EXPECT_EQ(**result, (Action{Point{5, 5}}));
}

TEST_F(UserStepWaiterTest, TimesOutButAnActionBeforeTheDeadlineWins) {
  auto quiet = start(waiter.waitForAction(5));
  scheduler.advance(5.2);
  ASSERT_TRUE(*quiet);
  EXPECT_FALSE(**quiet);
  EXPECT_EQ(monitor.monitorCount(), 0u);

  // A click 0.05 s before the deadline, picked up by the first poll after it.
  auto late = start(waiter.waitForAction(5));
  scheduler.advance(4.95);
  monitor.deliver(click({7, 8}));
  // Time reaches 5.15: the poll finds the deadline passed, but first checks the capture, stamped
  // 4.95.
  scheduler.advance(0.2);
  ASSERT_TRUE(*late);
  EXPECT_EQ(**late, (Action{Point{7, 8}}));

  // One after the deadline, before the poll that notices it: too late.
  auto after = start(waiter.waitForAction(5));
  scheduler.advance(5.01);
  EXPECT_FALSE(*after);  // the poll after the deadline has not come yet
  // Stamped 5.01, so not below 5: the poll rejects the capture and then times out.
  monitor.deliver(click({9, 9}));
  scheduler.advance(0.2);
  ASSERT_TRUE(*after);
  EXPECT_FALSE(**after);
}

TEST_F(UserStepWaiterTest, CancelLeavesNoMonitor) {
  auto result = start(waiter.waitForAction(45));
  scheduler.advance(1);
  waiter.cancel();
  // cancel() only books the resume with zero delay; running the due work lets the wait end without
  // time passing.
  scheduler.runDue();
  ASSERT_TRUE(*result);
  EXPECT_FALSE(**result);
  EXPECT_EQ(monitor.monitorCount(), 0u);
  EXPECT_EQ(waiter.monitorCount(), 0u);
}

TEST_F(UserStepWaiterTest, AnOverrideReplacesTheWholeWait) {
  double asked = 0;
  waiter.waitOverride = [&](double timeout) -> QCoro::Task<std::optional<Action>> {
    asked = timeout;
    co_return Action{Point{3, 4}};
  };
  auto result = start(waiter.waitForAction(30));
  ASSERT_TRUE(*result);
  EXPECT_EQ(**result, (Action{Point{3, 4}}));
  EXPECT_EQ(asked, 30);
  EXPECT_EQ(monitor.monitorCount(), 0u);
}

TEST_F(UserStepWaiterTest, ARefusedMonitorLeavesTheOther) {
  monitor.setRefusedMask(platform::KeyDownMask);
  auto result = start(waiter.waitForAction(5));
  EXPECT_EQ(waiter.monitorCount(), 1u);
  monitor.deliver(key());
  scheduler.advance(1);
  EXPECT_FALSE(*result);
  // 1 + 4.1 = 5.1 s, past the deadline of 5: the key had no monitor to catch it, so the wait ends
  // empty.
  scheduler.advance(4.1);
  EXPECT_FALSE(**result);
}

}  // namespace
}  // namespace kestro::guides
