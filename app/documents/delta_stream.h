#pragma once
// An unbounded queue of text deltas between a writer (the model's stream) and a reader that
// pulls them as a coroutine (the typing engine): the writer never waits on the typist, and the
// reader waits only while the queue is empty and not yet finished. Main thread only.

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/automation/one_shot.h"

namespace kestro {

class DeltaStream {
 public:
  void push(std::string delta) {
    if (finished_ || delta.empty()) return;
    queue_.push_back(std::move(delta));
    wake();
  }
  // Later pushes are ignored; the reader gets what is queued, then the end.
  void finish() {
    finished_ = true;
    wake();
  }
  bool finished() const { return finished_; }

  // The next delta, or nothing once the stream is finished and drained.
  static QCoro::Task<std::optional<std::string>> next(std::shared_ptr<DeltaStream> self) {
    while (self->queue_.empty() && !self->finished_) {
      auto shot = std::make_shared<OneShot>();
      self->waiter_ = shot;
      co_await *shot;
    }
    if (self->queue_.empty()) co_return std::nullopt;
    std::string delta = std::move(self->queue_.front());
    self->queue_.pop_front();
    co_return delta;
  }

 private:
  void wake() {
    if (auto shot = std::exchange(waiter_, nullptr)) shot->fire();
  }

  std::deque<std::string> queue_;
  bool finished_ = false;
  std::shared_ptr<OneShot> waiter_;
};

}  // namespace kestro
