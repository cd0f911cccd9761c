/*
 * Keeps the last probed state and reason of each kind in two maps and signals when either map
 * differs from a fresh probe. A pass asks the desktop again and then refreshes from what is
 * already known; later answers arrive through Permissions::changed, which runs the refresh once
 * more.
 */
#include "app/onboarding/permission_status_store.h"

#include <QPointer>

#include "platform/permissions.h"

namespace kestro {

PermissionStatusStore::PermissionStatusStore(const PermissionServices& services, Scheduler& scheduler,
                                             std::function<bool()> seen, QObject* parent)
    : QObject(parent), scheduler_(scheduler), seen_(std::move(seen)), probe_(services) {
  refresh();
  // A refresh's answers show as they land.
  connect(&services.permissions, &platform::Permissions::changed, this, &PermissionStatusStore::refresh);
}

PermissionStatusStore::~PermissionStatusStore() { timer_.cancel(); }

void PermissionStatusStore::setPolling(bool polling) {
  // A repeated "on" must not restart the timer or count another pass.
  if (polling == isPolling()) return;
  timer_.cancel();
  if (!polling) {
    peersHeld_.reset();
    return;
  }
  // Held before the first pass, so that its questions already use the kept connections.
  peersHeld_ = probe_.services().permissions.holdPeers();
  pass();
  QPointer<PermissionStatusStore> self(this);
  timer_ = scheduler_.every(kPollSeconds, [self] {
    if (self && (!self->seen_ || self->seen_())) self->pass();
  });
}

void PermissionStatusStore::pass() {
  ++passes_;
  // The slow peers' answers land before the next pass; what is known now shows at once.
  probe_.services().permissions.refresh();
  refresh();
}

// Only reads and compares. It must not ask the desktop itself, because Permissions::changed leads
// here and each answer could then bring another question.
void PermissionStatusStore::refresh() {
  std::map<std::string, PermissionState> fresh;
  std::map<std::string, std::optional<std::string>> reasons;
  for (PermissionKind kind : kAllPermissionKinds) {
    fresh.emplace(std::string(rawValue(kind)), probe_.state(kind));
    reasons.emplace(std::string(rawValue(kind)), probe_.hint(kind));
  }
  if (fresh == states_ && reasons == reasons_) return;
  states_ = std::move(fresh);
  reasons_ = std::move(reasons);
  emit statesChanged();
}

PermissionState PermissionStatusStore::state(PermissionKind kind) const {
  auto it = states_.find(std::string(rawValue(kind)));
  return it == states_.end() ? PermissionState::notDetermined : it->second;
}

}  // namespace kestro
