/*
 * Measures how loud a buffer is and shapes levels into bar heights for the display. The functions
 * keep no state: the caller passes in the time and the smoothed level, so equal inputs give equal
 * bars.
 */
#include "core/voice/listening_levels.h"

#include <algorithm>
#include <cmath>

namespace kestro::ListeningLevels {

ChannelLevel loudestChannel(std::span<const float> all, std::size_t frames, int channels, bool interleaved) {
  if (frames == 0 || channels <= 0 || all.size() < frames * static_cast<std::size_t>(channels)) return {};
  int best = 0;
  // Starting below zero lets a silent channel, whose sum is 0, win the first comparison.
  double bestSum = -1;
  const std::size_t stride = interleaved ? static_cast<std::size_t>(channels) : 1;
  for (int c = 0; c < channels; ++c) {
    // With 2 channels of 4 frames, channel 1 reads samples 1, 3, 5, 7 when interleaved and 4 to 7
    // when planar.
    const float* samples = all.data() + (interleaved ? static_cast<std::size_t>(c) : static_cast<std::size_t>(c) * frames);
    double sum = 0;
    for (std::size_t i = 0; i < frames; ++i) sum += static_cast<double>(samples[i * stride]) * samples[i * stride];
    if (sum > bestSum) {
      bestSum = sum;
      best = c;
    }
  }
  return {best, std::sqrt(bestSum / static_cast<double>(frames))};
}

double waveLevel(double rms) { return std::min(std::max(rms * 18, 0.02), 1.0); }

Bins waveBins(double smoothed, double t) {
  Bins bins{};
  // The sine moves a bar by at most 0.14 × 0.28 = 0.0392 around the level.
  for (std::size_t i = 0; i < binCount; ++i)
    bins[i] = std::min(std::max(smoothed + std::sin(t * 6.15 + static_cast<double>(i) * 0.38) * 0.14 * 0.28, 0.03), 1.0);
  return bins;
}

Bins idleWaveBins(double t) {
  Bins bins{};
  // The raw ripple spans 0.03 to 0.12; the floor flattens its troughs at 0.055.
  for (std::size_t i = 0; i < binCount; ++i)
    bins[i] = std::min(std::max(std::sin(t * 0.75 + static_cast<double>(i) * 0.31) * 0.045 + 0.075, 0.055), 1.0);
  return bins;
}

}  // namespace kestro::ListeningLevels
