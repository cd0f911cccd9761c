/*
 * Turns shapes into grain slots, captions and timing. Shapes are split into stroke polylines, the
 * total ink sets one spacing for the whole call, and each polyline is sampled at that spacing into
 * slots that leave in drawing order. Captions are added last because their times come from the
 * finished strokes. Slots and captions are local to the covered screen, while the trace polyline
 * stays global.
 */
#include "core/hud/swarm_layout.h"

#include <algorithm>
#include <cmath>

#include "core/guides/sketch_geometry.h"

namespace kestro::SwarmLayout {

namespace {

using SketchPlan::Kind;
using SketchPlan::Shape;

bool isTwoPointArrow(const Shape& s) { return s.kind == Kind::Arrow && s.points.size() == 2; }

double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

std::vector<Shape> pointShapes(const Rect& r, const std::optional<std::string>& note, const std::string& style) {
  std::vector<Shape> shapes;
  Shape figure;
  if (style == "underline") {
    figure.kind = Kind::Line;
    figure.points = {{r.minX() - 6, r.maxY() + 6}, {r.maxX() + 6, r.maxY() + 6}};
  } else if (style == "arrow") {
    figure.kind = Kind::Arrow;
    // The tail comes first and the tip second, and y grows downwards, so the shaft rises towards
    // the rectangle.
    figure.points = {{r.maxX() + 90, r.midY() + 70}, {r.maxX() + 8, r.midY()}};
  } else {
    const Rect grown = r.outsetBy(14, 10);
    figure.kind = Kind::Ellipse;
    figure.points = {{grown.minX(), grown.minY()}, {grown.maxX(), grown.maxY()}};
  }
  shapes.push_back(std::move(figure));
  if (note && !note->empty()) {
    Shape label;
    label.kind = Kind::Label;
    label.points = {{r.midX(), r.maxY() + 34}};
    label.text = *note;
    shapes.push_back(std::move(label));
  }
  return shapes;
}

// The distance walked since the last sample carries over corners, which keeps the spacing even
// along the whole line. With spacing 10 and segments of 4 and 13, the first segment leaves 4
// walked, the second gets a sample at 6, and 17 mod 10 leaves 7 for the next. The spacing must be
// above zero or the inner loop would not end; grainSpacing gives at least 2.4.
std::vector<Point> resample(const std::vector<Point>& polyline, double spacing) {
  if (polyline.size() <= 1) return polyline;
  std::vector<Point> out{polyline.front()};
  double walked = 0;  // since the last sample
  for (std::size_t i = 1; i < polyline.size(); ++i) {
    const Point a = polyline[i - 1];
    const Point b = polyline[i];
    const double length = distance(a, b);
    if (length <= 0.0001) continue;
    for (double d = spacing - walked; d <= length; d += spacing) {
      const double t = d / length;
      out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
    walked = std::fmod(walked + length, spacing);
  }
  return out;
}

std::vector<std::vector<Point>> strokePolylines(const Shape& shape) {
  std::vector<std::vector<Point>> lines{SketchGeometry::outline(shape)};
  // Barbs are separate polylines, so each is sampled from its own first point. An arrow with more
  // than two points gets its outline alone.
  if (isTwoPointArrow(shape))
    for (const auto& [from, to] : SketchGeometry::arrowBarbs(shape.points[0], shape.points[1], barbLength))
      lines.push_back({from, to});
  return lines;
}

double grainSpacing(const std::vector<Shape>& shapes) {
  double ink = 0;
  for (const Shape& s : shapes) {
    if (s.kind == Kind::Label) continue;
    for (const auto& line : strokePolylines(s)) ink += SketchGeometry::polylineLength(line);
  }
  // 3250 points of ink give a spacing of 5; 650 points would give 1, which is raised to 2.4 so
  // that short strokes aren't crowded.
  return std::max(ink / maxGrainsPerCall, minSpacing);
}

Point spawnPoint(const Rect& covered, const std::optional<Rect>& display, double notchH) {
  if (display) {
    // A covered screen at x 1440 and a display centred at 720 give -720, so the fallback is used.
    // A centre exactly on either edge also counts as outside.
    const double localX = display->midX() - covered.x;
    if (localX > 0 && localX < covered.width) return {localX, display->y + notchH + 2 - covered.y};
  }
  return {covered.width / 2, 40};
}

Plan layout(const std::vector<Shape>& shapes, const Rect& covered, Point spawn,
            const std::function<std::string()>& newID) {
  Plan plan;
  std::vector<Shape> strokes;
  for (const Shape& s : shapes)
    if (s.kind != Kind::Label) strokes.push_back(s);
  // Labels are filtered out before scheduling, so offset k belongs to stroke k.
  const SketchGeometry::Schedule schedule = SketchGeometry::schedule(strokes);
  const double spacing = grainSpacing(strokes);
  const Point origin{covered.x, covered.y};

  std::vector<double> strokeDone(strokes.size(), 0);  // 0.55 x (O + D): when a caption shows
  for (std::size_t k = 0; k < strokes.size(); ++k) {
    const Shape& stroke = strokes[k];
    const double offset = k < schedule.offsets.size() ? schedule.offsets[k] : 0;
    const double duration = SketchGeometry::drawSeconds(stroke);
    strokeDone[k] = delayScale * (offset + duration);
    for (const auto& line : strokePolylines(stroke)) {
      std::vector<Point> local;
      local.reserve(line.size());
      for (Point p : line) local.push_back(p - origin);
      const std::vector<Point> samples = resample(local, spacing);
      // The index of the last sample, but at least 1, so a line with a single sample divides 0 by
      // 1 instead of by 0.
      const double m = std::max(static_cast<double>(samples.size()) - 1, 1.0);
      for (std::size_t j = 0; j < samples.size(); ++j) {
        SwarmSlot slot;
        slot.slot = samples[j];
        // The first grain of a line leaves at the stroke's offset and the last one at offset plus
        // duration, both scaled by 0.55.
        slot.delay = delayScale * (offset + duration * static_cast<double>(j) / m);
        // A slot 650 points away takes 1 second; from 1105 points on the cap of 1.35 applies.
        slot.flightDur = std::min(0.5 + distance(spawn, samples[j]) / 1300, maxFlightSeconds);
        slot.isScene = stroke.persist == SketchPlan::Persist::Scene;
        plan.result.totalSeconds = std::max(plan.result.totalSeconds, slot.delay + slot.flightDur);
        plan.targets.push_back(slot);
      }
    }
  }

  // Must follow the stroke loop: totalSeconds is final only there. A drawing of labels alone gives
  // them time 0.
  for (const Shape& s : shapes) {
    if (s.kind != Kind::Label || s.points.empty() || !s.text) continue;
    plan.labels.push_back({newID(), *s.text, s.points.front() - origin, plan.result.totalSeconds / 2});
  }
  // A stroke's own text sits 24 points above its bounding box and is timed to the end of that
  // stroke, not of the whole drawing.
  for (std::size_t k = 0; k < strokes.size(); ++k) {
    const Shape& s = strokes[k];
    if (!s.text || s.points.empty()) continue;
    const Rect box = SketchGeometry::boundingBox(s.points);
    plan.labels.push_back({newID(), *s.text, Point{box.midX(), box.minY() - 24} - origin, strokeDone[k]});
  }
  if (!strokes.empty()) plan.result.tracePolyline = SketchGeometry::outline(strokes.back());
  return plan;
}

}  // namespace kestro::SwarmLayout
