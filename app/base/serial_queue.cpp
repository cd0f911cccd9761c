#include "app/base/serial_queue.h"

#include <pthread.h>

#include <future>
#include <memory>
#include <set>
#include <vector>

namespace kestro {

namespace {

// Every live queue, for barrierAll(). Never destroyed, like the queues that live until exit.
std::mutex& registryMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::set<SerialQueue*>& registry() {
  static auto* queues = new std::set<SerialQueue*>;
  return *queues;
}

}  // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
  std::lock_guard lock(registryMutex());
  registry().insert(this);
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(registryMutex());
    registry().erase(this);
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) {
    if (std::this_thread::get_id() == worker_.get_id()) worker_.detach();
    else worker_.join();
  }
}

void SerialQueue::startLocked() {
  if (worker_.joinable()) return;
  worker_ = std::thread([this] { run(); });
  workerId_ = worker_.get_id();
  // Thread names are at most 15 characters on Linux.
  pthread_setname_np(worker_.native_handle(), label_.substr(0, 15).c_str());
}

void SerialQueue::async(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    startLocked();
  }
  wake_.notify_one();
}

void SerialQueue::sync(std::function<void()> job) {
  if (isCurrent()) {
    job();
    return;
  }
  // Shared with the job, so the worker never touches a promise the waiting caller has dropped.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  async([&job, done] {
    try {
      job();
    } catch (...) {
    }
    done->set_value();
  });
  finished.wait();
}

void SerialQueue::barrier() {
  sync([] {});
}

void SerialQueue::barrierAll() {
  std::vector<std::future<void>> marks;
  {
    // Queued while the registry is held, so no queue can go away in between; a queue destroyed
    // afterwards still runs every job it holds, the marker too, before it stops.
    std::lock_guard lock(registryMutex());
    for (SerialQueue* queue : registry()) {
      {
        std::lock_guard queueLock(queue->mutex_);
        if (!queue->worker_.joinable()) continue;  // never given a job
      }
      if (queue->isCurrent()) continue;
      auto reached = std::make_shared<std::promise<void>>();
      marks.push_back(reached->get_future());
      queue->async([reached] { reached->set_value(); });
    }
  }
  for (std::future<void>& mark : marks) mark.wait();
}

bool SerialQueue::isCurrent() const {
  std::lock_guard lock(mutex_);
  return worker_.joinable() && std::this_thread::get_id() == workerId_;
}

void SerialQueue::run() {
  std::deque<std::function<void()>> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping and drained
    // Take every queued job at once: callers then rarely wait for the lock behind the worker.
    batch.swap(jobs_);
    lock.unlock();
    for (auto& job : batch) {
      // A job must not take the queue down with it; losing its own work is all it may cost.
      try {
        job();
      } catch (...) {
      }
    }
    batch.clear();
    lock.lock();
  }
}

SerialQueue& diagnosticsQueue() {
  // Never destroyed: lines may be queued from static destructors late in the process's exit.
  static auto* queue = new SerialQueue("kestro.diagnostics");
  return *queue;
}

}  // namespace kestro
