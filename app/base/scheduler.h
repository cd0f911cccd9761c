#pragma once
// Delayed and repeating work on the main thread. Services take a Scheduler& so that tests drive
// time with ManualScheduler instead of sleeping.

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "app/base/clock.h"

class QObject;

namespace kestro {

// Cancels its work when cancel() is called; dropping the handle does not cancel. `release`,
// when given, frees what keeps the work waiting (its timer) at the first cancel of any copy, so
// that cancelled work wakes nothing when its time comes.
class ScheduledWork {
 public:
  ScheduledWork() = default;
  explicit ScheduledWork(std::shared_ptr<bool> alive, std::function<void()> release = {})
      : alive_(std::move(alive)),
        release_(release ? std::make_shared<std::function<void()>>(std::move(release)) : nullptr) {}
  void cancel() {
    if (alive_) *alive_ = false;
    if (release_ && *release_) std::exchange(*release_, {})();
  }
  bool isActive() const { return alive_ && *alive_; }

 private:
  std::shared_ptr<bool> alive_;
  std::shared_ptr<std::function<void()>> release_;
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Runs fn once, `seconds` from now.
  virtual ScheduledWork after(double seconds, std::function<void()> fn) = 0;
  // Runs fn every `seconds` until cancelled; the first run is one interval from now.
  virtual ScheduledWork every(double seconds, std::function<void()> fn) = 0;
};

// Qt timers on the thread of `context` (the main thread for the app's scheduler).
class QtScheduler final : public Scheduler {
 public:
  explicit QtScheduler(QObject* context = nullptr);
  // The program's main-thread scheduler. Its timers hang on an object that lives until the
  // process ends, not on the application object: work still waiting when the application object
  // goes at the end of main (a retry's pause, a poll) stays where it waits, with the coroutine
  // suspended on it, and the process's end takes it. Freed with the application object, the
  // timer would take its wait's only link to that coroutine, which would then be lost, not left.
  static QtScheduler& application();
  ScheduledWork after(double seconds, std::function<void()> fn) override;
  ScheduledWork every(double seconds, std::function<void()> fn) override;

 private:
  QObject* context_;
};

// Time moves only through advance(); due work runs in time order (ties in scheduling order) on
// the caller's thread. Work scheduled while advancing runs in the same advance when it falls due.
class ManualScheduler final : public Scheduler {
 public:
  ManualScheduler();
  explicit ManualScheduler(ManualClock& clock);
  ScheduledWork after(double seconds, std::function<void()> fn) override;
  ScheduledWork every(double seconds, std::function<void()> fn) override;

  void advance(double seconds);
  // Runs everything due now without moving time.
  void runDue() { advance(0); }
  std::size_t pendingCount() const;
  ManualClock& clock() { return *clock_; }

 private:
  struct Entry {
    std::function<void()> fn;
    std::shared_ptr<bool> alive;
    std::chrono::nanoseconds interval;  // zero for one-shot
  };
  // Whole nanoseconds, so that many small steps add up exactly.
  std::unique_ptr<ManualClock> ownClock_;
  ManualClock* clock_;
  std::chrono::nanoseconds now_{0};
  unsigned long long sequence_ = 0;
  std::multimap<std::pair<std::chrono::nanoseconds, unsigned long long>, Entry> queue_;
};

}  // namespace kestro
