/*
 * Answers each switch question from the defaults it is given and keeps no state of its own.
 * Injection and extraction ask storeEnabled first, so the master switch overrules both.
 */
#include "app/memory/memory_feature_flags.h"

#include <string>

#include "app/base/user_defaults.h"

namespace kestro::MemoryFeatureFlags {

namespace {
bool on(const UserDefaults& defaults, std::string_view key) { return defaults.plainBool(std::string(key)); }
}  // namespace

bool storeEnabled(const UserDefaults& defaults) { return on(defaults, kStoreEnabledKey); }
bool storeEnabled() { return storeEnabled(UserDefaults::standard()); }

bool injectionEnabled(const UserDefaults& defaults) {
  // An injection switch stored as on still gives false while the master is off, and its stored
  // value stays untouched.
  return storeEnabled(defaults) && on(defaults, kInjectionEnabledKey);
}
bool injectionEnabled() { return injectionEnabled(UserDefaults::standard()); }

bool extractionEnabled(const UserDefaults& defaults) {
  return storeEnabled(defaults) && on(defaults, kExtractionEnabledKey);
}
bool extractionEnabled() { return extractionEnabled(UserDefaults::standard()); }

}  // namespace kestro::MemoryFeatureFlags
