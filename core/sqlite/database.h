#pragma once
// A thin RAII wrapper on one SQLite connection. It answers errors as values and never throws.
//
// The connection is shared with the statements and transactions made from it, so none of them
// can outlive it: closing or destroying the Database only drops its own hold, and SQLite closes
// the connection when the last statement is finalized. A connection belongs to one thread at a
// time, like the objects that use it.

#include "core/sqlite/error.h"
#include "core/sqlite/statement.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace kestro::sqlite {

class Database;

enum class TransactionMode {
  Deferred,   // takes locks when first needed
  Immediate,  // takes the write lock at once, so a busy database fails here, not at commit
  Exclusive,
};

// Rolls back on destruction unless committed. Made by Database::begin.
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // On failure (a busy database, a deferred constraint) the transaction stays open: the caller
  // may retry, and leaving the scope rolls it back.
  std::optional<Error> commit();
  std::optional<Error> rollback();
  // True until committed or rolled back (also false when SQLite rolled back by itself after an
  // error such as a full disk).
  bool isActive() const;

 private:
  friend class Database;
  explicit Transaction(std::shared_ptr<sqlite3> connection);
  std::optional<Error> finish(const char* sql);

  std::shared_ptr<sqlite3> connection_;
};

class Database {
 public:
  enum OpenFlag : unsigned {
    ReadOnly = 1u << 0,
    ReadWrite = 1u << 1,
    Create = 1u << 2,    // with ReadWrite: create the file when missing
    Uri = 1u << 3,       // the path may be a "file:" URI (e.g. "?immutable=1")
    NoFollow = 1u << 4,  // refuse a path that is a symbolic link
    // No per-call locking inside SQLite: for a connection that is only ever used by one thread
    // at a time (as every connection here is), it saves a mutex round trip on every call.
    NoMutex = 1u << 5,
  };

  Database();
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (after closing any connection this object holds). Extended result codes are on.
  std::optional<Error> open(const std::string& path, unsigned flags = ReadWrite | Create);
  void close();
  bool isOpen() const;

  // Runs every statement of the text in turn, discarding rows; stops at the first error.
  std::optional<Error> exec(std::string_view sql);
  // Compiles the first statement of the text. Text with no statement at all is an error.
  Result<Statement> prepare(std::string_view sql);
  Result<Transaction> begin(TransactionMode mode = TransactionMode::Deferred);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  std::int64_t lastInsertRowId() const;
  // The connection's most recent error, in SQLite's words ("not an error" when none).
  std::string errorMessage() const;
  int errorCode() const;
  // How long a call waits for another connection's lock before answering SQLITE_BUSY.
  std::optional<Error> busyTimeout(int milliseconds);

  // The raw handle for the rare call this wrapper lacks; null when closed.
  sqlite3* handle() const;

 private:
  std::shared_ptr<sqlite3> connection_;
};

}  // namespace kestro::sqlite
