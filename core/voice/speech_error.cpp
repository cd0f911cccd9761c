/*
 * Puts a speech error into words, naming the service for its own failures and passing the other
 * messages through unchanged.
 */
#include "core/voice/speech_error.h"

#include "core/llm/error_snippet.h"

namespace kestro {

std::string SpeechError::description() const {
  switch (kind) {
    // The body can be 4,096 bytes long, hence the cap.
    case Kind::http: return "ElevenLabs HTTP " + std::to_string(status) + " \u2014 " + ErrorSnippet::cap(message);
    case Kind::stream: return "ElevenLabs stream: " + message;
    case Kind::noAPIKey: return "No ElevenLabs API key in the keyring.";
    case Kind::cancelled:
    case Kind::transport:
    case Kind::player:
    case Kind::systemVoice: return message;
  }
  return message;
}

}  // namespace kestro
