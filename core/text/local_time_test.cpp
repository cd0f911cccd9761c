/*
 * Checks localTime on fixed instants in named zones, so those results do not depend on the
 * machine's own zone. Day numbers are tested across a local midnight and across the epoch, and an
 * unknown id must behave as UTC. systemZoneId does depend on the host, so it is only required to
 * be non-empty.
 */
#include "core/text/local_time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestro::text {
namespace {

using namespace std::chrono;

TEST(LocalTime, OneInstantInSeveralZones) {
  // 2025-03-01T23:30:15.250Z
  const auto instant = sys_days{2025y / March / 1} + 23h + 30min + 15s + 250ms;
  struct Case {
    const char* zone;
    int month, day, hour, minute, weekday, offset;
    const char* abbreviation;
  };
  // The instant is a Saturday (7) in UTC. Kolkata adds 5:30 to 23:30 and reaches 05:00 on Sunday
  // (1); Chatham, on summer time, adds 13:45 and reaches 13:15.
  const Case cases[] = {
      {"UTC", 3, 1, 23, 30, 7, 0, "UTC"},
      {"America/New_York", 3, 1, 18, 30, 7, -5 * 3600, "EST"},
      {"Asia/Kolkata", 3, 2, 5, 0, 1, 5 * 3600 + 1800, "GMT+5:30"},
      {"Pacific/Chatham", 3, 2, 13, 15, 1, 13 * 3600 + 45 * 60, "GMT+13:45"},
  };
  for (const auto& c : cases) {
    const LocalTime t = localTime(instant, c.zone);
    EXPECT_EQ(t.year, 2025) << c.zone;
    EXPECT_EQ(t.month, c.month) << c.zone;
    EXPECT_EQ(t.day, c.day) << c.zone;
    EXPECT_EQ(t.hour, c.hour) << c.zone;
    EXPECT_EQ(t.minute, c.minute) << c.zone;
    EXPECT_EQ(t.second, 15) << c.zone;
    EXPECT_EQ(t.millisecond, 250) << c.zone;
    EXPECT_EQ(t.weekday, c.weekday) << c.zone;
    EXPECT_EQ(t.utcOffsetSeconds, c.offset) << c.zone;
    EXPECT_EQ(t.zoneAbbreviation, c.abbreviation) << c.zone;
  }
}

TEST(LocalTime, DayNumbersCompareLocalDates) {
  // Etc zone names carry the opposite sign, so "Etc/GMT-2" is UTC+2 and reads 01:30 on 11 June.
  const auto lateUTC = sys_days{2025y / June / 10} + 23h + 30min;
  // At 23:30 UTC it is already the next day two hours east.
  EXPECT_EQ(localTime(lateUTC, "Etc/GMT-2").dayNumber, localTime(lateUTC, "UTC").dayNumber + 1);
  EXPECT_EQ(localTime(sys_days{1970y / January / 1}, "UTC").dayNumber, 0);
  // Noon is half a day before the epoch, so a count truncated towards zero would give 0 here.
  EXPECT_EQ(localTime(sys_days{1969y / December / 31} + 12h, "UTC").dayNumber, -1);
}

TEST(LocalTime, UnknownZoneReadsAsUTC) {
  const auto instant = sys_days{2025y / March / 1} + 12h;
  const LocalTime t = localTime(instant, "Mars/Olympus_Mons");
  EXPECT_EQ(t.hour, 12);
  EXPECT_EQ(t.utcOffsetSeconds, 0);
  EXPECT_FALSE(systemZoneId().empty());
}

}  // namespace
}  // namespace kestro::text
