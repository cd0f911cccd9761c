/*
 * Checks the memory switches and the launch housekeeping against real files in a temporary home.
 * The fixture seeds a database with entries of chosen ages, runs the housekeeping at one fixed
 * time, then reads back the receipts, the stored confidences and the rescue flag. Failures are
 * provoked inside the database itself, by SQL triggers, a foreign schema version or a damaged
 * file, so the steps under test run unchanged.
 */
#include "app/memory/memory_maintenance.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>

#include "app/base/user_defaults.h"
#include "app/memory/memory_feature_flags.h"
#include "app/logs/receipt_log.h"
#include "app/testing/temp_home.h"
#include "core/fs/file_access_for_tests.h"
#include "core/json/json.h"

namespace kestro {
namespace {

using namespace std::chrono;

TEST(MemoryFeatureFlags, EffectiveSwitchesNeedTheMasterSwitch) {
  testing::TempHome home;
  struct Case {
    // An empty optional leaves the key unwritten, so that case reads the registered value.
    std::optional<bool> store, injection, extraction;
    bool injectionEnabled, extractionEnabled;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, true, true},  // never written: the registered on
      {false, true, true, false, false},
      {true, false, std::nullopt, false, true},
      {true, true, false, true, false},
      {true, true, true, true, true},
  };
  for (const Case& c : cases) {
    UserDefaults defaults(home.path() / "defaults.json");
    for (const char* key : {"memory.storeEnabled", "memory.extractionEnabled", "memory.injectionEnabled"}) {
      // All cases share one defaults file, so a value written by the case before is cleared first;
      // otherwise an empty optional would not mean "never written".
      defaults.remove(key);
      defaults.registerBool(key, true);
    }
    if (c.store) defaults.setBool("memory.storeEnabled", *c.store);
    if (c.injection) defaults.setBool("memory.injectionEnabled", *c.injection);
    if (c.extraction) defaults.setBool("memory.extractionEnabled", *c.extraction);
    EXPECT_EQ(MemoryFeatureFlags::injectionEnabled(defaults), c.injectionEnabled);
    EXPECT_EQ(MemoryFeatureFlags::extractionEnabled(defaults), c.extractionEnabled);
  }
  // Read afresh at every test: a switch turned off counts at once.
  UserDefaults defaults(home.path() / "defaults.json");
  // Only the injection switch is written here. The master switch still holds the true that the
  // last case stored in the same file.
  defaults.setBool("memory.injectionEnabled", true);
  EXPECT_TRUE(MemoryFeatureFlags::injectionEnabled(defaults));
  defaults.setBool("memory.injectionEnabled", false);
  EXPECT_FALSE(MemoryFeatureFlags::injectionEnabled(defaults));
}

class MemoryMaintenanceTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  UserDefaults defaults{home.path() / "defaults.json"};
  std::filesystem::path db = home.path() / "memory.sqlite";
  // One fixed launch time: run() passes it on, and forming() and episode() count their ages back
  // from it, so an age of 89 or 91 days stays on its side of the limit however long the test
  // takes.
  system_clock::time_point now = floor<milliseconds>(system_clock::now());

  void SetUp() override {
    for (const char* key : {"memory.storeEnabled", "memory.extractionEnabled", "memory.injectionEnabled"})
      defaults.registerBool(key, true);
  }

  // Opens the same file anew at each call, so a check reads what the run left in the database and
  // not the state of an older connection.
  MemoryStore store() { return MemoryStore::open(db).value(); }

  MemoryEntity forming(const std::string& id, double confidence, system_clock::duration age) {
    MemoryEntity e;
    e.id = id;
    e.kind = MemoryEntityKind::Habit;
    e.name = "pattern " + id;
    e.provenance = MemoryProvenance::Observed;
    e.confidence = confidence;
    // All three times are equal, so the given age is also the time since the last update, which
    // the 30-day rescue window is measured against.
    e.validFrom = e.createdAt = e.updatedAt = floor<milliseconds>(now - age);
    return e;
  }
  MemoryEpisode episode(const std::string& id, system_clock::duration age) {
    MemoryEpisode e;
    e.id = id;
    e.summary = "session " + id;
    e.sessionEndedAt = e.createdAt = floor<milliseconds>(now - age);
    return e;
  }
  // Adds a trigger over a plain SQLite connection, bypassing the store. It stays in the file, so
  // the next run meets it and the chosen statement fails there.
  void trigger(const std::string& sql) {
    sqlite::Database raw;
    ASSERT_FALSE(raw.open(db.string()).has_value());
    ASSERT_FALSE(raw.exec(sql).has_value());
  }

