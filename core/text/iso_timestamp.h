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
// (fractional seconds, an offset, spaces) is absent. So is a date the system clock cannot hold
// (it counts nanoseconds in 64 bits: about 1678 to 2261), which would overflow it.
std::optional<std::chrono::sys_seconds> parseIsoTimestamp(std::string_view text);
// Whether the text has the shape parseIsoTimestamp reads, whatever the year.
bool isIsoTimestampShape(std::string_view text);

// Seconds from `earlier` to `later`, computed without overflow for any two times the clock holds
// (their plain difference in nanoseconds overflows once they are about 292 years apart).
double elapsedSeconds(std::chrono::system_clock::time_point earlier, std::chrono::system_clock::time_point later);

using MillisecondTime = std::chrono::sys_time<std::chrono::milliseconds>;

// Formats the time with three digits of milliseconds, dropping any finer fraction (rounded down,
// also before 1970).
std::string isoTimestampMilliseconds(std::chrono::system_clock::time_point time);
// Reads exactly "yyyy-MM-ddTHH:mm:ss.SSSZ" with a valid calendar date and time; anything else
// (whole seconds, other fraction lengths, an offset, spaces, a date the system clock cannot
// hold) is absent.
std::optional<MillisecondTime> parseIsoTimestampMilliseconds(std::string_view text);

}  // namespace kestro
