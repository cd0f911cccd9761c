#pragma once
// A session for the display that only records: every operation and every write the display makes
// is appended to `calls` (e.g. "beginSession(menu)", "denyPendingTool(user_denied)",
// "setHudVisible(false)"), and tests set the published values directly (each setter emits the
// change signal when the value changes). Opening and ending a session flip activeSession the way
// the real session does, so a send that begins a session sees it open. Also a narrator whose
// speaking flag tests set.

#include <string>
#include <vector>

#include "app/hud/hud_session.h"

namespace kestro {

class RecordingHudSession final : public HudSession {
 public:
  explicit RecordingHudSession(AppSettings& settings, QObject* parent = nullptr);

  std::vector<std::string> calls;

  HUDState state() const override { return state_; }
  bool activeSession() const override { return activeSession_; }
  bool hudVisible() const override { return hudVisible_; }
  void setHudVisible(bool visible) override;
  bool hudSuppressedByUser() const override { return hudSuppressedByUser_; }
  void setHudSuppressedByUser(bool suppressed) override;
  bool hudLingering() const override { return hudLingering_; }
  bool realtimeSessionLive() const override { return realtimeSessionLive_; }
  bool isTypingMode() const override { return isTypingMode_; }
  void setTypingMode(bool typing) override;
  const std::string& typingDraft() const override { return typingDraft_; }
  void setTypingDraft(std::string draft) override;
  const std::string& liveTranscript() const override { return liveTranscript_; }
  const std::string& lastAssistantText() const override { return lastAssistantText_; }
  const std::vector<double>& audioBins() const override { return audioBins_; }
  const std::optional<std::string>& transientAudioNotice() const override { return transientAudioNotice_; }
  const std::string& pendingSummary() const override { return pendingSummary_; }
  const std::vector<std::string>& pendingDetails() const override { return pendingDetails_; }
  const std::optional<std::string>& agentProgress() const override { return agentProgress_; }
  const std::optional<std::string>& lastError() const override { return lastError_; }
  bool realtimeMicHeld() const override { return realtimeMicHeld_; }
  bool micHeldOnceThisSession() const override { return micHeldOnceThisSession_; }
  const std::optional<ProactiveSuggestion>& proactiveSuggestion() const override { return proactiveSuggestion_; }
  const std::vector<std::string>& availableShortcuts() const override { return availableShortcuts_; }
  const std::vector<WebSearchResult>& lastSearchSources() const override { return lastSearchSources_; }
  AppSettings& appSettings() const override { return settings_; }

  void beginSession(SessionStartSource source) override;
  void submitTypedText(const std::string& text) override;
  void endSession(bool stopRealtime) override;
  void cancelHudLinger() override;
  void confirmPendingTool() override;
  void denyPendingTool(const std::string& reason) override;
  void acceptProactiveSuggestion() override;
  void dismissProactiveSuggestion(bool suppress) override;

  // Test setters: no call is recorded.
  void setState(HUDState state);
  void setActiveSession(bool active);
  void setHudLingering(bool lingering);
  void setRealtimeSessionLive(bool live);
  void setLiveTranscript(std::string text);
  void setLastAssistantText(std::string text);
  void setAudioBins(std::vector<double> bins);
  void setTransientAudioNotice(std::optional<std::string> notice);
  void setPendingSummary(std::string summary);
  void setPendingDetails(std::vector<std::string> details);
  void setAgentProgress(std::optional<std::string> progress);
  void setLastError(std::optional<std::string> error);
  void setRealtimeMicHeld(bool held);
  void setMicHeldOnceThisSession(bool held);
  void setProactiveSuggestion(std::optional<ProactiveSuggestion> suggestion);
  void setLastSearchSources(std::vector<WebSearchResult> sources);
  // The typing flag and the draft without recording a call (what the session itself would do).
  void putTypingMode(bool typing);
  void putTypingDraft(std::string draft);

  // The recorded calls that start with `prefix`.
  std::vector<std::string> callsStartingWith(const std::string& prefix) const;

 private:
  AppSettings& settings_;
  HUDState state_ = HUDState::idle;
  bool activeSession_ = false;
  bool hudVisible_ = false;
  bool hudSuppressedByUser_ = false;
  bool hudLingering_ = false;
  bool realtimeSessionLive_ = false;
  bool isTypingMode_ = false;
  std::string typingDraft_;
  std::string liveTranscript_;
  std::string lastAssistantText_;
  std::vector<double> audioBins_ = std::vector<double>(32, 0.06);
  std::optional<std::string> transientAudioNotice_;
  std::string pendingSummary_;
  std::vector<std::string> pendingDetails_;
  std::optional<std::string> agentProgress_;
  std::optional<std::string> lastError_;
  bool realtimeMicHeld_ = false;
  bool micHeldOnceThisSession_ = false;
  std::optional<ProactiveSuggestion> proactiveSuggestion_;
  std::vector<std::string> availableShortcuts_;
  std::vector<WebSearchResult> lastSearchSources_;
};

class SettableHudNarrator final : public HudNarrator {
 public:
  using HudNarrator::HudNarrator;
  bool isSpeaking() const override { return speaking_; }
  void setSpeaking(bool speaking) {
    if (speaking_ == speaking) return;
    speaking_ = speaking;
    emit isSpeakingChanged();
  }

 private:
  bool speaking_ = false;
};

}  // namespace kestro
