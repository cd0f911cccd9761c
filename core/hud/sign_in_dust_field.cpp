/*
 * Grows a fixed set of grains from a seed and, for a given size and time, sorts their drifting
 * positions into batches that share a band and a shade. Homes are stored as fractions of the area,
 * so one field serves any size. Only the caller's frame changes; the field itself stays constant
 * after construction.
 */
#include "core/hud/sign_in_dust_field.h"

#include <algorithm>
#include <cmath>

#include "core/hud/dovori_noise.h"
#include "core/hud/dovori_rand.h"

namespace kestro {

namespace {
// Indexed by band from the top: the middle band is dimmed to 0.28 of full strength.
constexpr double kBandFactor[SignInDustField::kBandCount] = {1.0, 0.28, 0.85};
constexpr double kWander = 26.0;  // points a grain strays per unit of travel
}  // namespace

// Draw order decides the look of a seed. Depth is not stored, but it sets both shade and travel,
// so grains with a high depth get the low shade numbers and wander furthest.
SignInDustField::SignInDustField(std::uint32_t seed) {
  DovoriRand rand{seed};
  grains_.reserve(kGrainCount);
  for (int i = 0; i < kGrainCount; ++i) {
    Grain g;
    const double depth = rand.next();
    g.hx = rand.next();
    g.hy = rand.next();
    // The power favours small grains: a draw of 0.5 gives a radius of about 0.48, within 0.28 to
    // 1.33.
    g.radius = 0.28 + 1.05 * std::pow(rand.next(), 2.4);
    const double u = rand.next();
    if (depth > 0.72) {
      g.shade = u < 0.75 ? 0 : 1;
    } else if (depth > 0.4) {
      g.shade = u < 0.6 ? 1 : 2;
    } else if (u < 0.5) {
      g.shade = 3;
    } else {
      // Only this branch takes an extra draw, which shifts the values of all later grains.
      g.shade = rand.next() < 0.6 ? 2 : 4;
    }
    g.phase = 40.0 * rand.next();
    g.travel = 0.4 + 1.3 * depth;
    grains_.push_back(g);
  }
}

const SignInDustField& SignInDustField::shared() {
  // Built on the first call; C++ makes this initialisation happen once even with several threads.
  static const SignInDustField field(kSeed);
  return field;
}

// The clamp matters at the bottom edge: hy = 1 would give band 3.
int SignInDustField::band(double hy) { return std::clamp(static_cast<int>(std::floor(3.0 * hy)), 0, kBandCount - 1); }

double SignInDustField::opacity(int band, int shade) { return (0.26 - 0.04 * shade) * kBandFactor[band]; }

// Swings between 0.56 and 0.68, once in about 18 s.
double SignInDustField::glowIntensity(double time) { return 0.62 + 0.06 * std::sin(0.35 * time); }

void SignInDustField::place(double width, double height, double time, Frame& frame) const {
  for (int b = 0; b < kBandCount; ++b) {
    for (int s = 0; s < kShadeCount; ++s) {
      Batch& batch = frame[b * kShadeCount + s];
      batch.band = b;
      batch.shade = s;
      batch.opacity = opacity(b, s);
      batch.dots.clear();
    }
  }
  // The band comes from the home position, so a grain that drifts over a border keeps its opacity.
  // Batches must be cleared first, as above.
  for (const Grain& g : grains_) frame[band(g.hy) * kShadeCount + g.shade].dots.push_back(at(g, width, height, time));
}

SignInDustField::Dot SignInDustField::at(const Grain& g, double width, double height, double time) {
  const double nx = DovoriNoise::noise2(2.4 * g.hx + 0.045 * time, 2.4 * g.hy + g.phase);
  const double ny = DovoriNoise::noise2(2.4 * g.hy - 0.037 * time, 2.4 * g.hx + g.phase + 7.1);
  // Positions are not clamped, so grains near an edge can drift outside the area.
  return {width * g.hx + kWander * g.travel * nx, height * g.hy + kWander * g.travel * ny, g.radius};
}

}  // namespace kestro
