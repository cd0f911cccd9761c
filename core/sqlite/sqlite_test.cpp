/*
 * Exercises Database, Statement and Transaction against real SQLite, in memory where possible and
 * in a temporary folder where a file or a second connection is needed. Each test opens its own
 * database, so no rows carry over between tests. ASSERT guards the steps whose result is used
 * next, since reading the value of a failed Result would make no sense; EXPECT lets the test go
 * on. Row counts go through countRows(), which uses the wrapper itself.
 */
#include "core/sqlite/database.h"
#include "core/sqlite/statement.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kestro::sqlite {
namespace {

// A fresh folder that is removed with its content on destruction. Declare it before the databases
// inside it: locals are destroyed in reverse order, so the connections close before the files go.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-sqlite-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string. On failure path_ stays
    // empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

Database openOrFail(const std::string& path) {
  Database db;
  const auto error = db.open(path);
  // ASSERT works only in functions returning void, so a failed open is recorded here and the
  // closed database is still returned.
  EXPECT_FALSE(error.has_value()) << error->message;
  return db;
}

// The text is pasted after FROM, so a caller may add a WHERE clause to the table name. A failure
// answers -1, which no real count can equal.
int64_t countRows(Database& db, const char* table) {
  auto statement = db.prepare(std::string("SELECT count(*) FROM ") + table);
  if (!statement || statement->step() != StepResult::Row) return -1;
  return statement->columnInt64(0);
}

TEST(Database, OpensAFileInAFolderAndReportsFailures) {
  TempDir dir;
  Database db = openOrFail(dir.file("memory.sqlite"));
  EXPECT_TRUE(db.isOpen());
  EXPECT_FALSE(db.exec("CREATE TABLE t(x)").has_value());
  EXPECT_TRUE(std::filesystem::exists(dir.file("memory.sqlite")));

  Database missing;
  // Without Create SQLite does not make the file, so a missing one fails with SQLITE_CANTOPEN.
  const auto error = missing.open(dir.file("absent.sqlite"), Database::ReadOnly);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->primaryCode(), SQLITE_CANTOPEN);
  EXPECT_FALSE(error->message.empty());
  EXPECT_FALSE(missing.isOpen());

  // open() refuses this pair of flags itself, before SQLite is called, so the code is the plain
  // SQLITE_MISUSE.
  const auto contradictory = missing.open(dir.file("x.sqlite"), Database::ReadOnly | Database::Create);
  ASSERT_TRUE(contradictory.has_value());
  EXPECT_EQ(contradictory->code, SQLITE_MISUSE);
}

TEST(Database, ClosedDatabaseAnswersErrorsNotCrashes) {
  Database db;
  // The SQL is valid, so the error can come only from the missing connection.
  EXPECT_TRUE(db.exec("SELECT 1").has_value());
  EXPECT_FALSE(db.prepare("SELECT 1").ok());
  EXPECT_FALSE(db.begin().ok());
  EXPECT_TRUE(db.busyTimeout(10).has_value());
  EXPECT_EQ(db.changes(), 0);
  Statement empty;
  EXPECT_EQ(empty.step(), StepResult::Error);
  EXPECT_EQ(empty.lastError().code, SQLITE_MISUSE);
  EXPECT_TRUE(empty.bindInt64(1, 1).has_value());
  EXPECT_EQ(empty.columnText(0), "");
}

