/*
 * Runs MemoryStore against real SQLite files in temporary folders, from opening and migration
 * through reads, edits, deletes and transactions. Tests usually write through the store and read
 * back through it; a second, raw connection inspects the schema, plants rows or triggers the store
 * did not write, and holds locks. Time comes from a ManualTime that the store reads through a
 * shared pointer, so setting it changes what an open store stamps and what it substitutes for
 * unreadable times. Store writes answer an optional error, so ASSERT_FALSE around one means that
 * it succeeded.
 */
#include "core/memory/memory_store.h"
#include "core/memory/memory_context_builder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>

#include "core/memory/memory_test_support.h"
#include "core/shell/support_folder.h"
#include "core/fs/atomic_file.h"
#include "core/fs/file_access_for_tests.h"

namespace kestro {
namespace {

using namespace memory_testing;
using Kind = MemoryEntityKind;

// An unreadable file gives an empty string, not a test failure.
std::string fileBytes(const std::filesystem::path& path) { return fs::readFile(path).value_or(""); }

// Collects the first column of the result as text, in row order, so a numeric version 1 compares
// as "1". Reading ends at the first step that does not yield a row.
std::vector<std::string> column(sqlite::Database& db, const std::string& sql) {
  std::vector<std::string> out;
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement.ok()) << sql;
  // EXPECT_TRUE records a failure but does not leave the function; without this return the loop
  // would step a statement that was never prepared.
  if (!statement) return out;
  while (statement->step() == sqlite::StepResult::Row) out.push_back(statement->columnText(0));
  return out;
}

// SQLite creates the file when it is missing, so a test can lay down its own schema here before
// the store first opens the path.
sqlite::Database raw(const std::filesystem::path& path) {
  sqlite::Database db;
  EXPECT_FALSE(db.open(path.string()).has_value());
  return db;
}

// Unlike openTestStore, this leaves the synchronous setting as MemoryStore::open made it. The
// caller's busyMs reaches the store through the options, and the clock stays shared with `time`.
MemoryStore openStore(const std::filesystem::path& path, const ManualTime& time, int busyMs = 3000) {
  auto store = MemoryStore::open(path, time.options(busyMs));
  EXPECT_TRUE(store.ok()) << store.error().description();
  return std::move(store).value();
}

// Covers first creation: the missing parent folders, the file mode, the schema and its version
// row, then a second open that must leave the version table as it was.
TEST(MemoryStoreOpen, NewFileInMissingFolderHasVersionOneFourTablesSevenIndexesAndIsPrivate) {
  TempFolder folder;
  const auto path = folder.path() / "a" / "b" / "memory.sqlite";
  ManualTime time;
  {
    // The inner scope closes the store, so the mode and schema checks below look at what it left
    // on disk.
    MemoryStore store = openTestStore(path, time);
    EXPECT_EQ(*store.schemaVersion(), 1);
  }
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode; 0600 means read and write for the owner and
  // nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto db = raw(path);
  EXPECT_EQ(column(db, "SELECT version FROM schema_version"), std::vector<std::string>{"1"});
  EXPECT_EQ(column(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"entities", "entity_aliases", "episodes", "relations", "schema_version"}));
  // Ordering by rowid lists the indexes in the order they were created, so the expected list is
  // not alphabetical and reordering the schema statements would fail here. The LIKE filter leaves
  // out the indexes SQLite makes itself for primary keys, whose names start with sqlite_autoindex.
  EXPECT_EQ(column(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY rowid"),
            (std::vector<std::string>{"idx_entities_name", "idx_entities_kind", "idx_relations_subject",
                                      "idx_relations_object", "idx_aliases_alias", "idx_aliases_entity",
                                      "idx_episodes_ended"}));

  // Reopening an up-to-date file adds no second version row.
  { MemoryStore again = openStore(path, time); }
  EXPECT_EQ(column(db, "SELECT version FROM schema_version"), std::vector<std::string>{"1"});
}

// A file from a newer schema must be refused before anything is written. The table holds versions
// 1 and 2, and the error carries 2, so a row with a supported version does not make the file
// acceptable.
TEST(MemoryStoreOpen, NewerSchemaIsRefusedAndLeftByteIdentical) {
  TempFolder folder;
  const auto path = folder.path() / "memory.sqlite";
  {
    auto db = raw(path);
    ASSERT_FALSE(db.exec("CREATE TABLE schema_version (version INTEGER NOT NULL);"
                         "INSERT INTO schema_version VALUES (1); INSERT INTO schema_version VALUES (2);"
                         "CREATE TABLE entities (id TEXT PRIMARY KEY, shape TEXT);")
                     .has_value());
  }
  // Taken after the raw connection has closed, so nothing of the setup is still to be written when
  // the store opens the file.
  const std::string before = fileBytes(path);
  // The temporary ManualTime dies at the end of this statement, but the clock function made by
  // options() holds its own shared pointer to the time, so the store may still call it.
  auto store = MemoryStore::open(path, ManualTime().options());
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error(), MemoryStoreError::unsupportedSchemaVersion(2));
  EXPECT_EQ(store.error().description(), "unsupportedSchemaVersion(2)");
  EXPECT_EQ(fileBytes(path), before);
}

