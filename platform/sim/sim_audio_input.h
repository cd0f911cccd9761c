#pragma once
// A scriptable microphone for tests: its device format, whether echo cancellation can be built
// and whether a start succeeds (separately with and without it, or for the next few starts) are
// set by the test, `deliver` hands a buffer to the running handler on the caller's thread and
// `changeConfiguration` reports a device switch the same way. Far-end frames fed to it are
// counted while echo cancellation is on.

#include <mutex>

#include "platform/audio_input.h"

namespace kestro::platform {

class SimAudioInput final : public AudioInput {
 public:
  AudioFormat deviceFormat() override;
  std::optional<AudioInputError> setEchoCancellationEnabled(bool enabled) override;
  bool isEchoCancellationEnabled() const override;
  AudioFormat bufferFormat() override;
  std::optional<AudioInputError> start(BufferHandler handler) override;
  void stop() override;
  bool isRunning() const override;
  void feedFarEnd(std::span<const float> samples, AudioFormat format) override;
  void setConfigurationChangeHandler(ConfigurationChangeHandler handler) override;

  void setDeviceFormat(AudioFormat format);
  void setEchoCancellationFails(bool fails);
  void setStartFails(bool withEchoCancellation, bool fails);
  // The next `count` starts fail, whatever else is set.
  void failNextStarts(int count);
  // Runs the configuration-change handler when running; false otherwise.
  bool changeConfiguration();
  // Runs inside every successful start (a test may change the world as a start would).
  void setStartHook(std::function<void()> hook);
  // Runs first in every start attempt, on the starting thread, before its outcome is decided (a
  // test may hold the start there, or script its failure).
  void setBeforeStartHook(std::function<void()> hook);
  // Hands the buffer to the handler when running; false otherwise.
  bool deliver(std::shared_ptr<const AudioInputBuffer> buffer);
  int startAttempts() const;
  int stopCount() const;
  std::size_t farEndFrames() const;

 private:
  mutable std::mutex mutex_;
  AudioFormat device_{48000, 2};
  bool echoFails_ = false;
  bool startFailsWithEcho_ = false;
  bool startFailsPlain_ = false;
  bool echo_ = false;
  bool running_ = false;
  int startAttempts_ = 0;
  int stops_ = 0;
  std::size_t farEnd_ = 0;
  int failNext_ = 0;
  BufferHandler handler_;
  ConfigurationChangeHandler configurationHandler_;
  std::function<void()> startHook_;
  std::function<void()> beforeStartHook_;
};

}  // namespace kestro::platform
