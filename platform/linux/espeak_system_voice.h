#pragma once
// The system voice on espeak-ng in retrieval mode: espeak-ng synthesises on its own thread and
// hands the samples back, which are played through an audio output (so the echo canceller's
// far-end tap hears them like any other speech). Each message carries a token that names its
// utterance, so a late callback of a cut-off utterance is recognised and dropped.
//
// espeak-ng is one engine per process: voices share it, one message at a time.

#include <memory>
#include <mutex>

#include "platform/audio_output.h"
#include "platform/system_voice.h"

namespace kestro::platform {

class EspeakSystemVoice final : public SystemVoice, public std::enable_shared_from_this<EspeakSystemVoice> {
 public:
  explicit EspeakSystemVoice(std::shared_ptr<AudioOutput> output);
  ~EspeakSystemVoice() override;

  void setEventHandler(EventHandler handler) override;
  void speak(SystemUtterance utterance) override;
  void stopSpeaking() override;

  struct Job;

 private:
  friend struct EspeakEngine;
  void onSamples(const std::shared_ptr<Job>& job, const short* wav, int count);
  void onMessageEnd(const std::shared_ptr<Job>& job);
  void checkFinished();
  void deliver(const SystemVoiceEvent& event);
  // Cuts off the current job (synthesis and queued audio); answers its id when it was live.
  std::optional<std::uint64_t> cancelCurrent();

  std::shared_ptr<AudioOutput> output_;
  AudioOutput::ListenerId progressListener_ = 0;
  std::mutex mutex_;  // guards current_, handler_; never held across engine or output calls
  std::shared_ptr<Job> current_;
  EventHandler handler_;
};

}  // namespace kestro::platform
