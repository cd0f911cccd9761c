#include "app/logs/launch_profiler.h"

#include <gtest/gtest.h>

#include "app/base/scheduler.h"
#include "core/text/iso_timestamp.h"
#include "app/base/serial_queue.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"
#include "core/text/text.h"

namespace {

using namespace std::chrono_literals;
using kestro::LaunchProfiler;

TEST(LaunchProfiler, WritesOneLineOnceAfterTheDelay) {
  kestro::testing::TempHome home;
  kestro::ManualClock clock;
  kestro::ManualScheduler scheduler(clock);
  LaunchProfiler::start(clock);
  const auto t0 = clock.now();
  clock.advance(41ms);
  LaunchProfiler::mark("delegate-built");
  clock.advance(1200ms);
  LaunchProfiler::mark("didFinishLaunching-end");
  LaunchProfiler::flushSoon(6.0, &scheduler);
  LaunchProfiler::flushSoon(1.0, &scheduler);  // only the first request of a launch counts
  EXPECT_EQ(scheduler.pendingCount(), 1u);

  scheduler.advance(5.9);
  kestro::diagnosticsQueue().barrier();
  EXPECT_FALSE(std::filesystem::exists(home.path() / "launch.log"));

  scheduler.advance(0.1);
  LaunchProfiler::mark("hud-prewarmed");  // after the write: stays in memory
  LaunchProfiler::flushSoon(0, &scheduler);
  scheduler.advance(10);
  kestro::diagnosticsQueue().barrier();

  auto content = kestro::fs::readFile(home.path() / "launch.log");
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, kestro::isoTimestamp(t0) + " bin=" + LaunchProfiler::buildStamp() +
                          " ms: start=0 delegate-built=41 didFinishLaunching-end=1241\n");
  EXPECT_EQ(LaunchProfiler::marks().back().label, "hud-prewarmed");
}

TEST(LaunchProfiler, BuildStampIsTheExecutableTimeOrUnknown) {
  EXPECT_TRUE(kestro::parseIsoTimestamp(LaunchProfiler::buildStamp())) << LaunchProfiler::buildStamp();
  EXPECT_EQ(LaunchProfiler::buildStamp("/nonexistent/kestro"), "unknown");
  EXPECT_EQ(LaunchProfiler::buildStamp(""), "unknown");
  const auto t0 = *kestro::parseIsoTimestamp("2025-03-01T09:15:02Z");
  EXPECT_EQ(LaunchProfiler::renderLine(t0, "unknown", {{"start", 0}}),
            "2025-03-01T09:15:02Z bin=unknown ms: start=0");
}

}  // namespace
