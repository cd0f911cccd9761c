/*
 * Passes volume and mute through to the sound server, limiting what is written.
 */
#include "app/voice/system_output_volume.h"

#include <algorithm>
#include <cmath>

#include "platform/system_audio.h"

namespace kestro {

std::optional<float> SystemOutputVolume::current() const { return audio_.outputVolume(); }

void SystemOutputVolume::set(float volume) const {
  if (!audio_.isOutputVolumeSettable()) return;
  // NaN would pass through std::clamp unchanged, so it is written as 0.
  audio_.setOutputVolume(std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f));
}

std::optional<bool> SystemOutputVolume::isMuted() const { return audio_.isOutputMuted(); }

}  // namespace kestro
