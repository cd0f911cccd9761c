#pragma once
// The cloud's greys: dark grains for a light backdrop, light grains for a dark one, indexed by
// shade (0 strongest contrast, 4 faintest), and the blend between them.

#include <array>

namespace kestro {

struct DovoriRgb {
  double r = 0, g = 0, b = 0;
  friend bool operator==(const DovoriRgb&, const DovoriRgb&) = default;
};

namespace DovoriPalette {

inline constexpr std::array<DovoriRgb, 5> darkGrains = {{{0.043, 0.043, 0.047},
                                                          {0.137, 0.137, 0.141},
                                                          {0.247, 0.247, 0.255},
                                                          {0.416, 0.416, 0.427},
                                                          {0.639, 0.639, 0.651}}};
inline constexpr std::array<DovoriRgb, 5> lightGrains = {{{1.0, 1.0, 1.0},
                                                           {0.914, 0.914, 0.925},
                                                           {0.776, 0.776, 0.796},
                                                           {0.592, 0.592, 0.616},
                                                           {0.361, 0.361, 0.384}}};

// mix 1 gives darkGrains (light backdrop), 0 gives lightGrains (dark backdrop).
std::array<DovoriRgb, 5> blended(double mix);

}  // namespace DovoriPalette
}  // namespace kestro
