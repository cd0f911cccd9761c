/*
 * Reads the JSON text of a drawing call into shapes, moves their points onto the screens and pulls
 * stray labels back to their figure. parse and grounded return either the whole list or one
 * Problem, so a single bad shape or point refuses the entire call; tetheredLabels cannot refuse.
 * Each step takes its input by const reference or view and builds its own result, and no state is
 * kept between calls. Structural faults are refused, while unknown styling values fall back to
 * defaults.
 */
#include "core/guides/sketch_plan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/guides/point_tag.h"
#include "core/guides/sketch_geometry.h"
#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro::SketchPlan {

std::string_view rawValue(Kind kind) {
  switch (kind) {
    case Kind::Polygon: return "polygon";
    case Kind::Line: return "line";
    case Kind::Arrow: return "arrow";
    case Kind::Rect: return "rect";
    case Kind::Ellipse: return "ellipse";
    case Kind::Label: return "label";
  }
  return "";
}

std::string_view rawValue(Persist persist) { return persist == Persist::Scene ? "scene" : "step"; }

namespace {

using Json = nlohmann::json;

// A JSON value's text lower-cased and trimmed of spaces and tabs; anything else reads as "".
std::string word(const Json& object, const char* key) {
  // The value is lower-cased before trimming, so " RECT " reads as "rect". A missing key and a
  // non-string value both give "", which callers treat as no match.
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return text::trimmedWhitespace(text::lowercased(it->get<std::string>()));
}

// Takes a JSON number or a string holding one, so 10 and "10" read the same. Null, booleans,
// arrays and objects give nullopt, which parse reports as a malformed point.
std::optional<double> number(const Json& value) {
  double v;
  if (value.is_number()) {
    v = value.get<double>();
  } else if (value.is_string()) {
    auto parsed = text::posixNumber(value.get<std::string>());
    if (!parsed) return std::nullopt;
    v = *parsed;
  } else {
    return std::nullopt;
  }
  // Applied to both branches, so infinities and NaN from either source never become coordinates.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}


// A missing key, null, array or object reads as false rather than as an error. A number is true
// unless it is zero, and strings such as "true" and "yes" count as true.
bool boolean(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_string()) return text::plainBool(it->get<std::string>());
  if (it->is_number()) return it->get<double>() != 0;
  return false;
}

// Wording for the rule that countFits enforces. The two switches must change together, or the
// model is told a count that is then refused.
std::string countRequirement(Kind kind) {
  switch (kind) {
    case Kind::Polygon: return "at least 3 points";
    case Kind::Line: return "at least 2 points";
    case Kind::Arrow: return "exactly 2 points (from, to)";
    case Kind::Rect: return "exactly 2 points (opposite corners)";
    case Kind::Ellipse: return "exactly 2 points (bounding-box corners)";
    case Kind::Label: return "exactly 1 anchor point";
  }
  return "";
}

// Polygon and line have only a lower bound here; their upper bound is maxPointsPerShape, checked
// earlier in parse.
bool countFits(Kind kind, std::size_t n) {
  switch (kind) {
    case Kind::Polygon: return n >= 3;
    case Kind::Line: return n >= 2;
    case Kind::Arrow:
    case Kind::Rect:
    case Kind::Ellipse: return n == 2;
    case Kind::Label: return n == 1;
  }
  return false;
}

// Built from allKinds, so a kind added there shows up in the refusal text without a change here.
std::string allKindNames() {
  std::vector<std::string> names;
  for (Kind k : allKinds) names.emplace_back(rawValue(k));
  return text::join(names, ", ");
}

// A coordinate truncated toward zero, as a whole number.
std::string wholeNumber(double v) {
  double t = std::trunc(v);
  // The bounds lie just inside the range of long long (about 9.22e18), because converting a double
  // outside that range is undefined behaviour. 1600.7 gives "1600"; larger magnitudes go through
  // numberText.
  if (t > -9.2e18 && t < 9.2e18) return std::to_string(static_cast<long long>(t));
  return kestro::json::numberText(t);
}

}  // namespace

