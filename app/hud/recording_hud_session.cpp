/*
 * Keeps the state the display reads and a log of what the display does, with no real session
 * behind it. What the display calls is logged first and changes fields afterwards; the setters for
 * tests change fields alone. Every change goes through one helper that stores the value and emits
 * its signal at once, so directly connected slots run in the middle of the call. Where one call
 * changes several fields, their order is therefore part of the behaviour.
 */
#include "app/hud/recording_hud_session.h"

namespace kestro {
namespace {

// Stores before it emits, so a slot that reads the getter finds the new value; an equal value
// emits nothing. T is deduced from the field and the value alike, so both need exactly the same
// type: callers spell out std::string() or an empty std::optional, where "" or std::nullopt would
// not compile.
template <class T, class Signal>
void put(RecordingHudSession* self, T& field, T value, Signal signal) {
  if (field == value) return;
  field = std::move(value);
  emit(self->*signal)();
}

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

RecordingHudSession::RecordingHudSession(AppSettings& settings, QObject* parent)
    : HudSession(parent), settings_(settings) {}

void RecordingHudSession::setHudVisible(bool visible) {
  calls.push_back(std::string("setHudVisible(") + flag(visible) + ")");
  put(this, hudVisible_, visible, &HudSession::hudVisibleChanged);
}

void RecordingHudSession::setHudSuppressedByUser(bool suppressed) {
  calls.push_back(std::string("setHudSuppressedByUser(") + flag(suppressed) + ")");
  put(this, hudSuppressedByUser_, suppressed, &HudSession::hudSuppressedByUserChanged);
}

void RecordingHudSession::setTypingMode(bool typing) {
  calls.push_back(std::string("setTypingMode(") + flag(typing) + ")");
  put(this, isTypingMode_, typing, &HudSession::isTypingModeChanged);
}

void RecordingHudSession::setTypingDraft(std::string draft) {
  // The log line is built first, since the draft's text can't be relied on once it has been moved
  // from.
  calls.push_back("setTypingDraft(" + draft + ")");
  put(this, typingDraft_, std::move(draft), &HudSession::typingDraftChanged);
}

// Any source but menu is logged as globalKeyTap. Beginning twice logs twice but signals once, and
// state_ is left alone.
void RecordingHudSession::beginSession(SessionStartSource source) {
  calls.push_back(std::string("beginSession(") + (source == SessionStartSource::menu ? "menu" : "globalKeyTap") + ")");
  put(this, activeSession_, true, &HudSession::activeSessionChanged);
}

void RecordingHudSession::submitTypedText(const std::string& text) { calls.push_back("submitTypedText(" + text + ")"); }

// stopRealtime reaches only the log: the live flag and both mic flags keep their values. The
// session turns inactive before the state turns idle, so a slot on activeSessionChanged still
// reads the old state.
void RecordingHudSession::endSession(bool stopRealtime) {
  calls.push_back(std::string("endSession(") + flag(stopRealtime) + ")");
  put(this, activeSession_, false, &HudSession::activeSessionChanged);
  put(this, state_, HUDState::idle, &HudSession::stateChanged);
  // The draft goes before typing mode, as the session does it.
  put(this, typingDraft_, std::string(), &HudSession::typingDraftChanged);
  put(this, isTypingMode_, false, &HudSession::isTypingModeChanged);
}

void RecordingHudSession::cancelHudLinger() { calls.push_back("cancelHudLinger"); }
void RecordingHudSession::confirmPendingTool() { calls.push_back("confirmPendingTool"); }
void RecordingHudSession::denyPendingTool(const std::string& reason) { calls.push_back("denyPendingTool(" + reason + ")"); }

void RecordingHudSession::acceptProactiveSuggestion() {
  calls.push_back("acceptProactiveSuggestion");
  put(this, proactiveSuggestion_, std::optional<ProactiveSuggestion>(), &HudSession::proactiveSuggestionChanged);
}

// Clears the suggestion just as accepting does; `suppress` shows only in the log. With no
// suggestion set, nothing is signalled.
void RecordingHudSession::dismissProactiveSuggestion(bool suppress) {
  calls.push_back(std::string("dismissProactiveSuggestion(") + flag(suppress) + ")");
  put(this, proactiveSuggestion_, std::optional<ProactiveSuggestion>(), &HudSession::proactiveSuggestionChanged);
}

void RecordingHudSession::setState(HUDState s) { put(this, state_, s, &HudSession::stateChanged); }
void RecordingHudSession::setActiveSession(bool a) { put(this, activeSession_, a, &HudSession::activeSessionChanged); }
void RecordingHudSession::setHudLingering(bool l) { put(this, hudLingering_, l, &HudSession::hudLingeringChanged); }
void RecordingHudSession::setRealtimeSessionLive(bool live) {
  // As the session does: a conversation going live has not had the key held yet.
  if (live && !realtimeSessionLive_) put(this, micHeldOnceThisSession_, false, &HudSession::micHeldOnceThisSessionChanged);
  // Stored after the mic flag, so a slot on this signal already reads that flag as false. Setting
  // true again while live, or going off, leaves the mic flag as it was.
  put(this, realtimeSessionLive_, live, &HudSession::realtimeSessionLiveChanged);
}
void RecordingHudSession::setLiveTranscript(std::string t) {
  put(this, liveTranscript_, std::move(t), &HudSession::liveTranscriptChanged);
}
void RecordingHudSession::setLastAssistantText(std::string t) {
  put(this, lastAssistantText_, std::move(t), &HudSession::lastAssistantTextChanged);
}
void RecordingHudSession::setAudioBins(std::vector<double> b) { put(this, audioBins_, std::move(b), &HudSession::audioBinsChanged); }
void RecordingHudSession::setTransientAudioNotice(std::optional<std::string> n) {
  put(this, transientAudioNotice_, std::move(n), &HudSession::transientAudioNoticeChanged);
}
void RecordingHudSession::setPendingSummary(std::string s) {
  put(this, pendingSummary_, std::move(s), &HudSession::pendingSummaryChanged);
}
void RecordingHudSession::setPendingDetails(std::vector<std::string> d) {
  put(this, pendingDetails_, std::move(d), &HudSession::pendingDetailsChanged);
}
void RecordingHudSession::setAgentProgress(std::optional<std::string> p) {
  put(this, agentProgress_, std::move(p), &HudSession::agentProgressChanged);
}
void RecordingHudSession::setLastError(std::optional<std::string> e) {
  put(this, lastError_, std::move(e), &HudSession::lastErrorChanged);
}
void RecordingHudSession::setRealtimeMicHeld(bool held) {
  // The once flag turns on ahead of the held flag and outlasts the release, until a conversation
  // goes live or its own setter clears it.
  if (held) put(this, micHeldOnceThisSession_, true, &HudSession::micHeldOnceThisSessionChanged);
  put(this, realtimeMicHeld_, held, &HudSession::realtimeMicHeldChanged);
}
void RecordingHudSession::setMicHeldOnceThisSession(bool h) {
  put(this, micHeldOnceThisSession_, h, &HudSession::micHeldOnceThisSessionChanged);
}
void RecordingHudSession::setProactiveSuggestion(std::optional<ProactiveSuggestion> s) {
  put(this, proactiveSuggestion_, std::move(s), &HudSession::proactiveSuggestionChanged);
}
void RecordingHudSession::setLastSearchSources(std::vector<WebSearchResult> s) {
  put(this, lastSearchSources_, std::move(s), &HudSession::lastSearchSourcesChanged);
}
void RecordingHudSession::putTypingMode(bool typing) { put(this, isTypingMode_, typing, &HudSession::isTypingModeChanged); }
void RecordingHudSession::putTypingDraft(std::string d) {
  put(this, typingDraft_, std::move(d), &HudSession::typingDraftChanged);
}

std::vector<std::string> RecordingHudSession::callsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    // A backward search from position 0 can match only at the start. The prefix "setTyping" picks
    // both setTypingMode and setTypingDraft calls, in the order they were made; an empty prefix
    // picks everything.
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  }
  return out;
}

}  // namespace kestro
