#pragma once
// How often one integration-managed MCP server may be healed (its session re-minted): at most 3
// attempts in a 600-second window, so a service that keeps refusing fresh sessions does not use
// up the user's monthly allowance. A plain value: the registry keeps one per server and replaces
// it with `recordingAttempt` at each attempt. It never resets by itself; only a later time lapses
// the window, and a time before the window's start (a clock set back) does not.

#include <chrono>
#include <cstdint>

namespace kestro {

struct ComposioHealBudget {
  using TimePoint = std::chrono::system_clock::time_point;

  static constexpr std::int64_t maxAttemptsPerWindow = 3;
  static constexpr double windowSeconds = 600;

  TimePoint windowStart;
  std::int64_t attempts = 0;  // never negative

  ComposioHealBudget(TimePoint windowStart, std::int64_t attempts)
      : windowStart(windowStart), attempts(attempts < 0 ? 0 : attempts) {}

  // A window starting at `at` with its first attempt counted.
  static ComposioHealBudget first(TimePoint at) { return {at, 1}; }

  // At least 600 seconds have passed since the window began.
  bool windowLapsed(TimePoint at) const;
  bool allowsAttempt(TimePoint at) const;
  // The budget after one more attempt at `at`: a new window when this one has lapsed.
  ComposioHealBudget recordingAttempt(TimePoint at) const;

  bool operator==(const ComposioHealBudget&) const = default;
};

}  // namespace kestro
