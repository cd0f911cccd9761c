#pragma once
// A value that arrives once, awaited by one coroutine: the first complete() wins, later ones are
// ignored, and the waiter resumes from the event loop (never inside the call that completed it,
// so the completer's own state is settled first). Main thread only. Copies share the value.
//
//   Completion<bool> drained;
//   ... elsewhere: drained.complete(true);
//   bool played = co_await drained;   // a named local: never await a temporary (g++ 12)

#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace kestro {

template <typename T>
class Completion {
 public:
  Completion() : state_(std::make_shared<State>()) {}

  bool isDone() const { return state_->value.has_value(); }

  void complete(T value) {
    if (state_->value) return;
    state_->value = std::move(value);
    if (std::coroutine_handle<> waiter = std::exchange(state_->waiter, nullptr))
      QTimer::singleShot(0, [waiter] { waiter.resume(); });
  }

  auto operator co_await() const {
    struct Awaiter {
      std::shared_ptr<typename Completion::State> state;
      bool await_ready() const noexcept { return state->value.has_value(); }
      void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
      T await_resume() { return *state->value; }
    };
    return Awaiter{state_};
  }

 private:
  struct State {
    std::optional<T> value;
    std::coroutine_handle<> waiter;
  };
  std::shared_ptr<State> state_;
};

}  // namespace kestro
