#pragma once
// Small awaitables for the automation services: a one-time signal a coroutine can wait for, and
// a wait on the Scheduler (so tests move time with ManualScheduler instead of sleeping).

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

#include "app/base/cancellation_token.h"
#include "app/base/scheduler.h"

namespace kestro {

// Resumes the coroutine waiting on it when `fire()` is called; later calls do nothing, and a
// wait that starts after the signal does not suspend. Hold it in a shared_ptr when callbacks
// may outlive the waiter.
class OneShot {
 public:
  OneShot() = default;
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;

  void fire() {
    if (fired_) return;
    fired_ = true;
    if (auto h = std::exchange(waiter_, {})) h.resume();
  }
  bool fired() const { return fired_; }

  // The awaiter refers to this object: coroutine promises may copy what a co_await names.
  struct Awaiter {
    OneShot* shot;
    bool await_ready() const noexcept { return shot->fired_; }
    void await_suspend(std::coroutine_handle<> h) noexcept { shot->waiter_ = h; }
    void await_resume() const noexcept {}
  };
  Awaiter operator co_await() noexcept { return Awaiter{this}; }

 private:
  bool fired_ = false;
  std::coroutine_handle<> waiter_;
};

// Waits `seconds` on the scheduler. A cancelled token ends the wait early (from the scheduler,
// never inside cancel() itself), or skips it when it is cancelled already.
inline QCoro::Task<void> waitSeconds(Scheduler& scheduler, double seconds, CancellationToken cancel = {}) {
  if (cancel.isCancelled()) co_return;
  auto shot = std::make_shared<OneShot>();
  ScheduledWork timer = scheduler.after(seconds, [shot] { shot->fire(); });
  cancel.onCancel([shot, &scheduler] { scheduler.after(0, [shot] { shot->fire(); }); });
  co_await *shot;
  timer.cancel();
}

}  // namespace kestro
