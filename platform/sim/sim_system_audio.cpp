#include "platform/sim/sim_system_audio.h"

#include <algorithm>

namespace kestro::platform {

std::optional<float> SimSystemAudio::outputVolume() {
  std::lock_guard lock(mutex_);
  if (!hasOutput_) return std::nullopt;
  return volume_;
}

bool SimSystemAudio::isOutputVolumeSettable() {
  std::lock_guard lock(mutex_);
  return hasOutput_ && settable_;
}

bool SimSystemAudio::setOutputVolume(float volume) {
  std::lock_guard lock(mutex_);
  if (!hasOutput_ || !settable_) return false;
  volume_ = std::clamp(volume, 0.0f, 1.0f);
  ++writes_;
  return true;
}

std::optional<bool> SimSystemAudio::isOutputMuted() {
  std::lock_guard lock(mutex_);
  if (!hasOutput_) return std::nullopt;
  return muted_;
}

void SimSystemAudio::setHasOutput(bool has) {
  std::lock_guard lock(mutex_);
  hasOutput_ = has;
}

void SimSystemAudio::setVolume(float volume) {
  std::lock_guard lock(mutex_);
  volume_ = volume;
}

void SimSystemAudio::setSettable(bool settable) {
  std::lock_guard lock(mutex_);
  settable_ = settable;
}

void SimSystemAudio::setMuted(bool muted) {
  std::lock_guard lock(mutex_);
  muted_ = muted;
}

int SimSystemAudio::writeCount() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace kestro::platform
