#include "app/base/cancellation_token.h"

#include <QTimer>

namespace kestro {

void CancellationToken::cancel() {
  if (state_->cancelled) return;
  state_->cancelled = true;
  for (auto& fn : std::exchange(state_->callbacks, {})) fn();
}

void CancellationToken::onCancel(std::function<void()> fn) {
  if (state_->cancelled) {
    fn();
    return;
  }
  state_->callbacks.push_back(std::move(fn));
}

void CancellationToken::Awaiter::await_suspend(std::coroutine_handle<> handle) {
  // Resumed from the event loop, never inside cancel()'s own call.
  token->onCancel([handle] { QTimer::singleShot(0, [handle] { handle.resume(); }); });
}

}  // namespace kestro
