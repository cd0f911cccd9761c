#pragma once
// The default output device through libpulse (PulseAudio, or PipeWire's Pulse server). Each call
// opens a short connection of its own with a time limit, so a missing or stuck server costs at
// most that limit and never leaves state behind.

#include "platform/system_audio.h"

namespace kestro::platform {

class PulseSystemAudio final : public SystemAudio {
 public:
  std::optional<float> outputVolume() override;
  bool isOutputVolumeSettable() override;
  bool setOutputVolume(float volume) override;
  std::optional<bool> isOutputMuted() override;
};

}  // namespace kestro::platform
