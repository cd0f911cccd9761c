/*
 * Opens a SQLite connection, runs and compiles SQL on it, and guards its transactions. open() puts
 * the raw handle in a shared_ptr whose deleter closes it; prepare() and begin() hand copies of
 * that pointer to the Statement or Transaction they make, so the connection lives as long as its
 * last holder. A Transaction keeps no flag of its own: it trusts SQLite's autocommit state, and a
 * null connection_ means it has nothing left to end. Failures come back as values built by
 * errorOf() or misuse().
 */
#include "core/sqlite/database.h"

#include <sqlite3.h>

#include <climits>

namespace kestro::sqlite {
namespace {

std::optional<Error> notOpen() { return misuse("the database is not open"); }

// sqlite3_prepare_v2 takes the length as an int. A larger size could turn negative in the cast,
// and SQLite reads a negative length as "up to the first NUL".
bool tooLong(std::string_view sql) { return sql.size() > static_cast<std::size_t>(INT_MAX); }

}  // namespace

// ---- Transaction ------------------------------------------------------------------------------

Transaction::Transaction(std::shared_ptr<sqlite3> connection) : connection_(std::move(connection)) {}

// Moving nulls the source's connection_, so its destructor finds nothing to roll back.
Transaction::Transaction(Transaction&& other) noexcept = default;

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    // The transaction held so far ends first; overwriting connection_ alone would leave it open
    // with no guard.
    rollback();
    connection_ = std::move(other.connection_);
  }
  return *this;
}

Transaction::~Transaction() { rollback(); }

bool Transaction::isActive() const {
  // Autocommit is 0 exactly while a transaction is open on the connection.
  return connection_ != nullptr && sqlite3_get_autocommit(connection_.get()) == 0;
}

// Needs a non-null connection_; commit() and rollback() both check that before calling.
std::optional<Error> Transaction::finish(const char* sql) {
  sqlite3* db = connection_.get();
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  std::optional<Error> error;
  if (rc != SQLITE_OK) error = errorOf(db, rc);
  // Whatever happened, once the connection is back in autocommit mode there is nothing left
  // to guard. A failed COMMIT that left the transaction open stays guarded.
  if (sqlite3_get_autocommit(db) != 0) connection_.reset();
  return error;
}

std::optional<Error> Transaction::commit() {
  if (connection_ == nullptr) return misuse("the transaction has already ended");
  // No transaction is open any more, so COMMIT could not keep the work. The guard lets go and
  // reports SQLITE_ABORT; a further commit() then answers SQLITE_MISUSE.
  if (sqlite3_get_autocommit(connection_.get()) != 0) {
    connection_.reset();
    return Error{SQLITE_ABORT, "the transaction was rolled back after an earlier error"};
  }
  return finish("COMMIT");
}

std::optional<Error> Transaction::rollback() {
  // A guard that was committed, rolled back or moved from counts as success, which lets the
  // destructor call this without a check.
  if (connection_ == nullptr) return std::nullopt;
  if (sqlite3_get_autocommit(connection_.get()) != 0) {
    connection_.reset();  // SQLite already rolled it back
    return std::nullopt;
  }
  std::optional<Error> error = finish("ROLLBACK");
  // Released even when ROLLBACK reports an error, unlike commit(), which stays retryable.
  connection_.reset();
  return error;
}

// ---- Database ---------------------------------------------------------------------------------

Database::Database() = default;
Database::~Database() = default;
Database::Database(Database&& other) noexcept = default;
Database& Database::operator=(Database&& other) noexcept = default;