// A version table without rows counts as not yet migrated. The migration then has to accept tables
// that already exist, and the alias row must survive although no entity E1 exists for it to refer
// to.
TEST(MemoryStoreOpen, EmptyVersionTableIsMigratedKeepingExistingRows) {
  TempFolder folder;
  const auto path = folder.path() / "memory.sqlite";
  {
    auto db = raw(path);
    ASSERT_FALSE(db.exec("CREATE TABLE schema_version (version INTEGER NOT NULL);"
                         "CREATE TABLE entity_aliases (id TEXT PRIMARY KEY, entity_id TEXT NOT NULL, alias TEXT);"
                         "INSERT INTO entity_aliases VALUES ('A1', 'E1', 'kept');")
                     .has_value());
  }
  ManualTime time;
  MemoryStore store = openTestStore(path, time);
  EXPECT_EQ(*store.schemaVersion(), 1);
  auto aliases = store.allAliases();
  ASSERT_TRUE(aliases.ok());
  EXPECT_EQ(*aliases, (std::vector<MemoryAlias>{{"A1", "E1", "kept"}}));
}

// The parent of the database path is a regular file, so neither the folder nor the database can be
// created. Only the error's case is compared, not its text.
TEST(MemoryStoreOpen, UnopenableFileIsOpenFailed) {
  TempFolder folder;
  // A file where the folder should be.
  std::FILE* file = std::fopen((folder.path() / "blocker").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  auto store = MemoryStore::open(folder.path() / "blocker" / "memory.sqlite", ManualTime().options());
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().kind, MemoryStoreError::Case::OpenFailed);
}

// Something at the path that is not a regular file must neither block opening nor be deleted. It
// is renamed within the same folder, a report goes to stderr, and a new database at version 1
// takes its place.
TEST(MemoryStoreOpen, AFolderOrAFifoAtThePathIsMovedAsideAndANewDatabaseStarts) {
  for (const fs::OddFile odd : {fs::OddFile::folder, fs::OddFile::fifo}) {
    // A new folder for each kind of odd file, so the count of moved files below starts from zero
    // in both rounds.
    TempFolder folder;
    const std::filesystem::path path = folder.path() / "memory.sqlite";
    ASSERT_TRUE(fs::placeOddFile(path, odd));
    ::testing::internal::CaptureStderr();
    auto store = MemoryStore::open(path, ManualTime().options());
    // Ends the capture before the assertions, so an early return from a failed ASSERT leaves no
    // capture open for later tests.
    const std::string report = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store.ok()) << store.error().description();
    EXPECT_EQ(*store->schemaVersion(), 1);
    EXPECT_NE(report.find("memory: the database is not a regular file; moved " + path.string() + " aside"),
              std::string::npos)
        << report;
    std::size_t asides = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      if (entry.path().filename().string().starts_with("memory.sqlite.damaged-")) ++asides;
    EXPECT_EQ(asides, 1u);
  }
}

TEST(MemoryStoreErrors, PrintedFormsQuoteTheirText) {
  EXPECT_EQ(MemoryStoreError::sql("step: say \"no\"\\").description(), R"(sql("step: say \"no\"\\"))");
  EXPECT_EQ(MemoryStoreError::notFound("E1").description(), R"(notFound("E1"))");
}

