#pragma once
// A CommandSession for tests: plain fields the test sets (observers are told of activeSession
// and state changes), and a record of everything the listener did to it.

#include <map>

#include "app/voice/command_session.h"

namespace kestro {

class RecordingCommandSession final : public CommandSession {
 public:
  bool activeSession() const override { return active_; }
  HUDState state() const override { return state_; }
  const std::optional<std::string>& lastError() const override { return lastError_; }
  void setLastError(std::string message) override;
  // Recorded with the errors, and counted apart.
  void failListening(std::string sentence) override;
  const std::string& liveTranscript() const override { return liveTranscript_; }
  void setLiveTranscript(std::string text) override;
  const std::vector<double>& audioBins() const override { return audioBins_; }
  void setAudioBins(std::vector<double> bins) override;
  void submitTranscriptToLLM() override;
  void userTalkedOverVoice() override { ++talkOvers; }
  void confirmPendingTool() override;
  void denyPendingTool(const std::string& reason) override;
  std::shared_ptr<void> observeListeningPair(std::function<void()> onChange) override;

  // Test side.
  void setActive(bool active);
  void setState(HUDState state);
  void set(bool active, HUDState state);
  // Runs after each submit (a test may move the state on, as the session model does).
  std::function<void()> onSubmit;

  std::vector<std::string> transcriptWrites;
  std::vector<std::string> submitted;  // the live transcript at each submit
  std::vector<std::string> errors;
  int listeningFailures = 0;
  int talkOvers = 0;
  int confirms = 0;
  std::vector<std::string> denials;
  int audioBinWrites = 0;

 private:
  void notify();
  bool active_ = false;
  HUDState state_ = HUDState::idle;
  std::optional<std::string> lastError_;
  std::string liveTranscript_;
  std::vector<double> audioBins_;
  int nextObserver_ = 0;
  std::map<int, std::function<void()>> observers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestro
