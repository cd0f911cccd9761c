#pragma once
// The grains that fly out of the cloud to point at, underline or draw on the screen, hover there
// and fly home. The overlay controller feeds targets and new grains; the canvas calls tick() on
// every frame before drawing. Coordinates are the overlay's points, origin top-left, y downward.
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/hud/dovori_types.h"

namespace kestro {

struct SwarmGrain {
  enum class Phase { fly, hold, home, done };

  double x = 0, y = 0;
  double vx = 0, vy = 0;
  Point start;    // where the current flight began
  Point control;  // control point of the flight's quadratic curve
  Point slot;     // target of the outbound flight, hovered around while holding
  Point spawn;    // home
  double delay = 0;      // clock time at which the current flight starts
  double flightDur = 1;  // duration of the current flight
  double progress = 0;
  Phase phase = Phase::fly;
  double size = 1;
  int shade = 0;
  double seed = 0;
  double alpha = 0;  // drawn only above 0.03
  std::optional<int> hudIndex;  // the cloud grain this one stands for, handed back on landing
  bool isScene = false;          // stays while single steps are retired
};

struct SwarmLabel {
  std::string id;  // fixed at creation
  std::string text;
  Point at;  // centre of the label
  double appearAfter = 0;
};

struct SwarmSlot {
  Point slot;
  double delay = 0;
  double flightDur = 1;
  bool isScene = false;
};

// Bends every flight to the right of its direction of travel by 22 % of its length (at most 160
// points); a flight whose ends coincide gets its control point there.
Point swarmBendPoint(Point from, Point to);

class DovoriSwarmModel {
 public:
  // Uniform draws in [0, 1) for the home-flight delays; injectable so tests are deterministic.
  using Random01 = std::function<double()>;

  DovoriSwarmModel();
  explicit DovoriSwarmModel(Random01 random);

  // Retargets the grains already on the overlay (the last live grain serves the first slot),
  // sends the others home and answers the slots no grain could take, in order.
  std::vector<SwarmSlot> assignReusing(const std::vector<SwarmSlot>& slots,
                                       std::vector<SwarmLabel> labels);
  void retireAll();
  void retireStep();
  // Advances to `now` (seconds); steps are clamped to 0.05 s.
  void tick(double now);

  std::vector<SwarmGrain> grains;
  std::vector<SwarmLabel> labels;
  double clock = 0;
  std::optional<double> lastTick;
  std::function<void(const std::vector<int>&)> onGrainsReturned;
  std::function<void()> onEmpty;

 private:
  void sendHome(const std::function<bool(const SwarmGrain&)>& matches);
  void stepFlight(SwarmGrain& g, double dt, Point target, SwarmGrain::Phase arrive);

  Random01 random_;
};

}  // namespace kestro
