#pragma once
// The default output device as plain fields: present or not, its volume, whether the volume
// can be set, and its mute state. Writes are counted.

#include <mutex>

#include "platform/system_audio.h"

namespace kestro::platform {

class SimSystemAudio final : public SystemAudio {
 public:
  std::optional<float> outputVolume() override;
  bool isOutputVolumeSettable() override;
  bool setOutputVolume(float volume) override;
  std::optional<bool> isOutputMuted() override;

  void setHasOutput(bool has);
  void setVolume(float volume);
  void setSettable(bool settable);
  void setMuted(bool muted);
  int writeCount() const;

 private:
  mutable std::mutex mutex_;
  bool hasOutput_ = true;
  float volume_ = 0.5f;
  bool settable_ = true;
  bool muted_ = false;
  int writes_ = 0;
};

}  // namespace kestro::platform
