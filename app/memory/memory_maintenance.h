#pragma once
// The memory database's housekeeping, run once per launch on a worker thread: old session
// summaries are deleted, recently seen forming patterns are promoted once per installation, and
// stale forming patterns decay. Each step that changed something writes a "memory_write"
// receipt; a failing step writes one "prune_failed" receipt, waits until it is on disk, and
// leaves the remaining steps to the next launch.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/memory/memory_store.h"

namespace kestro {

class UserDefaults;

namespace MemoryMaintenance {

// Episodes that ended more than this long before the launch are deleted (90 days).
inline constexpr std::int64_t kEpisodeRetentionSeconds = 7'776'000;
// Forming patterns updated within this long before the launch are promoted by the rescue.
inline constexpr std::int64_t kRescueWindowSeconds = 2'592'000;
// Set once the rescue has succeeded on this installation.
inline constexpr std::string_view kRescueDoneKey = "Kestro.memoryLegacyObservationRescueDone";

// On the standard user defaults and the default database. Synchronous; never fails.
void runAtLaunch(std::chrono::system_clock::time_point now);
// The same on the given switches and database file.
void runAtLaunch(std::chrono::system_clock::time_point now, UserDefaults& defaults,
                 const std::filesystem::path& databaseURL, MemoryStoreOptions options = {});

}  // namespace MemoryMaintenance
}  // namespace kestro
