#pragma once
// Scriptable permissions for tests: the test sets each reading, the settings programs and what
// blocks the accessibility tools; refreshes and snapshot reads are counted, and the peers' holds
// alive.

#include "platform/permissions.h"

namespace kestro::platform {

class SimPermissions final : public Permissions {
  Q_OBJECT
 public:
  // Everything granted, both settings programs installed.
  SimPermissions();

  const PermissionSnapshot& snapshot() const override {
    ++reads_;
    return snapshot_;
  }
  void refresh() override { ++refreshes_; }
  std::shared_ptr<void> holdPeers() override;

  // Scripting. Setting a reading emits nothing: the next read sees it (as a poll would).
  PermissionSnapshot& edit() { return snapshot_; }
  void set(PermissionKind kind, PermissionState state, std::optional<std::string> hint = std::nullopt);
  // Sets and announces the change, as a finished refresh would.
  void publish() { emit changed(); }

  int reads() const { return reads_; }
  int refreshes() const { return refreshes_; }
  // Holds alive now.
  long holds() const { return holds_.use_count() - 1; }

 private:
  PermissionSnapshot snapshot_;
  mutable int reads_ = 0;
  int refreshes_ = 0;
  std::shared_ptr<int> holds_ = std::make_shared<int>(0);
};

}  // namespace kestro::platform
