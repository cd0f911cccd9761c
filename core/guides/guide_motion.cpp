/*
 * Turns targets, bounds and step numbers into coordinates by plain arithmetic; the only state kept
 * is the table of running lengths that a TracePath builds in its constructor. For a pointer
 * flight, seconds gives a duration, steps turns it into a count, and frame places one step through
 * easeInOut and curvePoint. Y grows downward throughout, so raising a point means subtracting.
 */
#include "core/guides/guide_motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestro {

// Both halves give 0.5 at t = 0.5, so the motion has no jump. Nothing is clamped: t = 1.5 would
// fall back to 0.5, so callers keep t within 0 to 1.
double easeInOut(double t) {
  if (t < 0.5) return 2 * t * t;
  double u = 2 - 2 * t;
  return 1 - u * u / 2;
}

namespace {
// The upper bound is applied last and wins if the bounds cross, as on a display narrower than two
// margins; std::clamp is undefined there.
double clampTo(double v, double low, double high) { return std::min(std::max(v, low), high); }
}  // namespace

namespace PointerFlight {

Point restingSpot(const Rect& target, Size display) {
  const Point c = target.center();
  return {clampTo(c.x + target.width / 2 + restOffset, edgeMargin, display.width - edgeMargin),
          clampTo(c.y + target.height / 2 + restOffset, edgeMargin, display.height - edgeMargin)};
}

Point controlPoint(Point a, Point b, Size display) {
  Point mid = (a + b) * 0.5;
  // A 400-point flight rises 120; the cap takes over from about 733 points.
  mid.y -= std::min(0.3 * (b - a).length(), 220.0);
  return {clampTo(mid.x, edgeMargin, display.width - edgeMargin),
          clampTo(mid.y, edgeMargin, display.height - edgeMargin)};
}

// Flights under 630 points all take 0.45 s and those over 1400 take 1 s.
double seconds(Point from, Point to) { return clampTo((to - from).length() / speed, minSeconds, maxSeconds); }

// At least one step, because frame divides by the count.
int steps(double s) { return std::max(1, static_cast<int>(s * stepsPerSecond)); }

Point curvePoint(Point s, Point c, Point r, double e) {
  return s * ((1 - e) * (1 - e)) + c * (2 * e * (1 - e)) + r * (e * e);
}

Frame frame(Point from, Point control, Point to, int i, int n) {
  const double t = double(i) / n;
  const double e = easeInOut(t);
  Frame f;
  f.position = curvePoint(from, control, to, e);
  // The heading comes from a point slightly further along the curve. At the last step both points
  // coincide, so the angle stays absent.
  const Point ahead = curvePoint(from, control, to, std::min(e + 0.02, 1.0));
  // Rounding in the Bézier sum must not turn an arrow that does not move.
  if ((ahead - f.position).length() > 1e-9) f.angle = std::atan2(ahead.y - f.position.y, ahead.x - f.position.x);
  // Swells to 1.35 half-way along the curve and is back at 1 on landing.
  f.scale = 1 + 0.35 * std::sin(std::numbers::pi * e);
  return f;
}

}  // namespace PointerFlight

namespace GuideShapes {

Rect panelFrame(const Rect& target, Style style) {
  const double grow = style == Style::Arrow ? 120 : 56;
  return target.outsetBy(grow, grow);
}

RingOutline ringOutline(Size t) {
  // Heights of 1 or less skip the division, which also covers zero.
  const double aspect = t.height > 1 ? t.width / t.height : t.width;
  if (aspect >= 0.74 && aspect <= 1.35 && std::min(t.width, t.height) <= 120) return {true, 0};
  // A shorter side of 20 gives radius 7; from 28 upward it stays at 9.
  return {false, std::min(std::min(t.width, t.height) * 0.25 + 2, 9.0)};
}

Size ringExtra(const RingOutline& o) { return o.ellipse ? Size{18, 14} : Size{8, 8}; }
Size rippleExtra(const RingOutline& o) { return o.ellipse ? Size{46, 40} : Size{30, 30}; }

bool ringLabelBelow(const Rect& target, const Rect& screen) {
  // In the window system's upward space: (screen top − 24) < (target top + 56).
  return target.minY() - screen.minY() < 80;
}

double noteShift(double centerX, double width, const Rect& screen) {
  constexpr double inset = 8;
  const double left = centerX - width / 2, right = centerX + width / 2;
  const double minLeft = screen.minX() + inset, maxRight = screen.maxX() - inset;
  if (left < minLeft) return minLeft - left;
  // A note 400 wide centred at 300 on a screen from 0 to 300 would need -208, but -92 already
  // brings its left edge to 8, so it stops there.
  if (right > maxRight) return std::max(maxRight - right, minLeft - left);
  return 0;
}

std::pair<Point, Point> arrowTailAndTip(const Rect& target) {
  const Point c = target.center();
  const Point tip{c.x + target.width / 2 + 6, c.y + target.height / 2 + 6};
  return {tip + Point{64, 64}, tip};
}

Rect underlineBar(const Rect& target) {
  const Point c = target.center();
  const double w = target.width + 8;
  return {c.x - w / 2, c.y + target.height / 2 + 10 - 2.5, w, 5};
}

}  // namespace GuideShapes

