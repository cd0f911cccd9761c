/*
 * Turns an instant into wall-clock fields through ICU: icuTimeZone resolves the id, a calendar in
 * that zone supplies the fields, and a formatter the short name. Errors are not reported to the
 * caller: a calendar failure returns the default LocalTime, and a missing formatter leaves the
 * abbreviation empty. Zone and calendar are built on each call, while the formatter is kept per
 * thread and so needs its zone set before each use.
 */
#include "core/text/local_time.h"

#include "core/text/icu_time_zone.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace kestro::text {

std::unique_ptr<icu::TimeZone> icuTimeZone(std::string_view zoneId) {
  // This is ICU's current default zone, which the process can change, whereas systemZoneId asks
  // the host.
  if (zoneId.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
  const auto id = icu::UnicodeString::fromUTF8(icu::StringPiece(zoneId.data(), static_cast<int32_t>(zoneId.size())));
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  // ICU answers "Etc/Unknown" (behaving as UTC) for ids it does not know; say UTC plainly.
  icu::UnicodeString resolved;
  zone->getID(resolved);
  if (resolved == icu::UnicodeString("Etc/Unknown"))
    zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString("UTC")));
  return zone;
}

LocalTime localTime(std::chrono::system_clock::time_point time, std::string_view zoneId) {
  using namespace std::chrono;
  LocalTime out;
  // Kept for the whole call: the calendar takes ownership of a clone, and the formatter below
  // still needs this one.
  const auto zone = icuTimeZone(zoneId);
  // ICU takes time as a double of milliseconds since 1970; floor keeps earlier instants in the
  // right millisecond.
  const double millis = static_cast<double>(floor<milliseconds>(time).time_since_epoch().count());

  UErrorCode status = U_ZERO_ERROR;
  // A proleptic Gregorian calendar, whatever the user's locale says.
  icu::GregorianCalendar calendar(zone->clone(), icu::Locale::getRoot(), status);
  // Moves the Julian changeover infinitely far back. ICU would otherwise use Julian dates before
  // October 1582, and dayNumber, which follows chrono's Gregorian rules, would disagree with the
  // fields.
  calendar.setGregorianChange(-HUGE_VAL, status);
  calendar.setTime(millis, status);
  if (U_FAILURE(status)) return out;
  const auto field = [&](UCalendarDateFields f) {
    UErrorCode s = U_ZERO_ERROR;
    return static_cast<int>(calendar.get(f, s));
  };
  const int era = field(UCAL_ERA);
  const int yearOfEra = field(UCAL_YEAR);
  // Astronomical numbering, as chrono uses: 1 BC becomes 0 and 2 BC becomes -1.
  out.year = era == icu::GregorianCalendar::BC ? 1 - yearOfEra : yearOfEra;
  out.month = field(UCAL_MONTH) + 1;
  out.day = field(UCAL_DATE);
  out.hour = field(UCAL_HOUR_OF_DAY);
  out.minute = field(UCAL_MINUTE);
  out.second = field(UCAL_SECOND);
  out.millisecond = field(UCAL_MILLISECOND);
  out.weekday = field(UCAL_DAY_OF_WEEK);
  // ICU gives both parts in milliseconds. New York in summer has -18000000 + 3600000, which makes
  // -14400 seconds.
  out.utcOffsetSeconds = (field(UCAL_ZONE_OFFSET) + field(UCAL_DST_OFFSET)) / 1000;
  // Treats the local date as if it were a UTC date, so the count depends on the calendar day alone
  // and not on the hour or offset.
  out.dayNumber = sys_days(year_month_day{std::chrono::year{out.year},
                                          std::chrono::month{static_cast<unsigned>(out.month)},
                                          std::chrono::day{static_cast<unsigned>(out.day)}})
                      .time_since_epoch()
                      .count();

  // Building the formatter loads locale data and costs far more than the rest of the call, so
  // each thread keeps one.
  thread_local std::unique_ptr<icu::SimpleDateFormat> format = [] {
    // This initialiser runs once per thread, so a failure is kept as null and that thread goes on
    // without abbreviations.
    UErrorCode formatStatus = U_ZERO_ERROR;
    auto made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("z"), icu::Locale("en_US@numbers=latn"),
                                                        formatStatus);
    return U_SUCCESS(formatStatus) ? std::move(made) : nullptr;
  }();
  if (format) {
    // Without this the name would come from the zone of the thread's previous call.
    format->setTimeZone(*zone);
    icu::UnicodeString name;
    format->format(millis, name);
    name.toUTF8String(out.zoneAbbreviation);
  }
  return out;
}

std::string systemZoneId() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  if (zone) zone->getID(id);
  std::string out;
  id.toUTF8String(out);
  if (out.empty() || out == "Etc/Unknown") return "UTC";
  return out;
}

}  // namespace kestro::text
