#pragma once
// One compiled SQLite statement, made by Database::prepare and finalized on destruction.
// Parameter and column indexes follow SQLite: parameters count from 1, columns from 0.
// Parameter names include their prefix (":id", "@id", "$id"). Values are bound by copy.

#include "core/sqlite/error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kestro::sqlite {

enum class StepResult { Row, Done, Error };
enum class ColumnType { Integer, Float, Text, Blob, Null };

class Statement {
 public:
  Statement();  // empty: every call fails with SQLITE_MISUSE
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool isValid() const;

  int parameterCount() const;
  // The 1-based index of a named parameter, 0 when the statement has none of that name.
  int parameterIndex(std::string_view name) const;

  std::optional<Error> bindInt64(int index, std::int64_t value);
  std::optional<Error> bindDouble(int index, double value);
  std::optional<Error> bindText(int index, std::string_view value);
  std::optional<Error> bindBlob(int index, std::span<const std::uint8_t> value);
  std::optional<Error> bindBlob(int index, std::string_view bytes);
  std::optional<Error> bindNull(int index);

  // A name the statement lacks answers SQLITE_RANGE.
  std::optional<Error> bindInt64(std::string_view name, std::int64_t value);
  std::optional<Error> bindDouble(std::string_view name, double value);
  std::optional<Error> bindText(std::string_view name, std::string_view value);
  std::optional<Error> bindBlob(std::string_view name, std::span<const std::uint8_t> value);
  std::optional<Error> bindBlob(std::string_view name, std::string_view bytes);
  std::optional<Error> bindNull(std::string_view name);

  // Row: the columns hold the next row. Done: no more rows. Error: see lastError().
  StepResult step();
  // The error of the last failed step (or bind), code 0 when there was none.
  const Error& lastError() const;
  // Ready to step again from the first row; bindings are kept.
  void reset();
  void clearBindings();

  int columnCount() const;
  std::string columnName(int index) const;
  ColumnType columnType(int index) const;
  bool isNull(int index) const;
  // SQLite's conversions apply: NULL reads as 0 or the empty text.
  std::int64_t columnInt64(int index) const;
  double columnDouble(int index) const;
  std::string columnText(int index) const;
  // The same text without a copy, valid until the next step, reset or column call on it.
  std::string_view columnTextView(int index) const;
  std::vector<std::uint8_t> columnBlob(int index) const;

  // The statement's SQL text as prepared (never with bound values, which may be private).
  std::string sql() const;

 private:
  friend class Database;
  Statement(std::shared_ptr<sqlite3> connection, sqlite3_stmt* statement);
  std::optional<Error> bindResult(int rc);
  std::optional<Error> missingName(std::string_view name);
  void finalize();

  std::shared_ptr<sqlite3> connection_;
  sqlite3_stmt* statement_ = nullptr;
  Error lastError_;
};

}  // namespace kestro::sqlite
