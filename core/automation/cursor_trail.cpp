/*
 * Keeps a bounded queue of timed pointer samples and reads loops, stillness and movement out of
 * it. Adding a sample also scans for a loop from time to time and stores what it finds in the
 * circle memory. gesture searches the samples afresh and ignores that memory, while recalledCircle
 * reads nothing else, so forgetting a circle does not change the current gesture. Both searches
 * measure their window back from the newest sample, not from the time the caller passes.
 */
#include "core/automation/cursor_trail.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestro {

namespace {
constexpr double kRepeatDistance = 1;
constexpr double kRepeatSeconds = 0.01;
constexpr double kScanInterval = 0.12;
constexpr double kSharpestTurn = 2.8;
constexpr std::size_t kMinLoopPoints = 8;
constexpr double kLongerLoopExtraTurning = 3.0;
}  // namespace

CursorTrail::CursorTrail() : CursorTrail(Tuning{}) {}

// Starting the last scan at minus infinity makes the first sample pass the interval test whatever
// the owner's clock reads.
CursorTrail::CursorTrail(Tuning tuning) : tuning_(tuning), lastCircleScan_(-std::numeric_limits<double>::infinity()) {
  tuning_.capacity = std::max<std::size_t>(tuning_.capacity, 16);
}

void CursorTrail::add(double x, double y, double at) {
  if (!samples_.empty()) {
    const Sample& last = samples_.back();
    // The comparison is with the last sample kept, not the last one received, so a slow drift is
    // still recorded once it adds up to more than a point or 0.01 s has passed.
    if (std::abs(x - last.x) <= kRepeatDistance && std::abs(y - last.y) <= kRepeatDistance &&
        at - last.time < kRepeatSeconds)
      return;
  }
  samples_.push_back({x, y, at});
  while (samples_.size() > tuning_.capacity) samples_.pop_front();
  if (at - lastCircleScan_ >= kScanInterval) refreshCircleMemory(at);
}

std::vector<Point> CursorTrail::resampledPath(double since) const {
  std::vector<Point> path;
  const double step = tuning_.resampleStep;
  for (const Sample& s : samples_) {
    if (s.time < since) continue;
    const Point p{s.x, s.y};
    // Distance is taken from the last point kept. The newest sample is left out if it is nearer
    // than a step to that point, so the path can end slightly short of the pointer.
    if (path.empty() || std::hypot(p.x - path.back().x, p.y - path.back().y) >= step) path.push_back(p);
  }
  return path;
}

