#pragma once
// When must a live microphone that stopped delivering audio be rebuilt? Shared by the command
// listener and the realtime conversation, which tests it every `checkInterval` seconds.

#include <optional>

namespace kestro::MicLivenessPolicy {

inline constexpr double checkInterval = 2.0;
// Silence from the audio callback after which the microphone counts as deaf.
inline constexpr double deafThreshold = 3.0;
// The least time between two rebuilds.
inline constexpr double rebuildCooldown = 15.0;

// Only a live session with a ready audio graph and no rebuild under way, deaf for longer than
// the threshold, and not rebuilt within the cooldown.
inline bool shouldRebuild(double secondsSinceLastFrame, bool sessionLive, bool graphReady, bool rebuildInFlight,
                          std::optional<double> secondsSinceLastRebuild) {
  if (!sessionLive || !graphReady || rebuildInFlight) return false;
  if (!(secondsSinceLastFrame > deafThreshold)) return false;
  return !secondsSinceLastRebuild || *secondsSinceLastRebuild >= rebuildCooldown;
}

}  // namespace kestro::MicLivenessPolicy
