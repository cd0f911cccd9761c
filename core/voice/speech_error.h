#pragma once
// Why one spoken line could not be spoken: the text-to-speech service's own errors, a failed
// connection, the player, the system voice, or a stop. Speakers answer these as values; the
// fallback policy reads them to decide whether the system voice takes over.

#include <string>

namespace kestro {

struct SpeechError {
  enum class Kind {
    cancelled,    // stopped or interrupted
    http,         // the service answered a status outside 200...299
    stream,       // the request could not be made or the answer was not HTTP
    noAPIKey,     // no key to send
    transport,    // the connection failed, timed out or was lost (the network's own error)
    player,       // decoding or audio output failed
    systemVoice,  // the system voice failed
  };

  Kind kind = Kind::cancelled;
  int status = 0;       // http: the status code
  std::string message;  // http: the body as received (at most 4,096 bytes); otherwise the detail

  static SpeechError cancelled() { return {Kind::cancelled, 0, "Speech was stopped."}; }
  static SpeechError http(int status, std::string body) { return {Kind::http, status, std::move(body)}; }
  static SpeechError stream(std::string message) { return {Kind::stream, 0, std::move(message)}; }
  static SpeechError noAPIKey() { return {Kind::noAPIKey, 0, {}}; }
  static SpeechError transport(std::string message) { return {Kind::transport, 0, std::move(message)}; }
  static SpeechError player(std::string message) { return {Kind::player, 0, std::move(message)}; }
  static SpeechError systemVoice(std::string message) { return {Kind::systemVoice, 0, std::move(message)}; }

  // "ElevenLabs HTTP 429 — <body, capped>", "ElevenLabs stream: <message>",
  // "No ElevenLabs API key in the keyring.", or the message itself.
  std::string description() const;

  friend bool operator==(const SpeechError&, const SpeechError&) = default;
};

}  // namespace kestro
