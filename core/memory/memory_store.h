#pragma once
// The long-term memory database: one SQLite file, "memory.sqlite" in the support folder, with
// the tables entities, relations, episodes and entity_aliases. A MemoryStore owns one connection
// to it. Callers open a store for one unit of work on one thread and drop it afterwards; several
// stores on the same file (other threads, other processes) are serialised by SQLite's locks and
// the busy timeout, and every write of more than one statement runs inside "BEGIN IMMEDIATE;",
// which takes the write lock before its first statement.
//
// Errors are values: every operation answers a StoreError instead of throwing. Times are stored
// as UTC text with milliseconds ("2025-03-01T09:15:02.047Z") so that SQL orders them as text.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/memory/memory_id.h"
#include "core/memory/memory_patch.h"
#include "core/memory/memory_patch_validator.h"
#include "core/memory/memory_records.h"
#include "core/sqlite/database.h"

namespace kestro {

// What a store operation that failed answers.
struct MemoryStoreError {
  enum class Case {
    OpenFailed,                // text: SQLite's message for the failed open, or "unknown"
    Sql,                       // text: what failed ("step: …", "prepare: …", SQLite's message)
    NotFound,                  // text: the id of the record an edit should have changed
    UnsupportedSchemaVersion,  // version: the schema version found in the file
  };

  Case kind = Case::Sql;
  std::string text;
  int version = 0;

  static MemoryStoreError openFailed(std::string message);
  static MemoryStoreError sql(std::string message);
  static MemoryStoreError notFound(std::string id);
  static MemoryStoreError unsupportedSchemaVersion(int version);

  // The printed form that receipts and replies carry: the case name and its payload in
  // parentheses, text in double quotes with backslash escapes: `sql("step: database is locked")`,
  // `notFound("7F0C…")`, `unsupportedSchemaVersion(2)`.
  std::string description() const;

  bool operator==(const MemoryStoreError&) const = default;
};

// A value or the StoreError that prevented it.
template <typename T>
class MemoryStoreResult {
 public:
  MemoryStoreResult(T value) : v_(std::move(value)) {}                 // NOLINT(google-explicit-constructor)
  MemoryStoreResult(MemoryStoreError error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // By value, so that `for (auto& x : store.read().value())` owns what it walks.
  T value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const MemoryStoreError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, MemoryStoreError> v_;
};

// Why a patch was not written: the validator left nothing of it, or the database failed.
struct MemoryApplyError {
  std::variant<MemoryStoreError, MemoryValidationError> error;

  bool isValidation() const { return error.index() == 1; }
  const MemoryValidationError* validation() const { return std::get_if<MemoryValidationError>(&error); }
  const MemoryStoreError* store() const { return std::get_if<MemoryStoreError>(&error); }
  // The error's printed form.
  std::string description() const;

  bool operator==(const MemoryApplyError&) const = default;
};

// The counts of what a patch wrote, or why nothing was.
class MemoryApplyResult {
 public:
  using Counts = std::map<std::string, std::string>;
  MemoryApplyResult(Counts counts) : v_(std::move(counts)) {}                  // NOLINT(google-explicit-constructor)
  MemoryApplyResult(MemoryApplyError error) : v_(std::move(error)) {}          // NOLINT(google-explicit-constructor)
  MemoryApplyResult(MemoryStoreError error) : v_(MemoryApplyError{std::move(error)}) {}  // NOLINT
  MemoryApplyResult(MemoryValidationError error) : v_(MemoryApplyError{std::move(error)}) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const Counts& value() const { return std::get<0>(v_); }
  const Counts& operator*() const { return value(); }
  const Counts* operator->() const { return &value(); }
  const MemoryApplyError& error() const { return std::get<1>(v_); }

 private:
  std::variant<Counts, MemoryApplyError> v_;
};

// The schema: each version maps to the statements that create it. Every statement is
// "IF NOT EXISTS", so running a version again does no harm.
namespace MemorySchema {
inline constexpr int latestVersion = 1;
const std::map<int, std::vector<std::string_view>>& migrations();
}  // namespace MemorySchema

struct MemoryStoreOptions {
  // The current time: stamps `updated_at` of updates and stands in for an unreadable required
  // time. The system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now;
  // How long a statement waits for another connection's lock before failing.
  int busyTimeoutMilliseconds = 3000;
};

class MemoryStore {
 public:
  using StoreError = MemoryStoreError;
  template <typename T>
  using Result = MemoryStoreResult<T>;
  // No error, or the error that stopped the operation.
  using Status = std::optional<StoreError>;
  using TimePoint = std::chrono::system_clock::time_point;

  using Options = MemoryStoreOptions;

  struct Counts {
    std::int64_t entities = 0;
    std::int64_t relations = 0;
    std::int64_t episodes = 0;
    bool operator==(const Counts&) const = default;
  };

  struct DecayCounts {
    int decayed = 0;
    int removed = 0;
    bool operator==(const DecayCounts&) const = default;
  };

  // "memory.sqlite" in the support folder; creates nothing.
  static std::filesystem::path defaultDatabaseURL();

