#pragma once
// The default output device's volume and mute state, for the microphone start-up and the
// realtime conversation, which remember the volume before they turn echo cancellation on and
// put it back afterwards. Stateless over the sound server; callable from any thread. Failures
// never throw: reads answer nothing and writes are skipped.

#include <optional>

namespace kestro {

namespace platform {
class SystemAudio;
}

class SystemOutputVolume {
 public:
  explicit SystemOutputVolume(platform::SystemAudio& audio) : audio_(audio) {}

  // 0…1, or none without a default output.
  std::optional<float> current() const;
  // Writes the value kept within 0…1, when the device's volume can be set.
  void set(float volume) const;
  std::optional<bool> isMuted() const;

 private:
  platform::SystemAudio& audio_;
};

}  // namespace kestro