// Checks run from the outside in: text, array, shape count, then each shape in turn. Their order
// decides which sentence the model sees when several things are wrong. An empty array is valid and
// gives an empty list.
Result parse(std::string_view input) {
  const std::string trimmed = text::trimmed(input);
  if (trimmed.empty())
    return Problem{"draw_sketch needs a 'shapes' JSON array, e.g. "
                   "[{\"kind\":\"rect\",\"points\":[[100,200],[400,500]]}]."};
  auto document = kestro::json::parse(trimmed);
  // Text that fails to parse and valid JSON of another type, such as 5 or a lone object, share
  // this one refusal.
  if (!document || !document->is_array())
    return Problem{"'shapes' is not valid JSON \u2014 send a JSON ARRAY of shape objects: "
                   "[{\"kind\":\u2026,\"points\":[[x,y],\u2026]}, \u2026]."};
  if (document->size() > maxShapes)
    return Problem{"Too many shapes (" + std::to_string(document->size()) + "); at most " +
                   std::to_string(maxShapes) + " per call \u2014 split the lesson into more beats instead."};

  std::vector<Shape> shapes;
  std::size_t i = 0;
  for (const Json& element : *document) {
    // Shapes are numbered from 1 in messages, so the counter is raised before use.
    const std::string n = std::to_string(++i);
    if (!element.is_object()) return Problem{"Shape " + n + " is not an object."};
    const std::string kindWord = word(element, "kind");
    // A missing kind arrives here as "" and matches none of the names, so it is refused as unknown
    // kind ''.
    auto kind = std::find_if(std::begin(allKinds), std::end(allKinds),
                             [&](Kind k) { return rawValue(k) == kindWord; });
    if (kind == std::end(allKinds))
      return Problem{"Shape " + n + " has unknown kind '" + kindWord + "' \u2014 use one of: " + allKindNames() + "."};
    const std::string kindName(rawValue(*kind));

    auto points = element.find("points");
    if (points == element.end() || !points->is_array())
      return Problem{"Shape " + n + " (" + kindName +
                     ") is missing 'points' \u2014 an array of [x,y] pairs in global top-left screen points."};
    // Tested before the entries are read, so 25 unreadable points are reported as too many, not as
    // malformed.
    if (points->size() > maxPointsPerShape)
      return Problem{"Shape " + n + " has " + std::to_string(points->size()) + " points; at most " +
                     std::to_string(maxPointsPerShape) + "."};
    Shape shape;
    shape.kind = *kind;
    for (const Json& entry : *points) {
      std::optional<double> x, y;
      // An entry of any other form leaves x and y empty, and the check below refuses it along with
      // unreadable numbers.
      if (entry.is_array() && entry.size() == 2) {
        x = number(entry[0]);
        y = number(entry[1]);
      }
      if (!x || !y)
        return Problem{"Shape " + n +
                       " has a malformed point \u2014 every entry of 'points' must be a two-number [x,y] pair."};
      shape.points.push_back({*x, *y});
    }
    // Runs once all points are read, so a malformed point is reported ahead of a wrong count.
    if (!countFits(shape.kind, shape.points.size()))
      return Problem{"Shape " + n + ": a " + kindName + " needs " + countRequirement(shape.kind) + "."};

    if (auto t = element.find("text"); t != element.end() && t->is_string()) {
      std::string caption = text::trimmed(t->get<std::string>());
      // Blank text leaves the caption unset, which keeps the rule that a caption is never empty.
      // Longer text is cut to 60 characters, not refused.
      if (!caption.empty()) shape.text = text::prefix(caption, maxLabelLength);
    }
    // Also catches a label whose 'text' is missing or not a string. For the other kinds a caption
    // is optional.
    if (shape.kind == Kind::Label && !shape.text) return Problem{"Shape " + n + ": a label needs non-empty 'text'."};

    const std::string color = word(element, "color");
    // An unknown or missing colour becomes amber instead of refusing the call, so shape.color is
    // one of colorNames from here on.
    shape.color = std::find(std::begin(colorNames), std::end(colorNames), color) != std::end(colorNames)
                      ? color
                      : std::string(defaultColor);
    // Only "scene" selects Scene; a missing or unknown word means Step.
    shape.persist = word(element, "persist") == "scene" ? Persist::Scene : Persist::Step;
    shape.dashed = boolean(element, "dashed");
    // Either key switches the tint on, so "fill":false with "filled":true is filled.
    shape.filled = boolean(element, "fill") || boolean(element, "filled");
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

// Points are replaced in a copy of each shape. The first point that cannot be placed returns at
// once and drops the shapes already done, so no partial drawing comes out.
Result grounded(const std::vector<Shape>& shapes, const std::vector<Rect>& screens, double tolerance) {
  if (screens.empty()) return shapes;
  std::vector<Shape> out;
  out.reserve(shapes.size());
  std::size_t i = 0;
  for (const Shape& shape : shapes) {
    ++i;
    Shape copy = shape;
    for (Point& p : copy.points) {
      const std::optional<Point> onScreen = PointTag::grounded(p, screens, tolerance);
      if (!onScreen)
        return Problem{"Shape " + std::to_string(i) + " (" + std::string(rawValue(shape.kind)) + ") has point (" +
                       wholeNumber(p.x) + "," + wholeNumber(p.y) +
                       ") nowhere near any screen \u2014 the pixel\u2192point conversion is off. Re-derive every "
                       "coordinate from the formula that came with the screenshot (screen = origin + image_pixel * "
                       "scale) and call draw_sketch again."};
      p = *onScreen;
    }
    out.push_back(std::move(copy));
  }
  return out;
}

// Takes two passes, because the box and the persistence of the whole figure must be known before
// the first label is judged. A label may come before the shapes it belongs to.
std::vector<Shape> tetheredLabels(const std::vector<Shape>& shapes, double maxStrayDistance) {
  std::vector<Point> figurePoints;
  bool anyFigure = false;
  bool allScene = true;
  for (const Shape& s : shapes) {
    if (s.kind == Kind::Label) continue;
    anyFigure = true;
    allScene = allScene && s.persist == Persist::Scene;
    figurePoints.insert(figurePoints.end(), s.points.begin(), s.points.end());
  }
  // With labels alone there is no box to measure against, so they keep both position and
  // persistence.
  if (!anyFigure) return shapes;
  const Rect box = SketchGeometry::boundingBox(figurePoints);
  const Persist figurePersist = allScene ? Persist::Scene : Persist::Step;

  std::vector<Shape> out;
  out.reserve(shapes.size());
  for (const Shape& s : shapes) {
    // A label without points is passed on as it is, since points.front() below needs at least one.
    if (s.kind != Kind::Label || s.points.empty()) {
      out.push_back(s);
      continue;
    }
    Shape label = s;
    // The comparison is strict. For a figure from (100,100) to (300,200) and a limit of 80, a
    // label at (200,280) is exactly 80 away and stays; one at (200,281) moves to (200,74), which
    // is 100 - 26.
    if (box.distanceTo(label.points.front()) > maxStrayDistance) label.points = {{box.midX(), box.minY() - 26}};
    label.persist = figurePersist;
    out.push_back(std::move(label));
  }
  return out;
}

}  // namespace kestro::SketchPlan
