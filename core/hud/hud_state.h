#pragma once
// What the assistant is doing, as the session model publishes it for the notch display, and the
// coarser phase the notch view folds it into together with a few other published values. Both
// the phase and the values derived from it are pure functions of their inputs, so the view
// recomputes them on every change instead of keeping them.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hud/dovori_types.h"
#include "core/settings/settings_enums.h"

namespace kestro {

// Raw values are the case names; the session creates it as idle and never stores it.
// privacyPause is reserved: nothing sets it, and the display treats it like idle.
enum class HUDState { idle, listening, thinking, awaitingConfirm, executing, speaking, error, privacyPause };

inline constexpr std::array<HUDState, 8> kAllHUDStates = {
    HUDState::idle,      HUDState::listening, HUDState::thinking, HUDState::awaitingConfirm,
    HUDState::executing, HUDState::speaking,  HUDState::error,    HUDState::privacyPause};

std::string_view rawValue(HUDState state);
// Exact, case-sensitive: "Idle" and "" give nothing.
std::optional<HUDState> hudStateFromRaw(std::string_view raw);

// What the notch view shows; used only by the view.
enum class HUDPhase { dormant, open, listening, thinking, responding, confirm, error };

// The typed-input row is shown (active) or not (hidden).
enum class HUDInputRowMode { hidden, active };

struct HUDPhaseInputs {
  HUDState state = HUDState::idle;
  bool narratorSpeaking = false;
  bool activeSession = false;
  bool hudVisible = false;
  bool isTypingMode = false;
  std::string_view liveTranscript;
  std::string_view lastAssistantText;
};

// The first of eleven rules that applies. The narrator, the texts and the visibility flags only
// matter while listening, idle or in the privacy pause; every other state decides alone.
HUDPhase hudPhase(const HUDPhaseInputs& in);

// listening, thinking and responding animate the cloud; every other phase rests it.
DovoriActivity cloudActivity(HUDPhase phase);
// The cloud is shown in every phase but dormant.
bool cloudPresented(HUDPhase phase);
// The row shows in typing mode unless a confirmation takes the column (a failure stays above it).
HUDInputRowMode inputRowMode(HUDPhase phase, bool isTypingMode);
// The mean of the voice level bins raised to 0.7 (lifts quiet speech); 0 without bins.
double hudAmplitude(const std::vector<double>& audioBins);
// The 32 level bins a live conversation shows for its level (0...1) at a wave phase: a sine
// wave scaled by the level, never below 0.05.
std::vector<double> realtimeLevelBars(double level, double phase);
// Motion is allowed at the full and subtle levels, unless reduced motion is asked for.
bool hudAnimated(IslandAnimationLevel level, bool reduceMotion);

// The colour of a hint's tag: only the error hint has one.
enum class HUDHintTint { fault };

// The one short caption under the cloud.
struct HUDHint {
  std::string text;
  std::optional<std::string> tag;
  std::optional<HUDHintTint> tint;
  friend bool operator==(const HUDHint&, const HUDHint&) = default;
};

struct HUDHintInputs {
  HUDPhase phase = HUDPhase::dormant;
  HUDState state = HUDState::idle;
  std::optional<std::string> transientAudioNotice;
  std::string pendingSummary;
  std::optional<std::string> lastError;
  bool isTypingMode = false;
  bool realtimeSessionLive = false;
  bool realtimeMicHeld = false;
  bool micHeldOnceThisSession = false;
  bool micMuted = false;
  // The push-to-talk hint has had its 8 s in this live conversation.
  bool holdHintTimedOut = false;
};

// The hint line: a passing audio notice wins outside confirm and error; otherwise what the user
// can do (type, hold the push-to-talk key), what runs, what is asked, or the failure, which also
// stays while the session listens again after it (open or listening with a failure kept).
std::optional<HUDHint> hudHint(const HUDHintInputs& in);

namespace HUDHintText {
inline constexpr std::string_view typingMuted = "type below \u2014 mic is muted in Settings";
inline constexpr std::string_view typing = "type below \u2014 or speak to switch to voice";
inline constexpr std::string_view holdToTalk = "hold Alt and talk \u2014 mic is off until you do";
inline constexpr std::string_view working = "Working\u2026";
inline constexpr std::string_view allowThisAction = "Allow this action?";
inline constexpr std::string_view somethingWentWrong = "Something went wrong";
inline constexpr std::string_view errorTag = "ERROR";
}  // namespace HUDHintText

}  // namespace kestro
