#pragma once
// The pointer's recent path and the gestures read out of it: a loop drawn around something
// ("circled") and the pointer held still over something ("dwelling"), which resolve spoken
// words such as "this" and "here" to a region of the screen. A plain value: the owner feeds it
// every pointer movement with the time on its own clock (seconds) and asks for the gesture;
// nothing here reads a clock.
//
// Loop search: the path of the last `window` seconds is resampled to points at least
// `resampleStep` apart, and every tail of it that ends at the newest point (8 points, then 2 more
// at a time) is tested: a bounding box between `minLoopSpan` and `maxLoopSpan` on both sides,
// at least `minTurning` radians of absolute total turning (single turns sharper than 2.8 rad,
// reversals and jitter, are left out), and ends no farther apart than `maxClosureRatio` of the
// box's diagonal. A longer tail replaces a shorter one only with 3 rad more turning.

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "core/geometry/geometry.h"

namespace kestro {

class CursorTrail {
 public:
  struct Sample {
    double x = 0;
    double y = 0;
    double time = 0;
    friend bool operator==(const Sample&, const Sample&) = default;
  };

  struct Gesture {
    enum class Kind { circled, dwelling, moving };
    Kind kind = Kind::moving;
    Rect rect;    // circled: the loop's bounding box
    Point point;  // dwelling, moving: the newest pointer position

    static Gesture circled(Rect r) { return {Kind::circled, r, {}}; }
    static Gesture dwelling(Point p) { return {Kind::dwelling, {}, p}; }
    static Gesture moving(Point p) { return {Kind::moving, {}, p}; }
    friend bool operator==(const Gesture&, const Gesture&) = default;
  };

  struct RememberedCircle {
    Rect rect;
    double endedAt = 0;  // the newest sample's time when the loop was found
    friend bool operator==(const RememberedCircle&, const RememberedCircle&) = default;
  };

  struct Tuning {
    std::size_t capacity = 900;
    double window = 6;
    double circleMaxEndAge = 8;
    double dwellMinAge = 0.35;
    double dwellMaxAge = 5;
    double resampleStep = 6;
    double minLoopSpan = 30;
    double maxLoopSpan = 1600;
    double minTurning = 4.6;
    double maxClosureRatio = 0.6;
    double circleMemoryMaxAge = 20;
  };

  // The application's values; a capacity below 16 is raised to 16.
  CursorTrail();
  explicit CursorTrail(Tuning tuning);

  const Tuning& tuning() const { return tuning_; }
  std::size_t sampleCount() const { return samples_.size(); }

  // One pointer position. A repeat (within 1 point on both axes, less than 0.01 s later) is
  // ignored; the circle memory is refreshed at most every 0.12 s of sample time.
  void add(double x, double y, double at);
  // The gesture as of `at`: a loop in the last `window` seconds while the newest sample is at
  // most `circleMaxEndAge` old, else dwelling or moving at the newest point up to
  // `dwellMaxAge`, else nothing. A time before the newest sample gives nothing.
  std::optional<Gesture> gesture(double at) const;
  // The remembered loop while it is at most `circleMemoryMaxAge` old at `at`.
  std::optional<RememberedCircle> recalledCircle(double at) const;
  void forgetRecalledCircle() { circleMemory_.reset(); }
  // Looks for a loop now and remembers it (a search that finds none keeps the old memory).
  void refreshCircleMemory(double at);
  void removeAll();

  // The samples since `since` reduced to points at least `resampleStep` apart, oldest first.
  std::vector<Point> resampledPath(double since) const;
  // The bounding box of the best loop ending at the path's last point.
  std::optional<Rect> detectLoop(const std::vector<Point>& path) const;

 private:
  std::optional<Rect> loopInWindow() const;

  Tuning tuning_;
  std::deque<Sample> samples_;
  std::optional<RememberedCircle> circleMemory_;
  double lastCircleScan_;
};

}  // namespace kestro
