#pragma once
// What a failed SQLite call answers. The database wrapper never throws; every call that can fail
// answers an Error (or a Result holding one) instead.

#include <string>

#include "core/result/value_or_error.h"

struct sqlite3;

namespace kestro::sqlite {

struct Error {
  int code = 0;         // SQLite's extended result code (SQLITE_CONSTRAINT_UNIQUE, ...)
  std::string message;  // SQLite's explanation, e.g. "near \"SELEC\": syntax error"

  // The primary result code (SQLITE_CONSTRAINT, SQLITE_BUSY, ...).
  int primaryCode() const { return code & 0xff; }
};

// The Error for a result code: the connection's own message when it describes that code,
// otherwise SQLite's generic text for the code.
Error errorOf(sqlite3* connection, int resultCode);
// An Error for a misuse of this wrapper (a closed database, an empty statement).
Error misuse(std::string message);

// A value or the Error that prevented it.
template <typename T>
using Result = ValueOrError<T, Error>;

}  // namespace kestro::sqlite
