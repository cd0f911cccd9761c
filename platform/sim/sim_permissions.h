#pragma once
// Scriptable permissions for tests: the test sets each reading, the settings programs and what
// blocks the accessibility tools; refreshes, snapshot reads and accessibility requests are
// counted. A request can grant accessibility, as switching on assistive technologies would.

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
  void requestAccessibility() override;

  // Scripting. Setting a reading emits nothing: the next read sees it (as a poll would).
  PermissionSnapshot& edit() { return snapshot_; }
  void set(PermissionKind kind, PermissionState state, std::optional<std::string> hint = std::nullopt);
  // Sets and announces the change, as a finished refresh would.
  void publish() { emit changed(); }
  void setGrantsAccessibilityOnRequest(bool grants) { grantsOnRequest_ = grants; }

  int reads() const { return reads_; }
  int refreshes() const { return refreshes_; }
  int accessibilityRequests() const { return accessibilityRequests_; }

 private:
  PermissionSnapshot snapshot_;
  mutable int reads_ = 0;
  int refreshes_ = 0;
  int accessibilityRequests_ = 0;
  bool grantsOnRequest_ = false;
};

}  // namespace kestro::platform