// Gives each test an open store on its own file. Members are built in declaration order and
// destroyed in reverse: the path needs the folder, the store needs the path and the clock, and the
// store closes before the folder is removed. Keep this order when adding members.
class MemoryStoreTest : public ::testing::Test {
 protected:
  TempFolder folder;
  ManualTime time;
  std::filesystem::path path = folder.path() / "memory.sqlite";
  MemoryStore store = openTestStore(path, time);

  // Keeps the order of the result, so comparing with a list checks sorting as well as content. A
  // failed read records a failure and gives an empty list.
  std::vector<std::string> ids(const MemoryStore::Result<std::vector<MemoryEntity>>& entities) {
    EXPECT_TRUE(entities.ok()) << entities.error().description();
    std::vector<std::string> out;
    if (entities.ok())
      for (const auto& e : *entities) out.push_back(e.id);
    return out;
  }
};

// Whole records are compared with ==, so a field that is lost or rounded on its way through the
// database fails the test. The entities go in before the relation, whose two ends must exist.
TEST_F(MemoryStoreTest, RecordsRoundTripToTheMillisecondAndTimesOrderAsText) {
  // 1772445600123 is kBase plus 123 milliseconds; storing whole seconds would lose the 123.
  MemoryEntity e = entity("E1", Kind::Project, "Kitchen remodel", at(1772445600123), R"({"budget":12000})");
  e.provenance = MemoryProvenance::Observed;
  // This double needs 17 significant digits as text; written with fewer it would come back as 0.3
  // and differ.
  e.confidence = 0.30000000000000004;
  e.evidenceJSON = R"({"examples":["a"],"sessions":1})";
  e.validTo = at(1772445600999);
  e.sourceReceiptID = "R1";
  e.updatedAt = at(1772445601000);
  ASSERT_FALSE(store.insert(e));
  auto back = store.entity("E1");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, e);

  // Created one millisecond before E1 (122 against 123) but inserted after it, and still expected
  // first, so the list does not follow insertion.
  MemoryEntity other = entity("E0", Kind::Person, "Ana", at(1772445600122));
  ASSERT_FALSE(store.insert(other));
  EXPECT_EQ(ids(store.allEntities()), (std::vector<std::string>{"E0", "E1"}));

  MemoryRelation r = relation("R1", "E0", "works_on", "E1", at(1));
  r.validTo = at(2);
  ASSERT_FALSE(store.insert(r));
  EXPECT_EQ(*store.allRelations(), std::vector<MemoryRelation>{r});

  MemoryEpisode ep = episode("P1", at(1772445600500), "Planned the remodel");
  // The fraction here is 001: its leading zeros have to survive, or one millisecond would read
  // back as something else.
  ep.sessionStartedAt = at(1772445000001);
  ep.entityIDsJSON = R"(["E1"])";
  ASSERT_FALSE(store.insert(ep));
  EXPECT_EQ(*store.allEpisodes(), std::vector<MemoryEpisode>{ep});
}

