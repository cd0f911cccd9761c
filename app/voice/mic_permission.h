#pragma once
// Microphone access. Linux asks the user nothing: access counts as granted when there is a
// capture device to record from. The answer comes on a worker thread (the sound server is asked).

#include <functional>

namespace kestro {

namespace platform {
class SystemAudio;
}

class MicPermission {
 public:
  explicit MicPermission(platform::SystemAudio& audio) : audio_(audio) {}
  void requestIfNeeded(std::function<void(bool granted)> answer);

 private:
  platform::SystemAudio& audio_;
};

}  // namespace kestro
