/*
 * Fills the snapshot with granted readings and lets a test replace them one by one. Holds are
 * tracked by a shared_ptr's use count, not by a separate counter.
 */
#include "platform/sim/sim_permissions.h"

namespace kestro::platform {

SimPermissions::SimPermissions() {
  for (PermissionReading* r : {&snapshot_.microphone, &snapshot_.speech, &snapshot_.accessibility,
                               &snapshot_.screenRecording})
    r->state = PermissionState::granted;
  snapshot_.accessibilityBlock = AccessibilityBlock::none;
  snapshot_.soundSettings = SettingsPanel{"gnome-control-center", {"sound"}};
  snapshot_.accessibilitySettings = SettingsPanel{"gnome-control-center", {"universal-access"}};
}

void SimPermissions::set(PermissionKind kind, PermissionState state, std::optional<std::string> hint) {
  // The whole reading is replaced, so leaving out the hint clears an earlier one.
  PermissionReading reading{state, std::move(hint)};
  switch (kind) {
    case PermissionKind::microphone: snapshot_.microphone = reading; break;
    case PermissionKind::speech: snapshot_.speech = reading; break;
    case PermissionKind::accessibility: snapshot_.accessibility = reading; break;
    case PermissionKind::screenRecording: snapshot_.screenRecording = reading; break;
    case PermissionKind::location: break;  // the location provider's
  }
}

// The returned pointer shares ownership with holds_, so dropping it ends the hold. Two live holds
// make a use count of 3, from which holds() subtracts the member's own reference.
std::shared_ptr<void> SimPermissions::holdPeers() { return std::shared_ptr<void>(holds_, holds_.get()); }

}  // namespace kestro::platform