// Rows with odd values are still returned, field by field, with fallbacks: the unknown kind
// 'preferences' reads as Other, and 'Observed' with a capital is not recognised and reads as
// Stated. They are inserted raw because the store writes its own spellings.
TEST_F(MemoryStoreTest, RowsAreReadLenientlyButAnUnreadableEndMeansRetired) {
  auto db = raw(path);
  ASSERT_FALSE(db.exec("INSERT INTO entities VALUES ('E1', 'preferences', 'Theme', '{}', 'Observed', 1.0, NULL, "
                       "'yesterday', NULL, NULL, '2026-03-02T10:00:00Z', '2026-03-02T10:00:00.000Z');"
                       "INSERT INTO entities VALUES ('E2', 'habit', 'Runs', '{}', 'observed', 0.8, NULL, "
                       "'2026-03-02T10:00:00.000Z', 'soon', NULL, '2026-03-02T10:00:00.000Z', "
                       "'2026-03-02T10:00:00.000Z');"
                       "INSERT INTO episodes VALUES ('P1', 'noon', 'x', 'Talked', '[]', '[]', 'x');")
                   .has_value());
  // Moves the clock five hours past the valid times in the rows, so a substituted time can be told
  // from one that was really read, such as updatedAt.
  time.set(kBase + hours(5));
  auto first = store.entity("E1");
  ASSERT_TRUE(first.ok() && first->has_value());
  EXPECT_EQ((*first)->kind, Kind::Other);
  EXPECT_EQ((*first)->provenance, MemoryProvenance::Stated);
  EXPECT_EQ((*first)->validFrom, kBase + hours(5));  // unreadable: the time of reading
  EXPECT_EQ((*first)->createdAt, kBase + hours(5));  // whole seconds are not the stored form
  EXPECT_EQ((*first)->updatedAt, kBase);
  EXPECT_TRUE((*first)->isActive());

  // An unreadable end of validity keeps the record retired: it is not active, and writing it
  // back keeps it so.
  EXPECT_EQ(ids(store.activeEntities()), std::vector<std::string>{"E1"});
  auto second = store.entity("E2");
  ASSERT_TRUE(second.ok() && second->has_value());
  EXPECT_FALSE((*second)->isActive());
  // Writes the record straight back as it was read. If the unreadable end had been read as no end,
  // this update would store it so and bring E2 back to life.
  ASSERT_FALSE(store.update(**second));
  EXPECT_EQ(ids(store.activeEntities()), std::vector<std::string>{"E1"});
  EXPECT_FALSE((*store.entity("E2"))->isActive());

  auto episodes = store.allEpisodes();
  ASSERT_TRUE(episodes.ok());
  // An episode's start is optional, so an unreadable one becomes absent; its end is required, so
  // it takes the time of reading.
  EXPECT_EQ(episodes->at(0).sessionStartedAt, std::nullopt);
  EXPECT_EQ(episodes->at(0).sessionEndedAt, kBase + hours(5));
}

// Stored times the clock cannot hold (it counts nanoseconds in 64 bits: about 1678 to 2261) read
// as unreadable ones do, so the memory block never renders an overflowed date.
TEST_F(MemoryStoreTest, TimesTheClockCannotHoldReadAsUnreadable) {
  auto db = raw(path);
  // These texts have the stored form, milliseconds included, so only their years make them
  // unreadable. The episode's last column is an ordinary time.
  ASSERT_FALSE(db.exec("INSERT INTO entities VALUES ('E1', 'preference', 'Theme', '{\"value\":\"dark\"}', 'stated', 1.0, "
                       "NULL, '9999-12-31T23:59:59.999Z', NULL, NULL, '0001-01-01T00:00:00.000Z', "
                       "'9000-01-01T00:00:00.000Z');"
                       "INSERT INTO episodes VALUES ('P1', '1500-01-01T00:00:00.000Z', '9999-01-01T00:00:00.000Z', "
                       "'Talked', '[]', '[]', '2026-03-02T10:00:00.000Z');")
                   .has_value());
  time.set(kBase + hours(5));
  auto entity = store.entity("E1");
  ASSERT_TRUE(entity.ok() && entity->has_value());
  EXPECT_EQ((*entity)->validFrom, kBase + hours(5));
  EXPECT_EQ((*entity)->createdAt, kBase + hours(5));
  EXPECT_EQ((*entity)->updatedAt, kBase + hours(5));
  auto episodes = store.allEpisodes();
  ASSERT_TRUE(episodes.ok());
  EXPECT_EQ(episodes->at(0).sessionStartedAt, std::nullopt);
  EXPECT_EQ(episodes->at(0).sessionEndedAt, kBase + hours(5));
  auto planned = MemoryContextBuilder::plannerBundle(store, 5, 5, "UTC");
  ASSERT_TRUE(planned.ok());
  // The date comes from the substituted time: kBase plus five hours is 15:00 on 2026-03-02 in UTC,
  // the same day.
  EXPECT_EQ(planned->factLines, std::vector<std::string>{"Preference Theme: dark [last updated 2026-03-02]"});
  EXPECT_EQ(planned->episodeLines, std::vector<std::string>{"Episode (2026-03-02): Talked"});
}

