#pragma once
// The default output device as plain fields: present or not, its volume, whether the volume
// can be set, and its mute state. Writes are counted. The inputs: whether one exists, whether
// another process records from it, the built-in one and the default one.

#include <mutex>

#include "platform/system_audio.h"

namespace kestro::platform {

class SimSystemAudio final : public SystemAudio {
 public:
  std::optional<float> outputVolume() override;
  bool isOutputVolumeSettable() override;
  bool setOutputVolume(float volume) override;
  std::optional<bool> isOutputMuted() override;
  bool hasInputDevice() override;
  bool inputInUseElsewhere() override;
  std::optional<std::string> builtInInputDevice() override;
  bool failOverToBuiltInInput() override;

  void setHasOutput(bool has);
  void setVolume(float volume);
  void setSettable(bool settable);
  void setMuted(bool muted);
  int writeCount() const;
  void setHasInput(bool has);
  void setInputInUseElsewhere(bool inUse);
  void setBuiltInInput(std::optional<std::string> name);
  void setDefaultInput(std::optional<std::string> name);
  std::optional<std::string> defaultInput() const;

 private:
  mutable std::mutex mutex_;
  bool hasOutput_ = true;
  float volume_ = 0.5f;
  bool settable_ = true;
  bool muted_ = false;
  int writes_ = 0;
  bool hasInput_ = true;
  bool inputInUse_ = false;
  std::optional<std::string> builtInInput_;
  std::optional<std::string> defaultInput_;
};

}  // namespace kestro::platform
