/*
 * Supplies the shared real clock and a mutex-guarded manual one.
 */
#include "app/base/clock.h"

namespace kestro {

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

// Monotonic time starts one hour past its epoch, so subtracting a shorter interval, say 30
// minutes, still leaves a positive time point.
ManualClock::ManualClock(WallTime start) : wall_(start), mono_(MonoTime(std::chrono::hours(1))) {}

WallTime ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

MonoTime ManualClock::monotonicNow() const {
  std::lock_guard lock(mutex_);
  return mono_;
}

void ManualClock::advanceBy(std::chrono::nanoseconds by) {
  std::lock_guard lock(mutex_);
  wall_ += std::chrono::duration_cast<WallTime::duration>(by);
  mono_ += std::chrono::duration_cast<MonoTime::duration>(by);
}


void ManualClock::setNow(WallTime t) {
  std::lock_guard lock(mutex_);
  wall_ = t;
}

}  // namespace kestro
