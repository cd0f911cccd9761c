#pragma once
// The default output device as plain fields: present or not, its volume, whether the volume
// can be set, its mute state and whether it is Bluetooth. Writes are counted. The inputs:
// whether one exists, whether another process records from it, the built-in one, the default
// one and the other devices a default can be set to.

#include <condition_variable>
#include <mutex>
#include <vector>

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
  bool isOutputBluetooth() override;
  std::optional<std::string> defaultInputDevice() override;
  bool setDefaultInputDevice(const std::string& name) override;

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
  void setOutputBluetooth(bool bluetooth);
  // Devices besides the built-in and the default one that setDefaultInputDevice accepts.
  void setOtherInputs(std::vector<std::string> names);
  // While held, hasInputDevice() waits until released: a sound server slow to answer.
  void holdInputLookups(bool hold);
  // Calls of hasInputDevice() waiting in a hold now.
  int inputLookupsWaiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool holdLookups_ = false;
  int lookupsWaiting_ = 0;
  bool hasOutput_ = true;
  float volume_ = 0.5f;
  bool settable_ = true;
  bool muted_ = false;
  int writes_ = 0;
  bool hasInput_ = true;
  bool inputInUse_ = false;
  std::optional<std::string> builtInInput_;
  std::optional<std::string> defaultInput_;
  bool bluetooth_ = false;
  std::vector<std::string> otherInputs_;
};

}  // namespace kestro::platform
