#include "app/guides/user_step_waiter.h"

#include "app/guides/timeline.h"
#include "core/guides/user_step_wait.h"
#include "platform/input_monitor.h"

namespace kestro::guides {

UserStepWaiter::UserStepWaiter(Scheduler& scheduler, const Clock& clock, platform::GlobalInputMonitor& monitor)
    : scheduler_(scheduler), clock_(clock), monitor_(monitor) {}

UserStepWaiter::~UserStepWaiter() { disarm(); }

void UserStepWaiter::arm() {
  if (!monitors_.empty()) return;
  using platform::InputEvent;
  // Left and right releases; middle releases, scrolling and moves do not count.
  auto clicks = monitor_.addMonitor(platform::MouseUpMask, [this](const InputEvent& e) {
    if (e.button == 0 || e.button == 1) capture(UserAction{e.location});
  });
  // Modifier keys pressed alone are not a step.
  auto keys = monitor_.addMonitor(platform::KeyDownMask, [this](const InputEvent& e) {
    if (!e.isModifierKey) capture(UserAction{std::nullopt});
  });
  if (clicks) monitors_.push_back(*clicks);
  if (keys) monitors_.push_back(*keys);
}

void UserStepWaiter::capture(UserAction action) {
  // The last action between two polls is the one reported.
  captured_ = action;
  capturedAt_ = clock_.monotonicNow();
}

void UserStepWaiter::disarm() {
  for (int token : monitors_) monitor_.removeMonitor(token);
  monitors_.clear();
  captured_.reset();
}

void UserStepWaiter::cancel() {
  for (PauseGate* pause : pauses_) pause->cancel();
}

QCoro::Task<std::optional<UserStepWaiter::UserAction>> UserStepWaiter::waitForAction(double timeout) {
  if (waitOverride) {
    auto overridden = waitOverride(timeout);
    co_return co_await std::move(overridden);
  }
  captured_.reset();
  arm();
  const MonoTime start = clock_.monotonicNow();
  PauseGate pause(scheduler_);
  pauses_.insert(&pause);
  std::optional<UserAction> result;
  for (;;) {
    if (pause.isCancelled()) break;
    auto secondsSinceStart = [&](MonoTime t) { return std::chrono::duration<double>(t - start).count(); };
    // An action caught before the deadline wins, even when this poll comes after it.
    if (captured_ && secondsSinceStart(capturedAt_) < timeout) {
      result = captured_;
      break;
    }
    if (secondsSinceStart(clock_.monotonicNow()) >= timeout) break;
    auto sleep = pause.sleep(UserStepWait::pollIntervalSeconds);
    co_await sleep;
  }
  pauses_.erase(&pause);
  // Another wait may still be running: the monitors stay while one is.
  if (pauses_.empty()) disarm();
  co_return result;
}

}  // namespace kestro::guides
