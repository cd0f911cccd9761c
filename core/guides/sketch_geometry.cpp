#include "core/guides/sketch_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/text/text.h"

namespace kestro::SketchGeometry {

using SketchPlan::Kind;
using SketchPlan::Shape;

std::vector<Point> outline(const Shape& shape) {
  const auto& p = shape.points;
  switch (shape.kind) {
    case Kind::Polygon:
      if (!p.empty()) {
        std::vector<Point> out = p;
        out.push_back(p.front());
        return out;
      }
      break;
    case Kind::Line:
      if (p.size() >= 3) return smoothedPolyline(p, 12);
      break;
    case Kind::Rect:
      if (p.size() == 2) {
        Rect r = Rect::fromCorners(p[0], p[1]);
        return {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()},
                {r.minX(), r.minY()}};
      }
      break;
    case Kind::Ellipse:
      if (p.size() == 2) {
        Rect r = Rect::fromCorners(p[0], p[1]);
        std::vector<Point> out;
        out.reserve(45);
        for (int i = 0; i <= 44; ++i) {
          double angle = 2 * std::numbers::pi * i / 44 - std::numbers::pi / 2;
          out.push_back({r.midX() + 0.5 * r.width * std::cos(angle), r.midY() + 0.5 * r.height * std::sin(angle)});
        }
        return out;
      }
      break;
    default: break;
  }
  return p;
}

std::vector<Point> smoothedPolyline(const std::vector<Point>& points, int n) {
  const std::size_t count = points.size();
  if (count < 3 || n < 1) return points;
  std::vector<Point> out;
  out.reserve(1 + (count - 1) * static_cast<std::size_t>(n));
  out.push_back(points.front());
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const Point p0 = points[i == 0 ? 0 : i - 1];
    const Point p1 = points[i];
    const Point p2 = points[i + 1];
    const Point p3 = points[std::min(i + 2, count - 1)];
    for (int s = 1; s <= n; ++s) {
      double t = double(s) / n, t2 = t * t, t3 = t2 * t;
      out.push_back((p1 * 2 + (p2 - p0) * t + (p0 * 2 - p1 * 5 + p2 * 4 - p3) * t2 + (p1 * 3 - p0 - p2 * 3 + p3) * t3) *
                    0.5);
    }
  }
  return out;
}

std::vector<Point> wobbled(const std::vector<Point>& points, double amplitude, std::uint64_t seed) {
  if (points.size() < 3 || !(amplitude > 0)) return points;
  std::vector<Point> out = points;
  const double phase = double(seed % 628) / 100;
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    Point d = points[i + 1] - points[i - 1];
    double length = std::max(d.length(), 0.001);
    Point normal{-d.y / length, d.x / length};
    double offset = amplitude * std::sin(phase + double(i) * 0.9);
    out[i] = points[i] + normal * offset;
  }
  return out;
}

namespace {
// Half away from zero to a signed 64-bit integer; values beyond the range saturate (the callers
// hand in points on a screen).
std::int64_t roundToInt64(double v) {
  double r = std::round(v);
  if (std::isnan(r)) return 0;
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}
}  // namespace

std::uint64_t seed(const Shape& shape) {
  constexpr std::uint64_t prime = 1099511628211ULL;
  std::uint64_t h = 1469598103934665603ULL;
  for (const Point& p : shape.points) {
    auto x = static_cast<std::uint64_t>(roundToInt64(p.x));
    auto y = static_cast<std::uint64_t>(roundToInt64(p.y));
    h = ((h ^ x) * prime ^ y) * prime;
  }
  return h;
}

Rect boundingBox(const std::vector<Point>& points) {
  if (points.empty()) return {};
  double minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (const Point& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}

double polylineLength(const std::vector<Point>& points) {
  double total = 0;
  for (std::size_t i = 1; i < points.size(); ++i) total += (points[i] - points[i - 1]).length();
  return total;
}

double drawSeconds(double pathLength) {
  return std::min(std::max(pathLength / strokePointsPerSecond, minShapeDrawSeconds), maxShapeDrawSeconds);
}

double drawSeconds(const Shape& shape) {
  double typing = shape.text ? double(text::characterCount(*shape.text)) * labelSecondsPerCharacter : 0;
  if (shape.kind == Kind::Label) return std::max(typing, minShapeDrawSeconds);
  return std::max(drawSeconds(polylineLength(outline(shape))), typing);
}

Schedule schedule(const std::vector<Shape>& shapes) {
  Schedule s;
  s.offsets.reserve(shapes.size());
  double t = 0;
  for (const Shape& shape : shapes) {
    double d = drawSeconds(shape);
    s.offsets.push_back(t);
    s.total = std::max(s.total, t + d);
    t += d * staggerOverlap;
  }
  return s;
}

std::vector<Segment> arrowBarbs(Point from, Point to, double length) {
  const double theta = std::atan2(to.y - from.y, to.x - from.x);
  const double spread = 5 * std::numbers::pi / 6;
  return {{to, to + Point{std::cos(theta + spread), std::sin(theta + spread)} * length},
          {to, to + Point{std::cos(theta - spread), std::sin(theta - spread)} * length}};
}

}  // namespace kestro::SketchGeometry
