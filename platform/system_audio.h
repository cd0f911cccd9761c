#pragma once
// The desktop's audio devices as the sound server sees them: today the default output's volume
// and mute state. Calls block briefly on the server and may come from any thread.

#include <memory>
#include <optional>

namespace kestro::platform {

class SystemAudio {
 public:
  virtual ~SystemAudio() = default;
  // The default output's volume, 0…1 at the normal maximum (a boosted device reads above 1);
  // none without a default output or a server.
  virtual std::optional<float> outputVolume() = 0;
  // Whether the default output's volume can be set.
  virtual bool isOutputVolumeSettable() = 0;
  // Sets every channel to `volume` (kept in 0…1, balance kept); false when nothing was written.
  virtual bool setOutputVolume(float volume) = 0;
  // Whether the default output is muted; none without a default output or a server.
  virtual std::optional<bool> isOutputMuted() = 0;
};

// The PulseAudio (or PipeWire-Pulse) server of the session.
std::unique_ptr<SystemAudio> makeSystemAudio();

}  // namespace kestro::platform
