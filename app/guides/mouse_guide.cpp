#include "app/guides/mouse_guide.h"

#include "core/guides/guide_motion.h"
#include "platform/pointer.h"

namespace kestro::guides {

using namespace MouseMotion;

MouseGuide::MouseGuide(Scheduler& scheduler, platform::Pointer& pointer)
    : pointer_(pointer), pause_(scheduler) {}

void MouseGuide::moveTo(Point p) {
  if (!pointer_.postMove(p)) pointer_.warp(p);
}

// Where no client may read the pointer (Wayland) the user's own moves cannot be seen: the guide
// then runs to its end.
bool MouseGuide::userTookOver(Point expected) {
  if (!pointer_.isAvailable()) return false;
  return userMoved(expected, pointer_.position()) || pointer_.anyButtonDown();
}

// Where the pointer cannot be read, the motion starts where it is to arrive.
Point MouseGuide::startFor(Point target) { return pointer_.isAvailable() ? pointer_.position() : target; }

QCoro::Task<bool> MouseGuide::step(Point to, Point expected) {
  if (userTookOver(expected)) co_return false;
  moveTo(to);
  auto pause = pause_.sleep(stepSeconds);
  co_await pause;
  co_return !pause_.isCancelled();
}

QCoro::Task<bool> MouseGuide::point(Rect rect) {
  if (isGuiding_ || pointer_.anyButtonDown()) co_return false;
  isGuiding_ = true;
  // The desktop's pointer service may first have to be started (and its user asked).
  const bool movable = co_await pointer_.ready();
  if (!movable) {
    isGuiding_ = false;
    co_return false;
  }
  pause_.reset();
  const Point c = rect.center();
  const Point s = startFor(c);
  Point expected = s;
  bool completed = true;
  for (int k = 1; k <= glideSteps && completed; ++k) {
    const Point to = glidePoint(s, c, k, glideSteps);
    completed = co_await step(to, expected);
    expected = to;
  }
  const Size radii = loopRadii(rect.size());
  for (int k = 1; k <= loopSteps && completed; ++k) {
    const Point to = loopPoint(c, radii, k);
    completed = co_await step(to, expected);
    expected = to;
  }
  // The user may have taken the mouse during the last pause: look before the final move.
  if (completed && !userTookOver(expected)) moveTo(c);
  else completed = false;
  isGuiding_ = false;
  co_return completed;
}

QCoro::Task<bool> MouseGuide::trace(std::vector<Point> polyline) {
  if (polyline.size() < 2 || isGuiding_ || pointer_.anyButtonDown()) co_return false;
  isGuiding_ = true;
  const bool movable = co_await pointer_.ready();
  if (!movable) {
    isGuiding_ = false;
    co_return false;
  }
  pause_.reset();
  TracePath path(std::move(polyline));
  if (!path.isTraceable()) {
    isGuiding_ = false;
    co_return false;
  }
  const Point first = path.points().front();
  const Point s = startFor(first);
  Point expected = s;
  bool completed = true;
  for (int k = 1; k <= approachSteps && completed; ++k) {
    const Point to = glidePoint(s, first, k, approachSteps);
    completed = co_await step(to, expected);
    expected = to;
  }
  const int n = path.steps();
  for (int k = 1; k <= n && completed; ++k) {
    const Point to = path.pointAt(k, n);
    completed = co_await step(to, expected);
    expected = to;
  }
  if (completed && !userTookOver(expected)) moveTo(path.points().back());
  else completed = false;
  isGuiding_ = false;
  co_return completed;
}

}  // namespace kestro::guides