// Foreign keys must be enforced on the store's connection, which SQLite does only where it is
// switched on. The rfind calls with position 0 check that the text starts with "step: ", which
// marks a statement that failed while running.
TEST_F(MemoryStoreTest, BrokenReferencesFailTheStepNamingTheForeignKey) {
  auto failed = store.insert(relation("R1", "NOBODY", "knows", "NOBODY", kBase));
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->kind, MemoryStoreError::Case::Sql);
  EXPECT_EQ(failed->text.rfind("step: ", 0), 0u) << failed->text;
  EXPECT_NE(failed->text.find("FOREIGN KEY"), std::string::npos) << failed->text;

  auto alias = store.insert(MemoryAlias{"A1", "NOBODY", "nobody"});
  ASSERT_TRUE(alias.has_value());
  EXPECT_EQ(alias->text.rfind("step: ", 0), 0u);

  ASSERT_FALSE(store.insert(entity("E1", Kind::Person, "Ana", kBase)));
  // Inserting an id a second time is an error and does not replace the row.
  auto duplicate = store.insert(entity("E1", Kind::Person, "Ana", kBase));
  ASSERT_TRUE(duplicate.has_value());
  EXPECT_EQ(duplicate->description(), R"(sql("step: UNIQUE constraint failed: entities.id"))");
}

// A locked database must surface as an error and not as an empty result, which a caller could take
// for an empty memory.
TEST_F(MemoryStoreTest, ReadUnderAnotherConnectionsExclusiveLockIsAStepError) {
  ASSERT_FALSE(store.insert(entity("E1", Kind::Person, "Ana", kBase)));
  // With a busy timeout of 0 the locked calls below fail at once; the default would wait up to
  // three seconds for each.
  MemoryStore impatient = openStore(path, time, /*busyMs=*/0);
  auto other = raw(path);
  // An exclusive transaction keeps readers out only with a rollback journal. In WAL mode the read
  // below would succeed, so changing the journal mode changes this test.
  ASSERT_FALSE(other.exec("BEGIN EXCLUSIVE;").has_value());

  auto read = impatient.activeEntities();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), MemoryStoreError::sql("step: database is locked"));
  EXPECT_EQ(read.error().description(), R"(sql("step: database is locked"))");
  auto write = impatient.wipeAll();
  ASSERT_TRUE(write.has_value());
  // Here SQLite's message comes without the "step: " that the failed read has.
  EXPECT_EQ(write->text, "database is locked");

  // Once the lock is gone, the same connection reads again without being reopened.
  ASSERT_FALSE(other.exec("ROLLBACK;").has_value());
  EXPECT_EQ(ids(impatient.activeEntities()), std::vector<std::string>{"E1"});
}

