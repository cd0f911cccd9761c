/*
 * Drives RunProfiler with a hand-moved clock and a writer that collects lines in a vector, so
 * whole output lines can be compared exactly. The process-wide profilers run on the system clock
 * and write through the diagnostics queue, so their test reads the real file in a temporary home
 * and matches only the part after the timestamp.
 */
#include "app/logs/run_profiler.h"

#include <gtest/gtest.h>

#include "app/logs/first_delta_latch.h"
#include "core/text/iso_timestamp.h"
#include "app/base/serial_queue.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"

namespace {

using namespace std::chrono_literals;
using kestro::RunProfiler;

class RunProfilerTest : public ::testing::Test {
 protected:
  kestro::ManualClock clock;
  std::vector<std::string> lines;
  // Declared last because it holds a reference to clock and its writer reaches lines through this;
  // members are destroyed in reverse order.
  RunProfiler ask{"ask", clock, [this](std::string line) { lines.push_back(std::move(line)); }};
  std::string ts() const { return kestro::isoTimestamp(clock.now()); }
};

TEST_F(RunProfilerTest, ASupersededRunIsWrittenAndTheNewOneStartsEmpty) {
  ask.begin("chat");
  const auto chatStart = ts();
  clock.advance(3ms);
  ask.mark("llm-sent");
  clock.advance(809.5ms);  // halves round away from zero
  // Marks count from the start of the run, not from the previous mark: 3 + 809.5 = 812.5, written
  // as 813.
  ask.mark("first-delta");
  clock.advance(1s);
  ask.begin("delegate");
  const auto delegateStart = ts();
  clock.advance(20ms);
  ask.mark("tools");
  ask.mark("tools");
  ask.end("finished");

  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], chatStart + " ask(chat) [superseded] ms: start=0 llm-sent=3 first-delta=813");
  EXPECT_EQ(lines[1], delegateStart + " ask(delegate) [finished] ms: start=0 tools=20 tools=20");
}

TEST_F(RunProfilerTest, WithoutAnOpenRunMarksAndEndsDoNothing) {
  ask.mark("llm-sent");
  ask.end("answered");
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(ask.isOpen());

  RunProfiler realtime{"realtime", clock, [this](std::string line) { lines.push_back(std::move(line)); }};
  realtime.begin("cold");
  realtime.end("unused");
  // The first end cleared the label, so this one finds no open run and writes no second line.
  realtime.end("unused");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], ts() + " realtime(cold) [unused] ms: start=0");
}

TEST(FirstDeltaLatch, TripsOncePerLatch) {
  kestro::FirstDeltaLatch step1, step2;
  EXPECT_TRUE(step1.tryTrip());
  EXPECT_FALSE(step1.tryTrip());
  EXPECT_TRUE(step2.tryTrip());
}

TEST(AskLog, BothProcessProfilersAppendToAskLog) {
  kestro::testing::TempHome home;
  kestro::AskProfiler::begin("chat");
  kestro::AskProfiler::end("answered");
  kestro::RealtimeProfiler::begin("preconnect");
  kestro::RealtimeProfiler::end("no-credentials");
  // end only queues the append, so the file must not be read before the queue has drained.
  kestro::diagnosticsQueue().barrier();
  auto content = kestro::fs::readFile(home.path() / "ask.log");
  ASSERT_TRUE(content);
  EXPECT_NE(content->find(" ask(chat) [answered] ms: start=0\n"), std::string::npos) << *content;
  EXPECT_NE(content->find(" realtime(preconnect) [no-credentials] ms: start=0\n"), std::string::npos);
}

}  // namespace
