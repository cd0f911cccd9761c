#pragma once
// The settings list's view of the five permissions: re-probed every 1.5 seconds (asking the
// desktop's slow peers again each time) while the store exists, so that a permission fixed
// elsewhere turns green by itself. `statesChanged` is emitted only when a state changed. Main
// thread.

#include <QObject>

#include <map>
#include <string>

#include "app/base/scheduler.h"
#include "app/onboarding/permission_probe.h"

namespace kestro {

class PermissionStatusStore final : public QObject {
  Q_OBJECT
 public:
  static constexpr double kPollSeconds = 1.5;

  // Refreshes at once, then polls.
  PermissionStatusStore(const PermissionServices& services, Scheduler& scheduler, QObject* parent = nullptr);
  ~PermissionStatusStore() override;

  void refresh();
  // The stored state; notDetermined for a kind without an entry.
  PermissionState state(PermissionKind kind) const;
  // By raw value.
  const std::map<std::string, PermissionState>& states() const { return states_; }
  const PermissionProbe& probe() const { return probe_; }

 signals:
  void statesChanged();

 private:
  PermissionProbe probe_;
  std::map<std::string, PermissionState> states_;
  ScheduledWork timer_;
};

}  // namespace kestro
