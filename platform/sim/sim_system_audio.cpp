/*
 * Answers audio queries from stored fields, with one mutex guarding them so that one thread can
 * script while another asks. The output queries depend on hasOutput_ and the in-use query on
 * hasInput_, so values set while a device is absent are kept and show once it is back. The lookup
 * for an input device can also be parked on a condition variable until the test lets it go.
 */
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
  // A request for 1.4 is stored as 1.0. It counts as a write even when the volume stays the same;
  // a refused request does not.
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
  // Neither clamped nor counted in writes_, so a test can present a boosted device, say at 1.2.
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

bool SimSystemAudio::hasInputDevice() {
  std::unique_lock lock(mutex_);
  // Counted before the wait, which gives up the mutex, so inputLookupsWaiting() can see the parked
  // call. Without a hold the count rises and falls under one lock and is not seen. hasInput_ is
  // read after the wait, so a change made during the hold is in the answer.
  ++lookupsWaiting_;
  released_.wait(lock, [this] { return !holdLookups_; });
  --lookupsWaiting_;
  return hasInput_;
}

void SimSystemAudio::holdInputLookups(bool hold) {
  {
    std::lock_guard lock(mutex_);
    holdLookups_ = hold;
  }
  // Wakes all parked lookups; each tests holdLookups_ again, so the notify sent when a hold begins
  // lets none through.
  released_.notify_all();
}

int SimSystemAudio::inputLookupsWaiting() const {
  std::lock_guard lock(mutex_);
  return lookupsWaiting_;
}

bool SimSystemAudio::inputInUseElsewhere() {
  std::lock_guard lock(mutex_);
  return hasInput_ && inputInUse_;
}

std::optional<std::string> SimSystemAudio::builtInInputDevice() {
  std::lock_guard lock(mutex_);
  return builtInInput_;
}

bool SimSystemAudio::failOverToBuiltInInput() {
  std::lock_guard lock(mutex_);
  // An absent default differs from a named built-in input, so that case switches too.
  if (!builtInInput_ || defaultInput_ == builtInInput_) return false;
  defaultInput_ = builtInInput_;
  return true;
}

void SimSystemAudio::setHasInput(bool has) {
  std::lock_guard lock(mutex_);
  hasInput_ = has;
}

void SimSystemAudio::setInputInUseElsewhere(bool inUse) {
  std::lock_guard lock(mutex_);
  inputInUse_ = inUse;
}

void SimSystemAudio::setBuiltInInput(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  builtInInput_ = std::move(name);
}

void SimSystemAudio::setDefaultInput(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  defaultInput_ = std::move(name);
}

std::optional<std::string> SimSystemAudio::defaultInput() const {
  std::lock_guard lock(mutex_);
  return defaultInput_;
}

bool SimSystemAudio::isOutputBluetooth() {
  std::lock_guard lock(mutex_);
  return hasOutput_ && bluetooth_;
}

void SimSystemAudio::setOutputBluetooth(bool bluetooth) {
  std::lock_guard lock(mutex_);
  bluetooth_ = bluetooth;
}

std::optional<std::string> SimSystemAudio::defaultInputDevice() {
  std::lock_guard lock(mutex_);
  return defaultInput_;
}

bool SimSystemAudio::setDefaultInputDevice(const std::string& name) {
  std::lock_guard lock(mutex_);
  // An empty optional equals no name. A former default is not remembered: with built-in "mic" and
  // default "usb", after a switch to "mic" the name "usb" is accepted only if otherInputs_ lists
  // it.
  const bool known = name == builtInInput_ || name == defaultInput_ ||
                     std::find(otherInputs_.begin(), otherInputs_.end(), name) != otherInputs_.end();
  if (!known) return false;
  defaultInput_ = name;
  return true;
}

void SimSystemAudio::setOtherInputs(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  otherInputs_ = std::move(names);
}

}  // namespace kestro::platform
