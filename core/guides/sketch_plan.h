#pragma once
// The "shapes" argument of the drawing tool: a JSON array of shape objects that the model
// writes, read into validated shapes, grounded on the displays, and with stray caption pills
// tied back to their figure. Every refusal is a sentence for the model.

#include <variant>

#include "core/guides/sketch_shape.h"

namespace kestro::SketchPlan {

inline constexpr std::size_t maxShapes = 12;
inline constexpr std::size_t maxPointsPerShape = 24;
inline constexpr std::size_t maxLabelLength = 60;  // characters, not bytes
inline constexpr std::string_view defaultColor = "amber";
inline constexpr std::string_view colorNames[] = {"amber", "red", "blue", "green", "white"};

struct Problem {
  std::string message;
  friend bool operator==(const Problem&, const Problem&) = default;
};

using Result = std::variant<std::vector<Shape>, Problem>;

// Reads the "shapes" text. The first problem found ends the reading.
Result parse(std::string_view text);
// Every point on a screen (frames in global top-left points): points within `tolerance` of the
// nearest screen are clamped onto it; a point farther away refuses the whole call. With no
// screens the shapes come back unchanged.
Result grounded(const std::vector<Shape>& shapes, const std::vector<Rect>& screens, double tolerance);
// Labels anchored farther than `maxStrayDistance` from the figure (the bounding box of every
// other shape's points) move to 26 points above it, centred; every label takes the figure's
// persistence (scene only when every figure shape is scene). Same length and order.
std::vector<Shape> tetheredLabels(const std::vector<Shape>& shapes, double maxStrayDistance);

}  // namespace kestro::SketchPlan
