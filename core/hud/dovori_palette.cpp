#include "core/hud/dovori_palette.h"

#include <cmath>

namespace kestro::DovoriPalette {

std::array<DovoriRgb, 5> blended(double mix) {
  std::array<DovoriRgb, 5> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const DovoriRgb& l = lightGrains[i];
    const DovoriRgb& d = darkGrains[i];
    // std::lerp is exact at both ends, so blended(0) and blended(1) are the lists themselves.
    out[i] = {std::lerp(l.r, d.r, mix), std::lerp(l.g, d.g, mix), std::lerp(l.b, d.b, mix)};
  }
  return out;
}

}  // namespace kestro::DovoriPalette