// Entities are inserted out of order, with creation times from kBase (H3) to five seconds later
// (A2), so the expected lists show sorting by creation. H3 is superseded and therefore appears in
// allEntities alone.
TEST_F(MemoryStoreTest, ReadsFollowTheirOrderAndFilters) {
  ASSERT_FALSE(store.insert(entity("H2", Kind::Habit, "Evening walk", kBase + seconds(2))));
  ASSERT_FALSE(store.insert(entity("H1", Kind::Habit, "Morning run", kBase + seconds(1))));
  ASSERT_FALSE(store.insert(entity("P1", Kind::Person, "Émile", kBase + seconds(3))));
  ASSERT_FALSE(store.insert(entity("H3", Kind::Habit, "Old habit", kBase)));
  ASSERT_FALSE(store.supersedeEntity("H3", kBase + hours(1)));
  ASSERT_FALSE(store.insert(entity("A1", Kind::App, "Calendar", kBase + seconds(4))));
  ASSERT_FALSE(store.insert(MemoryAlias{"AL1", "A1", "cal"}));
  ASSERT_FALSE(store.insert(MemoryAlias{"AL2", "A1", "Work Calendar"}));
  ASSERT_FALSE(store.insert(entity("A2", Kind::App, "Work Calendar", kBase + seconds(5))));
  ASSERT_FALSE(store.insert(MemoryAlias{"AL3", "H3", "old"}));

  EXPECT_EQ(ids(store.activeEntities(Kind::Habit)), (std::vector<std::string>{"H1", "H2"}));
  EXPECT_EQ(ids(store.activeEntities()), (std::vector<std::string>{"H1", "H2", "P1", "A1", "A2"}));
  EXPECT_EQ(ids(store.allEntities()), (std::vector<std::string>{"H3", "H1", "H2", "P1", "A1", "A2"}));

  struct Case {
    const char* text;
    std::vector<std::string> found;
  };
  // A search compares the whole name or alias, not a part of it: "Calendar" finds A1 but not A2,
  // which is named "Work Calendar".
  const Case cases[] = {
      {"MORNING RUN", {"H1"}},            // ASCII letters fold
      {"émile", {}},                      // other letters do not
      {"Émile", {"P1"}},                  //
      {" Morning run", {}},               // no trimming
      {"CAL", {"A1"}},                    // by alias
      {"work calendar", {"A1", "A2"}},    // A1 by alias, A2 by name; each once
      {"Calendar", {"A1"}},               // A1 by name
      {"old habit", {}},                  // superseded entities are never found
      {"old", {}},                        // ... not even by alias
  };
  for (const Case& c : cases) EXPECT_EQ(ids(store.findEntities(c.text)), c.found) << c.text;

  // An entity matching by name and two aliases comes back once.
  ASSERT_FALSE(store.insert(MemoryAlias{"AL4", "A1", "calendar"}));
  // Aliases of one entity may differ in case alone; the store accepts them, so the search itself
  // has to remove the repeats.
  ASSERT_FALSE(store.insert(MemoryAlias{"AL5", "A1", "CALENDAR"}));
  EXPECT_EQ(ids(store.findEntities("calendar")), std::vector<std::string>{"A1"});

  auto superseded = store.entity("H3");
  ASSERT_TRUE(superseded.ok() && superseded->has_value());
  EXPECT_EQ((*superseded)->validTo, kBase + hours(1));
  // An unknown id is a successful read of an empty optional, not a notFound error; that error is
  // for edits.
  EXPECT_FALSE(store.entity("NOPE")->has_value());

  auto aliases = store.aliases("A1");
  ASSERT_TRUE(aliases.ok());
  // A1 has AL1, AL2, AL4 and AL5. The total of five below adds AL3, so superseding H3 did not drop
  // its alias.
  EXPECT_EQ(aliases->size(), 4u);
  EXPECT_EQ(store.allAliases()->size(), 5u);
}

TEST_F(MemoryStoreTest, RelationsAndEpisodesReadNewestOrOldestAsAsked) {
  ASSERT_FALSE(store.insert(entity("A", Kind::Person, "Ana", kBase)));
  ASSERT_FALSE(store.insert(entity("B", Kind::Person, "Ben", kBase)));
  ASSERT_FALSE(store.insert(entity("C", Kind::Person, "Cy", kBase)));
  ASSERT_FALSE(store.insert(relation("R2", "B", "knows", "A", kBase + seconds(2))));
  ASSERT_FALSE(store.insert(relation("R1", "A", "knows", "C", kBase + seconds(1))));
  ASSERT_FALSE(store.insert(relation("R3", "B", "knows", "C", kBase)));
  ASSERT_FALSE(store.insert(relation("R4", "A", "knew", "B", kBase)));
  ASSERT_FALSE(store.supersedeRelation("R4", kBase + hours(1)));
  // A relation that is already retired counts as not found, so a second call cannot move its end.
  EXPECT_EQ(store.supersedeRelation("R4", kBase + hours(2)), MemoryStoreError::notFound("R4"));

  // Relations count from either side: A is the subject of R1 and the object of R2. R3 does not
  // touch A, and R4 does but is retired. R1 comes first because it was created a second earlier,
  // although it was inserted later.
  auto touching = store.activeRelations("A");
  ASSERT_TRUE(touching.ok());
  ASSERT_EQ(touching->size(), 2u);
  EXPECT_EQ(touching->at(0).id, "R1");
  EXPECT_EQ(touching->at(1).id, "R2");

  // For i from 0 to 5, i * 7 % 6 gives i again, so the six episodes end at hours 0 to 5 in the
  // order they go in, and a newest-first read has to turn that round.
  for (int i = 0; i < 6; ++i)
    ASSERT_FALSE(store.insert(episode("P" + std::to_string(i), kBase + hours(i * 7 % 6), "s")));
  auto recent = store.recentEpisodes(4);
  ASSERT_TRUE(recent.ok());
  std::vector<MemoryTime> ends;
  for (const auto& e : *recent) ends.push_back(e.sessionEndedAt);
  EXPECT_EQ(ends, (std::vector<MemoryTime>{kBase + hours(5), kBase + hours(4), kBase + hours(3), kBase + hours(2)}));
  // A limit of 0 means no episodes, not no limit.
  EXPECT_TRUE(store.recentEpisodes(0)->empty());
  EXPECT_EQ(store.allEpisodes()->size(), 6u);
}

