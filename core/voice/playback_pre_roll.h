#pragma once
// Seconds of silence to play ahead of a reply on a Bluetooth link that may have gone to sleep,
// so that its first syllable is not lost while the link wakes.

#include <optional>

namespace kestro::PlaybackPreRoll {

inline constexpr double padSeconds = 0.35;
// Output silent this long (or never used) counts as a cold link.
inline constexpr double coldLinkThresholdSeconds = 1.5;

// 0 unless the output is Bluetooth and nothing is queued; then padSeconds when nothing has
// played yet or the last audio is at least 1.5 s ago.
inline double padding(bool outputIsBluetooth, bool hasQueuedPlayback, std::optional<double> secondsSinceLastAudio) {
  if (!outputIsBluetooth || hasQueuedPlayback) return 0;
  if (!secondsSinceLastAudio || *secondsSinceLastAudio >= coldLinkThresholdSeconds) return padSeconds;
  return 0;
}

}  // namespace kestro::PlaybackPreRoll
