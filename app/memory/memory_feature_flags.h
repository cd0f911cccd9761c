#pragma once
// The memory switches the user controls, read from the user defaults at every test so that a
// switch turned off in the settings takes effect at once. The settings model registers the
// three of them as on, so a key that was never written reads as on.

#include <string_view>

namespace kestro {

class UserDefaults;

namespace MemoryFeatureFlags {

// Memory as a whole: when off, nothing is written, injected or kept up.
inline constexpr std::string_view kStoreEnabledKey = "memory.storeEnabled";
// Writing memory after sessions, under the master switch.
inline constexpr std::string_view kExtractionEnabledKey = "memory.extractionEnabled";
// The memory block in prompts, under the master switch.
inline constexpr std::string_view kInjectionEnabledKey = "memory.injectionEnabled";
// Extraction receipts also list the operations of their patch. Never registered: absent is off.
inline constexpr std::string_view kDiagnosticsEnabledKey = "memory.diagnosticsEnabled";

bool storeEnabled(const UserDefaults& defaults);
bool storeEnabled();
// The master switch and the injection switch (the second is not read when the first is off).
bool injectionEnabled(const UserDefaults& defaults);
bool injectionEnabled();
// The master switch and the extraction switch (likewise).
bool extractionEnabled(const UserDefaults& defaults);
bool extractionEnabled();

}  // namespace MemoryFeatureFlags
}  // namespace kestro
