#pragma once
// Point tags in model replies: "[POINT:x,y]" or "[POINT:x,y:short label]" at the end of a reply
// names one spot on the user's screen (global top-left points). The tag is never spoken or
// shown: extraction removes it and hands over the point. Grounding pulls a point that is just
// off every display onto the nearest one and drops one that is far off.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/geometry.h"

namespace kestro::PointTag {

inline constexpr double offscreenTolerance = 100;

struct Extraction {
  // The reply without its tags, runs of spaces and tabs collapsed and the ends trimmed; the
  // input unchanged when it holds no tag.
  std::string text;
  // The last coordinate tag's point and its label (trimmed of spaces and tabs; absent when
  // empty).
  std::optional<Point> point;
  std::optional<std::string> label;
  friend bool operator==(const Extraction&, const Extraction&) = default;
};

Extraction extract(std::string_view text);

// The point itself when a screen holds it (or there are no screens); else clamped onto the
// nearest screen when it is at most `tolerance` away from it; else absent.
std::optional<Point> grounded(Point point, const std::vector<Rect>& screens, double tolerance = offscreenTolerance);

}  // namespace kestro::PointTag
