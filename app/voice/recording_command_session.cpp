/*
 * Keeps the latest value of what the listener writes and a list or count of the writes, so a test
 * can check both. Only changes of the active flag or the state reach the observers, through set().
 */
#include "app/voice/recording_command_session.h"

namespace kestro {

void RecordingCommandSession::setLastError(std::string message) {
  errors.push_back(message);
  lastError_ = std::move(message);
}

void RecordingCommandSession::failListening(std::string sentence) {
  ++listeningFailures;
  setLastError(std::move(sentence));
}

void RecordingCommandSession::setLiveTranscript(std::string text) {
  transcriptWrites.push_back(text);
  liveTranscript_ = std::move(text);
}

void RecordingCommandSession::setAudioBins(std::vector<double> bins) {
  ++audioBinWrites;
  audioBins_ = std::move(bins);
}

void RecordingCommandSession::submitTranscriptToLLM() {
  submitted.push_back(liveTranscript_);
  if (onSubmit) onSubmit();
}

void RecordingCommandSession::confirmPendingTool() { ++confirms; }

void RecordingCommandSession::denyPendingTool(const std::string& reason) { denials.push_back(reason); }

std::shared_ptr<void> RecordingCommandSession::observeListeningPair(std::function<void()> onChange) {
  const int id = nextObserver_++;
  observers_[id] = std::move(onChange);
  std::weak_ptr<bool> alive = alive_;
  // The handle carries no object, only this deleter, which still runs when the last copy goes.
  // Once the session is destroyed the weak pointer is empty and the deleter does nothing, so a
  // handle may outlive the session.
  return std::shared_ptr<void>(nullptr, [this, alive, id](void*) {
    if (alive.lock()) observers_.erase(id);
  });
}

void RecordingCommandSession::setActive(bool active) { set(active, state_); }

void RecordingCommandSession::setState(HUDState state) { set(active_, state); }

void RecordingCommandSession::set(bool active, HUDState state) {
  // An unchanged pair tells nobody, and changing both values at once tells each observer once.
  if (active == active_ && state == state_) return;
  active_ = active;
  state_ = state;
  notify();
}

void RecordingCommandSession::notify() {
  // Calls go through a copy, so an observer may register or drop others meanwhile; one dropped
  // during the round is still called in it.
  auto observers = observers_;
  for (auto& [id, observer] : observers)
    if (observer) observer();
}

}  // namespace kestro
