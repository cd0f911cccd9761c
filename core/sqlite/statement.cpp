/*
 * Wraps one compiled statement: parameters are bound, step() moves to the next row, and the column
 * calls read that row. The object owns the raw statement pointer and shares the connection, which
 * it needs both to stay alive and to fetch error messages. Binds by name look up the index and go
 * through the binds by index, whose results end in bindResult(). Calls on an empty statement never
 * reach SQLite: binds and step() answer a misuse, reads answer zero or empty values. To run a
 * statement again, reset() it before binding new values.
 */
#include "core/sqlite/statement.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace kestro::sqlite {
namespace {

// SQLite binds NULL for a null pointer, even with length 0, so empty texts and blobs point here.
constexpr char kEmpty[] = "";

// Replaces a null pointer, such as that of a default string_view or an empty vector, so that a
// length of 0 binds an empty value and not NULL.
const char* nonNull(const void* data) {
  return data != nullptr ? static_cast<const char*>(data) : kEmpty;
}

Error notPrepared() { return misuse("the statement is not prepared"); }

}  // namespace

Statement::Statement() = default;

Statement::Statement(std::shared_ptr<sqlite3> connection, sqlite3_stmt* statement)
    : connection_(std::move(connection)), statement_(statement) {}

// Also runs for empty and moved-from statements, where finalize() finds nothing to free.
Statement::~Statement() { finalize(); }

Statement::Statement(Statement&& other) noexcept
    : connection_(std::move(other.connection_)),
      statement_(std::exchange(other.statement_, nullptr)),
      lastError_(std::move(other.lastError_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Frees the statement held so far, whose only pointer is about to be overwritten.
    finalize();
    connection_ = std::move(other.connection_);
    statement_ = std::exchange(other.statement_, nullptr);
    lastError_ = std::move(other.lastError_);
  }
  return *this;
}

void Statement::finalize() {
  // The statement goes first: the connection may close as soon as it is released.
  if (statement_ != nullptr) sqlite3_finalize(statement_);
  statement_ = nullptr;
  connection_.reset();
}

bool Statement::isValid() const { return statement_ != nullptr; }

int Statement::parameterCount() const {
  return statement_ ? sqlite3_bind_parameter_count(statement_) : 0;
}

// An empty statement answers 0 just like an unknown name, so the binds by name check statement_
// first to report the right error.
int Statement::parameterIndex(std::string_view name) const {
  if (statement_ == nullptr) return 0;
  // SQLite wants a NUL-terminated name, which a string_view does not promise, hence the copy.
  return sqlite3_bind_parameter_index(statement_, std::string(name).c_str());
}

std::optional<Error> Statement::bindResult(int rc) {
  if (rc == SQLITE_OK) {
    // A successful bind wipes an earlier error, so read lastError() after a failed step before
    // binding again.
    lastError_ = {};
    return std::nullopt;
  }
  lastError_ = errorOf(connection_.get(), rc);
  return lastError_;
}

std::optional<Error> Statement::missingName(std::string_view name) {
  // Made by hand because SQLite reports an unknown name as index 0, not as an error with a
  // message.
  lastError_ = Error{SQLITE_RANGE, "the statement has no parameter named " + std::string(name)};
  return lastError_;
}

// ---- binding by index -------------------------------------------------------------------------

std::optional<Error> Statement::bindInt64(int index, std::int64_t value) {
  if (statement_ == nullptr) return notPrepared();
  // SQLite refuses an index outside 1 to parameterCount(), and also a bind on a statement that has
  // been stepped but not reset.
  return bindResult(sqlite3_bind_int64(statement_, index, value));
}

std::optional<Error> Statement::bindDouble(int index, double value) {
  if (statement_ == nullptr) return notPrepared();
  return bindResult(sqlite3_bind_double(statement_, index, value));
}

std::optional<Error> Statement::bindText(int index, std::string_view value) {
  if (statement_ == nullptr) return notPrepared();
  // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns, so the caller's buffer
  // may go away at once. The explicit length keeps NULs inside the text.
  return bindResult(sqlite3_bind_text64(statement_, index, nonNull(value.data()), value.size(),
                                        SQLITE_TRANSIENT, SQLITE_UTF8));
}

std::optional<Error> Statement::bindBlob(int index, std::span<const std::uint8_t> value) {
  if (statement_ == nullptr) return notPrepared();
  // A length beyond SQLite's limit comes back as an error from this call; the 64-bit variant takes
  // the size without narrowing it.
  return bindResult(sqlite3_bind_blob64(statement_, index, nonNull(value.data()), value.size(),
                                        SQLITE_TRANSIENT));
}

