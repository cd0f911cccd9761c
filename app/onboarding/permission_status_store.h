#pragma once
// The settings list's view of the five permissions: re-probed every 1.5 seconds while it polls,
// asking the desktop's slow peers again each time over connections kept for as long as the poll
// runs, so that a permission fixed elsewhere turns green by itself. Its owner polls only while
// the list is on screen: nothing is asked for a hidden Settings window. `statesChanged` is
// emitted only when a state or the desktop's reason for one changed. Main thread.

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/base/scheduler.h"
#include "app/onboarding/permission_probe.h"

namespace kestro {

class PermissionStatusStore final : public QObject {
  Q_OBJECT
 public:
  static constexpr double kPollSeconds = 1.5;

  // Refreshes at once; polls only once `setPolling(true)`. `seen`, when given, says whether the
  // list is still where the user can see it: a pass that comes due once it is not (hidden, before
  // its owner has stopped the poll) asks nothing.
  PermissionStatusStore(const PermissionServices& services, Scheduler& scheduler, std::function<bool()> seen = {},
                        QObject* parent = nullptr);
  ~PermissionStatusStore() override;

  void refresh();
  // On: the slow peers are asked again at once and then every 1.5 seconds; off: nothing more is
  // asked and their connections close.
  void setPolling(bool polling);
  bool isPolling() const { return timer_.isActive(); }
  // Passes of the poll so far (each asks the slow peers once).
  int passes() const { return passes_; }
  // The stored state; notDetermined for a kind without an entry.
  PermissionState state(PermissionKind kind) const;
  // By raw value.
  const std::map<std::string, PermissionState>& states() const { return states_; }
  const PermissionProbe& probe() const { return probe_; }

 signals:
  void statesChanged();

 private:
  void pass();

  Scheduler& scheduler_;
  std::function<bool()> seen_;
  PermissionProbe probe_;
  std::map<std::string, PermissionState> states_;
  std::map<std::string, std::optional<std::string>> reasons_;
  ScheduledWork timer_;
  std::shared_ptr<void> peersHeld_;
  int passes_ = 0;
};

}  // namespace kestro
