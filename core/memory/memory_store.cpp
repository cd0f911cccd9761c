/*
 * Keeps entities, relations, episodes and aliases in one SQLite file and reports failures as
 * values. Opening prepares the folder and file, connects, and migrates the schema before the
 * caller gets the store. Record reads and writes share one path: a cached statement is lent out,
 * its parameters are bound, it is stepped, and its lease returns it to the pool. Records are bound
 * and read by position, so column order ties SQL and code together. The connection, statement
 * pools and scan slot are shared state without a lock.
 */
#include "core/memory/memory_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <sqlite3.h>

#include "core/fs/store_file.h"
#include "core/memory/printed_form.h"
#include "core/shell/support_folder.h"

namespace kestro {

// ---- Errors -----------------------------------------------------------------------------------

MemoryStoreError MemoryStoreError::openFailed(std::string message) {
  return {Case::OpenFailed, std::move(message), 0};
}
MemoryStoreError MemoryStoreError::sql(std::string message) { return {Case::Sql, std::move(message), 0}; }
MemoryStoreError MemoryStoreError::notFound(std::string id) { return {Case::NotFound, std::move(id), 0}; }
MemoryStoreError MemoryStoreError::unsupportedSchemaVersion(int version) {
  return {Case::UnsupportedSchemaVersion, {}, version};
}

std::string MemoryStoreError::description() const {
  switch (kind) {
    case Case::OpenFailed: return "openFailed(" + memory_printing::quoted(text) + ")";
    case Case::Sql: return "sql(" + memory_printing::quoted(text) + ")";
    case Case::NotFound: return "notFound(" + memory_printing::quoted(text) + ")";
    case Case::UnsupportedSchemaVersion: return "unsupportedSchemaVersion(" + std::to_string(version) + ")";
  }
  return "sql(\"unknown\")";
}

// ---- Schema -----------------------------------------------------------------------------------

const std::map<int, std::vector<std::string_view>>& MemorySchema::migrations() {
  // Maps a schema version to the statements that lead to it. A file runs only the entries above
  // its own version, so a change to entry 1 never reaches a file already at 1; that takes a new
  // entry and a higher latestVersion. Entities, relations and episodes are read with SELECT * and
  // fixed indexes, so their column order must hold.
  static const std::map<int, std::vector<std::string_view>> table = {
      {1,
       {
           "CREATE TABLE IF NOT EXISTS entities (id TEXT PRIMARY KEY, kind TEXT NOT NULL, name TEXT NOT NULL, "
           "attributes_json TEXT NOT NULL DEFAULT '{}', provenance TEXT NOT NULL DEFAULT 'stated', "
           "confidence REAL NOT NULL DEFAULT 1.0, evidence_json TEXT, valid_from TEXT NOT NULL, valid_to TEXT, "
           "source_receipt_id TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);",
           "CREATE TABLE IF NOT EXISTS relations (id TEXT PRIMARY KEY, "
           "subject_id TEXT NOT NULL REFERENCES entities(id), predicate TEXT NOT NULL, "
           "object_id TEXT NOT NULL REFERENCES entities(id), provenance TEXT NOT NULL DEFAULT 'stated', "
           "confidence REAL NOT NULL DEFAULT 1.0, evidence_json TEXT, valid_from TEXT NOT NULL, valid_to TEXT, "
           "source_receipt_id TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);",
           "CREATE TABLE IF NOT EXISTS episodes (id TEXT PRIMARY KEY, session_started_at TEXT, "
           "session_ended_at TEXT NOT NULL, summary TEXT NOT NULL, entity_ids_json TEXT NOT NULL DEFAULT '[]', "
           "source_receipt_ids_json TEXT NOT NULL DEFAULT '[]', created_at TEXT NOT NULL);",
           "CREATE TABLE IF NOT EXISTS entity_aliases (id TEXT PRIMARY KEY, "
           "entity_id TEXT NOT NULL REFERENCES entities(id), alias TEXT NOT NULL COLLATE NOCASE);",
           "CREATE INDEX IF NOT EXISTS idx_entities_name ON entities(name COLLATE NOCASE);",
           "CREATE INDEX IF NOT EXISTS idx_entities_kind ON entities(kind);",
           "CREATE INDEX IF NOT EXISTS idx_relations_subject ON relations(subject_id);",
           "CREATE INDEX IF NOT EXISTS idx_relations_object ON relations(object_id);",
           "CREATE INDEX IF NOT EXISTS idx_aliases_alias ON entity_aliases(alias);",
           "CREATE INDEX IF NOT EXISTS idx_aliases_entity ON entity_aliases(entity_id);",
           "CREATE INDEX IF NOT EXISTS idx_episodes_ended ON episodes(session_ended_at);",
       }},
  };
  return table;
}

// ---- Opening ----------------------------------------------------------------------------------

namespace {

using Status = MemoryStore::Status;

// Creates the missing folders of the chain, each private to the user. The support folder
// itself is made by its own helper so that it is made one way only.
std::optional<std::string> createFolderChain(const std::filesystem::path& folder) {
  std::error_code ec;
  // Ends the recursion. A bare file name has an empty parent path, and an existing folder keeps
  // its permissions.
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return std::nullopt;
  if (folder == supportFolderPath(currentSupportFolderEnv())) {
    supportFolder();
    if (std::filesystem::is_directory(folder, ec)) return std::nullopt;
  }
  // Parents come first, because mkdir makes one level only. With /a present and /a/b/c wanted, the
  // calls go up to /a, then create /a/b and last /a/b/c.
  if (auto failed = createFolderChain(folder.parent_path())) return failed;
  // EEXIST is tolerated because another process may have made the folder since the check. The name
  // may also belong to a file, hence the check that follows.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return folder.string() + ": " + std::strerror(errno);
  if (!std::filesystem::is_directory(folder, ec)) return folder.string() + ": not a folder";
  return std::nullopt;
}

// A new database holds personal data: create it readable by the user alone (SQLite gives its
// journal the database's mode). An existing file is left as it is.
void createPrivateFile(const std::filesystem::path& file) {
  // O_EXCL makes the call fail when the name is taken, so an existing file keeps its content and
  // mode. No failure is reported here; opening the database comes next and returns its own error.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

MemoryStore::TimePoint systemNow() { return std::chrono::system_clock::now(); }

}  // namespace

std::filesystem::path MemoryStore::defaultDatabaseURL() {
  return supportFolderPath(currentSupportFolderEnv()) / "memory.sqlite";
}

// Carries the visitor of the running scan to the SQL function, which SQLite calls with a fixed
// user pointer. It is set only while scanActiveEntities is stepping.
struct MemoryStore::ScanSlot {
  const std::function<void(const ActiveEntityRow&)>* visit = nullptr;
};

namespace {

// scanActiveEntities spells this name out in its SQL, so both must change together, as must the
// eight arguments, which are read by position.
constexpr const char* kScanFunction = "kestro_scan_active_entity";

// The text is asked for before its size, because sqlite3_value_text may convert the value to UTF-8
// and change its byte count. NULL gives an empty view. The view points into SQLite's memory and
// must not be kept after the function call.
std::string_view valueText(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  const int size = sqlite3_value_bytes(value);
  return text != nullptr ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view();
}

// Hands one row to the scan's visitor straight from SQLite's values, so that rows cost no result
// row and no copies; answers 0 so that the scan itself returns nothing.
void scanActiveEntity(sqlite3_context* context, int, sqlite3_value** argv) {
  auto* slot = static_cast<MemoryStore::ScanSlot*>(sqlite3_user_data(context));
  if (auto* visit = slot->visit) {
    MemoryStore::ActiveEntityRow row;
    row.rowid = sqlite3_value_int64(argv[0]);
    row.kind = valueText(argv[1]);
    row.name = valueText(argv[2]);
    row.attributesJSON = valueText(argv[3]);
    row.provenance = valueText(argv[4]);
    row.confidence = sqlite3_value_double(argv[5]);
    row.createdAt = valueText(argv[6]);
    row.updatedAt = valueText(argv[7]);
    // An exception must not unwind through SQLite's C frames. It becomes an SQL error, which ends
    // the scan and which scanActiveEntities returns as a step failure. SQLite copies the message,
    // so it outlives the exception.
    try {
      (*visit)(row);
    } catch (const std::exception& e) {
      sqlite3_result_error(context, e.what(), -1);
      return;
    } catch (...) {
      sqlite3_result_error(context, "the scan failed", -1);
      return;
    }
  }
  sqlite3_result_int(context, 0);
}

}  // namespace

// The slot and the statement pools live on the heap because others keep their addresses: SQLite
// holds the slot pointer, and each lease points to a pool. Moving the store moves only the owning
// pointers, so those addresses stay valid. An empty clock falls back to systemNow.
MemoryStore::MemoryStore(std::filesystem::path url, sqlite::Database db, std::function<TimePoint()> now)
    : dbURL_(std::move(url)),
      db_(std::move(db)),
      now_(now ? std::move(now) : systemNow),
      scanSlot_(std::make_unique<ScanSlot>()),
      statements_(std::make_unique<std::map<std::string, StatementPool, std::less<>>>()) {
  // Direct-only: the function cannot be reached from a trigger or view stored in the file.
  sqlite3_create_function_v2(db_.handle(), kScanFunction, 8, SQLITE_UTF8 | SQLITE_DIRECTONLY, scanSlot_.get(),
                             scanActiveEntity, nullptr, nullptr, nullptr);
}

// Defined here because destroying the unique_ptr to ScanSlot needs the complete type, which is
// defined above.
MemoryStore::MemoryStore(MemoryStore&&) noexcept = default;
MemoryStore& MemoryStore::operator=(MemoryStore&&) noexcept = default;
MemoryStore::~MemoryStore() = default;

// The order of steps matters: folders first, then a check of what sits at the path, then an empty
// private file, and only then the connection. If SQLite created the file itself, it would choose
// the mode. The store is returned only once its schema is up to date.
MemoryStore::Result<MemoryStore> MemoryStore::open(const std::filesystem::path& databaseURL, Options options) {
  if (auto failed = createFolderChain(databaseURL.parent_path())) return StoreError::openFailed(*failed);
  // A symbolic link is never followed: a database made wherever it points (a dangling one
  // included) would hold personal data outside the support folder, readable by others.
  struct stat info {};
  if (::lstat(databaseURL.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    return StoreError::openFailed("the path is a symbolic link");
  // A FIFO would hang SQLite's first read for ever and a folder fails every open: whatever is
  // not a regular file at the path is moved aside (and reported), and a new database starts.
  if (::lstat(databaseURL.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
      !fs::setAsideDamaged(databaseURL, "memory", "the database is not a regular file"))
    return StoreError::openFailed(databaseURL.string() + ": not a regular file");
  createPrivateFile(databaseURL);
  sqlite::Database db;
  using Flag = sqlite::Database::OpenFlag;
  // NoMutex leaves out SQLite's own lock on the connection, so two threads must not use one store
  // at the same time.
  if (auto error = db.open(databaseURL.string(), Flag::ReadWrite | Flag::Create | Flag::NoMutex | Flag::NoFollow)) {
    return StoreError::openFailed(error->message.empty() ? "unknown" : error->message);
  }
  MemoryStore store(databaseURL, std::move(db), std::move(options.now));
  if (auto error = store.configureAndMigrate(options.busyTimeoutMilliseconds)) return *error;
  return store;
}

Status MemoryStore::configureAndMigrate(int busyTimeoutMilliseconds) {
  // This setting belongs to the connection, not the file, and SQLite ignores it inside a
  // transaction. It is therefore set on every open, before the migrations begin.
  if (auto error = exec("PRAGMA foreign_keys = ON;")) return error;
  // Reads go through a memory map rather than copies: the memory block scans every fact of the
  // file on each turn, usually on a connection opened for that one call. Best effort.
  exec("PRAGMA mmap_size = 268435456;");
  // Set ahead of the first statement that may need the write lock, so that a database held by
  // another connection is waited for.
  if (auto error = exec("PRAGMA busy_timeout = " + std::to_string(busyTimeoutMilliseconds) + ";")) return error;
  if (auto error = exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);")) return error;
  // An empty table reads as 0, so a new file starts with migration 1, while a file at the latest
  // version skips the loop.
  auto current = schemaVersion();
  if (!current) return current.error();
  if (*current > MemorySchema::latestVersion) return StoreError::unsupportedSchemaVersion(*current);
  for (int version = *current + 1; version <= MemorySchema::latestVersion; ++version) {
    auto found = MemorySchema::migrations().find(version);
    if (found == MemorySchema::migrations().end() || found->second.empty()) continue;
    const std::vector<std::string_view>& statements = found->second;
    // The statements and their version row commit together, so a failure half way leaves the file
    // at the version before. The version is read outside the transaction, so two connections may
    // both run step 1: IF NOT EXISTS leaves the tables as they are, and a second version row does
    // not alter MAX(version).
    auto error = immediateTransaction([&]() -> Status {
      for (std::string_view statement : statements)
        if (auto failed = exec(statement)) return failed;
      return exec("INSERT INTO schema_version (version) VALUES (" + std::to_string(version) + ");");
    });
    if (error) return error;
  }
  return std::nullopt;
}

// Rounded down to the precision the database keeps, so that a stamped time equals the one read
// back: .1239 s becomes .123 s.
MemoryTime MemoryStore::now() const { return std::chrono::floor<std::chrono::milliseconds>(now_()); }

// ---- Statements -------------------------------------------------------------------------------

MemoryStore::Status MemoryStore::exec(std::string_view sql) {
  if (auto error = db_.exec(sql)) return StoreError::sql(error->message.empty() ? "unknown" : error->message);
  return std::nullopt;
}

MemoryStore::Status MemoryStore::immediateTransaction(const std::function<Status()>& body) {
  // IMMEDIATE takes the write lock at the start, so a busy database fails before the body has done
  // anything. BEGIN also fails inside an open transaction; returning at once matters there,
  // because a ROLLBACK would undo the outer work.
  if (auto error = exec("BEGIN IMMEDIATE;")) return error;
  Status failure = body();
  // A failed COMMIT can leave the transaction open, so it is rolled back like a failed body. The
  // caller gets the first failure, not the outcome of the ROLLBACK.
  if (!failure) failure = exec("COMMIT;");
  if (failure) exec("ROLLBACK;");
  return failure;
}

// A lease owns its statement but only points to the pool it goes back to, so it must not outlive
// the store that lent it.
MemoryStore::StatementLease::StatementLease(StatementPool* pool, std::unique_ptr<sqlite::Statement> statement)
    : pool_(pool), statement_(std::move(statement)) {}

// The moved-from lease is left with a null statement, which its destructor skips, so a statement
// returns to the pool once.
MemoryStore::StatementLease::StatementLease(StatementLease&& other) noexcept
    : pool_(other.pool_), statement_(std::move(other.statement_)) {}

MemoryStore::StatementLease::~StatementLease() {
  if (!statement_) return;
  // The reset ends whatever the statement still has open and lets it run again. Clearing the
  // bindings keeps the next user from running with a leftover value.
  statement_->reset();
  statement_->clearBindings();
  pool_->push_back(std::move(statement_));
}

MemoryStore::Status MemoryStore::readTransaction(const std::function<Status()>& body) {
  // Autocommit is off while a transaction is open. SQLite has no nested BEGIN, so the body then
  // joins that transaction and leaves commit and rollback to its owner. Otherwise a plain BEGIN
  // gives all reads of the body one snapshot, taken at the first read.
  if (sqlite3_get_autocommit(db_.handle()) == 0) return body();
  if (auto error = exec("BEGIN;")) return error;
  Status failure = body();
  if (failure) {
    exec("ROLLBACK;");
    return failure;
  }
  if (auto error = exec("COMMIT;")) {
    exec("ROLLBACK;");
    return error;
  }
  return std::nullopt;
}

MemoryStore::Result<MemoryStore::StatementLease> MemoryStore::prepare(std::string_view sql) {
  // The SQL text is the cache key, so values belong in parameters: text with a value built in
  // would get a pool of its own for each value. Map entries keep their address when others are
  // added, so the pool pointer in a lease stays valid.
  auto pool = statements_->find(sql);
  if (pool == statements_->end()) pool = statements_->emplace(std::string(sql), StatementPool()).first;
  if (!pool->second.empty()) {
    // Taken out, not shared: if the same SQL is needed again while this lease lives, another
    // statement is used or compiled, and both return to the pool later.
    std::unique_ptr<sqlite::Statement> cached = std::move(pool->second.back());
    pool->second.pop_back();
    return StatementLease(&pool->second, std::move(cached));
  }
  auto statement = db_.prepare(sql);
  if (!statement) return StoreError::sql("prepare: " + db_.errorMessage());
  return StatementLease(&pool->second, std::make_unique<sqlite::Statement>(std::move(statement).value()));
}

namespace {

// Runs the caller's bind step; a value SQLite refuses to bind is reported like a failed step.
std::optional<MemoryStoreError> bindAll(sqlite::Statement& statement, const std::function<std::optional<sqlite::Error>(sqlite::Statement&)>& bind) {
  if (!bind) return std::nullopt;
  if (auto error = bind(statement)) return MemoryStoreError::sql("bind: " + error->message);
  return std::nullopt;
}

}  // namespace

// Reads each row before the next step replaces it. A result other than Row or Done, such as a busy
// database, drops the rows collected so far, so the caller gets the whole list or an error.
template <typename Record, typename Reader>
static MemoryStore::Result<std::vector<Record>> collectRows(sqlite::Statement& statement, sqlite::Database& db,
                                                            Reader&& read) {
  std::vector<Record> records;
  for (;;) {
    const sqlite::StepResult step = statement.step();
    if (step == sqlite::StepResult::Done) return records;
    if (step != sqlite::StepResult::Row) return MemoryStoreError::sql("step: " + db.errorMessage());
    records.push_back(read(statement));
  }
}

MemoryStore::Result<std::vector<MemoryEntity>> MemoryStore::queryEntities(std::string_view sql, const Binder& bind) {
  auto statement = prepare(sql);
  if (!statement) return statement.error();
  if (auto error = bindAll(**statement, bind)) return *error;
  return collectRows<MemoryEntity>(**statement, db_, [this](const sqlite::Statement& row) { return readEntity(row); });
}

MemoryStore::Result<std::vector<MemoryRelation>> MemoryStore::queryRelations(std::string_view sql,
                                                                             const Binder& bind) {
  auto statement = prepare(sql);
  if (!statement) return statement.error();
  if (auto error = bindAll(**statement, bind)) return *error;
  return collectRows<MemoryRelation>(**statement, db_,
                                     [this](const sqlite::Statement& row) { return readRelation(row); });
}

MemoryStore::Result<std::vector<MemoryEpisode>> MemoryStore::queryEpisodes(std::string_view sql, const Binder& bind) {
  auto statement = prepare(sql);
  if (!statement) return statement.error();
  if (auto error = bindAll(**statement, bind)) return *error;
  return collectRows<MemoryEpisode>(**statement, db_, [this](const sqlite::Statement& row) { return readEpisode(row); });
}

MemoryStore::Result<std::vector<MemoryAlias>> MemoryStore::queryAliases(std::string_view sql, const Binder& bind) {
  auto statement = prepare(sql);
  if (!statement) return statement.error();
  if (auto error = bindAll(**statement, bind)) return *error;
  return collectRows<MemoryAlias>(**statement, db_, [](const sqlite::Statement& row) {
    return MemoryAlias{row.columnText(0), row.columnText(1), row.columnText(2)};
  });
}

MemoryStore::Status MemoryStore::write(std::string_view sql, const Binder& bind) {
  auto statement = prepare(sql);
  if (!statement) return statement.error();
  if (auto error = bindAll(**statement, bind)) return error;
  // A write is one step that must end in Done; a statement that yields a row counts as failed. The
  // row count stays readable through db_.changes() after the lease is gone, which update,
  // supersede and pruneEpisodes rely on.
  if ((*statement)->step() != sqlite::StepResult::Done) return StoreError::sql("step: " + db_.errorMessage());
  return std::nullopt;
}

MemoryStore::Result<std::int64_t> MemoryStore::scalar(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return statement.error();
  const sqlite::StepResult step = (*statement)->step();
  // The aggregate queries passed in here give one row even for an empty table, so a missing row is
  // an error, unlike in rowOf.
  if (step == sqlite::StepResult::Done) return StoreError::sql("scalar: no row");
  if (step != sqlite::StepResult::Row) return StoreError::sql("step: " + db_.errorMessage());
  return (*statement)->columnInt64(0);
}

MemoryStore::Result<int> MemoryStore::schemaVersion() {
  auto version = scalar("SELECT COALESCE(MAX(version), 0) FROM schema_version;");
  if (!version) return version.error();
  return static_cast<int>(*version);
}

// ---- Row encoding -----------------------------------------------------------------------------

namespace {

std::string timeText(MemoryTime time) { return isoTimestampMilliseconds(time); }

std::optional<sqlite::Error> bindTime(sqlite::Statement& s, int index, const std::optional<MemoryTime>& time) {
  if (!time) return s.bindNull(index);
  return s.bindText(index, timeText(*time));
}

std::optional<sqlite::Error> bindOptionalText(sqlite::Statement& s, int index, const std::optional<std::string>& text) {
  if (!text) return s.bindNull(index);
  return s.bindText(index, *text);
}

bool isNull(const sqlite::Statement& row, int column) { return row.columnType(column) == sqlite::ColumnType::Null; }

std::optional<std::string> optionalText(const sqlite::Statement& row, int column) {
  if (isNull(row, column)) return std::nullopt;
  return row.columnText(column);
}

std::string textOr(const sqlite::Statement& row, int column, std::string_view fallback) {
  if (isNull(row, column)) return std::string(fallback);
  return row.columnText(column);
}

// Absent stands for both NULL and text that does not parse. Where the difference matters, as for
// valid_to, the caller checks isNull first.
std::optional<MemoryTime> parsedTime(const sqlite::Statement& row, int column) {
  if (isNull(row, column)) return std::nullopt;
  return parseIsoTimestampMilliseconds(row.columnTextView(column));
}

// Chains binds, stopping at the first one SQLite refuses.
struct BindChain {
  explicit BindChain(sqlite::Statement& statement) : s(statement) {}
  sqlite::Statement& s;
  std::optional<sqlite::Error> error;
  // Parameters are numbered from 1 in call order, so the calls must follow the placeholders. The
  // number advances even after a refusal, but no later bind runs and the first error is kept.
  int next = 1;
  BindChain& text(std::string_view value) {
    if (!error) error = s.bindText(next, value);
    ++next;
    return *this;
  }
  BindChain& optionalText(const std::optional<std::string>& value) {
    if (!error) error = bindOptionalText(s, next, value);
    ++next;
    return *this;
  }
  BindChain& time(const std::optional<MemoryTime>& value) {
    if (!error) error = bindTime(s, next, value);
    ++next;
    return *this;
  }
  BindChain& real(double value) {
    if (!error) error = s.bindDouble(next, value);
    ++next;
    return *this;
  }
  // The columns entities and relations share, in their order: provenance, confidence,
  // evidence_json, valid_from, valid_to, source_receipt_id.
  template <typename Record>
  BindChain& provenanceAndValidity(const Record& r) {
    // Fills six placeholders in a row: 5 to 10 in the entity insert, which leaves 11 and 12 for
    // the two times, and 4 to 9 in the entity update.
    return text(rawValue(r.provenance))
        .real(r.confidence)
        .optionalText(r.evidenceJSON)
        .time(r.validFrom)
        .time(r.validTo)
        .optionalText(r.sourceReceiptID);
  }
};

// Reads what entities and relations share, columns 4 to 11: provenance, confidence,
// evidence_json, valid_from, valid_to, source_receipt_id, created_at, updated_at.
template <typename Record, typename RequiredTime>
void readSharedColumns(const sqlite::Statement& row, Record& r, const RequiredTime& requiredTime) {
  // Text other than "observed" reads as Stated, which is also the column's default.
  r.provenance = row.columnTextView(4) == "observed" ? MemoryProvenance::Observed : MemoryProvenance::Stated;
  r.confidence = row.columnDouble(5);
  r.evidenceJSON = optionalText(row, 6);
  r.validFrom = requiredTime(row, 7);
  if (!isNull(row, 8)) r.validTo = requiredTime(row, 8);
  r.sourceReceiptID = optionalText(row, 9);
  r.createdAt = requiredTime(row, 10);
  r.updatedAt = requiredTime(row, 11);
}

}  // namespace

MemoryTime MemoryStore::requiredTime(const sqlite::Statement& row, int column) const {
  if (auto time = parsedTime(row, column)) return *time;
  return now();
}

// A required time that is missing or unreadable stands in as the time of reading. An end of
// validity that is unreadable still means the record ended: only NULL means active, as every
// query of active records assumes, so such a record reads as ended now rather than coming back.
MemoryEntity MemoryStore::readEntity(const sqlite::Statement& row) const {
  MemoryEntity e;
  e.id = row.columnText(0);
  // A kind outside the vocabulary reads as Other, so one such row does not fail the whole query.
  e.kind = memoryEntityKind(row.columnTextView(1)).value_or(MemoryEntityKind::Other);
  e.name = row.columnText(2);
  e.attributesJSON = textOr(row, 3, "{}");
  readSharedColumns(row, e, [this](const sqlite::Statement& at, int column) { return requiredTime(at, column); });
  return e;
}

MemoryRelation MemoryStore::readRelation(const sqlite::Statement& row) const {
  MemoryRelation r;
  r.id = row.columnText(0);
  r.subjectID = row.columnText(1);
  r.predicate = row.columnText(2);
  r.objectID = row.columnText(3);
  readSharedColumns(row, r, [this](const sqlite::Statement& at, int column) { return requiredTime(at, column); });
  return r;
}

MemoryEpisode MemoryStore::readEpisode(const sqlite::Statement& row) const {
  MemoryEpisode e;
  e.id = row.columnText(0);
  // The start is optional in the record, so a missing or unreadable one stays absent, while the
  // end falls back to the time of reading.
  e.sessionStartedAt = parsedTime(row, 1);
  e.sessionEndedAt = requiredTime(row, 2);
  e.summary = row.columnText(3);
  e.entityIDsJSON = textOr(row, 4, "[]");
  e.sourceReceiptIDsJSON = textOr(row, 5, "[]");
  e.createdAt = requiredTime(row, 6);
  return e;
}

// ---- Reads ------------------------------------------------------------------------------------

MemoryStore::Result<std::vector<MemoryEntity>> MemoryStore::activeEntities(std::optional<MemoryEntityKind> kind) {
  // rowid settles ties between facts created in the same millisecond, which keeps the order
  // stable. Oldest first is also the order in which MemoryQuickCapture::patch finds the oldest
  // match.
  if (!kind) return queryEntities("SELECT * FROM entities WHERE valid_to IS NULL ORDER BY created_at, rowid;");
  return queryEntities("SELECT * FROM entities WHERE valid_to IS NULL AND kind = ? ORDER BY created_at, rowid;",
                       [&](sqlite::Statement& s) { return s.bindText(1, rawValue(*kind)); });
}

// The same rows as a DISTINCT over entities left-joined with their aliases, written so that
// both the name index and the alias index answer it instead of a scan of every entity.
MemoryStore::Result<std::vector<MemoryEntity>> MemoryStore::findEntities(std::string_view nameOrAlias) {
  return queryEntities(
      "SELECT e.* FROM entities e WHERE e.valid_to IS NULL AND (e.name = ?1 COLLATE NOCASE OR e.id IN "
      "(SELECT a.entity_id FROM entity_aliases a WHERE a.alias = ?2)) ORDER BY e.created_at, e.rowid;",
      [&](sqlite::Statement& s) {
        // NOCASE is spelled out for the name, while the alias column has it from its definition.
        // It folds ASCII letters only: "PARIS" finds "Paris", but an accented capital does not
        // find its small letter.
        if (auto error = s.bindText(1, nameOrAlias)) return error;
        return s.bindText(2, nameOrAlias);
      });
}

MemoryStore::Result<std::vector<MemoryEntity>> MemoryStore::allEntities() {
  return queryEntities("SELECT * FROM entities ORDER BY created_at, rowid;");
}

MemoryStore::Status MemoryStore::scanActiveEntities(const std::function<void(const ActiveEntityRow&)>& visit) {
  // The query runs for its side effect. CASE calls the function only for rows without an end, and
  // its answer of 0 makes WHERE false, so a single step walks the table and returns Done. With 3
  // active and 2 ended facts the visitor runs 3 times, in no promised order.
  auto statement = prepare(
      "SELECT 1 FROM entities WHERE CASE WHEN valid_to IS NULL THEN kestro_scan_active_entity(rowid, kind, name, "
      "attributes_json, provenance, confidence, created_at, updated_at) ELSE 0 END;");
  if (!statement) return statement.error();
  // Set just around the step, since the visitor belongs to the caller. Its exceptions are caught
  // in scanActiveEntity, so the slot is cleared after a failure too.
  scanSlot_->visit = &visit;
  const sqlite::StepResult step = (*statement)->step();
  scanSlot_->visit = nullptr;
  if (step == sqlite::StepResult::Done) return std::nullopt;
  return StoreError::sql("step: " + db_.errorMessage());
}

MemoryStore::Result<std::optional<std::int64_t>> MemoryStore::rowOf(std::string_view id) {
  auto statement = prepare("SELECT rowid FROM entities WHERE id = ?;");
  if (!statement) return statement.error();
  if (auto error = bindAll(**statement, [&](sqlite::Statement& s) { return s.bindText(1, id); })) return *error;
  const sqlite::StepResult step = (*statement)->step();
  // An unknown id is an answer, not an error: the Result holds an empty optional.
  if (step == sqlite::StepResult::Done) return std::optional<std::int64_t>();
  if (step != sqlite::StepResult::Row) return StoreError::sql("step: " + db_.errorMessage());
  return std::optional<std::int64_t>((*statement)->columnInt64(0));
}

MemoryStore::Result<std::optional<MemoryEntity>> MemoryStore::entityAtRow(std::int64_t rowid) {
  // Loads the full record for a rowid that a scan handed out. The row is read as it is now, so it
  // may have ended or gone since.
  auto rows = queryEntities("SELECT * FROM entities WHERE rowid = ?;",
                            [&](sqlite::Statement& s) { return s.bindInt64(1, rowid); });
  if (!rows) return rows.error();
  if (rows->empty()) return std::optional<MemoryEntity>();
  return std::optional<MemoryEntity>(std::move(rows->front()));
}

MemoryStore::Result<std::optional<MemoryEntity>> MemoryStore::entity(std::string_view id) {
  // There is no valid_to filter, so an ended entity is found as well. The id is the primary key,
  // so at most one row comes back.
  auto rows = queryEntities("SELECT * FROM entities WHERE id = ?;",
                            [&](sqlite::Statement& s) { return s.bindText(1, id); });
  if (!rows) return rows.error();
  if (rows->empty()) return std::optional<MemoryEntity>();
  return std::optional<MemoryEntity>(std::move(rows->front()));
}

MemoryStore::Result<std::vector<MemoryRelation>> MemoryStore::activeRelations(std::string_view touchingEntityID) {
  // A link from an entity to itself meets both conditions but is one row, so it is listed once.
  return queryRelations(
      "SELECT * FROM relations WHERE valid_to IS NULL AND (subject_id = ?1 OR object_id = ?2) "
      "ORDER BY created_at, rowid;",
      [&](sqlite::Statement& s) {
        if (auto error = s.bindText(1, touchingEntityID)) return error;
        return s.bindText(2, touchingEntityID);
      });
}

MemoryStore::Result<std::vector<MemoryRelation>> MemoryStore::allRelations() {
  return queryRelations("SELECT * FROM relations ORDER BY created_at, rowid;");
}

MemoryStore::Result<std::vector<MemoryEpisode>> MemoryStore::recentEpisodes(int limit) {
  // In SQLite a LIMIT of 0 gives no rows and a negative one means no limit.
  return queryEpisodes("SELECT * FROM episodes ORDER BY session_ended_at DESC LIMIT ?;",
                       [&](sqlite::Statement& s) { return s.bindInt64(1, limit); });
}

MemoryStore::Result<std::vector<MemoryEpisode>> MemoryStore::allEpisodes() {
  return queryEpisodes("SELECT * FROM episodes ORDER BY session_ended_at DESC;");
}

MemoryStore::Result<std::vector<MemoryAlias>> MemoryStore::allAliases() {
  return queryAliases("SELECT id, entity_id, alias FROM entity_aliases;");
}

MemoryStore::Result<std::vector<MemoryAlias>> MemoryStore::aliases(std::string_view entityID) {
  return queryAliases("SELECT id, entity_id, alias FROM entity_aliases WHERE entity_id = ?;",
                      [&](sqlite::Statement& s) { return s.bindText(1, entityID); });
}

MemoryStore::Result<MemoryStore::Counts> MemoryStore::counts() {
  Counts counts;
  // Ended entities and relations are counted too, since none of these queries looks at valid_to.
  auto entities = scalar("SELECT COUNT(*) FROM entities;");
  if (!entities) return entities.error();
  auto relations = scalar("SELECT COUNT(*) FROM relations;");
  if (!relations) return relations.error();
  auto episodes = scalar("SELECT COUNT(*) FROM episodes;");
  if (!episodes) return episodes.error();
  counts.entities = *entities;
  counts.relations = *relations;
  counts.episodes = *episodes;
  return counts;
}

// ---- Writers ----------------------------------------------------------------------------------

MemoryStore::Status MemoryStore::insert(const MemoryEntity& e) {
  // The column list and the chain must keep the same order, twelve values each. An id already in
  // use violates the primary key and comes back as a step error, not as an update.
  return write(
      "INSERT INTO entities (id, kind, name, attributes_json, provenance, confidence, evidence_json, valid_from, "
      "valid_to, source_receipt_id, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?);",
      [&](sqlite::Statement& s) {
        // The calls return a reference to the temporary chain; its error is copied into the
        // lambda's result before the temporary dies.
        return BindChain{s}
            .text(e.id)
            .text(rawValue(e.kind))
            .text(e.name)
            .text(e.attributesJSON)
            .provenanceAndValidity(e)
            .time(e.createdAt)
            .time(e.updatedAt)
            .error;
      });
}

MemoryStore::Status MemoryStore::insert(const MemoryRelation& r) {
  // With foreign_keys on, both entities must be stored before a relation between them.
  return write(
      "INSERT INTO relations (id, subject_id, predicate, object_id, provenance, confidence, evidence_json, "
      "valid_from, valid_to, source_receipt_id, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?);",
      [&](sqlite::Statement& s) {
        return BindChain{s}
            .text(r.id)
            .text(r.subjectID)
            .text(r.predicate)
            .text(r.objectID)
            .provenanceAndValidity(r)
            .time(r.createdAt)
            .time(r.updatedAt)
            .error;
      });
}

MemoryStore::Status MemoryStore::insert(const MemoryEpisode& e) {
  return write(
      "INSERT INTO episodes (id, session_started_at, session_ended_at, summary, entity_ids_json, "
      "source_receipt_ids_json, created_at) VALUES (?,?,?,?,?,?,?);",
      [&](sqlite::Statement& s) {
        return BindChain{s}
            .text(e.id)
            .time(e.sessionStartedAt)
            .time(e.sessionEndedAt)
            .text(e.summary)
            .text(e.entityIDsJSON)
            .text(e.sourceReceiptIDsJSON)
            .time(e.createdAt)
            .error;
      });
}

MemoryStore::Status MemoryStore::insert(const MemoryAlias& a) {
  return write("INSERT INTO entity_aliases (id, entity_id, alias) VALUES (?,?,?);", [&](sqlite::Statement& s) {
    return BindChain{s}.text(a.id).text(a.entityID).text(a.alias).error;
  });
}

MemoryStore::Status MemoryStore::update(const MemoryEntity& e) {
  // Rewrites the whole record except id and created_at, so fields the caller left at their
  // defaults overwrite stored values. updated_at comes from the store's clock; the one in the
  // record is ignored.
  auto error = write(
      "UPDATE entities SET kind = ?, name = ?, attributes_json = ?, provenance = ?, confidence = ?, "
      "evidence_json = ?, valid_from = ?, valid_to = ?, source_receipt_id = ?, updated_at = ? WHERE id = ?;",
      [&](sqlite::Statement& s) {
        return BindChain{s}
            .text(rawValue(e.kind))
            .text(e.name)
            .text(e.attributesJSON)
            .provenanceAndValidity(e)
            .time(now())
            .text(e.id)
            .error;
      });
  if (error) return error;
  // SQLite counts matched rows even when the new values equal the old ones, so 0 means the id does
  // not exist.
  if (db_.changes() == 0) return StoreError::notFound(e.id);
  return std::nullopt;
}

MemoryStore::Status MemoryStore::supersede(std::string_view table, std::string_view id, TimePoint at) {
  // The row is marked, not removed: it leaves the active reads but stays in the full lists. A
  // table name cannot be a parameter, so it becomes part of the text; the two callers below pass
  // fixed words, and the id and times are bound.
  const std::string sql =
      "UPDATE " + std::string(table) + " SET valid_to = ?, updated_at = ? WHERE id = ? AND valid_to IS NULL;";
  const MemoryTime when = std::chrono::floor<std::chrono::milliseconds>(at);
  auto error = write(sql, [&](sqlite::Statement& s) { return BindChain{s}.time(when).time(when).text(id).error; });
  if (error) return error;
  // The valid_to condition protects the first end time: ending a record a second time gives
  // notFound, as an unknown id does.
  if (db_.changes() == 0) return StoreError::notFound(std::string(id));
  return std::nullopt;
}

MemoryStore::Status MemoryStore::supersedeEntity(std::string_view id, TimePoint at) {
  return supersede("entities", id, at);
}

MemoryStore::Status MemoryStore::supersedeRelation(std::string_view id, TimePoint at) {
  return supersede("relations", id, at);
}

MemoryStore::Status MemoryStore::deleteEntity(std::string_view id) {
  return immediateTransaction([&]() -> Status {
    // Relations and aliases refer to the entity without a cascade, so with foreign_keys on they
    // must go first or the last DELETE would fail. The transaction keeps all three deletes or
    // none. An unknown id deletes nothing and still succeeds.
    if (auto error = write("DELETE FROM relations WHERE subject_id = ?1 OR object_id = ?2;",
                           [&](sqlite::Statement& s) { return BindChain{s}.text(id).text(id).error; }))
      return error;
    if (auto error = write("DELETE FROM entity_aliases WHERE entity_id = ?;",
                           [&](sqlite::Statement& s) { return s.bindText(1, id); }))
      return error;
    return write("DELETE FROM entities WHERE id = ?;", [&](sqlite::Statement& s) { return s.bindText(1, id); });
  });
}

MemoryStore::Status MemoryStore::deleteRelation(std::string_view id) {
  // Removes the row for good, unlike supersedeRelation, and an unknown id is no error.
  return write("DELETE FROM relations WHERE id = ?;", [&](sqlite::Statement& s) { return s.bindText(1, id); });
}

MemoryStore::Result<std::int64_t> MemoryStore::pruneEpisodes(TimePoint endedBefore) {
  const MemoryTime cutoff = std::chrono::floor<std::chrono::milliseconds>(endedBefore);
  // Times are compared as text, so the cutoff is written by the same timeText as the column. The
  // comparison is strict: an episode that ended exactly at the cutoff stays.
  if (auto error = write("DELETE FROM episodes WHERE session_ended_at < ?;",
                         [&](sqlite::Statement& s) { return s.bindText(1, timeText(cutoff)); }))
    return *error;
  return db_.changes();
}

MemoryStore::Status MemoryStore::wipeAll() {
  return immediateTransaction([&]() -> Status {
    // The tables that refer to entities are emptied before it, as in deleteEntity. schema_version
    // is left alone, so the emptied file needs no migration on the next open.
    for (const char* sql : {"DELETE FROM relations;", "DELETE FROM entity_aliases;", "DELETE FROM episodes;",
                            "DELETE FROM entities;"})
      if (auto error = write(sql, {})) return error;
    return std::nullopt;
  });
}

}  // namespace kestro
