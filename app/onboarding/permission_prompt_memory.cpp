/*
 * Reads the stored list into a set of kinds, and for a new kind writes the whole list back, with
 * PromptMemoryRules deciding both what counts and whether a write is due.
 */
#include "app/onboarding/permission_prompt_memory.h"

#include <nlohmann/json.hpp>

#include "app/base/user_defaults.h"
#include "core/onboarding/prompt_memory_rules.h"

namespace kestro {

std::set<PermissionKind> PermissionPromptMemory::fired() const {
  std::vector<std::string> stored;
  if (std::optional<nlohmann::json> array = defaults_.arrayValue(PromptMemoryRules::kDefaultsKey)) {
    // An entry that is not a string is skipped, and the rest still count.
    for (const nlohmann::json& item : *array)
      if (item.is_string()) stored.push_back(item.get<std::string>());
  }
  return PromptMemoryRules::fired(stored);
}

void PermissionPromptMemory::note(PermissionKind kind) {
  if (std::optional<std::vector<std::string>> list = PromptMemoryRules::afterNoting(fired(), kind))
    defaults_.setArray(PromptMemoryRules::kDefaultsKey, nlohmann::json(*list));
}

}  // namespace kestro
