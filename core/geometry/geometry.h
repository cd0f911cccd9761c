#pragma once
// Points, sizes and rectangles in screen points (64-bit floats). Global screen space has its
// origin at the top-left corner of the primary display and y growing downward.

#include <algorithm>
#include <cmath>

namespace kestro {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  Point operator*(double f) const { return {x * f, y * f}; }
  double length() const { return std::hypot(x, y); }
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;

  double minX() const { return std::min(x, x + width); }
  double maxX() const { return std::max(x, x + width); }
  double minY() const { return std::min(y, y + height); }
  double maxY() const { return std::max(y, y + height); }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  Point origin() const { return {x, y}; }
  Point center() const { return {midX(), midY()}; }
  Size size() const { return {width, height}; }
  double area() const { return width * height; }
  // No positive width or height.
  bool isEmpty() const { return !(width > 0) || !(height > 0); }
  // Minimum edges inclusive, maximum edges exclusive.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  // Grown by dx on the left and right and dy at the top and bottom (negative shrinks).
  Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
  Rect outsetBy(double dx, double dy) const { return insetBy(-dx, -dy); }
  // The overlap, with zero size when the two do not overlap.
  Rect intersected(const Rect& o) const {
    double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
  }
  bool intersects(const Rect& o) const { return !intersected(o).isEmpty(); }
  // The Euclidean distance from the point to the rectangle (0 inside or on its edges).
  double distanceTo(Point p) const {
    double dx = std::max({minX() - p.x, p.x - maxX(), 0.0});
    double dy = std::max({minY() - p.y, p.y - maxY(), 0.0});
    return std::sqrt(dx * dx + dy * dy);
  }
  static Rect fromCorners(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
  }
};

}  // namespace kestro
