#pragma once
// The managed account's monthly figures: the usage endpoint's reply as read, and the meters the
// settings window shows (allowance used and cap in US dollars, jobs used and allowed, the day
// the allowance starts again).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// The reply of GET /api/usage, in the service's envelope.
struct ManagedUsageResponse {
  bool success = false;
  bool hasData = false;
  std::optional<double> allowanceUsedUsd;
  std::optional<double> allowanceCapUsd;
  std::optional<std::int64_t> jobsUsed;
  std::optional<std::int64_t> jobsCap;
  std::optional<std::string> resetsAt;
  std::optional<std::string> error;  // read, not used

  friend bool operator==(const ManagedUsageResponse&, const ManagedUsageResponse&) = default;

  // Absent when the body is not the envelope or a figure has the wrong type (numbers for the
  // dollar figures, whole numbers for the job counts, a string for "resetsAt").
  static std::optional<ManagedUsageResponse> parse(std::string_view body);
};

struct ManagedUsageMeters {
  double allowanceUsedUsd = 0;
  double allowanceCapUsd = 0;
  std::int64_t jobsUsed = 0;
  std::int64_t jobsCap = 0;
  std::optional<std::chrono::system_clock::time_point> resetsAt;

  friend bool operator==(const ManagedUsageMeters&, const ManagedUsageMeters&) = default;

  // The meters of a successful reply that carries both allowance figures at 0 or above; the job
  // counts default to 0 and an unreadable "resetsAt" leaves the reset date absent. Nothing is
  // clamped: the amount used may exceed the cap.
  static std::optional<ManagedUsageMeters> from(const ManagedUsageResponse& response);

  // More was granted since `earlier` was read: a higher cap, less used (a new month began, or
  // time was given back), or a later reset date (the next month's allowance).
  bool grantsMoreThan(const ManagedUsageMeters& earlier) const;

  // The reset date as "MMM d" in English, in UTC ("Jul 1"); absent without a reset date.
  std::optional<std::string> resetDayPhrase() const;

  // An ISO 8601 internet date and time ("2026-07-01T00:00:00Z", with or without fractional
  // seconds, "Z" or a "+05:00" offset); absent for anything else, and for an instant the clock
  // cannot hold (before 1678 or after 2261).
  static std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(std::string_view text);
};

}  // namespace kestro
