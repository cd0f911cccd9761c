#pragma once
// The command listener's per-buffer level arithmetic: the loudest channel of a buffer, the
// 32-bar voice wave the display draws while a session listens, and the slow ripple it shows
// when none is active. One pass over the samples, no copies.

#include <array>
#include <cstddef>
#include <span>

namespace kestro::ListeningLevels {

inline constexpr std::size_t binCount = 32;
using Bins = std::array<double, binCount>;

struct ChannelLevel {
  int index = 0;
  double rms = 0;
};

// Float samples, planar (channel c's frames start at c × frames) or interleaved. The channel
// with the strictly largest sum of squares wins (the first on ties); its RMS over the frames. No
// frames, no channels or too few samples: channel 0 at level 0.
ChannelLevel loudestChannel(std::span<const float> samples, std::size_t frames, int channels,
                            bool interleaved = false);

// The display level of one buffer: rms × 18, kept within 0.02…1.
double waveLevel(double rms);
// One step of the wave's smoothing.
inline double smoothedLevel(double previous, double level) { return previous * 0.62 + level * 0.38; }
// The 32 bars around the smoothed level at `t` seconds since 1970, each within 0.03…1.
Bins waveBins(double smoothed, double t);
// The resting ripple at `t`, each within 0.055…0.12.
Bins idleWaveBins(double t);

}  // namespace kestro::ListeningLevels
