#pragma once
// One worker thread that runs jobs one at a time in the order they were queued: the program's
// logs write their files here so that lines never interleave and callers rarely wait. Plain
// std::thread, so it works before (and without) a Qt event loop.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kestro {

class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  // Runs every job already queued, then stops the worker.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }

  // Queues a job and returns at once.
  void async(std::function<void()> job);
  // Queues a job and returns when it has run (after every job queued before it). Called from a
  // job of this queue it runs the job in place instead of waiting for itself.
  void sync(std::function<void()> job);
  // Returns when every job queued before the call has run.
  void barrier();
  // True on this queue's worker thread.
  bool isCurrent() const;

  // Returns when every job queued before the call on every queue of the process has run (the
  // caller's own queue, when called from a job, is skipped). For moments when the files those
  // jobs write are about to be removed, such as a test's temporary home.
  static void barrierAll();

 private:
  void run();
  void startLocked();

  std::string label_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
  std::thread::id workerId_;
};

// The shared background queue of the diagnostic logs ("launch.log", "ask.log"): appends happen
// off the caller's thread, one line at a time. Lives until the process ends.
SerialQueue& diagnosticsQueue();

}  // namespace kestro
