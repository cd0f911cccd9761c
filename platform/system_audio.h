#pragma once
// The desktop's audio devices as the sound server sees them: the default output's volume and
// mute state, and the default input's use by others and the built-in microphone. Calls block
// briefly on the server and may come from any thread.

#include <memory>
#include <optional>
#include <string>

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
  // Whether the default output is a Bluetooth device (its "device.bus"), so that what it plays
  // cannot reach the microphone; false when that cannot be told.
  virtual bool isOutputBluetooth() = 0;

  // Whether a capture device (the default source) exists.
  virtual bool hasInputDevice() = 0;
  // Whether another process records from the default input right now (a call in progress);
  // false when that cannot be told.
  virtual bool inputInUseElsewhere() = 0;
  // The machine's built-in microphone (an internal capture device, not a monitor of an
  // output), or none.
  virtual std::optional<std::string> builtInInputDevice() = 0;
  // Makes the built-in microphone the default input; false when there is none, it already is
  // the default, or the server refused.
  virtual bool failOverToBuiltInInput() = 0;
  // The default input's name, or none.
  virtual std::optional<std::string> defaultInputDevice() = 0;
  // Makes the named capture device the default input; false when it no longer exists or the
  // server refused.
  virtual bool setDefaultInputDevice(const std::string& name) = 0;
};

// The PulseAudio (or PipeWire-Pulse) server of the session.
std::unique_ptr<SystemAudio> makeSystemAudio();

}  // namespace kestro::platform
