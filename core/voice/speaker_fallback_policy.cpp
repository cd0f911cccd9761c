/*
 * Maps a speech error to the reason for changing to the system voice, and each reason to its fixed
 * texts. The switches name every enumerator and have no default, so a compiler that warns about
 * switches can point out a newly added one.
 */
#include "core/voice/speaker_fallback_policy.h"

namespace kestro::SpeakerFallbackPolicy {

std::optional<Reason> fallbackReason(const SpeechError& error) {
  switch (error.kind) {
    case SpeechError::Kind::http:
      // The status is read for http errors alone; a 500, for example, gives no reason, so that
      // failure does not hand over the session.
      if (error.status == 401 || error.status == 403) return Reason::rejectedKey;
      if (error.status == 429) return Reason::rateLimited;
      return std::nullopt;
    case SpeechError::Kind::noAPIKey: return Reason::noAPIKey;
    case SpeechError::Kind::transport: return Reason::offline;
    case SpeechError::Kind::cancelled:
    case SpeechError::Kind::stream:
    case SpeechError::Kind::player:
    case SpeechError::Kind::systemVoice: return std::nullopt;
  }
  return std::nullopt;
}

std::string_view caseName(Reason reason) {
  switch (reason) {
    case Reason::rateLimited: return "rateLimited";
    case Reason::offline: return "offline";
    case Reason::noAPIKey: return "noAPIKey";
    case Reason::rejectedKey: return "rejectedKey";
  }
  return "";
}

std::string_view logWord(Reason reason) {
  switch (reason) {
    case Reason::rateLimited: return "429";
    case Reason::offline: return "offline";
    case Reason::noAPIKey: return "no API key";
    case Reason::rejectedKey: return "key rejected";
  }
  return "";
}

}  // namespace kestro::SpeakerFallbackPolicy
