#pragma once
// Where each permission stands, read without asking anything and without blocking: the desktop's
// snapshot (platform/permissions.h), the prompt memory for accessibility (missing and never
// requested reads notDetermined, missing after a request denied), and the location provider's
// authorisation for location (unavailable where this computer has no location service). Also what a missing one's call to action needs: the desktop's
// reason and whether the kind's settings program is installed. Main thread.

#include <optional>
#include <string>

#include "app/onboarding/permission_prompt_memory.h"
#include "app/onboarding/permission_services.h"
#include "core/onboarding/permission_flow.h"

namespace kestro {

namespace platform {
struct PermissionSnapshot;
}

class PermissionProbe {
 public:
  explicit PermissionProbe(const PermissionServices& services);

  PermissionState state(PermissionKind kind) const;
  // Why the kind is missing, in one sentence; none when granted or unknown.
  std::optional<std::string> hint(PermissionKind kind) const;
  // The kind's settings program can be started (the microphone's sound settings).
  bool settingsProgramInstalled(PermissionKind kind) const;
  // Where accessibility stands, as every screen words it.
  AccessibilityStatus accessibilityStatus() const;
  static AccessibilityStatus accessibilityStatusOf(const platform::PermissionSnapshot& snapshot);
  // The call to action for the kind with the desktop's program and reason.
  PermissionCallToAction callToAction(PermissionKind kind, bool promptAvailable) const;

  const PermissionServices& services() const { return services_; }
  const PermissionPromptMemory& memory() const { return memory_; }

 private:
  const PermissionServices& services_;
  PermissionPromptMemory memory_;
};

}  // namespace kestro