// Update and supersede report an id they did not match, so a caller can tell a lost edit from a
// successful one.
TEST_F(MemoryStoreTest, EditsAnswerNotFoundWhenNothingChanged) {
  MemoryEntity e = entity("E1", Kind::Person, "Ana", kBase);
  ASSERT_FALSE(store.insert(e));

  time.set(kBase + hours(3));
  e.name = "Ana Lima";
  e.updatedAt = kBase - hours(100);  // ignored: the store stamps its own time
  ASSERT_FALSE(store.update(e));
  auto back = *store.entity("E1");
  EXPECT_EQ(back->name, "Ana Lima");
  EXPECT_EQ(back->updatedAt, kBase + hours(3));
  EXPECT_EQ(back->createdAt, kBase);

  MemoryEntity ghost = entity("GHOST", Kind::Person, "Nobody", kBase);
  EXPECT_EQ(store.update(ghost), MemoryStoreError::notFound("GHOST"));
  EXPECT_EQ(store.supersedeEntity("GHOST", kBase), MemoryStoreError::notFound("GHOST"));

  // The first call ends the record at four hours. The second finds no active E1, answers notFound,
  // and leaves the four-hour end in place.
  ASSERT_FALSE(store.supersedeEntity("E1", kBase + hours(4)));
  EXPECT_EQ(store.supersedeEntity("E1", kBase + hours(5)), MemoryStoreError::notFound("E1"));
  EXPECT_EQ((*store.entity("E1"))->validTo, kBase + hours(4));

  // An update writes validity exactly as the record holds it, so it can also restore it.
  back = *store.entity("E1");
  back->validTo.reset();
  ASSERT_FALSE(store.update(*back));
  EXPECT_TRUE((*store.entity("E1"))->isActive());
}

// Relations go whether the deleted entity is their subject (R1) or their object (R2). An episode
// names entities inside JSON text, which no foreign key covers, so its list keeps the deleted id.
TEST_F(MemoryStoreTest, DeleteTakesRelationsAndAliasesAlongButNotEpisodeLists) {
  ASSERT_FALSE(store.insert(entity("A", Kind::Person, "Ana", kBase)));
  ASSERT_FALSE(store.insert(entity("B", Kind::Person, "Ben", kBase)));
  ASSERT_FALSE(store.insert(relation("R1", "A", "knows", "B", kBase)));
  ASSERT_FALSE(store.insert(relation("R2", "B", "knows", "A", kBase)));
  ASSERT_FALSE(store.insert(MemoryAlias{"AL1", "A", "annie"}));
  MemoryEpisode ep = episode("P1", kBase, "Met Ana");
  ep.entityIDsJSON = R"(["A"])";
  ASSERT_FALSE(store.insert(ep));

  ASSERT_FALSE(store.deleteEntity("A"));
  EXPECT_FALSE(store.entity("A")->has_value());
  EXPECT_TRUE(store.allRelations()->empty());
  EXPECT_TRUE(store.allAliases()->empty());
  EXPECT_EQ(store.allEpisodes()->at(0).entityIDsJSON, R"(["A"])");
  EXPECT_FALSE(store.deleteEntity("A"));  // an unknown id changes nothing and succeeds

  ASSERT_FALSE(store.insert(relation("R3", "B", "likes", "B", kBase)));
  ASSERT_FALSE(store.deleteRelation("R3"));
  EXPECT_TRUE(store.allRelations()->empty());
}

