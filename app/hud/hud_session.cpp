/*
 * Copies a session's published values into plain input structs and leaves the choice to hudPhase
 * and hudHint. Nothing is cached, so each call reflects the session at that moment.
 */
#include "app/hud/hud_session.h"

namespace kestro {

HUDPhase hudPhaseOf(const HudSession& session, bool narratorSpeaking) {
  HUDPhaseInputs in;
  in.state = session.state();
  in.narratorSpeaking = narratorSpeaking;
  in.activeSession = session.activeSession();
  in.hudVisible = session.hudVisible();
  in.isTypingMode = session.isTypingMode();
  in.liveTranscript = session.liveTranscript();
  in.lastAssistantText = session.lastAssistantText();
  return hudPhase(in);
}

// The phase is taken as given, not worked out again here: pass one computed from the same session
// values, or the hint may not match what is drawn.
std::optional<HUDHint> hudHintOf(const HudSession& session, HUDPhase phase, bool micMuted, bool holdHintTimedOut) {
  HUDHintInputs in;
  in.phase = phase;
  in.state = session.state();
  in.transientAudioNotice = session.transientAudioNotice();
  in.pendingSummary = session.pendingSummary();
  in.lastError = session.lastError();
  in.isTypingMode = session.isTypingMode();
  in.realtimeSessionLive = session.realtimeSessionLive();
  in.realtimeMicHeld = session.realtimeMicHeld();
  in.micHeldOnceThisSession = session.micHeldOnceThisSession();
  in.micMuted = micMuted;
  in.holdHintTimedOut = holdHintTimedOut;
  return hudHint(in);
}

}  // namespace kestro
