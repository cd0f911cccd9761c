#pragma once
// What a hostile peer costs the test process, for tests that let a local server misbehave:
//
//   ResourceMeter meter;                     // from here on
//   ... let the server flood, wait for the client's error ...
//   EXPECT_LT(meter.peakGrowthBytes(), kHostilePeakGrowthBound);
//   EXPECT_LT(meter.longestStall(), kHostileStallBound);
//
// - peakGrowthBytes: the process's peak resident memory (VmHWM in /proc/self/status) above its
//   resident memory when the meter started. The kernel's peak is reset at the start (writing 5
//   to /proc/self/clear_refs), so an earlier test's peak does not count.
// - longestStall: the longest the main thread's event loop went without turning, seen as the
//   lateness of a 5 ms timer; the fake server shares that thread, so its work counts as well.
//
// Main thread only; the whole process is measured.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>

namespace kestro::testing {

// What a hostile peer may cost: generous for a debug build on a machine that runs eight test
// programs on two cores, and far below what a client that holds or works through whatever it is
// sent costs (hundreds of megabytes, stalls of seconds).
inline constexpr std::int64_t kHostilePeakGrowthBound = std::int64_t{64} << 20;
inline constexpr std::chrono::milliseconds kHostileStallBound{1000};

class ResourceMeter : public QObject {
 public:
  ResourceMeter();

  std::int64_t peakGrowthBytes() const;
  std::chrono::milliseconds longestStall() const;

 private:
  std::int64_t baselineBytes_ = 0;
  QTimer timer_;
  std::chrono::steady_clock::time_point lastTick_;
  std::chrono::steady_clock::duration longest_{};
};

}  // namespace kestro::testing
