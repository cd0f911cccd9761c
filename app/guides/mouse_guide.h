#pragma once
// Shows the user where something is by moving the real pointer there: `point` glides it to the
// centre of a rectangle and draws a small loop around it; `trace` carries it along a path. It
// never clicks, and it yields at once when the user moves the mouse (more than 4 points) or
// holds a button. On a desktop where no client may read the pointer (Wayland) it moves the
// pointer through the desktop's pointer service, starts where it is to arrive, and cannot see the
// user take over. Used on the main thread only; the steps are 6 ms apart.

#include <qcoro/qcorotask.h>

#include <vector>

#include "app/base/scheduler.h"
#include "app/guides/timeline.h"
#include "core/geometry/geometry.h"

namespace kestro::platform {
class Pointer;
}

namespace kestro::guides {

class MouseGuide {
 public:
  MouseGuide(Scheduler& scheduler, platform::Pointer& pointer);

  // True when the glide and the loop ran to the end; false when refused at the start (a motion
  // is running, or a button is held), when the user took over, or when cancelled.
  QCoro::Task<bool> point(Rect rect);
  // True when the approach and the path ran to the end; false when refused (fewer than two
  // points, a path of 4 points or less, a motion running, a button held), taken over or
  // cancelled.
  QCoro::Task<bool> trace(std::vector<Point> polyline);
  // Ends the running motion at its next pause, as if the user had taken over.
  void cancel() { pause_.cancel(); }
  bool isGuiding() const { return isGuiding_; }

 private:
  // Checks that the pointer is still where the guide left it, moves and pauses; false when the
  // user took over (or the motion was cancelled).
  QCoro::Task<bool> step(Point to, Point expected);
  void moveTo(Point p);
  bool userTookOver(Point expected);
  Point startFor(Point target);

  platform::Pointer& pointer_;
  PauseGate pause_;
  bool isGuiding_ = false;
};

}  // namespace kestro::guides
