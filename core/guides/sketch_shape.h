#pragma once
// One validated sketch shape: what the sketch overlay inks and the swarm overlay draws with
// grains. Points are global top-left screen points (or a canvas's local points after the
// caller's translation). SketchPlan reads them from the model's text; SketchGeometry gives them
// their strokes and timing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/geometry.h"

namespace kestro::SketchPlan {

enum class Kind : std::uint8_t { Polygon, Line, Arrow, Rect, Ellipse, Label };
enum class Persist : std::uint8_t { Step, Scene };

// "polygon", "line", "arrow", "rect", "ellipse", "label"; "step", "scene".
std::string_view rawValue(Kind kind);
std::string_view rawValue(Persist persist);
// Every kind in declaration order.
inline constexpr Kind allKinds[] = {Kind::Polygon, Kind::Line, Kind::Arrow, Kind::Rect, Kind::Ellipse, Kind::Label};

struct Shape {
  Kind kind = Kind::Rect;
  std::vector<Point> points;
  // A caption: non-empty, trimmed, at most 60 characters.
  std::optional<std::string> text;
  // One of the colour names ("amber", "red", "blue", "green", "white").
  std::string color = "amber";
  bool dashed = false;
  // A faint tint inside (drawn for rect, ellipse and polygon only).
  bool filled = false;
  Persist persist = Persist::Step;

  friend bool operator==(const Shape&, const Shape&) = default;
};

}  // namespace kestro::SketchPlan
