#pragma once
// The SQL condition that finds a contact's rows in the Messages database: equality with each of
// the contact's handles, and for a phone number of at least seven digits also any stored handle
// that ends with those digits (the same number saved with or without its country code). A
// shorter number matches by equality alone: as a suffix, "4567" would match every correspondent
// whose number ends in it. The values are bound, never written into the SQL.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestro::messages {

inline constexpr std::size_t kMinimumSuffixDigits = 7;

struct HandleClause {
  std::string sql;                  // "handle.id = ? OR … OR handle.id LIKE ?"
  std::vector<std::string> values;  // bound to parameters 1, 2, 3 … in order
  friend bool operator==(const HandleClause&, const HandleClause&) = default;
};

// Absent for no handles.
std::optional<HandleClause> handleMatchClause(const std::vector<std::string>& handles);

}  // namespace kestro::messages
