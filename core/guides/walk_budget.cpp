/*
 * Provides the clock and the two limits for reading a window: a deadline that latches once
 * reached, and a line list that closes once a line or character limit is hit.
 */
#include "core/guides/walk_budget.h"

#include <time.h>

#include "core/text/text.h"

namespace kestro {

BootClock::time_point BootClock::now() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

bool WalkBudget::isExhausted(BootInstant now) {
  if (didTruncate) return true;
  if (now >= deadline) {
    didTruncate = true;
    return true;
  }
  return false;
}

void VisibleTextBudget::add(std::string_view raw) {
  if (isFull) return;
  std::string line = text::join(text::splitWhitespace(raw), " ");
  if (line.empty()) return;
  int length = static_cast<int>(text::characterCount(line));
  if (length > maxLineChars) {
    line = text::prefix(line, static_cast<std::size_t>(std::max(maxLineChars, 0))) + "\u2026";
    length = maxLineChars + 1;
  }
  // Compared after cleaning and cutting, so two long lines that share their first maxLineChars
  // characters count as a repeat.
  if (!lines.empty() && lines.back() == line) return;
  if (static_cast<int>(lines.size()) >= maxLines) {
    isFull = true;
    return;
  }
  // One line that is too long closes the list, even if a shorter one would still fit.
  if (totalChars + length > maxTotalChars) {
    isFull = true;
    return;
  }
  lines.push_back(std::move(line));
  totalChars += length;
  if (static_cast<int>(lines.size()) >= maxLines || totalChars >= maxTotalChars) isFull = true;
}

}  // namespace kestro
