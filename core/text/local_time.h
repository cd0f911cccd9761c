#pragma once
// Wall-clock fields of an instant in a named time zone, from ICU's time-zone data. Every local
// date and time the program shows or compares (the per-turn context line, "today" and
// "yesterday", day keys) goes through here, so a test can pin the zone.

#include <chrono>
#include <string>
#include <string_view>

namespace kestro::text {

struct LocalTime {
  int year = 1970;
  int month = 1;        // 1..12
  int day = 1;          // 1..31
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..59
  int millisecond = 0;  // 0..999
  int weekday = 5;      // 1 = Sunday .. 7 = Saturday
  int utcOffsetSeconds = 0;
  // The zone's short name in English with Latin digits: "EST", "GMT+5:30", "GMT+13:45", "GMT".
  std::string zoneAbbreviation;
  // Days since 1970-01-01 of the local calendar date: two instants fall on the same local day
  // exactly when their day numbers are equal, and "yesterday" is one less.
  long long dayNumber = 0;
};

// The fields of `time` in the zone named by its IANA id ("Asia/Kolkata"). The empty id means the
// system's zone. An unknown id reads as UTC, never fails.
LocalTime localTime(std::chrono::system_clock::time_point time, std::string_view zoneId = {});

// The IANA id of the system's zone ("Europe/Berlin"; "UTC" when it cannot be told).
std::string systemZoneId();

}  // namespace kestro::text