// Every tail [start, n) is tested in constant time: the turning at each interior point depends
// only on its two neighbours, so a tail's turning is a suffix sum, and its bounding box a suffix
// minimum and maximum.
std::optional<Rect> CursorTrail::detectLoop(const std::vector<Point>& path) const {
  const std::size_t n = path.size();
  if (n < kMinLoopPoints) return std::nullopt;

  // turnFrom[j]: the summed turning of the interior points j .. n-2 (turns that are too sharp
  // left out); a tail starting at `start` sums turnFrom[start + 1].
  std::vector<double> turnFrom(n + 1, 0.0);
  // Runs j from n-2 down to 1, the points with a neighbour on both sides; the entries from n-1 on
  // stay 0.
  for (std::size_t j = n - 1; j-- > 1;) {
    const Point a{path[j].x - path[j - 1].x, path[j].y - path[j - 1].y};
    const Point b{path[j + 1].x - path[j].x, path[j + 1].y - path[j].y};
    // The signed angle between the two segments, from their cross and dot products. Left and right
    // turns cancel, so a wavy line sums to little while a full circle nears 2 pi, with a sign for
    // its direction.
    const double angle = std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y);
    turnFrom[j] = turnFrom[j + 1] + (std::abs(angle) > kSharpestTurn ? 0.0 : angle);
  }

  struct Box {
    double minX, minY, maxX, maxY;
  };
  std::vector<Box> boxFrom(n);
  boxFrom[n - 1] = {path[n - 1].x, path[n - 1].y, path[n - 1].x, path[n - 1].y};
  for (std::size_t j = n - 1; j-- > 0;) {
    const Box& next = boxFrom[j + 1];
    boxFrom[j] = {std::min(next.minX, path[j].x), std::min(next.minY, path[j].y), std::max(next.maxX, path[j].x),
                  std::max(next.maxY, path[j].y)};
  }

  const auto exact = [&](std::size_t start) -> std::optional<std::pair<Rect, double>> {
    const Box& box = boxFrom[start];
    const double w = box.maxX - box.minX, h = box.maxY - box.minY;
    if (w < tuning_.minLoopSpan || w > tuning_.maxLoopSpan || h < tuning_.minLoopSpan || h > tuning_.maxLoopSpan)
      return std::nullopt;
    // The turn at the start itself depends on a point before the tail, so the sum begins one
    // later.
    const double turning = turnFrom[start + 1];
    if (std::abs(turning) < tuning_.minTurning) return std::nullopt;
    const double gap = std::hypot(path[n - 1].x - path[start].x, path[n - 1].y - path[start].y);
    // A 200 x 200 box has a diagonal of 283, so its ends may lie up to about 170 apart.
    if (gap > tuning_.maxClosureRatio * std::hypot(w, h)) return std::nullopt;
    return std::pair{Rect{box.minX, box.minY, w, h}, turning};
  };

  std::optional<std::pair<Rect, double>> best;
  std::size_t length = kMinLoopPoints;
  while (true) {
    if (auto found = exact(n - length)) {
      // Lengths only grow, so the current best is the shorter tail. A second lap adds about 6.28
      // rad and wins; a little extra path before the loop does not.
      if (!best || std::abs(found->second) >= std::abs(best->second) + kLongerLoopExtraTurning) best = found;
    }
    if (length == n) break;
    // Capping at n gets the whole path tested even when the steps of 2 would jump over it: 11
    // points give 8, 10, 11.
    length = std::min(n, length + 2);
  }
  if (!best) return std::nullopt;
  return best->first;
}

// Needs at least one sample, since it reads the newest; both callers check for an empty queue
// first.
std::optional<Rect> CursorTrail::loopInWindow() const {
  return detectLoop(resampledPath(samples_.back().time - tuning_.window));
}

void CursorTrail::refreshCircleMemory(double at) {
  // Set before the early return, so a scan that finds nothing also starts a new interval.
  lastCircleScan_ = at;
  if (samples_.empty() || at - samples_.back().time > tuning_.circleMaxEndAge) return;
  if (auto loop = loopInWindow()) circleMemory_ = RememberedCircle{*loop, samples_.back().time};
}

std::optional<CursorTrail::Gesture> CursorTrail::gesture(double at) const {
  if (samples_.empty()) return std::nullopt;
  const Sample& newest = samples_.back();
  const double age = at - newest.time;
  if (age < 0) return std::nullopt;
  // The loop is tried before stillness, so a pointer resting after a circle still counts as
  // circled.
  if (age <= tuning_.circleMaxEndAge)
    if (auto loop = loopInWindow()) return Gesture::circled(*loop);
  if (age <= tuning_.dwellMaxAge) {
    const Point p{newest.x, newest.y};
    return age >= tuning_.dwellMinAge ? Gesture::dwelling(p) : Gesture::moving(p);
  }
  return std::nullopt;
}

std::optional<CursorTrail::RememberedCircle> CursorTrail::recalledCircle(double at) const {
  if (circleMemory_ && at - circleMemory_->endedAt <= tuning_.circleMemoryMaxAge) return circleMemory_;
  return std::nullopt;
}

void CursorTrail::removeAll() {
  samples_.clear();
  circleMemory_.reset();
  // Lets the next sample scan at once, even if the owner's clock has started again from a lower
  // value.
  lastCircleScan_ = -std::numeric_limits<double>::infinity();
}

}  // namespace kestro
