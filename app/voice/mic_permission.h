#pragma once
// Microphone access. Linux asks the user nothing: access counts as granted when there is a
// capture device to record from. The answer comes on a worker thread (the sound server is asked);
// the object waits for the questions still out when it goes, as they read the sound server
// through it.

#include <functional>
#include <memory>

namespace kestro {

namespace platform {
class SystemAudio;
}

class MicPermission {
 public:
  explicit MicPermission(platform::SystemAudio& audio);
  ~MicPermission();
  MicPermission(const MicPermission&) = delete;
  MicPermission& operator=(const MicPermission&) = delete;

  void requestIfNeeded(std::function<void(bool granted)> answer);

 private:
  struct Asking;

  platform::SystemAudio& audio_;
  std::shared_ptr<Asking> asking_;
};

}  // namespace kestro
