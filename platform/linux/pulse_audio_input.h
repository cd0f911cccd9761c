#pragma once
// The microphone through libpulse: one threaded main loop and one record stream on the default
// source, opened at start(). Without echo cancellation it records in the source's own rate and
// channels; with it, mono at 48 kHz, each 10 ms cleaned by the canceller before it is cut into
// buffers. Buffers of 2,048 frames are handed to the handler on the main loop's thread, planar.
// While it runs, the server's events tell it when the default source changes, when the source it
// records from goes away and when its stream is ended from outside (a configuration change).
//
// (Qt Multimedia's QAudioSource was the first choice; its Qt 6.4 engine is the one whose
// PulseAudio teardown crashes at process exit, and under a private sound server it found no
// input at all, so the stream is ours, as the audio output's is.)

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_input.h"
#include "platform/linux/pulse_stream_loop.h"

namespace kestro::platform {

class EchoCanceller;

class PulseAudioInput final : public AudioInput {
 public:
  static constexpr int echoCancellationRate = 48000;

  PulseAudioInput();
  ~PulseAudioInput() override;
  PulseAudioInput(const PulseAudioInput&) = delete;
  PulseAudioInput& operator=(const PulseAudioInput&) = delete;

  AudioFormat deviceFormat() override;
  std::optional<AudioInputError> setEchoCancellationEnabled(bool enabled) override;
  bool isEchoCancellationEnabled() const override;
  AudioFormat bufferFormat() override;
  std::optional<AudioInputError> start(BufferHandler handler) override;
  void stop() override;
  bool isRunning() const override;
  void feedFarEnd(std::span<const float> samples, AudioFormat format) override;
  void setConfigurationChangeHandler(ConfigurationChangeHandler handler) override;

  // Called on the main loop's thread.
  void onReadable();
  void onServerEvent(unsigned facility, unsigned type, std::uint32_t index);
  void onDefaultSource(const char* name);
  // Asks the server for its default source, answered to onDefaultSource; under the loop's lock.
  void askDefaultSource();

 private:
  void close();
  void take(const float* interleaved, std::size_t frames);
  // Once per start: the handler, if any, is told.
  void reportConfigurationChange();

  mutable std::mutex mutex_;  // guards canceller_ (the pointer) and running_
  std::shared_ptr<EchoCanceller> canceller_;
  bool running_ = false;

  PulseStreamLoop pulse_;

  // Main loop thread only while running.
  AudioFormat streamFormat_;
  std::shared_ptr<EchoCanceller> activeCanceller_;
  BufferHandler handler_;
  std::vector<float> chunk_;    // mono samples waiting for a whole 10 ms chunk (echo cancellation)
  std::vector<float> pending_;  // interleaved frames of the buffer being filled
  std::string defaultSource_;   // the default source when the stream started
  std::uint32_t sourceIndex_ = 0;
  std::uint32_t streamIndex_ = 0;
  bool changeReported_ = false;

  std::mutex handlerMutex_;  // guards configurationHandler_
  ConfigurationChangeHandler configurationHandler_;
};

}  // namespace kestro::platform
