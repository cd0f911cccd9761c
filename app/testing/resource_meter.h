#pragma once
// What a hostile peer costs the test process, for tests that let a local server misbehave:
//
//   ResourceMeter meter;                     // from here on
//   ... let the server flood, wait for the client's error ...
//   EXPECT_TRUE(meter.peakGrowthBelow(kHostilePeakGrowthBound));
//   EXPECT_LT(meter.longestStall(), kHostileStallBound);
//
// - peakGrowthBytes: the process's peak resident memory (VmHWM in /proc/self/status) above its
//   resident memory when the meter started. The kernel's peak is reset at the start (writing 5
//   to /proc/self/clear_refs), so an earlier test's peak does not count.
// - peakGrowthBelow: the bound on it, held only where memory comes from the real allocator
//   (kSanitizerAllocator, in sanitized_build.h); a sanitized build still checks everything else
//   the test does.
// - longestStall: the longest the main thread's event loop went without turning, seen as the
//   lateness of a 5 ms timer; the fake server shares that thread, so its work counts as well.
//   Time the thread spent ready but waiting for a processor (the kernel's run delay, from
//   /proc/thread-self/schedstat) is taken out: on a busy machine it is the machine's, not the
//   code's.
//
// Main thread only; the whole process is measured.
//
// A bound on how long a thread's own work took is held the same way, with the time the thread
// waited for a processor taken out:
//
//   EXPECT_LT(timeLessRunDelay([&] { runTask(transport->shutdown()); }), 3000ms);

#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <utility>

#include "app/testing/sanitized_build.h"

namespace kestro::testing {

// What a hostile peer may cost: generous for a debug build on a machine that runs eight test
// programs on two cores, and far below what a client that holds or works through whatever it is
// sent costs (hundreds of megabytes, stalls of seconds).
inline constexpr std::int64_t kHostilePeakGrowthBound = std::int64_t{64} << 20;

// A sanitized build runs the same code several times slower (ThreadSanitizer's every access,
// AddressSanitizer's every allocation): its stalls are measured against a bound as much wider.
inline constexpr std::chrono::milliseconds kHostileStallBound{kSanitizerAllocator ? 10000 : 1000};

// The time the calling thread has spent ready to run but waiting for a processor (the kernel's
// run delay, /proc/thread-self/schedstat); zero where the kernel does not count it.
std::chrono::nanoseconds runDelayOfThisThread();

// How long `work` took on the calling thread, less the time that thread waited for a processor
// meanwhile: on a busy machine that time is the machine's, not the code's.
template <typename Work>
std::chrono::nanoseconds timeLessRunDelay(Work&& work) {
  const auto began = std::chrono::steady_clock::now();
  const std::chrono::nanoseconds delayed = runDelayOfThisThread();
  std::forward<Work>(work)();
  return (std::chrono::steady_clock::now() - began) - (runDelayOfThisThread() - delayed);
}

class ResourceMeter : public QObject {
 public:
  ResourceMeter();
  ResourceMeter(const ResourceMeter&) = delete;
  ResourceMeter& operator=(const ResourceMeter&) = delete;
  ~ResourceMeter() override;

  std::int64_t peakGrowthBytes() const;
  // Whether peakGrowthBytes() stayed below `bound`; always so under a sanitizer's allocator,
  // where the growth is not the code's.
  ::testing::AssertionResult peakGrowthBelow(std::int64_t bound) const;
  std::chrono::milliseconds longestStall() const;

 private:
  // The main thread's run delay so far; zero where the kernel does not count it.
  std::chrono::nanoseconds runDelay() const;

  std::int64_t baselineBytes_ = 0;
  int schedstat_ = -1;  // the main thread's /proc/thread-self/schedstat
  QTimer timer_;
  std::chrono::steady_clock::time_point lastTick_;
  std::chrono::nanoseconds lastRunDelay_{};
  std::chrono::steady_clock::duration longest_{};
};

}  // namespace kestro::testing
