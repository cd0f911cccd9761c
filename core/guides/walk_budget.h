#pragma once
// Bounds on reading another application's window through the accessibility interface: a
// deadline for walking its tree, and a short list of cleaned visible-text lines.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// A monotonic clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME).
struct BootClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};
using BootInstant = BootClock::time_point;

struct WalkBudget {
  BootInstant deadline;
  bool didTruncate = false;

  WalkBudget(std::chrono::nanoseconds budget, BootInstant start) : deadline(start + budget) {}
  // True from the deadline on, and ever after once it has answered true.
  bool isExhausted(BootInstant now);
};

struct VisibleTextBudget {
  static constexpr int defaultMaxLines = 80;
  static constexpr int defaultMaxTotalChars = 2500;
  static constexpr int defaultMaxLineChars = 200;

  std::vector<std::string> lines;
  bool isFull = false;
  int maxLines;
  int maxTotalChars;
  int maxLineChars;
  int totalChars = 0;  // characters (grapheme clusters) of the kept lines

  VisibleTextBudget(int maxLines = defaultMaxLines, int maxTotalChars = defaultMaxTotalChars,
                    int maxLineChars = defaultMaxLineChars)
      : maxLines(maxLines), maxTotalChars(maxTotalChars), maxLineChars(maxLineChars) {}
  // Keeps the line with its white space collapsed, cut to `maxLineChars` plus "…"; skips blank
  // lines and a repeat of the last kept line; a line that does not fit fills the budget.
  void add(std::string_view line);
};

}  // namespace kestro
