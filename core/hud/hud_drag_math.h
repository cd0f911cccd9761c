#pragma once
// Where the notch display goes when the user lets go of it after a drag: it keeps the place where
// it was dropped, or springs back home under the notch. A drop inside the snap zone snaps home,
// except that a small deliberate move inside the zone is kept, a drag that starts at home may
// escape it, and a drop that only the screen edge pushed into the zone is kept. Moving the panel
// and remembering the position are the caller's business.

#include "core/geometry/geometry.h"

namespace kestro {

struct HUDDragOutcome {
  enum class Kind { save, snapHome };
  Kind kind = Kind::snapHome;
  Point position;  // where to keep the display; only for save

  static HUDDragOutcome save(Point p) { return {Kind::save, p}; }
  static HUDDragOutcome snapHome() { return {Kind::snapHome, {}}; }
  // Two saves are equal at the same point; snapHome equals only snapHome.
  friend bool operator==(const HUDDragOutcome& a, const HUDDragOutcome& b) {
    return a.kind == b.kind && (a.kind == Kind::snapHome || a.position == b.position);
  }
};

namespace HUDDragMath {

// Distances in points.
struct Tuning {
  double snapInThreshold = 68;     // radius of the snap zone around home
  double nudgeMinTravel = 4;       // least travel that counts as a nudge inside the zone
  double parkedAtHomeRadius = 12;  // a drag starting closer than this starts parked at home
  double escapeMoveThreshold = 10; // least travel that lets a parked drag escape
  double escapeAwayMargin = 5;     // how much farther from home than its start an escape must end
  double nudgeAwayTolerance = 0.5; // how much closer to home a nudge may end than it started

  static Tuning defaults() { return {}; }
};

// All four points are positions of the display in one space; clampedEnd is rawEnd kept on the
// screen (equal to it when nothing was clamped). Every save carries clampedEnd.
HUDDragOutcome outcome(Point start, Point rawEnd, Point clampedEnd, Point resting,
                       const Tuning& tuning = Tuning::defaults());

}  // namespace HUDDragMath
}  // namespace kestro
