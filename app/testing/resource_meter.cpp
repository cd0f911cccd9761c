/*
 * Measures memory growth and event-loop stalls from counters the kernel keeps in /proc. The
 * constructor resets the memory peak, then takes the baseline and the first tick. From there each
 * timer tick folds its lateness into longest_, and the queries compare fresh readings with that
 * state. The schedstat file stays open as long as the meter, so ticks and queries read one
 * thread's run delay.
 */
#include "app/testing/resource_meter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/testing/event_loop.h"

namespace kestro::testing {

namespace {

constexpr std::chrono::milliseconds kTick{5};

// A "Vm…:   1234 kB" line of /proc/self/status, in bytes; 0 when it cannot be read.
std::int64_t statusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon keeps a key from matching a longer one that begins with it.
    if (line.rfind(key + ":", 0) != 0) continue;
    // stoll skips the padding and stops at the unit: "1234 kB" gives 1234 * 1024 = 1263616.
    return std::stoll(line.substr(key.size() + 1)) * 1024;
  }
  return 0;
}

// The run delay in an open schedstat file: "<time on a processor> <time waiting for one>
// <slices>", in nanoseconds.
std::chrono::nanoseconds runDelayIn(int schedstat) {
  char text[96];
  // Reading at offset 0 leaves the file position alone, so one descriptor serves repeated
  // readings; a byte is kept for the terminator.
  const ssize_t got = schedstat >= 0 ? ::pread(schedstat, text, sizeof text - 1, 0) : -1;
  if (got <= 0) return {};
  text[got] = '\0';
  char* end = nullptr;
  // Parsed only to move `end` past the first number, to the run delay.
  std::strtoull(text, &end, 10);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::strtoull(end, nullptr, 10)));
}

}  // namespace

std::chrono::nanoseconds runDelayOfThisThread() {
  const int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  const std::chrono::nanoseconds delay = runDelayIn(schedstat);
  if (schedstat >= 0) ::close(schedstat);
  return delay;
}

ResourceMeter::ResourceMeter() {
  ensureCoreApplication();
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    if (!clear.flush()) ADD_FAILURE() << "ResourceMeter could not reset the peak resident memory";
  }
  baselineBytes_ = statusBytes("VmRSS");
  // Opened here, on the main thread: /proc/thread-self names the thread that opens it.
  schedstat_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kTick);
  lastTick_ = std::chrono::steady_clock::now();
  lastRunDelay_ = runDelay();
  connect(&timer_, &QTimer::timeout, this, [this] {
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::nanoseconds delay = runDelay();
    // A tick 30 ms after the last, 10 ms of it spent waiting for a processor, counts as 30 - 5 -
    // 10 = 15 ms.
    longest_ = std::max(longest_, now - lastTick_ - kTick - (delay - lastRunDelay_));
    lastTick_ = now;
    lastRunDelay_ = delay;
  });
  timer_.start();
}

ResourceMeter::~ResourceMeter() {
  if (schedstat_ >= 0) ::close(schedstat_);
}

std::chrono::nanoseconds ResourceMeter::runDelay() const { return runDelayIn(schedstat_); }

std::int64_t ResourceMeter::peakGrowthBytes() const { return statusBytes("VmHWM") - baselineBytes_; }

::testing::AssertionResult ResourceMeter::peakGrowthBelow(std::int64_t bound) const {
  if (kSanitizerAllocator) return ::testing::AssertionSuccess() << "not measured under a sanitizer's allocator";
  const std::int64_t growth = peakGrowthBytes();
  if (growth < bound) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the peak resident memory grew by " << (growth >> 20) << " MiB, the bound is "
                                       << (bound >> 20) << " MiB";
}

std::chrono::milliseconds ResourceMeter::longestStall() const {
  // A stall still going on counts too.
  const auto current = std::chrono::steady_clock::now() - lastTick_ - kTick - (runDelay() - lastRunDelay_);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(longest_, current));
}

}  // namespace kestro::testing
