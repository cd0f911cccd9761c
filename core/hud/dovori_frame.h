#pragma once
// What one frame of the cloud paints: every visible grain as a circle, gathered into 40 buckets
// by (shade, opacity level) so that a frame costs at most 40 fills however many grains there are.

#include <array>
#include <vector>

#include "core/hud/dovori_engine.h"
#include "core/hud/dovori_palette.h"

namespace kestro {

struct DovoriDot {
  double x = 0;
  double y = 0;
  double r = 0;
};

struct DovoriFrame {
  static constexpr int kLevels = 8;
  static constexpr int kBuckets = 5 * kLevels;  // bucket = shade * 8 + level

  std::array<DovoriRgb, 5> colours{};
  std::array<std::vector<DovoriDot>, kBuckets> buckets;

  static int shadeOf(int bucket) { return bucket / kLevels; }
  // Level 0 to 7 is filled at 0.0625 to 0.9375.
  static double opacityOf(int bucket) { return (bucket % kLevels + 0.5) * 0.125; }
  bool empty() const;
};

// Fills `out` (keeping its capacity) from the engine's grains; nothing while the cloud is hidden.
// `contrastMix` is 1 on a light backdrop (dark grains), 0 on a dark one.
void collectDovoriFrame(const DovoriEngine& engine, double contrastMix, DovoriFrame& out);

}  // namespace kestro
