#pragma once
// ISO 8601 internet date-times in UTC. The program's own logs use whole seconds,
// "2025-03-01T09:15:02Z"; the memory database keeps milliseconds, "2025-03-01T09:15:02.047Z", so
// that its time columns order as text exactly as the times themselves.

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

using MillisecondTime = std::chrono::sys_time<std::chrono::milliseconds>;

// Formats the time with three digits of milliseconds, dropping any finer fraction (rounded down,
// also before 1970).
std::string isoTimestampMilliseconds(std::chrono::system_clock::time_point time);
// Reads exactly "yyyy-MM-ddTHH:mm:ss.SSSZ" with a valid calendar date and time; anything else
// (whole seconds, other fraction lengths, an offset, spaces) is absent.
std::optional<MillisecondTime> parseIsoTimestampMilliseconds(std::string_view text);

}  // namespace kestro
