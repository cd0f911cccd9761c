#pragma once
// Timestamps of the program's own logs: ISO 8601 internet date-times in UTC with whole seconds,
// "2025-03-01T09:15:02Z".

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// Formats the time, dropping any fraction of a second (rounded down, also before 1970).
std::string isoTimestamp(std::chrono::system_clock::time_point time);
// Reads exactly "yyyy-MM-ddTHH:mm:ssZ" with a valid calendar date and time; anything else
// (fractional seconds, an offset, spaces) is absent.
std::optional<std::chrono::sys_seconds> parseIsoTimestamp(std::string_view text);

}  // namespace kestro
