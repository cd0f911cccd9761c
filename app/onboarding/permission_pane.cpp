/*
 * Chooses by permission kind between launching a desktop settings program, calling back into
 * Kestro and doing nothing.
 */
#include "app/onboarding/permission_pane.h"

#include "platform/permissions.h"
#include "platform/workspace.h"

namespace kestro {

bool PermissionPane::open() const {
  const platform::PermissionSnapshot& s = services_.permissions.snapshot();
  switch (kind_) {
    case PermissionKind::microphone:
      return s.soundSettings && services_.workspace.openSettingsPanel(*s.soundSettings);
    case PermissionKind::location:
      // Calling an empty std::function would throw, so a missing callback counts as nothing
      // opened.
      if (!services_.openKestroSettings) return false;
      services_.openKestroSettings();
      return true;
    case PermissionKind::accessibility:
    case PermissionKind::speech:
    case PermissionKind::screenRecording: return false;
  }
  return false;
}

}  // namespace kestro
