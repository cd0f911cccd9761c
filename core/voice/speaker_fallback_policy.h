#pragma once
// Which failures of streamed speech hand the rest of the session to the system voice.

#include <optional>
#include <string_view>

#include "core/voice/speech_error.h"

namespace kestro::SpeakerFallbackPolicy {

enum class Reason {
  rateLimited,  // 429
  offline,      // the connection failed
  noAPIKey,     // no key stored
  rejectedKey,  // 401 or 403: the key was refused
};

// rejectedKey for 401 and 403, rateLimited for 429, noAPIKey, offline for any transport error;
// none for a stop, any other status, stream, player and system-voice errors.
std::optional<Reason> fallbackReason(const SpeechError& error);

// "rateLimited", "offline", "noAPIKey", "rejectedKey".
std::string_view caseName(Reason reason);
// The word of the once-per-session log line: "429", "offline", "no API key", "key rejected".
std::string_view logWord(Reason reason);

}  // namespace kestro::SpeakerFallbackPolicy
