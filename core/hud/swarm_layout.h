#pragma once
// How a drawing becomes grains: the shapes a point at a rectangle is made of, the spacing of the
// grains along the ink, where each grain must go, when it leaves and how long it flies, the
// captions, and where grains that the cloud cannot lend are born. Pure; the swarm controller
// feeds the result to the swarm model. Every point is a global top-left point until `layout`
// makes it local to the covered screen.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/guides/sketch_shape.h"
#include "core/hud/dovori_swarm_model.h"

namespace kestro::SwarmLayout {

inline constexpr double maxGrainsPerCall = 650;
inline constexpr double minSpacing = 2.4;
inline constexpr double barbLength = 16;
inline constexpr double delayScale = 0.55;
inline constexpr double maxFlightSeconds = 1.35;

// What a draw answers: the last stroke's outline (global points) for a cursor trace, and the
// seconds until the call's last grain has landed (0 when none was placed).
struct RenderResult {
  std::optional<std::vector<Point>> tracePolyline;
  double totalSeconds = 0;
  friend bool operator==(const RenderResult&, const RenderResult&) = default;
};

// "underline": a line 6 points below the rectangle, 6 points wider on each side; "arrow": a
// shaft from 90 right and 70 below the right edge's middle to 8 points right of it; any other
// style a ring around the rectangle grown by 14 x 10. A non-empty note adds a label 34 points
// below the middle of the bottom edge. All step shapes, amber.
std::vector<SketchPlan::Shape> pointShapes(const Rect& rect, const std::optional<std::string>& note,
                                           const std::string& style);

// Samples along a polyline every `spacing` points, starting at its first point (the last point
// only when it falls on the spacing). Segments of 0.0001 points or less are skipped.
std::vector<Point> resample(const std::vector<Point>& polyline, double spacing);

// The stroke polylines of one shape: its outline and, for a two-point arrow, its two barbs.
std::vector<std::vector<Point>> strokePolylines(const SketchPlan::Shape& shape);

// The larger of (ink length / 650) and 2.4 points, the ink being every stroke's outline plus the
// barbs of two-point arrows.
double grainSpacing(const std::vector<SketchPlan::Shape>& shapes);

// Below the notch when the display's centre lies on the covered screen, else 40 points below the
// middle of the covered screen's top edge. Local points. `displayFrame` is the notch panel's
// frame (global top-left points) and `notchH` its notch height, when a grain source answers.
Point spawnPoint(const Rect& coveredScreen, const std::optional<Rect>& displayFrame, double notchH);

struct Plan {
  std::vector<SwarmSlot> targets;
  std::vector<SwarmLabel> labels;
  RenderResult result;
};

// Slots and labels of a non-empty drawing on the screen whose top-left frame is `coveredScreen`,
// with grains coming from `spawn` (local). `newID` names each label.
Plan layout(const std::vector<SketchPlan::Shape>& shapes, const Rect& coveredScreen, Point spawn,
            const std::function<std::string()>& newID);

// What the pointing and drawing tools ask of the swarm (the swarm controller; a recording one in
// the tools' tests). Rectangles and points are global top-left points.
class PointingSwarm {
 public:
  virtual ~PointingSwarm() = default;
  virtual void point(const Rect& rect, const std::optional<std::string>& note, double seconds,
                     const std::string& style) = 0;
  virtual RenderResult draw(const std::vector<SketchPlan::Shape>& shapes, double stepSeconds, bool clearSceneFirst) = 0;
  // After `after` seconds the real cursor follows the polyline, unless the scene was cleared.
  virtual void scheduleTrace(std::vector<Point> polyline, double after) = 0;
  virtual void clearAll() = 0;
};

}  // namespace kestro::SwarmLayout
