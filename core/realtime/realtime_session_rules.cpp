/*
 * Turns the state of a conversation into a fixed sentence for the user or a fixed log line. Both
 * functions are chains of early returns that keep no state, so the order of the checks decides
 * which text wins.
 */
#include "core/realtime/realtime_session_rules.h"

namespace kestro::RealtimeSessionRules {

std::string missingCredentialMessage(bool managedPath, const std::optional<MintOutcome>& lastMintFailure) {
  if (!managedPath) return "Add an OpenAI API key (Settings) to use realtime voice.";
  if (!lastMintFailure) return "Sign in to Kestro to use realtime voice.";
  switch (lastMintFailure->kind) {
    case MintOutcome::Kind::unavailable:
      return "Couldn't reach Kestro voice. Check your connection and try again in a moment.";
    case MintOutcome::Kind::refused:
      // The comparison is exact and case-sensitive; a refusal with another code falls through to
      // the general sentence below.
      if (lastMintFailure->code == "quota_exceeded") {
        return "Your included Kestro AI is used up for this month \u2014 switching to the free on-device voice. Tasks "
               "resume on the 1st of next month (the allowance is monthly, not daily), or add your own key in "
               "Settings.";
      }
      if (lastMintFailure->code == "voice_quota_exceeded") {
        return "You've used this month's realtime voice time on your plan \u2014 switching to the free on-device voice. "
               "Realtime voice comes back on the 1st of next month.";
      }
      return "Kestro voice is unavailable for this account right now.";
    // These kinds leave the switch and share the sign-in sentence after it, the same one given
    // when there is no outcome at all.
    case MintOutcome::Kind::notSignedIn:
    case MintOutcome::Kind::secret:
      break;
  }
  return "Sign in to Kestro to use realtime voice.";
}

// With toolInFlight and replyAwaited both set, for example, the tool line is returned, since later
// guards are not looked at.
std::optional<std::string_view> idleTimerSkipLine(const IdleGuards& guards) {
  if (guards.typingMode) return "idle timer skipped \u2014 typing mode";
  if (guards.confirmationAwaited) return "idle timer skipped \u2014 awaiting spoken confirmation";
  if (guards.toolInFlight) return "idle timer skipped \u2014 tool in flight";
  if (guards.delegateInFlight) return "idle timer skipped \u2014 delegation in flight";
  if (guards.responseInFlight) return "idle timer skipped \u2014 response in flight";
  if (guards.replyAwaited) return "idle timer skipped \u2014 a turn awaits its reply";
  return std::nullopt;
}

}  // namespace kestro::RealtimeSessionRules
