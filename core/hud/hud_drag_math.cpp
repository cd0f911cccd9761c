#include "core/hud/hud_drag_math.h"

namespace kestro::HUDDragMath {

HUDDragOutcome outcome(Point start, Point rawEnd, Point clampedEnd, Point resting, const Tuning& t) {
  const double s = (start - resting).length();
  const double r = (rawEnd - resting).length();
  const double travel = (rawEnd - start).length();
  const HUDDragOutcome keep = HUDDragOutcome::save(clampedEnd);

  // The clamp, not the user, brought the display near home.
  if (clampedEnd != rawEnd && r >= t.snapInThreshold && (clampedEnd - resting).length() < t.snapInThreshold) {
    return keep;
  }
  // A drag that starts parked at home and clearly leaves it.
  if (s < t.parkedAtHomeRadius && travel >= t.escapeMoveThreshold && s + t.escapeAwayMargin < r) return keep;
  // A small deliberate move inside the zone that does not head home.
  if (s < t.snapInThreshold && r < t.snapInThreshold && travel >= t.nudgeMinTravel && s - t.nudgeAwayTolerance <= r) {
    return keep;
  }
  if (r < t.snapInThreshold) return HUDDragOutcome::snapHome();
  return keep;
}

}  // namespace kestro::HUDDragMath
