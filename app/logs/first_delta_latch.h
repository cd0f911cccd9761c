#pragma once
// Lets a streaming callback record the "first-delta" timing point once per model step, from any
// thread: one latch per step; the first tryTrip() answers true, every later one false.

#include <mutex>

namespace kestro {

class FirstDeltaLatch {
 public:
  // True exactly once: the caller then records "first-delta" through its profiler.
  bool tryTrip() {
    std::lock_guard lock(lock_);
    if (tripped_) return false;
    tripped_ = true;
    return true;
  }

 private:
  std::mutex lock_;
  bool tripped_ = false;
};

}  // namespace kestro
