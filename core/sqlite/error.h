#pragma once
// What a failed SQLite call answers. The database wrapper never throws; every call that can fail
// answers an Error (or a Result holding one) instead.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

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
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return *std::get_if<T>(&v_);
  }
  const T& value() const& {
    assert(ok());
    return *std::get_if<T>(&v_);
  }
  T&& value() && {
    assert(ok());
    return std::move(*std::get_if<T>(&v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    assert(!ok());
    return *std::get_if<Error>(&v_);
  }

 private:
  std::variant<T, Error> v_;
};

}  // namespace kestro::sqlite
