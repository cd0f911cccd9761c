/*
 * Counts the audio appended and keeps its latest buffer, while each result or error goes straight
 * to the handler given to startTask, before the reporting call returns.
 */
#include "platform/sim/sim_speech_recognizer.h"

namespace kestro::platform {

void SimSpeechRecognitionTask::append(const AudioInputBuffer& buffer) {
  ++buffers_;
  frames_ += buffer.frames;
  lastChannels_ = buffer.format.channelCount;
  last_ = buffer;
}

void SimSpeechRecognitionTask::cancel() {
  if (cancelled_) return;
  // Set before the handler runs, so a second cancel, even from inside the handler, reports nothing
  // more.
  cancelled_ = true;
  fail(SpeechRecognitionErrors::canceledDomain, SpeechRecognitionErrors::canceledCode,
       SpeechRecognitionErrors::canceledMessage);
}

void SimSpeechRecognitionTask::partial(const std::string& text) {
  if (handler_) handler_(SpeechRecognitionResult{text, false}, std::nullopt);
}

void SimSpeechRecognitionTask::final(const std::string& text) {
  if (handler_) handler_(SpeechRecognitionResult{text, true}, std::nullopt);
}

void SimSpeechRecognitionTask::fail(const std::string& domain, int code, const std::string& message) {
  if (handler_) handler_(std::nullopt, SpeechRecognitionError{domain, code, message});
}

void SimSpeechRecognitionTask::failNoSpeech() {
  fail(SpeechRecognitionErrors::noSpeechDomain, SpeechRecognitionErrors::noSpeechCode,
       SpeechRecognitionErrors::noSpeechMessage);
}

void SimSpeechRecognizer::requestAuthorization(std::function<void(SpeechAuthorization)> answer) {
  ++requests_;
  // The status changes before the callback runs, so a callback that reads authorizationStatus()
  // sees the new value.
  status_ = answer_;
  if (answer) answer(answer_);
}

std::shared_ptr<SpeechRecognitionTask> SimSpeechRecognizer::startTask(ResultHandler handler) {
  if (!available_) return nullptr;
  auto task = std::make_shared<SimSpeechRecognitionTask>(std::move(handler));
  // The recogniser shares ownership, so a test can still reach the task through lastTask() after
  // the caller has dropped it.
  tasks_.push_back(task);
  return task;
}

}  // namespace kestro::platform
