#pragma once
// The puff: the small cloud of grains that a collapsed satellite shows beside the notch. A field
// of grains grows from a seed made from the satellite's id, so one task always looks the same;
// each frame places every grain by the mood's motion (noise drift, breathing, wisps dripping out
// underneath) and gathers the grains into one fill per shade. The grains are dark on a light
// backdrop and light on a dark one; one shared fade moves between the two ramps when the
// backdrop's verdict changes. Puff units: 0 is the centre, 1 is 0.44 of the puff's diameter,
// y grows downward.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/geometry/geometry.h"
#include "core/hud/dovori_frame.h"
#include "core/hud/dovori_palette.h"
#include "core/hud/dovori_types.h"

namespace kestro {

// The satellite's state, in the order that indexes the motion table.
enum class PuffMood { resting, working, done, failed };
inline constexpr std::array<PuffMood, 4> kAllPuffMoods = {PuffMood::resting, PuffMood::working,
                                                           PuffMood::done, PuffMood::failed};
std::string_view rawValue(PuffMood mood);
std::optional<PuffMood> puffMoodFromRaw(std::string_view raw);

struct PuffGrain {
  double hx = 0;     // home across, -0.62..0.62 (wisps -0.31..0.31)
  double hy = 0;     // home down, -0.5..0.5 (wisps 0.28..0.42)
  double size = 1;   // 0.6..1.22 (wisps 0.6..0.9)
  int shade = 0;     // 0 contrasts most with the backdrop, 4 least
  double phase = 0;  // 0..32, the grain's own offset in the noise and the breathing
  bool isWisp = false;
  double fall = 0;   // where in its fall cycle a wisp starts, 0..1
  friend bool operator==(const PuffGrain&, const PuffGrain&) = default;
};

// How the grains of one mood move.
struct PuffMotion {
  double spreadX = 1, spreadY = 1;  // scales of the home position
  double flowRate = 0;              // speed of the drift and of a wisp's fall
  double wobble = 0;                // amplitude of the noise displacement
  double baseAlpha = 1;
  double breathDepth = 0;           // relative amplitude of the size pulse
  double breathPeriod = 1;          // seconds per pulse

  static PuffMotion forMood(PuffMood mood);
};

// Where one grain is at one instant.
struct PuffPlacement {
  double x = 0, y = 0;  // puff units, each within -1..1
  double size = 0;      // 0 or more
  double alpha = 0;     // 0..1
};

struct PuffField {
  static constexpr int kGrainCount = 72;

  std::vector<PuffGrain> grains;

  PuffField() = default;
  // `count` grains grown from `seed` with the cloud's generator; the same seed and count always
  // give the same field. A count of 0 (or less) gives an empty field.
  PuffField(std::uint32_t seed, int count);

  // 32-bit FNV-1a of the UTF-8 bytes with the lowest bit set: always odd.
  static std::uint32_t seed(std::string_view text);

  // Grain `index` (within the field) at `time` seconds.
  PuffPlacement placement(int index, double time, const PuffMotion& motion) const;
};

// One frame of a puff: the grains of each shade as discs (in canvas points) with the shade's
// colour and the mean opacity of its drawn grains; at most five fills.
struct PuffFrame {
  std::array<DovoriRgb, 5> colours{};
  std::array<std::vector<DovoriDot>, 5> discs;
  std::array<double, 5> opacity{};

  // Shades with at least one drawn grain.
  int fillCount() const;
};

// Places every grain at `time` and gathers the frame for a canvas of canvasSize centred on the
// puff. `mix` 0 draws the light ramp (dark backdrop), 1 the dark ramp; outside 0..1 it is
// clamped. Grains of radius 0.05 points or less, or of opacity 0.02 or less, are not drawn.
void collectPuffFrame(const PuffField& field, PuffMood mood, double time, double mix, double diameter,
                      Size canvasSize, PuffFrame& out);

// The fade of the puffs between the two ramps: 0.45 s of smoothstep from where the last one
// stood. Times in seconds on any one clock.
struct PuffBackdropFade {
  static constexpr double kDuration = 0.45;

  double from = 1;
  double target = 1;
  double flippedAt = 0;

  double mixAt(double time) const;
  // A verdict: 1 for a light backdrop, 0 for a dark one. The current target changes nothing;
  // another starts a fade from the mix at `now`.
  void flip(double toward, double now);
};

// The band the puffs' backdrop sensor watches: the top of the main screen, at most 900 wide and
// 120 tall, centred on it. None without a main screen.
std::optional<Rect> puffBackdropRegion(const std::optional<Rect>& mainScreenFrame);

// The notch band of a screen as the satellites and the notch view place themselves by it: the top
// safe-area inset and the room between the two auxiliary top areas when the screen has an inset
// and both areas, else 24 x 0.
NotchMetrics satelliteNotchMetrics(double topSafeAreaInset, double frameWidth,
                                   std::optional<double> auxiliaryTopLeftWidth,
                                   std::optional<double> auxiliaryTopRightWidth);

}  // namespace kestro
