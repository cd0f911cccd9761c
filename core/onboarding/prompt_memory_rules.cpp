/*
 * Reads the stored texts into a set of kinds, which drops duplicates and unknown texts, and builds
 * the next list to store from that set.
 */
#include "core/onboarding/prompt_memory_rules.h"

#include <algorithm>

namespace kestro::PromptMemoryRules {

std::set<PermissionKind> fired(const std::vector<std::string>& stored) {
  std::set<PermissionKind> kinds;
  for (const std::string& text : stored)
    if (std::optional<PermissionKind> kind = permissionKindFromRaw(text)) kinds.insert(*kind);
  return kinds;
}

std::optional<std::vector<std::string>> afterNoting(const std::set<PermissionKind>& fired, PermissionKind kind) {
  if (fired.count(kind)) return std::nullopt;
  std::vector<std::string> list;
  for (PermissionKind k : fired) list.emplace_back(rawValue(k));
  list.emplace_back(rawValue(kind));
  // The set runs in enumeration order, microphone first; sorting the texts puts accessibility
  // first.
  std::sort(list.begin(), list.end());
  return list;
}

}  // namespace kestro::PromptMemoryRules
