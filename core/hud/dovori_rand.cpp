/*
 * Picks a palette shade from depth by weighted draws and range-checks raw design numbers.
 */
#include "core/hud/dovori_rand.h"

namespace kestro {

int dovoriShade(double z, DovoriRand& rng) {
  if (z > 0.72) return rng.next() >= 0.75 ? 1 : 0;
  if (z > 0.4) return rng.next() < 0.6 ? 1 : 2;
  // Far grains get 3, 2 or 4 with chances 0.5, 0.3 and 0.2.
  if (rng.next() < 0.5) return 3;
  return rng.next() < 0.6 ? 2 : 4;
}

std::optional<DovoriDesign> dovoriDesign(int rawValue) {
  if (rawValue < 0 || rawValue >= static_cast<int>(kAllDovoriDesigns.size())) return std::nullopt;
  return kAllDovoriDesigns[static_cast<std::size_t>(rawValue)];
}

}  // namespace kestro
