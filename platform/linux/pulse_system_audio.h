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
  // The default source exists.
  bool hasInputDevice() override;
  // A record stream of another process is attached to the default source.
  bool inputInUseElsewhere() override;
  // The first capture device (not an output's monitor) whose form factor is "internal", or
  // without a form factor sits on the machine's own bus ("pci", "platform").
  std::optional<std::string> builtInInputDevice() override;
  bool failOverToBuiltInInput() override;
  // The default sink's "device.bus" is "bluetooth".
  bool isOutputBluetooth() override;
  std::optional<std::string> defaultInputDevice() override;
  // A source of that name exists (an output's monitor too) and the server took it.
  bool setDefaultInputDevice(const std::string& name) override;
};

}  // namespace kestro::platform
