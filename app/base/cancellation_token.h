#pragma once
// A flag that asks running work to stop, shared by copies. The deadline wrapper sets it when the
// time runs out; work that honours it stops promptly. Main thread only.

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace kestro {

class CancellationToken {
 public:
  CancellationToken() : state_(std::make_shared<State>()) {}

  bool isCancelled() const { return state_->cancelled; }
  // Sets the flag and runs every registered callback once; later calls do nothing.
  void cancel();
  // Runs `fn` when the token is cancelled (at once when it already is).
  void onCancel(std::function<void()> fn);

  // co_await token.cancelled(): resumes (from the event loop) once the token is cancelled.
  struct Awaiter {
    CancellationToken* token;
    bool await_ready() const noexcept { return token->isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}
  };
  Awaiter cancelled() { return Awaiter{this}; }

 private:
  struct State {
    bool cancelled = false;
    std::vector<std::function<void()>> callbacks;
  };
  std::shared_ptr<State> state_;
};

}  // namespace kestro
