#pragma once
// Notices the user's next mouse-button release (left or right) or key press in other
// applications and reports it, with the click position in global top-left points. It installs
// its global monitors only while a wait runs. Used on the main thread only.

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "core/geometry/geometry.h"

namespace kestro::platform {
class GlobalInputMonitor;
}

namespace kestro::guides {

class PauseGate;

class UserStepWaiter {
 public:
  struct UserAction {
    // Where a mouse button was released; absent for a key press.
    std::optional<Point> clickTopLeft;
    friend bool operator==(const UserAction&, const UserAction&) = default;
  };

  UserStepWaiter(Scheduler& scheduler, const Clock& clock, platform::GlobalInputMonitor& monitor);
  ~UserStepWaiter();

  // The user's action, or none when `timeout` seconds pass (or the wait is cancelled) first. An
  // action caught before the deadline is reported even when the poll that picks it up comes
  // after the deadline.
  QCoro::Task<std::optional<UserAction>> waitForAction(double timeout);
  // Ends every running wait within one poll, with none.
  void cancel();

  // When set, replaces the whole wait (no monitor is installed).
  std::function<QCoro::Task<std::optional<UserAction>>(double)> waitOverride;

  // Monitors installed now (0 when disarmed).
  std::size_t monitorCount() const { return monitors_.size(); }

 private:
  void arm();
  void disarm();
  void capture(UserAction action);

  Scheduler& scheduler_;
  const Clock& clock_;
  platform::GlobalInputMonitor& monitor_;
  std::vector<int> monitors_;
  std::optional<UserAction> captured_;
  MonoTime capturedAt_;
  std::set<PauseGate*> pauses_;
};

}  // namespace kestro::guides
