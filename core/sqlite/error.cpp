/*
 * Builds the wrapper's Error values, copying SQLite's message text so that it outlives the
 * connection.
 */
#include "core/sqlite/error.h"

#include <sqlite3.h>

namespace kestro::sqlite {

Error errorOf(sqlite3* connection, int resultCode) {
  Error error;
  error.code = resultCode;
  // Only primary codes are compared, as resultCode may lack the extended part:
  // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff = 19, SQLITE_CONSTRAINT.
  if (connection != nullptr && (sqlite3_extended_errcode(connection) & 0xff) == (resultCode & 0xff)) {
    error.code = sqlite3_extended_errcode(connection);
    error.message = sqlite3_errmsg(connection);
  } else {
    error.message = sqlite3_errstr(resultCode);
  }
  return error;
}

Error misuse(std::string message) { return Error{SQLITE_MISUSE, std::move(message)}; }

}  // namespace kestro::sqlite