TEST(Statement, BindStepAndColumnRoundTrip) {
  Database db = openOrFail(":memory:");
  ASSERT_FALSE(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, i INTEGER, d REAL, s TEXT, b BLOB, n)").has_value());

  // Mixes the parameter styles: ?1 and ?2 take their own numbers, and the named ones follow as 3,
  // 4 and 5.
  auto insert = db.prepare("INSERT INTO t(i, d, s, b, n) VALUES (?1, ?2, :s, @b, $n)");
  ASSERT_TRUE(insert.ok()) << insert.error().message;
  EXPECT_EQ(insert->parameterCount(), 5);
  constexpr char kText[] = "caf\xC3\xA9 \xF0\x9F\x98\x80 with\0nul";
  // The array holds 19 bytes before its closing NUL. Building the string from the pointer alone
  // would stop at the inner NUL, after 15.
  const std::string text(kText, sizeof kText - 1);  // keeps the NUL inside
  const std::vector<std::uint8_t> blob = {0x00, 0xFF, 0x10, 0x00};
  // This is -(2^53 + 1), which a double cannot hold; a detour through double would give ...992 and
  // fail the comparison below.
  EXPECT_FALSE(insert->bindInt64(1, -9007199254740993LL).has_value());
  EXPECT_FALSE(insert->bindDouble(2, 0.1).has_value());
  EXPECT_FALSE(insert->bindText(":s", text).has_value());
  EXPECT_FALSE(insert->bindBlob("@b", blob).has_value());
  EXPECT_FALSE(insert->bindNull("$n").has_value());
  ASSERT_EQ(insert->step(), StepResult::Done);
  EXPECT_EQ(db.changes(), 1);
  EXPECT_EQ(db.lastInsertRowId(), 1);

  // Empty text and blob are values, not NULL.
  insert->reset();
  EXPECT_FALSE(insert->bindText(":s", "").has_value());
  // A default string_view has a null data pointer, which SQLite would bind as NULL if it were
  // passed on unchanged.
  EXPECT_FALSE(insert->bindBlob("@b", std::string_view()).has_value());
  ASSERT_EQ(insert->step(), StepResult::Done);
  EXPECT_EQ(db.lastInsertRowId(), 2);

  auto select = db.prepare("SELECT i, d, s, b, n AS missing FROM t ORDER BY id");
  ASSERT_TRUE(select.ok()) << select.error().message;
  EXPECT_EQ(select->columnCount(), 5);
  EXPECT_EQ(select->columnName(4), "missing");
  ASSERT_EQ(select->step(), StepResult::Row);
  EXPECT_EQ(select->columnInt64(0), -9007199254740993LL);
  // Exact equality holds because SQLite stores a REAL as the same 8-byte double.
  EXPECT_EQ(select->columnDouble(1), 0.1);
  EXPECT_EQ(select->columnText(2), text);
  EXPECT_EQ(select->columnTextView(2), text);
  EXPECT_EQ(select->columnBlob(3), blob);
  EXPECT_EQ(select->columnType(3), ColumnType::Blob);
  EXPECT_TRUE(select->isNull(4));
  EXPECT_FALSE(select->isNull(2));

  ASSERT_EQ(select->step(), StepResult::Row);
  EXPECT_EQ(select->columnType(2), ColumnType::Text);
  EXPECT_EQ(select->columnText(2), "");
  // Column n is NULL here as well: reset() kept the bindings of the first row, and only s and b
  // were bound again.
  EXPECT_EQ(select->columnTextView(4), "");
  EXPECT_EQ(select->columnType(3), ColumnType::Blob);
  EXPECT_TRUE(select->columnBlob(3).empty());
  EXPECT_EQ(select->step(), StepResult::Done);

  // clearBindings turns every parameter back to NULL.
  insert->reset();
  insert->clearBindings();
  ASSERT_EQ(insert->step(), StepResult::Done);
  // The first two rows have a value in i, so only the row inserted after clearBindings() matches.
  EXPECT_EQ(countRows(db, "t WHERE s IS NULL AND i IS NULL"), 1);
}

TEST(Statement, BindErrorsAreValues) {
  Database db = openOrFail(":memory:");
  auto statement = db.prepare("SELECT :a");
  ASSERT_TRUE(statement.ok());
  const auto unknown = statement->bindText(":b", "x");
  ASSERT_TRUE(unknown.has_value());
  // The wrapper finds the missing name itself and sets the plain code. The index 2 below goes
  // through to SQLite, whose refusal is checked by its primary code.
  EXPECT_EQ(unknown->code, SQLITE_RANGE);
  EXPECT_NE(unknown->message.find(":b"), std::string::npos);
  const auto outOfRange = statement->bindInt64(2, 1);
  ASSERT_TRUE(outOfRange.has_value());
  EXPECT_EQ(outOfRange->primaryCode(), SQLITE_RANGE);
}

