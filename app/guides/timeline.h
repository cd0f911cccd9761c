#pragma once
// Time for the screen guides' motions, on a Scheduler so that tests drive it by hand:
// frame-by-frame animations, and pauses that coroutines await and that can be cut short.

#include <coroutine>
#include <functional>
#include <memory>

#include "app/base/scheduler.h"

namespace kestro::guides {

inline constexpr double kFramesPerSecond = 60;

// Calls `frame(progress)` about 60 times a second for `seconds` (progress rising to exactly 1 at
// the last frame, which falls at `seconds`), then `done`. The first frame comes one frame
// interval from now. Cancelling the handle stops it; `done` then never runs.
ScheduledWork animate(Scheduler& scheduler, double seconds, std::function<void(double)> frame,
                      std::function<void()> done = {});

// Pauses on a scheduler for one coroutine at a time. `cancel()` ends the pause in progress on
// the scheduler's next turn and makes every later pause end at once, until `reset()`.
class PauseGate {
 public:
  explicit PauseGate(Scheduler& scheduler) : scheduler_(scheduler) {}
  ~PauseGate() { pending_.cancel(); }  // a coroutine still paused then stays suspended
  PauseGate(const PauseGate&) = delete;
  PauseGate& operator=(const PauseGate&) = delete;

  struct Awaiter {
    PauseGate& gate;
    double seconds;
    bool await_ready() const noexcept { return gate.cancelled_; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}
  };
  // co_await a named result: `auto pause = gate.sleep(s); co_await pause;`
  Awaiter sleep(double seconds) { return Awaiter{*this, seconds}; }

  void cancel();
  void reset() { cancelled_ = false; }
  bool isCancelled() const { return cancelled_; }

 private:
  void resume();

  Scheduler& scheduler_;
  ScheduledWork pending_;
  std::coroutine_handle<> waiting_;
  bool cancelled_ = false;
};

}  // namespace kestro::guides
