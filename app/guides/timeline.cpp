/*
 * Chains scheduler callbacks: each animation frame books the next and keeps the shared state
 * alive, while a pause parks one coroutine handle that the timer or a cancel resumes through the
 * same method.
 */
#include "app/guides/timeline.h"

#include <algorithm>
#include <cmath>

namespace kestro::guides {

namespace {

struct Animation {
  Scheduler* scheduler;
  std::shared_ptr<bool> alive;
  int frames;
  double interval;
  std::function<void(double)> frame;
  std::function<void()> done;
};

void runFrame(const std::shared_ptr<Animation>& a, int index) {
  // The handle only cancels what is still to come: each frame checks it.
  a->scheduler->after(a->interval, [a, index] {
    if (!*a->alive) return;
    double progress = index >= a->frames ? 1.0 : double(index) / a->frames;
    a->frame(progress);
    if (!*a->alive) return;
    if (index >= a->frames) {
      *a->alive = false;
      if (a->done) a->done();
      return;
    }
    runFrame(a, index + 1);
  });
}

}  // namespace

ScheduledWork animate(Scheduler& scheduler, double seconds, std::function<void(double)> frame,
                      std::function<void()> done) {
  auto a = std::make_shared<Animation>();
  a->scheduler = &scheduler;
  a->alive = std::make_shared<bool>(true);
  // Rounding up keeps a frame no longer than 1/60 s: 0.02 s gives 1.2, so 2 frames of 0.01 s with
  // progress 0.5 and 1. Zero or negative time still gives one frame, at progress 1.
  a->frames = std::max(1, static_cast<int>(std::ceil(std::max(seconds, 0.0) * kFramesPerSecond)));
  a->interval = std::max(seconds, 0.0) / a->frames;
  a->frame = std::move(frame);
  a->done = std::move(done);
  runFrame(a, 1);
  return ScheduledWork(a->alive);
}

void PauseGate::Awaiter::await_suspend(std::coroutine_handle<> handle) {
  gate.waiting_ = handle;
  gate.pending_ = gate.scheduler_.after(seconds, [g = &gate] { g->resume(); });
}

void PauseGate::resume() {
  // Emptied before resuming, because the coroutine may pause again at once and store a new handle
  // here.
  auto handle = std::exchange(waiting_, {});
  if (handle) handle.resume();
}

void PauseGate::cancel() {
  cancelled_ = true;
  if (!waiting_) return;
  pending_.cancel();
  // Resume from the scheduler, never from inside the caller of cancel().
  pending_ = scheduler_.after(0, [this] { resume(); });
}

}  // namespace kestro::guides
