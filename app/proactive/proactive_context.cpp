/*
 * Reads preferences through the settings and turns instants into calendar text for a given time
 * zone. The day and month keys mark when daily and monthly records start afresh, so they follow
 * local midnight and not UTC.
 */
#include "app/proactive/proactive_context.h"

#include <cstdio>

#include "app/base/user_defaults.h"
#include "app/settings/app_settings.h"
#include "core/text/local_time.h"

namespace kestro {

UserDefaults& ProactiveContext::defaults() const { return settings.defaults(); }

// Looked up on each call, so a changed switch takes effect at the next pass.
bool ProactiveContext::memoryStoreEnabled() const { return defaults().plainBool("memory.storeEnabled"); }

namespace ProactiveCalendar {

std::string dayKey(WallTime t, std::string_view zoneId) {
  const text::LocalTime local = text::localTime(t, zoneId);
  char buffer[16];
  // Padding with zeros gives keys of equal width that sort by date: "2026-09-05" comes before
  // "2026-12-14".
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", local.year, local.month, local.day);
  return buffer;
}

std::string monthKey(WallTime t, std::string_view zoneId) {
  const text::LocalTime local = text::localTime(t, zoneId);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d", local.year, local.month);
  return buffer;
}

int hour(WallTime t, std::string_view zoneId) { return text::localTime(t, zoneId).hour; }

std::string dateLine(WallTime t, std::string_view zoneId) {
  static constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  const text::LocalTime local = text::localTime(t, zoneId);
  // Weekdays and months count from 1, with Sunday as 1, hence the subtraction: weekday 2 in month
  // 12 reads "Monday, December".
  return std::string("Today is ") + kWeekdays[local.weekday - 1] + ", " + kMonths[local.month - 1] + " " +
         std::to_string(local.day) + ", " + std::to_string(local.year) + ".";
}

}  // namespace ProactiveCalendar
}  // namespace kestro
