#pragma once
// Dates in the words and forms people read: ISO 8601 internet date-times as tools receive them,
// dates shown in the user's locale (medium date, short time), and the relative phrase for a
// recent moment ("2 hours ago"). Every date shown to the user goes through here, so that a test
// can pin the zone and the locale.
//
// `zoneId` is an IANA zone id ("Europe/Berlin"); empty means the system's zone. `localeId` is an
// ICU locale id ("en_US"); empty means the user's locale (from the environment).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::text {

using MillisecondInstant = std::chrono::sys_time<std::chrono::milliseconds>;

// How much an internet date-time reader forgives. `lenient` also takes a zone offset without its
// colon ("+0100") and a lower-case "t" or "z", as a language model may write them; `strict`
// takes only the form of RFC 3339 as written by the system's own formatters: "T", and "Z" or an
// offset with a colon ("+01:00").
enum class InternetDateTimeForm { lenient, strict };

// "2026-04-25T15:00:00-04:00", "2026-04-25T19:00:00Z", "2026-04-25T19:00:00.250Z": a full date,
// "T", a time with seconds, an optional fraction of a second (kept to milliseconds), and a zone
// designator ("Z", "+HH:MM" or, when lenient, "+HHMM"). Absent for anything else, a missing zone
// included.
std::optional<MillisecondInstant> parseInternetDateTime(std::string_view text,
                                                        InternetDateTimeForm form = InternetDateTimeForm::lenient);

// The instant in the medium date style with the short time style ("Apr 25, 2026, 3:00 PM").
std::string mediumDateShortTime(std::chrono::system_clock::time_point time,
                                std::string_view zoneId = {}, std::string_view localeId = {});
// The medium date style alone ("Apr 25, 2026").
std::string mediumDate(std::chrono::system_clock::time_point time, std::string_view zoneId = {},
                       std::string_view localeId = {});

// One formatter reused for many dates (a folder listing): building one costs far more than
// formatting with it.
class DateTextFormatter {
 public:
  enum class Style { mediumDate, mediumDateShortTime };
  explicit DateTextFormatter(Style style, std::string_view zoneId = {}, std::string_view localeId = {});
  ~DateTextFormatter();
  DateTextFormatter(const DateTextFormatter&) = delete;
  DateTextFormatter& operator=(const DateTextFormatter&) = delete;
  std::string format(std::chrono::system_clock::time_point time) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// How long ago `date` was, for a sentence about it: "just now" under a minute (a moment in the
// future included), the locale's full relative phrase under seven days ("2 hours ago",
// "yesterday" is not used: the phrase always names its unit), otherwise the medium date with
// the short time.
std::string relativeDatePhrase(std::chrono::system_clock::time_point date,
                               std::chrono::system_clock::time_point now,
                               std::string_view zoneId = {}, std::string_view localeId = {});

// Wall-clock fields read in a zone (the inverse of `localTime`); seconds are zero. Absent when
// the fields are out of range.
std::optional<std::chrono::system_clock::time_point> instantFromLocalFields(
    int year, int month, int day, int hour, int minute, std::string_view zoneId = {});

}  // namespace kestro::text