  // Creates the folder chain, opens (creating the file with mode 0600 when missing), turns on
  // foreign keys, sets the busy timeout and migrates. A file of a newer schema is refused with
  // unsupportedSchemaVersion and left untouched. A failure leaves nothing open.
  static Result<MemoryStore> open(const std::filesystem::path& databaseURL, Options options = {});

  MemoryStore(MemoryStore&&) noexcept;
  MemoryStore& operator=(MemoryStore&&) noexcept;
  MemoryStore(const MemoryStore&) = delete;
  MemoryStore& operator=(const MemoryStore&) = delete;
  ~MemoryStore();

  const std::filesystem::path& databaseURL() const { return dbURL_; }
  // The store's current time, to the millisecond.
  MemoryTime now() const;

  // The largest version in schema_version, 0 when it holds none.
  Result<int> schemaVersion();
  // Runs one or more statements that return no rows.
  Status exec(std::string_view sql);
  // The multi-statement write pattern: "BEGIN IMMEDIATE;" (its failure is answered as it is,
  // without a rollback), the body, "COMMIT;". When the body or the commit fails: "ROLLBACK;"
  // (its own failure dropped) and the first error. The body may read and write through this
  // store; it must not start another transaction.
  Status immediateTransaction(const std::function<Status()>& body);

  // Runs the body's reads as one snapshot ("BEGIN;" … "COMMIT;"), which also spares each
  // statement its own lock round trip; inside a transaction already, just runs the body.
  Status readTransaction(const std::function<Status()>& body);

  // ---- Reads (a statement that fails part-way answers sql("step: …"), never a short list) ----

  // Active entities (valid_to NULL), oldest created first (equal times in the order they were
  // stored); only those of `kind` when given.
  Result<std::vector<MemoryEntity>> activeEntities(std::optional<MemoryEntityKind> kind = std::nullopt);
  // Active entities whose name, or one of whose aliases, equals the text under SQLite's NOCASE
  // collation (ASCII letters fold, nothing else); each once, oldest created first.
  Result<std::vector<MemoryEntity>> findEntities(std::string_view nameOrAlias);
  // Every entity, superseded ones included, oldest created first.
  Result<std::vector<MemoryEntity>> allEntities();

  // One active entity as a scan sees it: views into the current row, valid during the visit only.
  struct ActiveEntityRow {
    std::int64_t rowid = 0;  // the row's place in the table; orders equal creation times
    std::string_view kind;
    std::string_view name;
    std::string_view attributesJSON;
    std::string_view provenance;
    double confidence = 0;
    std::string_view createdAt;
    std::string_view updatedAt;
  };
  // Visits every active entity in the table's own order without building records, for readers
  // that look at thousands of facts to keep a few (the memory block of every turn).
  Status scanActiveEntities(const std::function<void(const ActiveEntityRow&)>& visit);
  // Where the connection's scan function finds the visitor of the scan under way.
  struct ScanSlot;

  // The entity stored in that row, active or not, or none.
  Result<std::optional<MemoryEntity>> entityAtRow(std::int64_t rowid);
  // The row of the entity with that id, or none.
  Result<std::optional<std::int64_t>> rowOf(std::string_view id);
  // The entity with that id, active or not.
  Result<std::optional<MemoryEntity>> entity(std::string_view id);
  // Active relations whose subject or object is the entity, oldest created first.
  Result<std::vector<MemoryRelation>> activeRelations(std::string_view touchingEntityID);
  Result<std::vector<MemoryRelation>> allRelations();
  // At most `limit` episodes, latest session end first.
  Result<std::vector<MemoryEpisode>> recentEpisodes(int limit);
  Result<std::vector<MemoryEpisode>> allEpisodes();
  // Aliases in the table's own order.
  Result<std::vector<MemoryAlias>> allAliases();
  Result<std::vector<MemoryAlias>> aliases(std::string_view entityID);
  // Every row of entities, relations and episodes, superseded ones included.
  Result<Counts> counts();

  // ---- Single-record writers (one statement each; a step failure is sql("step: …")) ----

  Status insert(const MemoryEntity& entity);
  Status insert(const MemoryRelation& relation);
  Status insert(const MemoryEpisode& episode);
  Status insert(const MemoryAlias& alias);

  // ---- Edits ----

  // Rewrites every column of the entity's row but id and created_at from the record, with
  // updated_at set to the store's current time; no such row is notFound(id).
  Status update(const MemoryEntity& entity);
  // Ends an active entity or relation at `at` (valid_to and updated_at); an unknown or already
  // ended one is notFound(id).
  Status supersedeEntity(std::string_view id, TimePoint at);
  Status supersedeRelation(std::string_view id, TimePoint at);
  // Deletes the entity with its relations and aliases in one transaction; an unknown id changes
  // nothing and succeeds. Episodes that list the id keep it.
  Status deleteEntity(std::string_view id);
  Status deleteRelation(std::string_view id);
  // Deletes the episodes that ended strictly before the time; answers how many.
  Result<std::int64_t> pruneEpisodes(TimePoint endedBefore);
  // Deletes every relation, alias, episode and entity in one transaction; the schema version
  // stays.
  Status wipeAll();

