#include "app/testing/event_loop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;

// A chain of queued steps, each queueing the next, is run to its end by processEventsFor even
// when the thread had no time of the span to run it: a span over before the thread ran (a
// thread kept off the processor for all of it), or steps each longer than one turn of the loop
// (a thread kept off the processor in the middle of them).
TEST(ProcessEventsFor, RunsTheQueuedChainWhenTheSpanPassedWithoutIt) {
  ensureCoreApplication();
  struct Case {
    const char* name;
    std::chrono::milliseconds span;
    std::chrono::milliseconds eachStepTakes;
  };
  for (const Case& c : {Case{"a span over before the thread ran", 0ms, 0ms},
                        Case{"steps longer than a turn of the loop", 1ms, 15ms}}) {
    constexpr int kSteps = 5;
    int ran = 0;
    std::function<void()> step = [&] {
      std::this_thread::sleep_for(c.eachStepTakes);
      if (++ran < kSteps) QMetaObject::invokeMethod(QCoreApplication::instance(), step, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(QCoreApplication::instance(), step, Qt::QueuedConnection);
    processEventsFor(c.span);
    EXPECT_EQ(ran, kSteps) << c.name;
    processEventsFor(100ms);  // nothing of this case is left for the next
  }
}

// A timer that is always due again (an animation whose frames take longer than its interval)
// waits for the next span instead of holding the call: it fires only within the span, not
// for as long as it keeps firing.
TEST(ProcessEventsFor, ReturnsWhileATimerIsAlwaysDue) {
  ensureCoreApplication();
  constexpr int kFiringsAtMost = 2000;
  int fired = 0;
  QTimer frames;
  frames.setInterval(0);
  QObject::connect(&frames, &QTimer::timeout, [&] {
    std::this_thread::sleep_for(1ms);
    if (++fired == kFiringsAtMost) frames.stop();
  });
  frames.start();
  processEventsFor(20ms);
  frames.stop();
  EXPECT_LT(fired, kFiringsAtMost);
}

}  // namespace
}  // namespace kestro::testing
