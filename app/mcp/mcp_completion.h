#pragma once
// A one-shot result that coroutines wait for and another part of the program finishes: the
// reply of one MCP request, the end of one wait. Finished at most once; the waiting coroutine is
// resumed from the event loop, never inside `finish`, so whoever finishes it (a reader in the
// middle of cutting lines, a timer) is never re-entered.
//
//   auto done = std::make_shared<MCPCompletion<int>>();
//   ... elsewhere: done->finish(42);
//   int value = co_await done->wait();
//
// Main thread only (or the thread of the application object's event loop).

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestro {

template <typename T>
class MCPCompletion : public std::enable_shared_from_this<MCPCompletion<T>> {
 public:
  // False when it was finished before (the value is dropped).
  bool finish(T value) {
    if (value_) return false;
    value_.emplace(std::move(value));
    for (std::coroutine_handle<> waiter : std::exchange(waiters_, {})) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    return true;
  }
  bool isFinished() const { return value_.has_value(); }

  class Awaiter {
   public:
    explicit Awaiter(std::shared_ptr<MCPCompletion> completion) : completion_(std::move(completion)) {}
    bool await_ready() const noexcept { return completion_->value_.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { completion_->waiters_.push_back(waiter); }
    T await_resume() { return *completion_->value_; }

   private:
    std::shared_ptr<MCPCompletion> completion_;  // kept alive while the coroutine waits
  };
  // Any number of coroutines may wait; each gets a copy of the value.
  Awaiter wait() { return Awaiter(this->shared_from_this()); }

 private:
  std::optional<T> value_;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace kestro
