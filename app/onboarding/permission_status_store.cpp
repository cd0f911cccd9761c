#include "app/onboarding/permission_status_store.h"

#include <QPointer>

#include "platform/permissions.h"

namespace kestro {

PermissionStatusStore::PermissionStatusStore(const PermissionServices& services, Scheduler& scheduler, QObject* parent)
    : QObject(parent), probe_(services) {
  refresh();
  QPointer<PermissionStatusStore> self(this);
  timer_ = scheduler.every(kPollSeconds, [self] {
    if (!self) return;
    self->probe_.services().permissions.refresh();
    self->refresh();
  });
}

PermissionStatusStore::~PermissionStatusStore() { timer_.cancel(); }

void PermissionStatusStore::refresh() {
  std::map<std::string, PermissionState> fresh;
  for (PermissionKind kind : kAllPermissionKinds) fresh.emplace(std::string(rawValue(kind)), probe_.state(kind));
  if (fresh == states_) return;
  states_ = std::move(fresh);
  emit statesChanged();
}

PermissionState PermissionStatusStore::state(PermissionKind kind) const {
  auto it = states_.find(std::string(rawValue(kind)));
  return it == states_.end() ? PermissionState::notDetermined : it->second;
}

}  // namespace kestro
