#include "core/guides/point_tag.h"

#include <algorithm>

#include "core/text/regex.h"
#include "core/text/text.h"

namespace kestro::PointTag {

namespace {

const text::Regex& tagPattern() {
  // Compiled once, on first use; function-local statics are safe to initialise from any thread.
  static const text::Regex pattern(
      R"(\[point:\s*(?:(none)|(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)(?:\s*:\s*([^\[\]\n]{1,60}?))?)\s*\])",
      text::Regex::CaseInsensitive);
  return pattern;
}

const text::Regex& blankRuns() {
  static const text::Regex pattern("[ \\t]{2,}");
  return pattern;
}

}  // namespace

Extraction extract(std::string_view input) {
  const text::Regex& pattern = tagPattern();
  if (!pattern.isValid()) return {std::string(input), std::nullopt, std::nullopt};
  auto matches = pattern.allMatches(input);
  if (matches.empty()) return {std::string(input), std::nullopt, std::nullopt};

  std::optional<Point> point;
  std::optional<std::string> label;
  for (const auto& m : matches) {
    if (m.groups.size() < 4 || m.groups[0]) continue;  // a "none" tag
    auto x = m.groups[1] ? text::posixNumber(*m.groups[1]) : std::nullopt;
    auto y = m.groups[2] ? text::posixNumber(*m.groups[2]) : std::nullopt;
    // Digits of other scripts match \d but do not convert.
    if (!x || !y) continue;
    point = Point{*x, *y};
    label.reset();
    if (m.groups[3]) {
      std::string trimmed = text::trimmedWhitespace(*m.groups[3]);
      if (!trimmed.empty()) label = std::move(trimmed);
    }
  }

  std::string cleaned(input);
  for (auto it = matches.rbegin(); it != matches.rend(); ++it)
    cleaned.erase(it->byteStart, it->byteEnd - it->byteStart);
  cleaned = blankRuns().replaceAllLiteral(cleaned, " ");
  return {text::trimmed(cleaned), point, label};
}

std::optional<Point> grounded(Point point, const std::vector<Rect>& screens, double tolerance) {
  if (screens.empty()) return point;
  if (std::any_of(screens.begin(), screens.end(), [&](const Rect& s) { return s.contains(point); })) return point;
  const Rect* nearest = &screens.front();
  double best = nearest->distanceTo(point);
  for (const Rect& s : screens) {
    double d = s.distanceTo(point);
    if (d < best) {
      best = d;
      nearest = &s;
    }
  }
  if (!(best <= tolerance)) return std::nullopt;
  return Point{std::min(std::max(point.x, nearest->minX()), nearest->maxX() - 1),
               std::min(std::max(point.y, nearest->minY()), nearest->maxY() - 1)};
}

}  // namespace kestro::PointTag
