#pragma once
// The time source of every service, so that tests can set the time instead of sleeping.

#include <chrono>
#include <mutex>

namespace kestro {

using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime now() const = 0;
  virtual MonoTime monotonicNow() const = 0;
  // The process-wide real clock.
  static Clock& system();
};

class SystemClock final : public Clock {
 public:
  WallTime now() const override { return std::chrono::system_clock::now(); }
  MonoTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
};

// A clock that moves only when told to; wall and monotonic time advance together.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime start = WallTime(std::chrono::seconds(1'800'000'000)));
  WallTime now() const override;
  MonoTime monotonicNow() const override;
  // Any duration, rounded to whole nanoseconds so that many small steps add up exactly.
  template <class Rep, class Period>
  void advance(std::chrono::duration<Rep, Period> by) {
    advanceBy(std::chrono::round<std::chrono::nanoseconds>(by));
  }
  void advanceSeconds(double seconds) { advance(std::chrono::duration<double>(seconds)); }
  void setNow(WallTime t);  // moves wall time only (a clock change), not monotonic time

 private:
  void advanceBy(std::chrono::nanoseconds by);
  mutable std::mutex mutex_;
  WallTime wall_;
  MonoTime mono_;
};

}  // namespace kestro