TEST(Statement, ErrorsCarrySqliteMessages) {
  Database db = openOrFail(":memory:");
  auto bad = db.prepare("SELEC 1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().primaryCode(), SQLITE_ERROR);
  EXPECT_NE(bad.error().message.find("syntax error"), std::string::npos) << bad.error().message;
  EXPECT_NE(db.errorMessage().find("syntax error"), std::string::npos);

  // This text compiles without an error but to no statement, which prepare() turns into a misuse.
  EXPECT_FALSE(db.prepare("  -- only a comment\n").ok());
  // Table a is created, the SELECT fails to compile, and the third statement is never reached.
  const auto execError = db.exec("CREATE TABLE a(x); SELECT * FROM nowhere; CREATE TABLE b(x)");
  ASSERT_TRUE(execError.has_value());
  EXPECT_NE(execError->message.find("nowhere"), std::string::npos);
  EXPECT_EQ(countRows(db, "sqlite_master WHERE name = 'b'"), 0);  // stopped at the error

  ASSERT_FALSE(db.exec("CREATE TABLE u(k TEXT UNIQUE)").has_value());
  auto insert = db.prepare("INSERT INTO u VALUES ('same')");
  ASSERT_TRUE(insert.ok());
  EXPECT_EQ(insert->step(), StepResult::Done);
  // A finished statement is reset before it runs again; the second run inserts the same key and
  // breaks the UNIQUE rule.
  insert->reset();
  EXPECT_EQ(insert->step(), StepResult::Error);
  // The full code is visible because open() turns extended result codes on; primaryCode() masks it
  // down to SQLITE_CONSTRAINT.
  EXPECT_EQ(insert->lastError().code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(insert->lastError().primaryCode(), SQLITE_CONSTRAINT);
  EXPECT_NE(insert->lastError().message.find("UNIQUE"), std::string::npos);
}

TEST(Transaction, RollsBackOnScopeExitAndKeepsWhatIsCommitted) {
  Database db = openOrFail(":memory:");
  ASSERT_FALSE(db.exec("CREATE TABLE t(x)").has_value());
  {
    auto transaction = db.begin();
    ASSERT_TRUE(transaction.ok());
    EXPECT_TRUE(transaction->isActive());
    ASSERT_FALSE(db.exec("INSERT INTO t VALUES (1)").has_value());
    // The connection sees its own uncommitted row; the count after the block shows that leaving
    // the scope removed it.
    EXPECT_EQ(countRows(db, "t"), 1);
  }
  EXPECT_EQ(countRows(db, "t"), 0);
  {
    auto transaction = db.begin(TransactionMode::Immediate);
    ASSERT_TRUE(transaction.ok());
    ASSERT_FALSE(db.exec("INSERT INTO t VALUES (2)").has_value());
    EXPECT_FALSE(transaction->commit().has_value());
    EXPECT_FALSE(transaction->isActive());
    // The successful commit cleared the guard's connection, so this call fails before any SQL
    // runs.
    EXPECT_TRUE(transaction->commit().has_value());  // a second commit is a misuse, not a crash
  }
  EXPECT_EQ(countRows(db, "t"), 1);
  {
    auto outer = db.begin();
    ASSERT_TRUE(outer.ok());
    auto nested = db.begin();
    ASSERT_FALSE(nested.ok());  // SQLite has no nested BEGIN; the outer one stays untouched
    EXPECT_TRUE(outer->isActive());
    // Moving the guard moves the duty to roll back.
    Transaction moved = std::move(*outer);
    // The Result still holds a Transaction, but one with a null connection, so only moved rolls
    // back at the end of the block.
    EXPECT_FALSE(outer->isActive());
    ASSERT_FALSE(db.exec("INSERT INTO t VALUES (3)").has_value());
  }
  // The one row is the committed 2; the 3 went with the guard that was moved.
  EXPECT_EQ(countRows(db, "t"), 1);
}

TEST(Transaction, BusyDatabaseIsReportedAndTheTimeoutIsSet) {
  TempDir dir;
  const std::string path = dir.file("shared.sqlite");
  Database writer = openOrFail(path);
  Database other = openOrFail(path);
  ASSERT_FALSE(writer.exec("CREATE TABLE t(x)").has_value());

  ASSERT_FALSE(other.busyTimeout(1234).has_value());
  auto pragma = other.prepare("PRAGMA busy_timeout");
  ASSERT_TRUE(pragma.ok());
  ASSERT_EQ(pragma->step(), StepResult::Row);
  EXPECT_EQ(pragma->columnInt64(0), 1234);

  // Waiting is turned off, so the blocked BEGIN below fails at once instead of after 1234 ms.
  ASSERT_FALSE(other.busyTimeout(0).has_value());
  // BEGIN IMMEDIATE takes the write lock without writing anything, which is enough to keep the
  // other connection from starting its own.
  auto held = writer.begin(TransactionMode::Immediate);
  ASSERT_TRUE(held.ok());
  auto blocked = other.begin(TransactionMode::Immediate);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().primaryCode(), SQLITE_BUSY);
  EXPECT_FALSE(held->commit().has_value());
  // The lock is free after the commit. The temporary Result rolls this transaction back at the end
  // of the statement.
  EXPECT_TRUE(other.begin(TransactionMode::Immediate).ok());
}

TEST(Statement, OutlivesItsDatabaseObject) {
  // A statement kept after its Database is closed must neither crash nor lose the connection.
  Statement kept;
  {
    Database db = openOrFail(":memory:");
    ASSERT_FALSE(db.exec("CREATE TABLE t(x); INSERT INTO t VALUES ('still here')").has_value());
    auto statement = db.prepare("SELECT x FROM t");
    ASSERT_TRUE(statement.ok());
    kept = std::move(statement).value();
    // An in-memory database vanishes with its connection, so reading the row afterwards proves
    // that kept still holds the connection open.
    db.close();
  }
  ASSERT_EQ(kept.step(), StepResult::Row);
  EXPECT_EQ(kept.columnText(0), "still here");
  EXPECT_NE(kept.sql().find("SELECT x"), std::string::npos);
}

}  // namespace
}  // namespace kestro::sqlite
