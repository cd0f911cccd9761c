#include "app/testing/event_loop.h"

#include <QCoreApplication>
#include <QMetaObject>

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

}  // namespace
}  // namespace kestro::testing
