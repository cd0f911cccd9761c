/*
 * Turns timestamp text and local calendar fields into instants, and instants into localized text
 * through ICU. The timestamp parser uses only the standard library and works out the offset
 * itself, while the other functions take a zone id and let ICU apply that zone's rules. Formatting
 * goes through a medium date, with or without a short time, and the relative phrase falls back to
 * the same form for old dates or when ICU fails. Bad input gives an empty optional, and a
 * formatter that cannot be created gives an empty string.
 */
#include "core/text/date_text.h"

#include "core/text/icu_time_zone.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace kestro::text {

namespace {

using namespace std::chrono;

// An empty id means ICU's default locale.
icu::Locale localeFor(std::string_view localeId) {
  if (localeId.empty()) return icu::Locale::getDefault();
  return icu::Locale(std::string(localeId).c_str());
}

// Reads exactly `count` digits. The loop refuses a minus sign, which from_chars would accept, and
// the length check lets callers pass a position at or past the end of the text.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, out);
  return error == std::errc() && end == text.data() + at + count;
}

std::string format(icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle,
                   system_clock::time_point time, std::string_view zoneId, std::string_view localeId) {
  std::unique_ptr<icu::DateFormat> formatter(
      icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, localeFor(localeId)));
  if (!formatter) return {};
  // The formatter takes ownership of the zone, hence the release.
  formatter->adoptTimeZone(icuTimeZone(zoneId).release());
  icu::UnicodeString out;
  // Rounds down, not toward zero, so an instant before 1970 also falls in the millisecond that
  // contains it.
  formatter->format(static_cast<UDate>(floor<milliseconds>(time).time_since_epoch().count()), out);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

}  // namespace

// Checks the fixed-width part by position, then walks `at` over the optional fraction and the
// zone. The range checks on date and time come last, once the whole shape is known to fit.
std::optional<MillisecondInstant> parseInternetDateTime(std::string_view text, InternetDateTimeForm form) {
  const bool lenient = form == InternetDateTimeForm::lenient;
  // yyyy-MM-ddTHH:mm:ss
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // 19 characters up to the seconds and at least one for the zone; this also makes the fixed
  // indexes below valid.
  if (text.size() < 20) return std::nullopt;
  if (!readDigits(text, 0, 4, year) || text[4] != '-' || !readDigits(text, 5, 2, month) || text[7] != '-' ||
      !readDigits(text, 8, 2, day) || (text[10] != 'T' && !(lenient && text[10] == 't')) ||
      !readDigits(text, 11, 2, hour) ||
      text[13] != ':' || !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second)) {
    return std::nullopt;
  }
  std::size_t at = 19;
  int millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t start = at;
    // The weight of the next digit: ".25" gives 200 + 50 = 250. After three digits it is 0, so
    // further ones are read but cut off: ".1239" gives 123.
    int scale = 100;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      millis += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  if (at >= text.size()) return std::nullopt;  // no zone designator
  int offsetSeconds = 0;
  const char designator = text[at];
  if (designator == 'Z' || (lenient && designator == 'z')) {
    ++at;
  } else if (designator == '+' || designator == '-') {
    int offsetHours = 0, offsetMinutes = 0;
    if (!readDigits(text, at + 1, 2, offsetHours)) return std::nullopt;
    std::size_t minutesAt = at + 3;
    // The lenient form also takes "+0530"; the strict one needs "+05:30".
    if (minutesAt < text.size() && text[minutesAt] == ':') ++minutesAt;
    else if (!lenient) return std::nullopt;
    if (!readDigits(text, minutesAt, 2, offsetMinutes)) return std::nullopt;
    if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
    // "+05:30" gives 19800 seconds, "-05:30" gives -19800.
    offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (designator == '-' ? -1 : 1);
    at = minutesAt + 2;
  } else {
    return std::nullopt;
  }
  // Anything after the zone, even a space, refuses the text.
  if (at != text.size()) return std::nullopt;

  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // The date check knows month lengths and leap years, so February 30 is refused. Hour 24 is
  // refused too.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // A leap second reads as the first moment of the next minute.
  const auto local = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} + milliseconds{millis};
  // Local time is ahead of UTC by the offset, so it is subtracted: 12:00 at +05:30 is 06:30 UTC.
  return time_point_cast<milliseconds>(local - seconds{offsetSeconds});
}