// The trigger is stored in the database file, so it also applies to the store's connection.
// RAISE(ABORT) undoes only the statement that failed; aliases deleted earlier in the same call
// come back only if the store rolls back the whole transaction.
TEST_F(MemoryStoreTest, FailedDeleteRollsBackEveryStatement) {
  ASSERT_FALSE(store.insert(entity("A", Kind::Person, "Ana", kBase)));
  ASSERT_FALSE(store.insert(MemoryAlias{"AL1", "A", "annie"}));
  auto db = raw(path);
  ASSERT_FALSE(db.exec("CREATE TRIGGER keep_ana BEFORE DELETE ON entities BEGIN SELECT RAISE(ABORT, 'kept'); END;")
                   .has_value());
  EXPECT_EQ(store.deleteEntity("A"), MemoryStoreError::sql("step: kept"));
  EXPECT_EQ(store.allAliases()->size(), 1u);
  EXPECT_TRUE(store.entity("A")->has_value());
}

// The cut-off is exclusive: OLD ended one millisecond before it and goes, EDGE ended exactly on it
// and stays.
TEST_F(MemoryStoreTest, PruneCountsWipeEmpties) {
  ASSERT_FALSE(store.insert(episode("OLD", kBase - milliseconds(1), "old")));
  ASSERT_FALSE(store.insert(episode("EDGE", kBase, "at the cut-off")));
  ASSERT_FALSE(store.insert(episode("NEW", kBase + hours(1), "new")));
  auto pruned = store.pruneEpisodes(kBase);
  ASSERT_TRUE(pruned.ok());
  EXPECT_EQ(*pruned, 1);
  EXPECT_EQ(store.allEpisodes()->size(), 2u);

  ASSERT_FALSE(store.insert(entity("A", Kind::Person, "Ana", kBase)));
  ASSERT_FALSE(store.insert(entity("B", Kind::Person, "Ben", kBase)));
  ASSERT_FALSE(store.insert(relation("R1", "A", "knows", "B", kBase)));
  ASSERT_FALSE(store.insert(MemoryAlias{"AL1", "A", "annie"}));
  ASSERT_FALSE(store.supersedeEntity("B", kBase));
  ASSERT_FALSE(store.supersedeRelation("R1", kBase));
  // Two entities, one relation and two episodes: superseded records are counted too. Aliases have
  // no place in Counts, which is why the wipe is checked for them separately.
  EXPECT_EQ(*store.counts(), (MemoryStore::Counts{2, 1, 2}));

  ASSERT_FALSE(store.wipeAll());
  EXPECT_EQ(*store.counts(), (MemoryStore::Counts{0, 0, 0}));
  EXPECT_TRUE(store.allAliases()->empty());
  // Wiping removes the records but keeps the version row, so the file still counts as migrated.
  EXPECT_EQ(*store.schemaVersion(), 1);
}

// A body that returns an error has its writes undone and the same error passed on; one that
// returns nothing is committed.
TEST_F(MemoryStoreTest, ImmediateTransactionRollsBackTheBodysWritesOnFailure) {
  auto failure = store.immediateTransaction([&]() -> MemoryStore::Status {
    if (auto error = store.insert(entity("A", Kind::Person, "Ana", kBase))) return error;
    // Reads inside the transaction see its own writes.
    EXPECT_EQ(ids(store.findEntities("ana")), std::vector<std::string>{"A"});
    // Repeats the id on purpose. This insert fails, and the first one, which had succeeded, must
    // disappear with it.
    return store.insert(entity("A", Kind::Person, "Ana again", kBase));
  });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->text.rfind("step: UNIQUE", 0), 0u);
  EXPECT_TRUE(store.allEntities()->empty());

  // Also shows that the failed transaction was really ended: SQLite refuses to begin one inside
  // another.
  EXPECT_FALSE(store.immediateTransaction([&] { return store.insert(entity("A", Kind::Person, "Ana", kBase)); }));
  EXPECT_EQ(store.allEntities()->size(), 1u);
}

TEST(MemoryStoreDefaults, DefaultFileIsDirectlyInTheSupportFolder) {
  // Both sides are worked out from the environment of the test run, so the check holds wherever
  // the support folder lies.
  EXPECT_EQ(MemoryStore::defaultDatabaseURL(), supportFolderPath(currentSupportFolderEnv()) / "memory.sqlite");
}

}  // namespace
}  // namespace kestro
