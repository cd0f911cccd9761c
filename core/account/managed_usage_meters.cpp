/*
 * Reads a usage reply in two steps, then compares and words the result.
 * ManagedUsageResponse::parse checks shapes and types and keeps absent members absent;
 * ManagedUsageMeters::from then demands success, data and both amounts. The reset time stays text
 * until from hands it to parseInternetDateTime, whose failure leaves it absent without spoiling
 * the meters. grantsMoreThan and resetDayPhrase work on finished meters alone.
 */
#include "core/account/managed_usage_meters.h"

#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "core/account/account_envelope.h"

namespace kestro {

std::optional<ManagedUsageResponse> ManagedUsageResponse::parse(std::string_view body) {
  std::optional<AccountEnvelope> envelope = AccountEnvelope::parse(body);
  if (!envelope) return std::nullopt;
  ManagedUsageResponse response;
  response.success = envelope->success;
  response.error = envelope->error;
  // A reply without data is still a readable response; success and error are already set.
  if (!envelope->data) return response;
  const nlohmann::json& data = *envelope->data;
  response.hasData = true;
  // Missing members leave their fields absent, but a wrong type rejects the whole response. The
  // pairs hold pointers to the fields, so one loop body fills both.
  for (auto [key, field] : {std::pair{"allowanceUsedUsd", &response.allowanceUsedUsd},
                            std::pair{"allowanceCapUsd", &response.allowanceCapUsd}}) {
    const nlohmann::json* value = accountWireMember(data, key);
    if (!value) continue;
    if (!value->is_number()) return std::nullopt;
    *field = value->get<double>();
  }
  for (auto [key, field] : {std::pair{"jobsUsed", &response.jobsUsed}, std::pair{"jobsCap", &response.jobsCap}}) {
    const nlohmann::json* value = accountWireMember(data, key);
    if (!value) continue;
    std::optional<std::int64_t> count = accountWireInteger(*value);
    if (!count) return std::nullopt;
    *field = count;
  }
  if (const nlohmann::json* resets = accountWireMember(data, "resetsAt")) {
    if (!resets->is_string()) return std::nullopt;
    response.resetsAt = resets->get<std::string>();
  }
  return response;
}

std::optional<ManagedUsageMeters> ManagedUsageMeters::from(const ManagedUsageResponse& response) {
  if (!response.success || !response.hasData) return std::nullopt;
  // Written as !(x >= 0) so that NaN is refused along with negative amounts; x < 0 would let it
  // pass.
  if (!response.allowanceCapUsd || !(*response.allowanceCapUsd >= 0)) return std::nullopt;
  if (!response.allowanceUsedUsd || !(*response.allowanceUsedUsd >= 0)) return std::nullopt;
  ManagedUsageMeters meters;
  meters.allowanceUsedUsd = *response.allowanceUsedUsd;
  meters.allowanceCapUsd = *response.allowanceCapUsd;
  meters.jobsUsed = response.jobsUsed.value_or(0);
  meters.jobsCap = response.jobsCap.value_or(0);
  if (response.resetsAt) meters.resetsAt = parseInternetDateTime(*response.resetsAt);
  return meters;
}

// One sign is enough: a higher cap, less used, or a later reset. With a cap of 10 in both and
// usage going from 8 to 0, the second test answers true. A reset time known on one side only does
// not count.
bool ManagedUsageMeters::grantsMoreThan(const ManagedUsageMeters& earlier) const {
  if (allowanceCapUsd > earlier.allowanceCapUsd || allowanceUsedUsd < earlier.allowanceUsedUsd) return true;
  return resetsAt && earlier.resetsAt && *resetsAt > *earlier.resetsAt;
}

std::optional<std::string> ManagedUsageMeters::resetDayPhrase() const {
  if (!resetsAt) return std::nullopt;
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The day is taken in UTC, whatever offset the text had: 00:30 on July 1 at +02:00 is 22:30 the
  // day before and gives "Jun 30". floor also keeps instants before 1970 on their own day, where a
  // truncating cast would move them to the next.
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(*resetsAt)};
  return std::string(kMonths[static_cast<unsigned>(day.month()) - 1]) + " " +
         std::to_string(static_cast<unsigned>(day.day()));
}

namespace {

// Reads exactly `count` digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  // Moves on only after full success; on failure `pos` stays, though `out` may hold a partial
  // number.
  pos += count;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> ManagedUsageMeters::parseInternetDateTime(std::string_view s) {
  using namespace std::chrono;
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(s, pos, 4, year) || !expect(s, pos, '-') || !digits(s, pos, 2, month) || !expect(s, pos, '-') ||
      !digits(s, pos, 2, day) || !expect(s, pos, 'T') || !digits(s, pos, 2, hour) || !expect(s, pos, ':') ||
      !digits(s, pos, 2, minute) || !expect(s, pos, ':') || !digits(s, pos, 2, second))
    return std::nullopt;
  nanoseconds fraction{0};
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    long long scaled = 0;
    int kept = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      // Digits past the ninth are consumed but dropped, which also keeps `scaled` from
      // overflowing.
      if (kept < 9) {
        scaled = scaled * 10 + (s[pos] - '0');
        ++kept;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
    // Pads to nanoseconds: ".25" arrives as 25 with two digits kept and ends as 250000000.
    for (; kept < 9; ++kept) scaled *= 10;
    fraction = nanoseconds(scaled);
  }
  if (pos >= s.size()) return std::nullopt;
  int offsetMinutes = 0;
  if (s[pos] == 'Z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = 0, om = 0;
    if (!digits(s, pos, 2, oh)) return std::nullopt;
    if (pos < s.size() && s[pos] == ':') ++pos;
    if (!digits(s, pos, 2, om) || oh > 23 || om > 59) return std::nullopt;
    // The sign covers hours and minutes together: "-05:30" gives -330, and subtracting it below
    // adds 330 minutes to reach UTC.
    offsetMinutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // Second 60 is accepted, as in a leap second, and runs into the next minute in the addition
  // below.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // In whole seconds first: the clock counts nanoseconds in 64 bits (about 1678 to 2261), and a
  // date outside that span would overflow it. Such a date counts as absent.
  const sys_seconds whole = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - minutes(offsetMinutes);
  // One second is held back for the fraction, which is added after this check.
  const auto limit = duration_cast<seconds>(system_clock::duration::max()) - seconds(1);
  if (whole.time_since_epoch() > limit || whole.time_since_epoch() < -limit) return std::nullopt;
  return time_point_cast<system_clock::duration>(whole) + duration_cast<system_clock::duration>(fraction);
}

}  // namespace kestro