std::optional<Error> Database::open(const std::string& path, unsigned flags) {
  // Closing comes before the flag check, so after a failed open() the object is closed, whatever
  // it held before.
  close();
  if ((flags & ReadOnly) && (flags & (ReadWrite | Create))) {
    return misuse("a database opens read-only or read-write, not both");
  }
  // Read-write is the default: flags of 0 open an existing file for writing but do not create one.
  int sqliteFlags = (flags & ReadOnly) ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (flags & Create) sqliteFlags |= SQLITE_OPEN_CREATE;
  if (flags & Uri) sqliteFlags |= SQLITE_OPEN_URI;
  if (flags & NoFollow) sqliteFlags |= SQLITE_OPEN_NOFOLLOW;
  if (flags & NoMutex) sqliteFlags |= SQLITE_OPEN_NOMUTEX;

  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, sqliteFlags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. If SQLite could not
    // allocate a handle, raw is null; errorOf() then uses the generic text and sqlite3_close_v2
    // does nothing.
    Error error = errorOf(raw, rc);
    sqlite3_close_v2(raw);  // SQLite hands out a handle even when opening fails
    return error;
  }
  sqlite3_extended_result_codes(raw, 1);
  // close_v2 defers the real close until the last statement is finalized.
  connection_ = std::shared_ptr<sqlite3>(raw, [](sqlite3* db) { sqlite3_close_v2(db); });
  return std::nullopt;
}

void Database::close() { connection_.reset(); }

bool Database::isOpen() const { return connection_ != nullptr; }

std::optional<Error> Database::exec(std::string_view sql) {
  sqlite3* db = connection_.get();
  if (db == nullptr) return notOpen();
  if (tooLong(sql)) return Error{SQLITE_TOOBIG, "the SQL text is too long"};
  const char* cursor = sql.data();
  const char* const end = sql.data() + sql.size();
  // SQLite compiles one statement per call and points tail just past it, so the loop goes on from
  // there. Statements that ran before an error keep their effect unless a surrounding transaction
  // is rolled back.
  while (cursor < end) {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, cursor, static_cast<int>(end - cursor), &statement, &tail);
    if (rc != SQLITE_OK) return errorOf(db, rc);
    if (statement == nullptr) break;  // only white space or comments remain
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    std::optional<Error> error;
    // The error is copied while the failed step is still the connection's latest call. Finalizing
    // comes before the return so that the failure path does not leak the statement.
    if (rc != SQLITE_DONE) error = errorOf(db, rc);
    sqlite3_finalize(statement);
    if (error) return error;
    cursor = tail;
  }
  return std::nullopt;
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3* db = connection_.get();
  if (db == nullptr) return *notOpen();
  if (tooLong(sql)) return Error{SQLITE_TOOBIG, "the SQL text is too long"};
  sqlite3_stmt* statement = nullptr;
  // With a null tail argument, text after the first statement is ignored without an error; exec()
  // is the one that runs several.
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK) return errorOf(db, rc);
  if (statement == nullptr) return misuse("the SQL text holds no statement");
  return Statement(connection_, statement);
}

Result<Transaction> Database::begin(TransactionMode mode) {
  if (connection_ == nullptr) return *notOpen();
  const char* sql = mode == TransactionMode::Immediate   ? "BEGIN IMMEDIATE"
                    : mode == TransactionMode::Exclusive ? "BEGIN EXCLUSIVE"
                                                         : "BEGIN DEFERRED";
  // When BEGIN fails no guard is made, so a transaction already open on this connection is not
  // rolled back by the failed call.
  if (std::optional<Error> error = exec(sql)) return *error;
  return Transaction(connection_);
}

std::int64_t Database::changes() const {
  return connection_ ? sqlite3_changes64(connection_.get()) : 0;
}

std::int64_t Database::lastInsertRowId() const {
  return connection_ ? sqlite3_last_insert_rowid(connection_.get()) : 0;
}

std::string Database::errorMessage() const {
  return connection_ ? sqlite3_errmsg(connection_.get()) : "the database is not open";
}

int Database::errorCode() const {
  // A closed database answers the same code here as the Error from notOpen().
  return connection_ ? sqlite3_extended_errcode(connection_.get()) : SQLITE_MISUSE;
}

std::optional<Error> Database::busyTimeout(int milliseconds) {
  if (connection_ == nullptr) return notOpen();
  // Zero or a negative number turns waiting off, so a locked database answers SQLITE_BUSY at once.
  const int rc = sqlite3_busy_timeout(connection_.get(), milliseconds);
  if (rc != SQLITE_OK) return errorOf(connection_.get(), rc);
  return std::nullopt;
}

// The handle is borrowed: the deleter set in open() closes it, so the caller must not.
sqlite3* Database::handle() const { return connection_.get(); }

}  // namespace kestro::sqlite
