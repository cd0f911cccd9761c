#include "app/base/scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "app/testing/event_loop.h"

namespace kestro {
namespace {

TEST(ManualScheduler, RunsDueWorkInTimeOrderAndMovesTheClock) {
  ManualScheduler s;
  auto start = s.clock().now();
  std::vector<std::string> log;
  s.after(2, [&] { log.push_back("b@" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(s.clock().now() - start).count())); });
  s.after(1, [&] {
    log.push_back("a");
    s.after(0.5, [&] { log.push_back("nested"); });  // falls due inside the same advance
  });
  auto cancelled = s.after(1.5, [&] { log.push_back("cancelled"); });
  cancelled.cancel();
  s.advance(1.9);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "nested"}));
  s.advance(0.1);
  EXPECT_EQ(log.back(), "b@2");
  EXPECT_EQ(s.pendingCount(), 0u);
  EXPECT_EQ(s.clock().now() - start, std::chrono::seconds(2));
}

TEST(ManualScheduler, RepeatsUntilCancelled) {
  ManualScheduler s;
  int ticks = 0;
  auto work = s.every(2, [&] { ++ticks; });
  s.advance(7);
  EXPECT_EQ(ticks, 3);
  work.cancel();
  s.advance(10);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(work.isActive());
}

TEST(QtScheduler, FiresOnTheEventLoopAndHonoursCancel) {
  testing::ensureCoreApplication();
  QtScheduler s;
  bool fired = false, cancelledFired = false;
  s.after(0.01, [&] { fired = true; });
  s.after(0.01, [&] { cancelledFired = true; }).cancel();
  QElapsedTimer t;
  t.start();
  while (!fired && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  QCoreApplication::processEvents();
  EXPECT_TRUE(fired);
  EXPECT_FALSE(cancelledFired);
}

// Cancelled work wakes the thread no more: its timer is gone, not left to run out and find
// nothing to do. Timer events are counted for the whole application until a later work runs.
TEST(QtScheduler, CancelledWorkWakesNothing) {
  testing::ensureCoreApplication();
  struct TimerEvents : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      count += event->type() == QEvent::Timer;
      return false;
    }
  } timerEvents;
  QCoreApplication::instance()->installEventFilter(&timerEvents);
  QObject context;
  for (QObject* owner : {&context, static_cast<QObject*>(nullptr)}) {
    SCOPED_TRACE(owner ? "with a context" : "without a context");
    QtScheduler s(owner);
    int ran = 0;
    s.after(0.02, [&] { ++ran; }).cancel();
    ScheduledWork repeating = s.every(0.02, [&] { ++ran; });
    repeating.cancel();
    bool later = false;
    timerEvents.count = 0;
    s.after(0.3, [&] { later = true; });
    QElapsedTimer t;
    t.start();
    while (!later && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(later);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(timerEvents.count, 1) << "only the later work's timer fired";
  }
  QCoreApplication::instance()->removeEventFilter(&timerEvents);
}

// Work still waiting on the program's scheduler when the application object goes at the end of
// main stays where it waits: what it holds (a suspended coroutine's only link) is left to the
// process's end instead of freed under it. Answers the exit status the test wants, 0.
[[noreturn]] void leaveWorkWaitingAndEndTheApplication() {
  int argc = 1;
  char name[] = "scheduler_test";
  char* argv[] = {name, nullptr};
  auto* app = new QCoreApplication(argc, argv);
  QtScheduler& scheduler = QtScheduler::application();
  bool fired = false;
  scheduler.after(0.01, [&] { fired = true; });
  QElapsedTimer t;
  t.start();
  while (!fired && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = held;
  scheduler.after(3600, [held] {});
  held.reset();
  delete app;
  // No exit handlers: what is left waiting is the process's end's to take.
  std::_Exit(!fired ? 2 : watch.expired() ? 3 : 0);
}

// In a process of its own, whose application object the test owns.
TEST(QtSchedulerDeathTest, TheProgramsWaitingWorkOutlivesTheApplicationObject) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(leaveWorkWaitingAndEndTheApplication(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestro
