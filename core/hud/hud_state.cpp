/*
 * Turns the assistant's state and session flags into what the notch display shows. hudPhase
 * condenses its inputs into one phase, from which the cloud activity, input row and hint are then
 * chosen, the last two with extra flags. The other functions convert states to and from text and
 * shape audio levels for drawing. Nothing here keeps state between calls.
 */
#include "core/hud/hud_state.h"

#include <algorithm>
#include <cmath>

#include "core/text/text.h"

namespace kestro {

std::string_view rawValue(HUDState state) {
  switch (state) {
    case HUDState::idle: return "idle";
    case HUDState::listening: return "listening";
    case HUDState::thinking: return "thinking";
    case HUDState::awaitingConfirm: return "awaitingConfirm";
    case HUDState::executing: return "executing";
    case HUDState::speaking: return "speaking";
    case HUDState::error: return "error";
    case HUDState::privacyPause: return "privacyPause";
  }
  return "idle";
}

std::optional<HUDState> hudStateFromRaw(std::string_view raw) {
  // Searches through rawValue, so both directions share one spelling; a state can be parsed only
  // if kAllHUDStates lists it.
  for (HUDState s : kAllHUDStates) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

HUDPhase hudPhase(const HUDPhaseInputs& in) {
  switch (in.state) {
    case HUDState::error: return HUDPhase::error;
    case HUDState::thinking:
    case HUDState::executing: return HUDPhase::thinking;
    case HUDState::awaitingConfirm: return HUDPhase::confirm;
    case HUDState::speaking: return HUDPhase::responding;
    case HUDState::listening:
      return text::isBlank(in.liveTranscript) ? HUDPhase::open : HUDPhase::listening;
    // These two states do not settle the phase: they leave the switch, and narration, then an
    // active session, then visibility or typing decide below.
    case HUDState::idle:
    case HUDState::privacyPause: break;
  }
  if (in.narratorSpeaking) return HUDPhase::responding;
  if (in.activeSession) {
    return text::isBlank(in.lastAssistantText) ? HUDPhase::open : HUDPhase::responding;
  }
  if (in.hudVisible || in.isTypingMode) return HUDPhase::open;
  return HUDPhase::dormant;
}

DovoriActivity cloudActivity(HUDPhase phase) {
  switch (phase) {
    case HUDPhase::listening: return DovoriActivity::listening;
    case HUDPhase::thinking: return DovoriActivity::thinking;
    case HUDPhase::responding: return DovoriActivity::speaking;
    // Phases such as confirm and error leave the cloud idle, though cloudPresented still keeps it
    // on view.
    default: return DovoriActivity::idle;
  }
}

bool cloudPresented(HUDPhase phase) { return phase != HUDPhase::dormant; }

HUDInputRowMode inputRowMode(HUDPhase phase, bool isTypingMode) {
  // A failure stays on view above the row: the user reads why while typing the next ask.
  bool shown = isTypingMode && phase != HUDPhase::confirm;
  return shown ? HUDInputRowMode::active : HUDInputRowMode::hidden;
}

std::vector<double> realtimeLevelBars(double level, double phase) {
  constexpr int kLevelBars = 32;
  // The amplitude saturates once level reaches 1 / 1.7, about 0.59. At level 0 it is 0.06, where
  // the lowest bar could shrink to about 0.011, so the 0.05 floor below takes over.
  const double amplitude = std::clamp(level * 1.7, 0.06, 1.0);
  std::vector<double> bars(kLevelBars);
  for (int i = 0; i < kLevelBars; ++i)
    bars[i] = std::max(0.05, amplitude * ((std::sin(i * 0.6 + phase) * 0.5 + 0.5) * 0.82 + 0.18));
  return bars;
}

double hudAmplitude(const std::vector<double>& audioBins) {
  if (audioBins.empty()) return 0;
  double sum = 0;
  for (double b : audioBins) sum += b;
  // The exponent lifts quiet sound: a mean of 0.25 becomes about 0.38, while 0 and 1 stay put. The
  // mean must not be negative, or pow returns NaN.
  return std::pow(sum / static_cast<double>(audioBins.size()), 0.7);
}

bool hudAnimated(IslandAnimationLevel level, bool reduceMotion) {
  return level != IslandAnimationLevel::off && !reduceMotion;
}

std::optional<HUDHint> hudHint(const HUDHintInputs& in) {
  // A failure told stays on view while the session listens for what the user says next.
  const bool failureKept = (in.phase == HUDPhase::open || in.phase == HUDPhase::listening) && in.lastError &&
                           !in.lastError->empty();
  // A confirmation or a failure outranks the audio notice, which otherwise replaces whatever the
  // phase would show.
  const bool confirmOrError = in.phase == HUDPhase::confirm || in.phase == HUDPhase::error || failureKept;
  if (!confirmOrError && in.transientAudioNotice && !in.transientAudioNotice->empty()) {
    return HUDHint{*in.transientAudioNotice, std::nullopt, std::nullopt};
  }
  auto failure = [&] {
    return HUDHint{in.lastError ? *in.lastError : std::string(HUDHintText::somethingWentWrong),
                   std::string(HUDHintText::errorTag), HUDHintTint::fault};
  };
  // Must come before the switch, where open could offer a typing or talk hint and listening would
  // show nothing.
  if (failureKept) return failure();
  auto plain = [](std::string_view t) { return HUDHint{std::string(t), std::nullopt, std::nullopt}; };
  switch (in.phase) {
    case HUDPhase::open:
      if (in.isTypingMode) return plain(in.micMuted ? HUDHintText::typingMuted : HUDHintText::typing);
      if (in.realtimeSessionLive && !in.micMuted && !in.realtimeMicHeld && !in.micHeldOnceThisSession &&
          !in.holdHintTimedOut) {
        return plain(HUDHintText::holdToTalk);
      }
      return std::nullopt;
    case HUDPhase::thinking:
      // hudPhase gives thinking and executing the same phase, so the state tells them apart here.
      if (in.state != HUDState::executing) return std::nullopt;
      return in.pendingSummary.empty() ? plain(HUDHintText::working) : plain(in.pendingSummary);
    case HUDPhase::confirm: {
      // Trimming first makes a summary of mere spaces count as empty, so the fallback text
      // appears.
      std::string summary = text::trimmed(in.pendingSummary);
      return summary.empty() ? plain(HUDHintText::allowThisAction) : plain(summary);
    }
    case HUDPhase::error: return failure();
    case HUDPhase::dormant:
    case HUDPhase::listening:
    case HUDPhase::responding: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kestro
