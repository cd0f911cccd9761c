#pragma once
// What an overlay needs to ink a sketch shape like a marker: the path the pen follows, a slight
// hand-drawn tremor, smooth curves through the given points, arrowheads, bounding boxes, path
// lengths and the timing of a whole drawing call (shapes draw one after another, overlapping a
// little). Pure functions on points; the sketch overlay and the swarm overlay both use them.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/guides/sketch_shape.h"

namespace kestro::SketchGeometry {

inline constexpr double strokePointsPerSecond = 900;
inline constexpr double minShapeDrawSeconds = 0.35;
inline constexpr double maxShapeDrawSeconds = 1.6;
inline constexpr double staggerOverlap = 0.8;
inline constexpr double labelSecondsPerCharacter = 0.07;

// The points the stroke follows: a polygon closed on its first point, a line of 3 or more
// points smoothed (12 samples per segment), a rect's five corners, an ellipse's 45 points from
// its top clockwise; anything else its points as given.
std::vector<Point> outline(const SketchPlan::Shape& shape);
// A uniform Catmull–Rom curve through the points: 1 + (count − 1) × n points. Fewer than 3
// points or n below 1: the points unchanged.
std::vector<Point> smoothedPolyline(const std::vector<Point>& points, int samplesPerSegment);
// Interior points moved sideways by at most `amplitude`, in a ripple whose phase follows the
// seed. Fewer than 3 points or no amplitude: unchanged.
std::vector<Point> wobbled(const std::vector<Point>& points, double amplitude, std::uint64_t seed);
// A mix of the shape's own points (nothing else), so a shape always trembles the same way.
std::uint64_t seed(const SketchPlan::Shape& shape);
// (minX, minY, width, height); no points give (0, 0, 0, 0).
Rect boundingBox(const std::vector<Point>& points);
double polylineLength(const std::vector<Point>& points);
// min(max(length / 900, 0.35), 1.6).
double drawSeconds(double pathLength);
// A label types its caption (0.07 s a character, at least 0.35 s); any other shape takes its
// stroke's time or its caption's, whichever is longer.
double drawSeconds(const SketchPlan::Shape& shape);

struct Schedule {
  std::vector<double> offsets;  // start of each shape, seconds from the call
  double total = 0;             // when the last one is done
};
// Each shape starts when the one before is 80 % drawn.
Schedule schedule(const std::vector<SketchPlan::Shape>& shapes);

using Segment = std::pair<Point, Point>;
// The two barbs of an arrowhead at `to`, 150° either side of the shaft's direction.
std::vector<Segment> arrowBarbs(Point from, Point to, double length);

}  // namespace kestro::SketchGeometry
