/*
 * Converts between clock times and fixed-width UTC text without consulting a locale or a time
 * zone. Both formatters go through format and both parsers through readSeconds, which indexes the
 * text unchecked, so the length test must come first. The parsers then refuse seconds beyond the
 * clock's range, a step that isIsoTimestampShape leaves out. elapsedSeconds uses none of these
 * helpers and works in doubles.
 */
#include "core/text/iso_timestamp.h"

#include <cstdio>

namespace kestro {

namespace {

// "yyyy-MM-ddTHH:mm:ss" of the time's whole second, with ".SSS" when asked, then "Z".
std::string format(std::chrono::system_clock::time_point time, bool withMilliseconds) {
  using namespace std::chrono;
  // floor rounds towards the past, where a duration_cast would round towards zero. An instant of
  // -500 ms falls in second -1 with 500 ms left over, so neither the time of day nor the
  // milliseconds can come out negative.
  const auto millis = floor<milliseconds>(time);
  const auto seconds = floor<std::chrono::seconds>(millis);
  const auto days = floor<std::chrono::days>(seconds);
  const year_month_day date(days);
  const hh_mm_ss clock(seconds - days);
  char buffer[48];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                        static_cast<int>(clock.seconds().count()));
  if (withMilliseconds)
    n += std::snprintf(buffer + n, sizeof buffer - n, ".%03d", static_cast<int>((millis - seconds).count()));
  // For a four-digit year n is 19 here, or 23 with milliseconds, and the "Z" overwrites the
  // terminator written before.
  std::snprintf(buffer + n, sizeof buffer - n, "Z");
  return buffer;
}

// Reads `count` decimal digits starting at `at`, building "2025" as 2, 20, 202, 2025. A sign,
// space or letter makes the result absent. The caller must ensure that the range lies within the
// text and that the value fits an int.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The date and time of day in the first 19 bytes; the caller has checked the length.
std::optional<std::chrono::sys_seconds> readSeconds(std::string_view text) {
  using namespace std::chrono;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // ok() knows month lengths and leap years, so 2025-02-30 is refused. A leap second written as 60
  // is refused too.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  return sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s);
}

// Whether the system clock (nanoseconds in 64 bits) can hold the time.
bool fitsSystemClock(std::chrono::sys_seconds time) {
  using namespace std::chrono;
  // The spare second leaves room for the milliseconds added after this check. With a nanosecond
  // clock 9223372036 whole seconds fit, so the limit is 9223372035, and that plus 0.999 is still
  // in range.
  const auto limit = duration_cast<seconds>(system_clock::duration::max()) - seconds(1);
  return time.time_since_epoch() <= limit && time.time_since_epoch() >= -limit;
}

}  // namespace

std::string isoTimestamp(std::chrono::system_clock::time_point time) { return format(time, false); }

std::string isoTimestampMilliseconds(std::chrono::system_clock::time_point time) { return format(time, true); }

bool isIsoTimestampShape(std::string_view text) {
  return text.size() == 20 && text[19] == 'Z' && readSeconds(text).has_value();
}

std::optional<std::chrono::sys_seconds> parseIsoTimestamp(std::string_view text) {
  // The length test guards the index 19 beside it and the fixed positions readSeconds looks at.
  if (text.size() != 20 || text[19] != 'Z') return std::nullopt;
  const auto seconds = readSeconds(text);
  if (!seconds || !fitsSystemClock(*seconds)) return std::nullopt;
  return seconds;
}

std::optional<MillisecondTime> parseIsoTimestampMilliseconds(std::string_view text) {
  if (text.size() != 24 || text[19] != '.' || text[23] != 'Z') return std::nullopt;
  auto seconds = readSeconds(text);
  auto millis = digits(text, 20, 3);
  if (!seconds || !millis || !fitsSystemClock(*seconds)) return std::nullopt;
  // The milliseconds count forward even before 1970, matching the floor in format: 23:59:59.999 on
  // 1969-12-31 is -1 s + 999 ms = -1 ms.
  return MillisecondTime(*seconds) + std::chrono::milliseconds(*millis);
}

double elapsedSeconds(std::chrono::system_clock::time_point earlier, std::chrono::system_clock::time_point later) {
  using namespace std::chrono;
  // Whole seconds first (a division, which cannot overflow), then what is left of each.
  const auto earlierSeconds = floor<seconds>(earlier);
  const auto laterSeconds = floor<seconds>(later);
  const double whole = static_cast<double>(laterSeconds.time_since_epoch().count()) -
                       static_cast<double>(earlierSeconds.time_since_epoch().count());
  // Each remainder is measured from its own floored second. From -1.5 s to 0.25 s the floors are
  // -2 and 0, so whole is 2, the fraction is 0.25 - 0.5 = -0.25, and the sum is 1.75.
  const double fraction = duration<double>(later - laterSeconds).count() - duration<double>(earlier - earlierSeconds).count();
  return whole + fraction;
}

}  // namespace kestro