  // ---- Patches ----

  // Writes a patch. Inside one "BEGIN IMMEDIATE;" transaction, so that another writer cannot
  // slip in between: reads the active facts, rewrites adds of known facts as updates of them
  // (and drops rejected patterns), lets the validator salvage what it can, and writes the ops
  // that survive in order; any failure rolls everything back. An update whose merged
  // attributes would exceed `limits.maxAttributesBytes` is dropped too. Answers the patch's
  // counts ("entities_added", ... and, when ops were dropped, "ops_dropped" and "drop_reasons"),
  // or the first validation error when nothing survived ("all ops rejected" when there was
  // none), or the database's error.
  MemoryApplyResult apply(const MemoryPatch& patch, std::optional<std::string> sourceReceiptID,
                          std::optional<TimePoint> sessionStartedAt, const MemoryPatchValidator::Limits& limits,
                          const MemoryIDSource& newID = newMemoryID);

  // The patch with adds of facts that are already active turned into updates of them, adds of
  // rejected patterns dropped (with the relations and episode entries that named them), and
  // refs of matched adds pointed at the stored facts.
  static MemoryPatch normalized(const MemoryPatch& patch, const std::vector<MemoryEntity>& existingActiveEntities,
                                const std::set<std::string>& suppressedKeys);
  // The stored attributes with the incoming ones merged over them at the top level, compact
  // with sorted keys; the incoming text when either is not a JSON object; absent when the
  // merged text would be longer than `maxBytes`.
  static std::optional<std::string> mergedAttributesJSON(std::string_view existing, std::string_view incoming,
                                                         std::int64_t maxBytes);

  // ---- Observed patterns ----

  // The suppression keys of every observed, retired entity whose attributes say "suppressed".
  Result<std::set<std::string>> suppressedObservationKeys();
  // Marks the entity's attributes "suppressed": true and retires it at `at`, in one immediate
  // transaction: a failure of either write leaves the row as it was. An entity that is already
  // retired is still marked, and the call answers notFound(id).
  Status suppressObservation(std::string_view id, TimePoint at);
  // Makes an observed entity a stated fact with confidence 1.0.
  Status confirmObservation(std::string_view id);
  // Lowers each forming pattern not updated for 30 days by 0.1, deleting it once that leaves
  // 0.1 or less. Stops at the first failure.
  Result<DecayCounts> pruneStaleFormingObservations(TimePoint now);
  // Raises each forming pattern updated at or after `seenSince` to 0.7; answers how many.
  Result<int> materializeLegacyFormingObservations(TimePoint seenSince);

 private:
  MemoryStore(std::filesystem::path url, sqlite::Database db, std::function<TimePoint()> now);

  using Binder = std::function<std::optional<sqlite::Error>(sqlite::Statement&)>;
  using StatementPool = std::vector<std::unique_ptr<sqlite::Statement>>;

  // A compiled statement borrowed from the store's cache: a turn's memory block runs the same
  // few statements dozens of times, and compiling them costs more than running them. Returned
  // reset, with no bindings, when the lease ends.
  class StatementLease {
   public:
    StatementLease(StatementPool* pool, std::unique_ptr<sqlite::Statement> statement);
    StatementLease(StatementLease&& other) noexcept;
    StatementLease& operator=(StatementLease&&) = delete;
    ~StatementLease();
    sqlite::Statement& operator*() { return *statement_; }
    sqlite::Statement* operator->() { return statement_.get(); }

   private:
    StatementPool* pool_;
    std::unique_ptr<sqlite::Statement> statement_;
  };

  Status configureAndMigrate(int busyTimeoutMilliseconds);
  Result<StatementLease> prepare(std::string_view sql);
  // Prepares, binds, steps to the end and answers the rows; a step that is neither a row nor
  // the end is sql("step: …").
  Result<std::vector<MemoryEntity>> queryEntities(std::string_view sql, const Binder& bind = {});
  Result<std::vector<MemoryRelation>> queryRelations(std::string_view sql, const Binder& bind = {});
  Result<std::vector<MemoryEpisode>> queryEpisodes(std::string_view sql, const Binder& bind = {});
  Result<std::vector<MemoryAlias>> queryAliases(std::string_view sql, const Binder& bind = {});
  // Prepares, binds and steps a statement that returns no rows.
  Status write(std::string_view sql, const Binder& bind);
  Result<std::int64_t> scalar(std::string_view sql);
  Status supersede(std::string_view table, std::string_view id, TimePoint at);

  // The time in the column; the current time when it is NULL or unreadable.
  MemoryTime requiredTime(const sqlite::Statement& row, int column) const;
  MemoryEntity readEntity(const sqlite::Statement& row) const;
  MemoryRelation readRelation(const sqlite::Statement& row) const;
  MemoryEpisode readEpisode(const sqlite::Statement& row) const;

  std::filesystem::path dbURL_;
  sqlite::Database db_;
  std::function<TimePoint()> now_;
  std::unique_ptr<ScanSlot> scanSlot_;
  std::unique_ptr<std::map<std::string, StatementPool, std::less<>>> statements_;
};

}  // namespace kestro
