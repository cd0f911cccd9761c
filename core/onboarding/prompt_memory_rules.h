#pragma once
// The memory of requests Kestro has fired, as stored: the raw values of the kinds, sorted
// ascending, without duplicates. Nothing ever removes an entry. Texts that name no kind (from a
// later version, say) are read as nothing and dropped at the next write.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/onboarding/permission_kind.h"

namespace kestro::PromptMemoryRules {

// The user default holding the list.
inline constexpr const char* kDefaultsKey = "Kestro.onboardingPromptedPermissions";

std::set<PermissionKind> fired(const std::vector<std::string>& stored);
// The list to store after noting `kind`, or nothing when it was already there (nothing to write).
std::optional<std::vector<std::string>> afterNoting(const std::set<PermissionKind>& fired, PermissionKind kind);

}  // namespace kestro::PromptMemoryRules
