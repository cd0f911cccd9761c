#pragma once
// Kestro's own request for a permission, fire and forget: the outcome shows at the next probe.
// Every kind is noted in the prompt memory first. The microphone: the sound server is asked for
// a capture source (MicPermission); speech: the walkthrough's hook when given, else the
// recogniser loads its model; accessibility and screen viewing: nothing is asked (the desktop's
// assistive technologies are the user's to switch on); location: sharing is switched on in the settings (when
// given) and the location provider is enabled and started or asked. Main thread.

#include <functional>

#include "app/onboarding/permission_prompt_memory.h"
#include "app/onboarding/permission_services.h"
#include "core/onboarding/permission_kind.h"

namespace kestro {

class AppSettings;

class PermissionRequester {
 public:
  explicit PermissionRequester(const PermissionServices& services);
  void requestFromSystem(PermissionKind kind, AppSettings* settings, const std::function<void()>& speechRequest);

 private:
  const PermissionServices& services_;
  PermissionPromptMemory memory_;
};

}  // namespace kestro
