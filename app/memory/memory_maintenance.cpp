/*
 * Runs the housekeeping steps in a fixed order against one store opened for the run: prune
 * episodes, rescue forming patterns, decay stale ones. Each step's result is tested before the
 * next begins, and the first error goes to failed() and ends the run. Only an open failure is also
 * reported through reportUnusable. The rescue flag in the defaults is the one piece of state
 * carried here from launch to launch.
 */
#include "app/memory/memory_maintenance.h"

#include <string>

#include "app/base/user_defaults.h"
#include "app/memory/memory_feature_flags.h"
#include "app/logs/receipt_log.h"
#include "core/fs/store_file.h"

namespace kestro::MemoryMaintenance {

namespace {

constexpr std::string_view kReceiptKind = "memory_write";

void receipt(ReceiptDetail detail) { ReceiptLog::append(kReceiptKind, detail, true); }

// The failure receipt is on disk before the housekeeping returns.
void failed(const MemoryStoreError& error) {
  ReceiptLog::append(kReceiptKind, {{"outcome", "prune_failed"}}, false, error.description());
  ReceiptLog::flush();
}

// Said once, at start, where whoever runs Kestro sees it: memory is off until the file is mended.
void reportUnusable(const std::filesystem::path& file, const MemoryStoreError& error) {
  std::string why;
  switch (error.kind) {
    case MemoryStoreError::Case::UnsupportedSchemaVersion:
      why = "it was written by a newer Kestro (schema version " + std::to_string(error.version) + ")";
      break;
    case MemoryStoreError::Case::OpenFailed:
    case MemoryStoreError::Case::Sql:
    case MemoryStoreError::Case::NotFound:
      why = error.text;
      break;
  }
  fs::reportProblem("memory: " + file.string() + " can't be used (" + why +
                    "); Kestro runs without long-term memory until it is repaired or moved away");
}

}  // namespace

void runAtLaunch(std::chrono::system_clock::time_point now) {
  runAtLaunch(now, UserDefaults::standard(), MemoryStore::defaultDatabaseURL());
}

void runAtLaunch(std::chrono::system_clock::time_point now, UserDefaults& defaults,
                 const std::filesystem::path& databaseURL, MemoryStoreOptions options) {
  // Tested before the open, so a switched-off memory doesn't even get a database file.
  if (!MemoryFeatureFlags::storeEnabled(defaults)) return;

  auto store = MemoryStore::open(databaseURL, std::move(options));
  if (!store) {
    reportUnusable(databaseURL, store.error());
    return failed(store.error());
  }

  auto pruned = store->pruneEpisodes(now - std::chrono::seconds(kEpisodeRetentionSeconds));
  if (!pruned) return failed(pruned.error());
  // The cutoff is now minus 7,776,000 s: an episode that ended 91 days ago goes, one of 89 days
  // stays. A count of 0 writes no receipt.
  if (*pruned >= 1) receipt({{"outcome", "episodes_pruned"}, {"count", std::to_string(*pruned)}});

  const std::string rescueKey(kRescueDoneKey);
  if (!defaults.plainBool(rescueKey)) {
    auto promoted = store->materializeLegacyFormingObservations(now - std::chrono::seconds(kRescueWindowSeconds));
    if (!promoted) return failed(promoted.error());
    // Set only after the rescue succeeded, also when it promoted 0 patterns. A failure returned
    // above, so the next launch tries the rescue again.
    defaults.setBool(rescueKey, true);
    if (*promoted >= 1)
      receipt({{"outcome", "forming_observations_materialized"}, {"count", std::to_string(*promoted)}});
  }

  // Reached only once the rescue is done, now or earlier, so patterns still owed their rescue
  // don't decay first.
  auto decay = store->pruneStaleFormingObservations(now);
  if (!decay) return failed(decay.error());
  if (decay->decayed >= 1 || decay->removed >= 1)
    receipt({{"outcome", "forming_observations_decayed"},
             {"decayed", std::to_string(decay->decayed)},
             {"removed", std::to_string(decay->removed)}});
}

}  // namespace kestro::MemoryMaintenance