std::string mediumDateShortTime(system_clock::time_point time, std::string_view zoneId,
                                std::string_view localeId) {
  return format(icu::DateFormat::kMedium, icu::DateFormat::kShort, time, zoneId, localeId);
}

std::string mediumDate(system_clock::time_point time, std::string_view zoneId, std::string_view localeId) {
  return format(icu::DateFormat::kMedium, icu::DateFormat::kNone, time, zoneId, localeId);
}

struct DateTextFormatter::Impl {
  std::unique_ptr<icu::DateFormat> formatter;
};

// Keeps one ICU formatter, with its style, zone and locale fixed, for repeated calls. If ICU
// cannot create it, the object still exists and its format returns empty strings.
DateTextFormatter::DateTextFormatter(Style style, std::string_view zoneId, std::string_view localeId)
    : impl_(std::make_unique<Impl>()) {
  const auto timeStyle = style == Style::mediumDate ? icu::DateFormat::kNone : icu::DateFormat::kShort;
  impl_->formatter.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, timeStyle, localeFor(localeId)));
  if (impl_->formatter) impl_->formatter->adoptTimeZone(icuTimeZone(zoneId).release());
}

DateTextFormatter::~DateTextFormatter() = default;

std::string DateTextFormatter::format(system_clock::time_point time) const {
  if (!impl_->formatter) return {};
  icu::UnicodeString out;
  impl_->formatter->format(static_cast<UDate>(floor<milliseconds>(time).time_since_epoch().count()), out);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::string relativeDatePhrase(system_clock::time_point date, system_clock::time_point now,
                               std::string_view zoneId, std::string_view localeId) {
  const auto age = duration_cast<seconds>(now - date).count();
  // A date in the future has a negative age and also ends here.
  if (age < 60) return "just now";
  if (age >= 7 * 86400) return mediumDateShortTime(date, zoneId, localeId);

  // The largest whole unit of the age, as the system's relative formatter counts it.
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_MINUTE;
  // Whole units, cut off and not rounded: 150 seconds count as 2 minutes, and 47 hours as 1 day.
  double amount = static_cast<double>(age / 60);
  if (age >= 86400) {
    unit = UDAT_REL_UNIT_DAY;
    amount = static_cast<double>(age / 86400);
  } else if (age >= 3600) {
    unit = UDAT_REL_UNIT_HOUR;
    amount = static_cast<double>(age / 3600);
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(localeFor(localeId), nullptr, UDAT_STYLE_LONG,
                                           UDISPCTX_CAPITALIZATION_NONE, status);
  if (U_FAILURE(status)) return mediumDateShortTime(date, zoneId, localeId);
  icu::UnicodeString out;
  // The minus sign puts the phrase in the past. The numeric form keeps the number, so in English
  // one day reads "1 day ago", not "yesterday".
  formatter.formatNumeric(-amount, unit, out, status);
  if (U_FAILURE(status)) return mediumDateShortTime(date, zoneId, localeId);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::optional<system_clock::time_point> instantFromLocalFields(int year, int month, int day, int hour,
                                                               int minute, std::string_view zoneId) {
  // Only a coarse check: day 31 passes for any month here, and the calendar below refuses it where
  // the month is shorter.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
    return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(icuTimeZone(zoneId).release(), icu::Locale::getRoot(), status);
  // Moves the switch from the Julian calendar infinitely far back; by default ICU reads dates
  // before October 1582 as Julian.
  calendar.setGregorianChange(-HUGE_VAL, status);
  // Makes getTime fail on a day the month lacks, or on a local time skipped when clocks go
  // forward, instead of shifting it to another moment.
  calendar.setLenient(false);
  // A new calendar holds the current time; without this its milliseconds would leak into the
  // result.
  calendar.clear();
  // ICU counts months from 0, so March goes in as 2.
  calendar.set(year, month - 1, day, hour, minute, 0);
  const UDate millis = calendar.getTime(status);
  // The same status went through the constructor and the calls above, so this one check covers
  // them all.
  if (U_FAILURE(status)) return std::nullopt;
  return system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(static_cast<long long>(millis))));
}

}  // namespace kestro::text
