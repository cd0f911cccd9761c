#pragma once
// Plain values of the particle cloud and the swarm. Coordinates are points with the origin at the
// top-left and y growing downward (the notch hangs from y = 0); angles in radians, times in
// seconds.

#include <cstdint>

#include "core/geometry/geometry.h"

namespace kestro {

// The camera housing at the top of a screen; 0 x 0 on a screen without one.
struct NotchMetrics {
  double height = 0;
  double width = 0;
  friend bool operator==(const NotchMetrics&, const NotchMetrics&) = default;
};

struct DovoriGeometry {
  double cx = 0;        // horizontal centre of the notch in the canvas
  double notchW = 0;    // width of the notch
  double notchH = 0;    // height of the notch; its bottom edge is at y = notchH
  double halfSpan = 0;  // half the horizontal extent of the cloud
  double sheath = 0;    // band beside each side edge where grains may rise above the notch's bottom
  friend bool operator==(const DovoriGeometry&, const DovoriGeometry&) = default;
};

// The order indexes every per-activity table of the engine.
enum class DovoriActivity { idle, listening, thinking, speaking };

enum class DovoriDesign { grain = 0, helix = 1, ferro = 2 };

struct DovoriParticle {
  double x = 0, y = 0;
  double vx = 0, vy = 0;
  double tx = 0, ty = 0;
  double k = 8;        // spring stiffness, per second squared
  double damp = 4;     // damping rate, per second
  double size = 1;     // base radius
  double sizeM = 1;    // radius multiplier from the target
  double alpha = 1;    // opacity from the target
  int shade = 2;       // palette index 0 (strongest) to 4 (faintest)
  double pulse = 0;    // glow from passing ripples
  double life = 0;     // presence: 0 gone, 1 fully out
  double wDelay = 0;   // wake delay
  double dDelay = 0;   // dismiss delay
  double edgeX = 0, edgeY = 0;  // spawn point inside the notch
  double sticky = 0;   // remaining seconds of orbiting the pointer
  double stickA = 0;   // orbit angle
  double stickR = 0;   // orbit radius
  double spin = 0;     // orbit angular speed, signed
  bool stuck = false;  // orbiting the pointer this frame
  double seed = 0;     // per-particle noise offset
  double z = 0.5;      // depth: larger is nearer, bigger and more opaque
  bool isSheath = false;
  double morphDelay = 0;  // 0 to 1, staggers design morphs
  bool lent = false;      // currently flying in the swarm
};

struct DovoriTarget {
  double x = 0;
  double y = 0;
  double alpha = 1;
  double sizeM = 1;
};

struct DovoriWave {
  double pos = 0;  // along a design's length: 0 at the centre, 1 at the ends
  double v = 0;    // per second
  double amp = 0;
};

struct GrainRole {
  double hx = 0, hy = 0;
  bool isWisp = false;
  double rootX = 0;  // a wisp's root x, or the notch edge of a side-sheath grain
  double wf = 0;     // a wisp's position along its length
};

struct HelixRole {
  enum class Kind { bead, rung, dust };
  Kind kind = Kind::dust;
  int strand = 0;
  double s0 = 0;
  double offN = 0;
  double rungF = 0;
  double hx = 0, hy = 0;
  double alphaMul = 1;
};

struct FerroRole {
  enum class Kind { hair, dust };
  Kind kind = Kind::dust;
  int hair = 0;
  double f = 0;
  bool isTip = false;
  double hx = 0, hy = 0;
  double alphaMul = 1;
};

struct FerroHair {
  double ax = 0, ay = 0;  // anchor
  double ang0 = 0;        // rest angle
  double baseL = 0;       // rest length
  double u = 0;           // position parameter that picks up waves
  double ph = 0;          // phase
};

struct DustMood {
  double spreadX = 0, spreadY = 0, churn = 0, dy = 0, pulseW = 0, pulseD = 0;
};

struct HelixMood {
  double span = 0, amp = 0, rot = 0, flow = 0, coil = 0, dy = 0, dustSX = 0, dustSY = 0,
         churn = 0, pulse = 0;
};

struct FerroMood {
  double len = 0, sway = 0, shimmer = 0, dustS = 0, pulse = 0;
};

}  // namespace kestro
