#pragma once
// The kinds whose request Kestro has fired, kept in the user default
// "Kestro.onboardingPromptedPermissions" (core/onboarding/prompt_memory_rules.h): read afresh on
// every call, and written only when a kind is new. Main thread: the read-modify-write has no
// lock of its own.

#include <set>

#include "core/onboarding/permission_kind.h"

namespace kestro {

class UserDefaults;

class PermissionPromptMemory {
 public:
  explicit PermissionPromptMemory(UserDefaults& defaults) : defaults_(defaults) {}
  std::set<PermissionKind> fired() const;
  void note(PermissionKind kind);

 private:
  UserDefaults& defaults_;
};

}  // namespace kestro
