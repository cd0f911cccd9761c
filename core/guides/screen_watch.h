#pragma once
// The shared rules of screen watches: the checker model's two prompt texts, the reading of its
// one-line verdict, and the reading of the watch tool's interval and region arguments.

#include <optional>
#include <string>
#include <string_view>

#include "core/geometry/geometry.h"

namespace kestro::ScreenWatch {

struct Verdict {
  enum class Kind { Triggered, NotYet };
  Kind kind = Kind::NotYet;
  std::string detail;
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

inline constexpr int minIntervalSeconds = 10;
inline constexpr int maxIntervalSeconds = 600;
inline constexpr int defaultIntervalSeconds = 30;

extern const std::string_view evaluatorSystemPrompt;
std::string evaluatorUserMessage(std::string_view condition);
// "TRIGGERED…" or "NOT_YET…"/"NOT YET…" at the start (any case, after list, heading, quote and
// bold markers), with the first line after the keyword as the detail; anything else none.
std::optional<Verdict> parseVerdict(std::string_view reply);
// A whole number of seconds clamped to 10–600; 30 for anything else.
int interval(std::optional<std::string_view> argument);
// "x,y,WxH" (a lower-case x or × between the sizes) with both sizes at least 32 points.
std::optional<Rect> region(std::optional<std::string_view> argument);

}  // namespace kestro::ScreenWatch
