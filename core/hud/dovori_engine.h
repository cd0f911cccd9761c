#pragma once
// The simulation behind the cloud that hangs from the notch: a fixed pool of 2200 grains that
// take one of three shapes (a soft dust cloud, a flowing helix, hair-like ferro spikes), wake out
// of the notch and retreat into it, breathe with the voice, morph while the assistant thinks,
// follow the pointer and lend grains to the pointing swarm.
//
// Layout (dovori_engine.cpp), design targets (dovori_engine_targets.cpp) and the per-frame step
// (dovori_engine_step.cpp) share this one state. Main thread only. Every value is drawn from
// fixed seeds in a fixed order, so two engines with the same geometry move identically.
//
// Index ranges of the pool, fixed whatever the geometry:
//   0-669      sheath around the notch (every design)
//   670-1165   body grains | helix beads (five strands) | ferro hair segments
//   1166-1189  body grains | helix rungs (6 x 4)         | hair segments or dust
//   1190-2079  body grains | dust                        | dust
//   2080-2199  wisps       | dust                        | dust
// Only 1190-2199 may be lent to the swarm.

#include <optional>
#include <vector>

#include "core/hud/dovori_rand.h"
#include "core/hud/dovori_types.h"

namespace kestro {

class DovoriEngine {
 public:
  static constexpr int kPoolSize = 2200;
  static constexpr int kSheathEnd = 670;     // first particle after the sheath
  static constexpr int kWispStart = 2080;
  static constexpr int kLendableStart = 1190;
  static constexpr double kMorphDuration = 1.15;
  static constexpr double kWakeDuration = 0.66;
  static constexpr double kDismissDuration = 0.42;

  enum class Mode { hidden, waking, awake, dismissing };

  // The helix strands: two backbones half a turn apart (joined by the rungs) and three thinner
  // strands drifting at other speeds.
  struct StrandShape {
    int beads;
    double amplitude, turns, phase, speed, direction;
  };
  static constexpr StrandShape kHelixStrands[5] = {
      {140, 9.5, 2.1, 0, 0.05, 1},      {140, 9.5, 2.1, 3.141592653589793, 0.05, 1},
      {72, 5.0, 3.2, 1.3, 0.034, -1},   {72, 7.0, 1.5, 4.1, 0.062, 1},
      {72, 4.0, 2.7, 2.2, 0.046, -1},
  };

  struct Ripple {
    double r = 0;      // radius
    double v = 0;      // radius speed, may be negative
    double w = 0;      // ring width
    double dir = 1;    // +1 pushes outward, -1 pulls inward
    double pow = 0;    // strength
    double age = 0;
    double life = 0;   // seconds
    double swell = 0;  // glow strength
  };

  struct LentGrain {
    int index = 0;
    double x = 0;
    double y = 0;
    double size = 0;
    int shade = 0;
  };

  explicit DovoriEngine(const DovoriGeometry& geometry);

  // Lays the pool out again for a new geometry; an equal geometry changes nothing. A visible
  // cloud reappears at once, fully present. Grains lent to the swarm stay lent (and undrawn)
  // until they are returned, which puts them at the new spawn area.
  void updateGeometry(const DovoriGeometry& g);

  // Called every frame with the panel's presentation.
  void setPresented(bool presented);
  // One frame; `amp` is the raw voice level 0 to 1. dt is clamped to [0, 0.05].
  void step(double dt, DovoriActivity activity, double amp);
  // The `count` awake grains of 1190-2199 farthest from the centre, marked lent.
  std::vector<LentGrain> lendGrains(int count);
  // Takes grains back at their spawn area; indices outside the pool are ignored.
  void returnGrains(const std::vector<int>& indices);
  // The ripple played when lent grains come home.
  void absorbPulse();
  // The ripple of a press released on the cloud.
  void releasePulse();
  // Whether the cloud only breathes: awake in the grain design, no morph, ripple, wave, press or
  // pointer, the voice level steady, the moods settled on the activity and every grain near its
  // target and drifting slower than kCalmSpeed. Such a cloud moves a fraction of a point a frame,
  // so fewer frames show it just as well.
  bool isCalm() const;
  static constexpr double kCalmSpeed = 30;  // points per second
  static constexpr double kCalmGap = 20;    // points
  // How far the voice level may stray from its running average and the cloud still only breathe.
  static constexpr double kSteadyLevel = 0.03;

  // Target functions of the three designs: each writes one target per particle into `out`
  // (kPoolSize entries). The helix moves a bead that wrapped from one end to the other.
  void grainTargets(std::vector<DovoriTarget>& out);
  void helixTargets(std::vector<DovoriTarget>& out);
  void ferroTargets(std::vector<DovoriTarget>& out);
  DovoriTarget sheathTarget(int i, double dustAmp) const;
  // The breathing factor shared by the dust of every design.
  double breathing() const;

  // ---- State (read by the view, the tests and the swarm; the view writes hover, pressed and
  // may append ripples).
  std::vector<DovoriParticle> particles;
  DovoriGeometry geo;
  std::vector<GrainRole> grainRoles;
  std::vector<HelixRole> helixRoles;
  std::vector<FerroRole> ferroRoles;
  std::vector<FerroHair> ferroHairs;
  std::vector<double> grainK, helixK, ferroK;
  std::vector<double> grainAlpha, helixAlpha, ferroAlpha;
  std::vector<double> helixSize, ferroSize;
  DovoriDesign design = DovoriDesign::grain;
  DovoriDesign fromDesign = DovoriDesign::grain;
  double morphT = 1;
  double thinkClock = 0;
  Mode mode = Mode::hidden;
  double modeT = 0;
  DustMood dust;
  HelixMood helix;
  FerroMood ferro;
  DovoriActivity activity = DovoriActivity::idle;
  double amp = 0;
  double ampAvg = 0.03;
  double onsetRefractory = 0;
  double tight = 0;
  std::optional<Point> hover;
  bool pressed = false;
  DovoriRand cursorRand{4242};
  std::vector<DovoriWave> waves;
  std::vector<Ripple> ripples;
  double t = 0;
  std::vector<DovoriTarget> targetsA, targetsB;
  std::vector<double> helixPrevS;
  // After the last step that moved the grains: the fastest one's speed (points per second) and
  // the farthest one's distance from its target (points).
  double topSpeed = 0;
  double topGap = 0;

 private:
  void buildPool();
  void buildHelixRoles(DovoriRand& rng);
  void buildFerroRoles(DovoriRand& rng);
  void prepSpawn();
  void designTargets(DovoriDesign d, std::vector<DovoriTarget>& out);
  void blendTargets();
  void stepCursor(double dt);
  void integrate(double dt);
  void emitSyllable();

  // Per-hair scratch of the ferro design, kept so that a frame allocates nothing.
  struct HairFrame {
    double cos = 1, sin = 0, len = 0, swell = 0;
  };
  std::vector<HairFrame> hairFrame_;
};

// The per-activity mood values the engine eases toward.
DustMood dovoriDustMood(DovoriActivity a);
HelixMood dovoriHelixMood(DovoriActivity a);
FerroMood dovoriFerroMood(DovoriActivity a);

}  // namespace kestro
