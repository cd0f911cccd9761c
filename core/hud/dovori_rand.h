#pragma once
// The cloud's small deterministic random source (Mulberry32) and the depth-to-shade rule. The
// layout draws many values from one generator in a fixed order, so that the same seed always
// gives the same cloud on every machine.

#include <array>
#include <cstdint>
#include <optional>

#include "core/hud/dovori_types.h"

namespace kestro {

struct DovoriRand {
  std::uint32_t state = 0;

  // A Double in [0, 1).
  double next() {
    state += 0x6D2B79F5u;
    std::uint32_t t = state;
    t = (t ^ (t >> 15)) * (t | 1u);
    t = (t + (t ^ (t >> 7)) * (t | 61u)) ^ t;
    return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
  }

  // (a + b + c - 1.5) / 1.5 from three draws: in [-1, 1), clustered around 0.
  double bell() {
    double a = next();
    double b = next();
    double c = next();
    return (a + b + c - 1.5) / 1.5;
  }
};

// Palette index of a grain of depth z: near grains take the strongest shades, far ones the faint.
int dovoriShade(double z, DovoriRand& rng);

inline constexpr std::array<DovoriDesign, 3> kAllDovoriDesigns = {
    DovoriDesign::grain, DovoriDesign::helix, DovoriDesign::ferro};

std::optional<DovoriDesign> dovoriDesign(int rawValue);

}  // namespace kestro
