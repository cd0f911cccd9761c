/*
 * Keeps a scripted microphone's state behind one mutex and runs the test's hooks and handlers only
 * after releasing it, so they can call back into this object without deadlock. start() stores the
 * buffer handler, deliver() runs a copy of it on the calling thread, and stop() drops it. The echo
 * cancellation switch decides the reported buffer format, which scripted start failure applies and
 * whether far-end audio is counted.
 */
#include "platform/sim/sim_audio_input.h"

namespace kestro::platform {

AudioFormat SimAudioInput::deviceFormat() {
  std::lock_guard lock(mutex_);
  return device_;
}

std::optional<AudioInputError> SimAudioInput::setEchoCancellationEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  // A failed attempt also switches off cancellation that was on before.
  if (enabled && echoFails_) {
    echo_ = false;
    return AudioInputError{"The echo canceller could not be made."};
  }
  echo_ = enabled;
  return std::nullopt;
}

bool SimAudioInput::isEchoCancellationEnabled() const {
  std::lock_guard lock(mutex_);
  return echo_;
}

AudioFormat SimAudioInput::bufferFormat() {
  std::lock_guard lock(mutex_);
  return echo_ ? AudioFormat{48000, 1} : device_;
}

std::optional<AudioInputError> SimAudioInput::start(BufferHandler handler) {
  std::function<void()> before;
  {
    std::lock_guard lock(mutex_);
    before = beforeStartHook_;
  }
  // This runs before the failure settings are read, so a hook that calls failNextStarts(1) makes
  // this same attempt fail.
  if (before) before();
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    ++startAttempts_;
    // Counted failures come first and are used up one per attempt, even where the flags below
    // would have failed it too. A failed start leaves the earlier handler and running state as
    // they were.
    if (failNext_ > 0) {
      --failNext_;
      return AudioInputError{"The microphone did not start."};
    }
    if (echo_ ? startFailsWithEcho_ : startFailsPlain_) return AudioInputError{"The microphone did not start."};
    handler_ = std::move(handler);
    running_ = true;
    hook = startHook_;
  }
  if (hook) hook();
  return std::nullopt;
}

void SimAudioInput::setBeforeStartHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  beforeStartHook_ = std::move(hook);
}

void SimAudioInput::setStartHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  startHook_ = std::move(hook);
}

// Counted even when nothing is running. The configuration handler and the start hooks stay set for
// the next start.
void SimAudioInput::stop() {
  std::lock_guard lock(mutex_);
  ++stops_;
  running_ = false;
  handler_ = nullptr;
}

bool SimAudioInput::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void SimAudioInput::feedFarEnd(std::span<const float> samples, AudioFormat format) {
  std::lock_guard lock(mutex_);
  // Samples are interleaved, so 960 samples in two channels count as 480 frames. The channel check
  // also keeps the division from being by zero.
  if (echo_ && format.channelCount > 0) farEnd_ += samples.size() / static_cast<std::size_t>(format.channelCount);
}

void SimAudioInput::setDeviceFormat(AudioFormat format) {
  std::lock_guard lock(mutex_);
  device_ = format;
}

void SimAudioInput::setEchoCancellationFails(bool fails) {
  std::lock_guard lock(mutex_);
  echoFails_ = fails;
}

void SimAudioInput::setStartFails(bool withEchoCancellation, bool fails) {
  std::lock_guard lock(mutex_);
  (withEchoCancellation ? startFailsWithEcho_ : startFailsPlain_) = fails;
}

bool SimAudioInput::deliver(std::shared_ptr<const AudioInputBuffer> buffer) {
  BufferHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || !handler_) return false;
    // Since a copy is called, a stop() on another thread doesn't wait for a delivery already under
    // way.
    handler = handler_;
  }
  handler(std::move(buffer));
  return true;
}

int SimAudioInput::startAttempts() const {
  std::lock_guard lock(mutex_);
  return startAttempts_;
}

int SimAudioInput::stopCount() const {
  std::lock_guard lock(mutex_);
  return stops_;
}

std::size_t SimAudioInput::farEndFrames() const {
  std::lock_guard lock(mutex_);
  return farEnd_;
}

void SimAudioInput::setConfigurationChangeHandler(ConfigurationChangeHandler handler) {
  std::lock_guard lock(mutex_);
  configurationHandler_ = std::move(handler);
}

void SimAudioInput::failNextStarts(int count) {
  std::lock_guard lock(mutex_);
  failNext_ = count;
}

bool SimAudioInput::changeConfiguration() {
  ConfigurationChangeHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || !configurationHandler_) return false;
    handler = configurationHandler_;
  }
  handler();
  return true;
}

}  // namespace kestro::platform