  // The memory receipts written so far, each as its JSON object.
  std::vector<nlohmann::json> receipts() {
    // Success receipts are only appended by the housekeeping, so they must be flushed before the
    // file is read. If no receipt was ever written, the stream doesn't open and the result is
    // empty.
    ReceiptLog::flush();
    std::vector<nlohmann::json> out;
    std::ifstream in(ReceiptLog::fileURL());
    for (std::string line; std::getline(in, line);)
      if (auto object = json::parseObject(line); object && (*object)["kind"] == "memory_write") out.push_back(*object);
    return out;
  }
  void run() { MemoryMaintenance::runAtLaunch(now, defaults, db); }
  double confidence(const std::string& id) { return (*store().entity(id))->confidence; }
};

// The run returns before the store is opened, so neither the database nor the receipt file
// appears. The two other switches are on, which shows that the master alone decides.
TEST_F(MemoryMaintenanceTest, MasterSwitchOffTouchesNothing) {
  defaults.setBool("memory.storeEnabled", false);
  defaults.setBool("memory.injectionEnabled", true);
  defaults.setBool("memory.extractionEnabled", true);
  run();
  EXPECT_FALSE(std::filesystem::exists(db));
  EXPECT_FALSE(std::filesystem::exists(ReceiptLog::fileURL()));
  EXPECT_FALSE(MemoryFeatureFlags::injectionEnabled(defaults));
  EXPECT_FALSE(MemoryFeatureFlags::extractionEnabled(defaults));
}

TEST_F(MemoryMaintenanceTest, NothingToDoWritesNoReceiptButMarksTheRescueDone) {
  run();
  EXPECT_TRUE(std::filesystem::exists(db));
  EXPECT_EQ(*store().schemaVersion(), 1);
  EXPECT_TRUE(receipts().empty());
  // Promoting 0 patterns counts as a successful rescue, so the flag is set on an empty database
  // too.
  EXPECT_EQ(defaults.boolValue("Kestro.memoryLegacyObservationRescueDone"), true);
}

TEST_F(MemoryMaintenanceTest, PrunesOldEpisodesRescuesOnceAndDecays) {
  {
    MemoryStore s = store();
    // One day beyond the 90-day retention, and the next one a day within it: exactly one episode
    // is pruned.
    ASSERT_FALSE(s.insert(episode("OLD", days(91))));
    ASSERT_FALSE(s.insert(episode("RECENT", days(89))));
    ASSERT_FALSE(s.insert(forming("RECENT_FORMING", 0.5, days(10))));
    // 40 days lies outside the 30-day rescue window, so this pattern isn't promoted and is left to
    // the decay; the one of 10 days is promoted.
    ASSERT_FALSE(s.insert(forming("STALE", 0.5, days(40))));
  }
  run();
  auto first = receipts();
  // The receipts come in the order of the steps: prune, rescue, decay.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0]["detail"], (nlohmann::json{{"outcome", "episodes_pruned"}, {"count", "1"}}));
  EXPECT_EQ(first[1]["detail"], (nlohmann::json{{"outcome", "forming_observations_materialized"}, {"count", "1"}}));
  EXPECT_EQ(first[2]["detail"],
            (nlohmann::json{{"outcome", "forming_observations_decayed"}, {"decayed", "1"}, {"removed", "0"}}));
  for (const auto& r : first) EXPECT_EQ(r["success"], true);
  auto episodes = store().allEpisodes();
  ASSERT_EQ(episodes->size(), 1u);
  EXPECT_EQ(episodes->at(0).id, "RECENT");
  // The rescue raised 0.5 to 0.7 and the decay that followed left it there, while the stale
  // pattern went from 0.5 to 0.4.
  EXPECT_EQ(confidence("RECENT_FORMING"), 0.7);
  EXPECT_EQ(confidence("STALE"), 0.4);

  // The rescue ran once: a forming pattern seen since is left as it is at the next launch.
  ASSERT_FALSE(store().insert(forming("LATER", 0.5, days(5))));
  // At 5 days the new pattern would fall within the rescue window, so only the flag keeps it at
  // 0.5. The receipt count stays at 3 because a second run at the same time also finds nothing
  // more to prune or decay.
  run();
  EXPECT_EQ(receipts().size(), 3u);
  EXPECT_EQ(confidence("LATER"), 0.5);
}

