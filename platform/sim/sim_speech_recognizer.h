#pragma once
// A scripted speech recogniser for exact timing tests: the test says what was "heard" and when.
// Authorisation is answered at once with the configured status; each task records the audio it
// was given, and `partial`, `final` and `fail` call its handler on the caller's thread. A
// cancelled task answers with the cancellation error, as the platform's does.

#include <vector>

#include "platform/speech_recognizer.h"

namespace kestro::platform {

class SimSpeechRecognitionTask final : public SpeechRecognitionTask {
 public:
  explicit SimSpeechRecognitionTask(SpeechRecognizer::ResultHandler handler) : handler_(std::move(handler)) {}
  void append(const AudioInputBuffer& buffer) override;
  void endAudio() override { ended_ = true; }
  void cancel() override;

  void partial(const std::string& text);
  void final(const std::string& text);
  void fail(const std::string& domain, int code, const std::string& message);
  void failNoSpeech();

  std::size_t appendedBuffers() const { return buffers_; }
  // The last buffer appended (empty before the first).
  const AudioInputBuffer& lastAppended() const { return last_; }
  std::size_t appendedFrames() const { return frames_; }
  int lastChannelCount() const { return lastChannels_; }
  bool audioEnded() const { return ended_; }
  bool cancelled() const { return cancelled_; }

 private:
  SpeechRecognizer::ResultHandler handler_;
  std::size_t buffers_ = 0;
  std::size_t frames_ = 0;
  int lastChannels_ = 0;
  AudioInputBuffer last_;
  bool ended_ = false;
  bool cancelled_ = false;
};

class SimSpeechRecognizer final : public SpeechRecognizer {
 public:
  SpeechAuthorization authorizationStatus() const override { return status_; }
  void requestAuthorization(std::function<void(SpeechAuthorization)> answer) override;
  bool isAvailable() const override { return available_; }
  bool supportsOnDeviceRecognition() const override { return true; }
  std::shared_ptr<SpeechRecognitionTask> startTask(ResultHandler handler) override;
  void prepare() override { ++preparations_; }
  void release() override { ++releases_; }
  void endAtQuit() override { endedAtQuit_ = true; }

  void setAuthorization(SpeechAuthorization status) { status_ = status; }
  // What a request for authorisation will answer (and then report as the status).
  void setAuthorizationAnswer(SpeechAuthorization answer) { answer_ = answer; }
  void setAvailable(bool available) { available_ = available; }
  int authorizationRequests() const { return requests_; }
  int preparations() const { return preparations_; }
  int releases() const { return releases_; }
  bool endedAtQuit() const { return endedAtQuit_; }
  const std::vector<std::shared_ptr<SimSpeechRecognitionTask>>& tasks() const { return tasks_; }
  SimSpeechRecognitionTask* lastTask() const { return tasks_.empty() ? nullptr : tasks_.back().get(); }

 private:
  SpeechAuthorization status_ = SpeechAuthorization::notDetermined;
  SpeechAuthorization answer_ = SpeechAuthorization::authorized;
  bool available_ = true;
  int requests_ = 0;
  int preparations_ = 0;
  int releases_ = 0;
  bool endedAtQuit_ = false;
  std::vector<std::shared_ptr<SimSpeechRecognitionTask>> tasks_;
};

}  // namespace kestro::platform