// Views the same bytes as unsigned without copying; a null pointer passes through and is handled
// by the overload above.
std::optional<Error> Statement::bindBlob(int index, std::string_view bytes) {
  return bindBlob(index, std::span<const std::uint8_t>(
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Error> Statement::bindNull(int index) {
  if (statement_ == nullptr) return notPrepared();
  return bindResult(sqlite3_bind_null(statement_, index));
}

// ---- binding by name --------------------------------------------------------------------------

std::optional<Error> Statement::bindInt64(std::string_view name, std::int64_t value) {
  if (statement_ == nullptr) return notPrepared();
  // In VALUES (?1, ?2, :s, @b, $n) the name ":s" gives index 3, and the bind by index does the
  // rest. An index of 0 means that the name is unknown.
  const int index = parameterIndex(name);
  return index > 0 ? bindInt64(index, value) : missingName(name);
}

std::optional<Error> Statement::bindDouble(std::string_view name, double value) {
  if (statement_ == nullptr) return notPrepared();
  const int index = parameterIndex(name);
  return index > 0 ? bindDouble(index, value) : missingName(name);
}

std::optional<Error> Statement::bindText(std::string_view name, std::string_view value) {
  if (statement_ == nullptr) return notPrepared();
  const int index = parameterIndex(name);
  return index > 0 ? bindText(index, value) : missingName(name);
}

std::optional<Error> Statement::bindBlob(std::string_view name, std::span<const std::uint8_t> value) {
  if (statement_ == nullptr) return notPrepared();
  const int index = parameterIndex(name);
  return index > 0 ? bindBlob(index, value) : missingName(name);
}

std::optional<Error> Statement::bindBlob(std::string_view name, std::string_view bytes) {
  if (statement_ == nullptr) return notPrepared();
  const int index = parameterIndex(name);
  return index > 0 ? bindBlob(index, bytes) : missingName(name);
}

std::optional<Error> Statement::bindNull(std::string_view name) {
  if (statement_ == nullptr) return notPrepared();
  const int index = parameterIndex(name);
  return index > 0 ? bindNull(index) : missingName(name);
}

// ---- stepping ---------------------------------------------------------------------------------

StepResult Statement::step() {
  if (statement_ == nullptr) {
    // Stored as well as returned, since StepResult has no room for the reason.
    lastError_ = notPrepared();
    return StepResult::Error;
  }
  const int rc = sqlite3_step(statement_);
  // Success leaves lastError_ as it was, so its content describes this step only when Error is
  // returned.
  if (rc == SQLITE_ROW) return StepResult::Row;
  if (rc == SQLITE_DONE) return StepResult::Done;
  // Anything else is a failure, including SQLITE_BUSY. The message is taken right away, before
  // another call on the shared connection can replace it.
  lastError_ = errorOf(connection_.get(), rc);
  return StepResult::Error;
}

// A reference to the member, not a snapshot: later binds and steps change what it shows, so copy
// it to keep it.
const Error& Statement::lastError() const { return lastError_; }

void Statement::reset() {
  // sqlite3_reset repeats the last step's error, which lastError() already holds.
  if (statement_ != nullptr) sqlite3_reset(statement_);
}

// Sets the parameters back to NULL, which reset() alone does not do.
void Statement::clearBindings() {
  if (statement_ != nullptr) sqlite3_clear_bindings(statement_);
}

// ---- columns ----------------------------------------------------------------------------------

int Statement::columnCount() const { return statement_ ? sqlite3_column_count(statement_) : 0; }

std::string Statement::columnName(int index) const {
  // SQLite answers null for an index out of range. The name is copied because SQLite may drop its
  // buffer when the statement is finalized.
  const char* name = statement_ ? sqlite3_column_name(statement_, index) : nullptr;
  return name != nullptr ? std::string(name) : std::string();
}

ColumnType Statement::columnType(int index) const {
  if (statement_ == nullptr) return ColumnType::Null;
  // Ask for the type before reading the value in another form: once a column call has converted
  // it, SQLite leaves this answer undefined.
  switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Float;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

bool Statement::isNull(int index) const { return columnType(index) == ColumnType::Null; }

std::int64_t Statement::columnInt64(int index) const {
  // Text is converted from its leading digits, so "12abc" reads as 12 and "abc" as 0, with no
  // error.
  return statement_ ? sqlite3_column_int64(statement_, index) : 0;
}

double Statement::columnDouble(int index) const {
  return statement_ ? sqlite3_column_double(statement_, index) : 0.0;
}

std::string Statement::columnText(int index) const {
  if (statement_ == nullptr) return {};
  // The pointer first, then the size: SQLite's documented order for a correct byte count.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  // The count leaves out the closing NUL but includes NULs inside the text, so such text comes
  // back whole.
  const int size = sqlite3_column_bytes(statement_, index);
  return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

std::string_view Statement::columnTextView(int index) const {
  if (statement_ == nullptr) return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  const int size = sqlite3_column_bytes(statement_, index);
  // The view points into SQLite's own memory for the current row, so it must not be kept past the
  // row. NULL gives an empty view; isNull() tells it from empty text.
  return text != nullptr ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view();
}

std::vector<std::uint8_t> Statement::columnBlob(int index) const {
  if (statement_ == nullptr) return {};
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
  const int size = sqlite3_column_bytes(statement_, index);
  // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both give an
  // empty vector; columnType() tells them apart.
  if (data == nullptr || size <= 0) return {};
  return std::vector<std::uint8_t>(data, data + size);
}

std::string Statement::sql() const {
  // The returned text belongs to the statement and dies with it, so the caller gets a copy.
  const char* text = statement_ ? sqlite3_sql(statement_) : nullptr;
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace kestro::sqlite