namespace MouseMotion {

Point glidePoint(Point from, Point to, int k, int n) {
  // Returns the target itself, free of rounding, and also avoids dividing by n = 0.
  if (k >= n) return to;
  return from + (to - from) * easeInOut(double(k) / n);
}

Size loopRadii(Size t) { return {std::max(t.width / 2 + 12, 18.0), std::max(t.height / 2 + 10, 14.0)}; }

Point loopPoint(Point c, Size r, int k) {
  const double t = double(k) / loopSteps;
  const double theta = 2 * std::numbers::pi * t - std::numbers::pi / 2;
  // The envelope is 0 at step 0 and 1 at step 55, where the point stands straight below the
  // centre.
  const double a = std::sin(std::numbers::pi * t);
  return {c.x + r.width * std::cos(theta) * a, c.y + r.height * std::sin(theta) * a};
}

// cumulative_[i] is the path length from the first point to point i, so it never decreases and
// matches points_ in size.
TracePath::TracePath(std::vector<Point> points) : points_(std::move(points)) {
  cumulative_.reserve(points_.size());
  for (std::size_t i = 0; i < points_.size(); ++i) {
    if (i > 0) total_ += (points_[i] - points_[i - 1]).length();
    cumulative_.push_back(total_);
  }
}

bool TracePath::isTraceable() const { return points_.size() >= 2 && total_ > minTraceLength; }

int TracePath::steps() const {
  const double d = total_ / traceSpeed;
  // 1400 points last 2 s and give 333 steps; the cap gives 583.
  if (d >= traceMinSeconds) return static_cast<int>(std::min(d, traceMaxSeconds) / stepSeconds);
  return 100;
}

// With running lengths 0, 100, 300 and k/n = 1/2, d is 150: the second segment is chosen and f =
// 50 / 200 = 0.25.
Point TracePath::pointAt(int k, int n) const {
  const std::size_t count = points_.size();
  if (count == 0) return {};
  if (count == 1) return points_[0];
  const double d = double(k) / n * total_;
  std::size_t j = count - 1;
  for (std::size_t i = 1; i + 1 < count; ++i)
    if (cumulative_[i] >= d) {
      j = i;
      break;
    }
  // The floor of 0.001 prevents a division by zero when neighbouring points coincide.
  const double f = (d - cumulative_[j - 1]) / std::max(cumulative_[j] - cumulative_[j - 1], 0.001);
  return points_[j - 1] + (points_[j] - points_[j - 1]) * f;
}

// The axes are tested separately, so a shift of exactly (4, 4) does not count.
bool userMoved(Point expected, Point actual) {
  return std::abs(actual.x - expected.x) > yieldDistance || std::abs(actual.y - expected.y) > yieldDistance;
}

}  // namespace MouseMotion

namespace CaptionPill {

Point origin(Point anchor, Size size, const Rect& bounds) {
  return {std::min(std::max(anchor.x - size.width / 2, bounds.minX() + inset), bounds.maxX() - size.width - inset),
          std::min(std::max(anchor.y - size.height / 2, bounds.minY() + inset), bounds.maxY() - size.height - inset)};
}

}  // namespace CaptionPill

}  // namespace kestro
