#pragma once
// Where a missing permission is fixed outside Kestro's own request: the desktop's sound settings
// (gnome-control-center sound, else pavucontrol) for the microphone, Kestro's own Settings for
// location. Speech, accessibility (whose switch no settings program of the desktop holds) and
// screen viewing have no such place, nor does a kind whose program is not installed: opening them
// does nothing. Main thread.

#include "app/onboarding/permission_services.h"
#include "core/onboarding/permission_kind.h"

namespace kestro {

class PermissionPane {
 public:
  PermissionPane(PermissionKind kind, const PermissionServices& services) : kind_(kind), services_(services) {}
  // True when something was opened.
  bool open() const;

 private:
  PermissionKind kind_;
  const PermissionServices& services_;
};

}  // namespace kestro
