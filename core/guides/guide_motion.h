#pragma once
// The geometry and timing of the screen guides' motions and marks, kept apart from any window
// so that it can be tested as plain numbers: the pointer overlay's flight, the guide overlay's
// ring, arrow and underline, the mouse guide's glide, loop and trace, and where caption pills
// sit.

#include <optional>
#include <vector>

#include "core/geometry/geometry.h"

namespace kestro {

// Quadratic ease-in-out: 2t² below one half, else 1 − (2 − 2t)² / 2.
double easeInOut(double t);

namespace PointerFlight {

inline constexpr double speed = 1400;        // points per second
inline constexpr double minSeconds = 0.45;
inline constexpr double maxSeconds = 1.0;
inline constexpr double stepsPerSecond = 120;
inline constexpr double restOffset = 30;     // beyond the target's bottom-right corner
inline constexpr double edgeMargin = 18;     // kept inside the display
inline constexpr double startY = 44;         // the start under the notch, at the top centre

// Where the arrow rests for a target rectangle given in the display's own top-left points.
Point restingSpot(const Rect& target, Size display);
// The midpoint raised by min(0.3 × distance, 220), clamped 18 points inside the display.
Point controlPoint(Point from, Point to, Size display);
double seconds(Point from, Point to);
int steps(double seconds);
// The point of the quadratic Bézier from → control → to at parameter e.
Point curvePoint(Point from, Point control, Point to, double e);

// One update of the flight.
struct Frame {
  Point position;
  std::optional<double> angle;  // absent when the arrow does not move at this step
  double scale = 1;
};
// Step i of n (1-based).
Frame frame(Point from, Point control, Point to, int i, int n);

}  // namespace PointerFlight

namespace GuideShapes {

enum class Style { Ring, Arrow, Underline };

// The panel around a target (same coordinates): grown by 120 points for the arrow, 56 for the
// ring and the underline.
Rect panelFrame(const Rect& target, Style style);

struct RingOutline {
  bool ellipse = false;
  double cornerRadius = 0;  // rounded rectangles only
};
// An ellipse for targets about as wide as tall (aspect 0.74–1.35) up to 120 points; else a
// rounded rectangle with radius min(min(w, h) × 0.25 + 2, 9).
RingOutline ringOutline(Size target);
// The extra width and height of the steady ring around the target (the ripple at rest), and
// of the ripple fully grown.
Size ringExtra(const RingOutline& outline);
Size rippleExtra(const RingOutline& outline);
// The note goes below the target when the target's top is less than 80 points below the top of
// its screen (both in top-left coordinates).
bool ringLabelBelow(const Rect& target, const Rect& screen);
// How far a note `width` points wide, centred at `centerX`, moves sideways to stay 8 points
// inside its screen's left and right edges (a target at the screen's edge, such as the tray
// icon, would otherwise cut its note off); 0 when it fits. A note wider than the screen starts
// 8 points in from its left edge.
double noteShift(double centerX, double width, const Rect& screen);

// Tip 6 points beyond the target's bottom-right corner, tail 64 points further down-right, in
// the coordinates of the target.
std::pair<Point, Point> arrowTailAndTip(const Rect& target);
// The underline bar: (w + 8) × 5, its centre 10 points under the target's bottom edge.
Rect underlineBar(const Rect& target);

}  // namespace GuideShapes

namespace MouseMotion {

inline constexpr double stepSeconds = 0.006;
inline constexpr double yieldDistance = 4;  // more than this on either axis: the user moved
inline constexpr int glideSteps = 90;
inline constexpr int loopSteps = 110;
inline constexpr int approachSteps = 80;
inline constexpr double traceSpeed = 700;   // points per second
inline constexpr double traceMinSeconds = 0.6;
inline constexpr double traceMaxSeconds = 3.5;
inline constexpr double minTraceLength = 4;

// Step k of n of a glide from `from` to `to` (eased; the last step lands on `to`).
Point glidePoint(Point from, Point to, int k, int n);
// The loop's half-width and half-height around a target of this size.
Size loopRadii(Size target);
// Step k of the loop around `center`: it leaves upward, turns clockwise, swells to full size
// half-way and shrinks back into the centre.
Point loopPoint(Point center, Size radii, int k);

// A polyline walked at constant speed.
class TracePath {
 public:
  explicit TracePath(std::vector<Point> points);
  double length() const { return total_; }
  // Worth tracing: at least two points and longer than 4 points.
  bool isTraceable() const;
  // 100 steps under 0.6 s of path, else the whole part of min(D, 3.5) / 0.006.
  int steps() const;
  // The point at step k of n.
  Point pointAt(int k, int n) const;
  const std::vector<Point>& points() const { return points_; }

 private:
  std::vector<Point> points_;
  std::vector<double> cumulative_;
  double total_ = 0;
};

// Whether the pointer moved away from where it was expected (more than 4 points on an axis).
bool userMoved(Point expected, Point actual);

}  // namespace MouseMotion

namespace CaptionPill {

inline constexpr double aboveFigure = 26;  // a figure's caption sits this far above it
inline constexpr double inset = 4;         // pills stay this far inside the canvas

// The pill's top-left for a pill of `size` centred on `anchor`, kept 4 points inside `bounds`
// (the far bound wins on a canvas too small for it).
Point origin(Point anchor, Size size, const Rect& bounds);

}  // namespace CaptionPill

}  // namespace kestro