TEST_F(MemoryMaintenanceTest, FailedRescueLeavesTheFlagAndSkipsTheDecay) {
  ASSERT_FALSE(store().insert(forming("RECENT_FORMING", 0.5, days(10))));
  ASSERT_FALSE(store().insert(forming("STALE", 0.5, days(40))));
  // The trigger refuses only the value 0.7 that the rescue writes. A decay to 0.4 would pass, so a
  // stale pattern still at 0.5 proves that the decay never ran.
  trigger(
      "CREATE TRIGGER no_rescue BEFORE UPDATE OF confidence ON entities WHEN NEW.confidence = 0.7 "
      "BEGIN SELECT RAISE(ABORT, 'rescue refused'); END;");
  run();
  auto written = receipts();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0]["detail"], (nlohmann::json{{"outcome", "prune_failed"}}));
  EXPECT_EQ(written[0]["success"], false);
  // The receipt carries the message raised by the trigger, wrapped in the store's own error
  // description.
  EXPECT_EQ(written[0]["error"], "sql(\"step: rescue refused\")");
  EXPECT_EQ(confidence("STALE"), 0.5);
  EXPECT_FALSE(defaults.contains("Kestro.memoryLegacyObservationRescueDone"));
}

TEST_F(MemoryMaintenanceTest, FailedEpisodePruneSkipsEverythingAfterIt) {
  ASSERT_FALSE(store().insert(episode("OLD", days(91))));
  ASSERT_FALSE(store().insert(forming("STALE", 0.5, days(40))));
  // Blocks the very first step. The absent rescue flag then shows that the second step was
  // skipped, and the unchanged 0.5 that the third was.
  trigger("CREATE TRIGGER keep_episodes BEFORE DELETE ON episodes BEGIN SELECT RAISE(ABORT, 'episodes kept'); END;");
  run();
  auto written = receipts();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0]["error"], "sql(\"step: episodes kept\")");
  EXPECT_EQ(confidence("STALE"), 0.5);
  EXPECT_FALSE(defaults.contains("Kestro.memoryLegacyObservationRescueDone"));
}

TEST_F(MemoryMaintenanceTest, UnopenableDatabaseIsOneFailureReceipt) {
  {
    sqlite::Database raw;
    ASSERT_FALSE(raw.open(db.string()).has_value());
    // A schema version of 2 is above the 1 that a fresh store has, so the open is refused and the
    // run ends with the one receipt.
    ASSERT_FALSE(raw.exec("CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (2);")
                     .has_value());
  }
  ::testing::internal::CaptureStderr();
  run();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Kestro: memory: " + db.string() +
                " can't be used (it was written by a newer Kestro (schema version 2)); Kestro runs without long-term "
                "memory until it is repaired or moved away\n");
  auto written = receipts();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0]["error"], "unsupportedSchemaVersion(2)");
}

// A database that cannot be used is said on stderr at start, naming the file and why, not only
// in a receipt; a link at its path is never followed (a dangling one made a 0644 database
// wherever it pointed).
TEST_F(MemoryMaintenanceTest, UnusableDatabasesAreSaidOnStderrAndLinksNeverFollowed) {
  const std::filesystem::path elsewhere = db.parent_path() / "elsewhere.sqlite";
  const auto prepare = [&](const std::string& kind) {
    // Each case starts without a file. For a link this removes the link itself, not what it points
    // to.
    std::filesystem::remove(db);
    if (kind == "garbage") {
      // 4096 bytes of "x" don't begin with the SQLite header, so the file isn't recognized as a
      // database.
      std::ofstream(db) << std::string(4096, 'x');
    } else if (kind == "truncated") {
      { MemoryStore s = store(); }
      // An SQLite header is 100 bytes long, so the file is still recognized, but its first page is
      // cut short. The store was closed by its own block before the cut.
      std::filesystem::resize_file(db, 100);
    } else if (kind == "mode 000") {
      { MemoryStore s = store(); }
      ::chmod(db.c_str(), 0);
    } else if (kind == "dangling link") {
      // The target doesn't exist, so an open that followed the link would create it; the last
      // check of the test looks for that.
      std::filesystem::create_symlink(elsewhere, db);
    }
  };
  const std::pair<std::string, std::string> cases[] = {
      {"garbage", "file is not a database"},
      {"truncated", "database disk image is malformed"},
      {"mode 000", "unable to open database file"},
      {"dangling link", "the path is a symbolic link"},
  };
  for (const auto& [kind, why] : cases) {
    prepare(kind);
    ::testing::internal::CaptureStderr();
    {
      // Scoped to the run alone. Mode 000 stops the open only for a process bound by permission
      // bits, which root normally isn't.
      fs::WithoutFileOverride asAnOrdinaryUser;
      run();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "Kestro: memory: " + db.string() + " can't be used (" + why +
                        "); Kestro runs without long-term memory until it is repaired or moved away\n")
        << kind;
    ::chmod(db.c_str(), 0600);
  }
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

}  // namespace
}  // namespace kestro
