#pragma once
// The live conversation's fixed sentences and its small decisions that need no socket: what to
// tell the user when no credential could be had, and why an idle end is not armed now.

#include <optional>
#include <string>
#include <string_view>

#include "core/account/realtime_client_secret.h"

namespace kestro::RealtimeSessionRules {

inline constexpr std::string_view couldNotConnect = "Couldn't connect \u2014 check your network and try again.";
inline constexpr std::string_view connectionLostPrefix = "Connection lost: ";
// A conversation whose open connection dropped and could not be taken up again.
inline constexpr std::string_view connectionLost =
    "Connection lost: the voice service stopped answering \u2014 start a new conversation to go on.";
// A conversation whose connection never opened: nothing was lost, the service was not reached.
inline constexpr std::string_view couldNotReachVoiceService =
    "Couldn't reach the voice service \u2014 check your network and try again.";
// A turn of the user's that got no word, sound or call back, or whose response failed.
inline constexpr std::string_view noReply =
    "No answer came back from the voice service \u2014 try again in a moment.";
inline constexpr std::string_view audioEngineFailedPrefix = "Audio engine failed: ";
inline constexpr std::string_view badURL = "Bad realtime URL.";

// The sentence for a conversation that could not get a credential. `managedPath` is true when
// the account mints the secret; `lastMintFailure` is the last unsuccessful mint outcome.
std::string missingCredentialMessage(bool managedPath, const std::optional<MintOutcome>& lastMintFailure);

// What keeps the idle end from being armed, in the order the checks run.
struct IdleGuards {
  bool typingMode = false;
  bool confirmationAwaited = false;  // a gated call or a waiting agent
  bool toolInFlight = false;
  bool delegateInFlight = false;
  bool responseInFlight = false;
  bool replyAwaited = false;  // a turn of the user's waits for its answer
};
// The log line of the first guard that holds ("idle timer skipped — …"), or none.
std::optional<std::string_view> idleTimerSkipLine(const IdleGuards& guards);

}  // namespace kestro::RealtimeSessionRules
