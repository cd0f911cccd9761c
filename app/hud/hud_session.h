#pragma once
// What the notch display reads of the conversation session, what it may set and what it asks the
// session to do: the session model implements it (so the display never depends on the session's
// own module), and tests use a recording fake. Every published value has a change signal that is
// emitted on the main thread after the value changed; the display re-renders on each.
//
// The optional hooks are installed by the application and replaced wholesale; an absent hook
// counts as answering false or doing nothing.

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/hud/hud_state.h"
#include "core/tools/web_search_response.h"

namespace kestro {

class AppSettings;

// What opened a session.
enum class SessionStartSource { globalKeyTap, menu };

// A nudge of the proactive assistant, offered as the chip under the cloud; the display shows
// only its message.
struct ProactiveSuggestion {
  std::string message;
  friend bool operator==(const ProactiveSuggestion&, const ProactiveSuggestion&) = default;
};

class HudSession : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~HudSession() override = default;

  // ---- Published values
  virtual HUDState state() const = 0;
  virtual bool activeSession() const = 0;
  // The session wants the panel up; with hudSuppressedByUser an input of the presentation rule.
  virtual bool hudVisible() const = 0;
  virtual void setHudVisible(bool visible) = 0;
  // The user put the assistant away; the panel stays down until brought back.
  virtual bool hudSuppressedByUser() const = 0;
  virtual void setHudSuppressedByUser(bool suppressed) = 0;
  virtual bool hudLingering() const = 0;
  virtual bool realtimeSessionLive() const = 0;
  // Setting it runs the session's own typing-mode handling (timers, listening).
  virtual bool isTypingMode() const = 0;
  virtual void setTypingMode(bool typing) = 0;
  // The typed-input row's draft; each change re-arms the session's typing-idle timer.
  virtual const std::string& typingDraft() const = 0;
  virtual void setTypingDraft(std::string draft) = 0;
  virtual const std::string& liveTranscript() const = 0;
  virtual const std::string& lastAssistantText() const = 0;
  // Voice level bins, 0 to 1.
  virtual const std::vector<double>& audioBins() const = 0;
  virtual const std::optional<std::string>& transientAudioNotice() const = 0;
  // One line on the action awaiting confirmation or running.
  virtual const std::string& pendingSummary() const = 0;
  // The arguments of that action, one "name: value" line each, shown on the confirmation card so
  // that the user sees what they approve; empty when there is nothing to show.
  virtual const std::vector<std::string>& pendingDetails() const = 0;
  virtual const std::optional<std::string>& agentProgress() const = 0;
  virtual const std::optional<std::string>& lastError() const = 0;
  // The push-to-talk key is held now / was held at least once in this live conversation.
  virtual bool realtimeMicHeld() const = 0;
  virtual bool micHeldOnceThisSession() const = 0;
  virtual const std::optional<ProactiveSuggestion>& proactiveSuggestion() const = 0;
  virtual const std::vector<std::string>& availableShortcuts() const = 0;
  // The sources of the last web search, listed under the answer; empty when none.
  virtual const std::vector<WebSearchResult>& lastSearchSources() const = 0;
  virtual AppSettings& appSettings() const = 0;

  // ---- Operations
  virtual void beginSession(SessionStartSource source) = 0;
  // A typed ask from the display.
  virtual void submitTypedText(const std::string& text) = 0;
  virtual void endSession(bool stopRealtime) = 0;
  virtual void cancelHudLinger() = 0;
  virtual void confirmPendingTool() = 0;
  virtual void denyPendingTool(const std::string& reason) = 0;
  virtual void acceptProactiveSuggestion() = 0;
  virtual void dismissProactiveSuggestion(bool suppress) = 0;

  // ---- Optional hooks
  // True when the call interrupted a running walkthrough.
  std::function<bool()> interruptWalkthrough;
  std::function<void()> ensureRealtimeSession;
  std::function<bool()> prefersRealtimeInput;
  std::function<bool()> isRealtimeActive;

 signals:
  void stateChanged();
  void activeSessionChanged();
  void hudVisibleChanged();
  void hudSuppressedByUserChanged();
  void hudLingeringChanged();
  void realtimeSessionLiveChanged();
  void isTypingModeChanged();
  void typingDraftChanged();
  void liveTranscriptChanged();
  void lastAssistantTextChanged();
  void audioBinsChanged();
  void transientAudioNoticeChanged();
  void pendingSummaryChanged();
  void pendingDetailsChanged();
  void agentProgressChanged();
  void lastErrorChanged();
  void realtimeMicHeldChanged();
  void micHeldOnceThisSessionChanged();
  void proactiveSuggestionChanged();
  void availableShortcutsChanged();
  void lastSearchSourcesChanged();
};

// Whether the assistant's narration is being spoken now (the narrator publishes it).
class HudNarrator : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~HudNarrator() override = default;
  virtual bool isSpeaking() const = 0;

 signals:
  void isSpeakingChanged();
};

// The view phase and the hint line of a session as the notch panel draws them: from its
// published values, whether the narrator speaks, the settings' muted microphone and whether the
// push-to-talk hint has had its time.
HUDPhase hudPhaseOf(const HudSession& session, bool narratorSpeaking);
std::optional<HUDHint> hudHintOf(const HudSession& session, HUDPhase phase, bool micMuted, bool holdHintTimedOut);

}  // namespace kestro
