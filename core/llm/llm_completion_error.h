#pragma once
// The one error of every language-model call, whatever transport it used. It carries what went
// wrong in machine-readable form and gives one user-facing sentence (`errorDescription`), which
// is what the display and alerts show. A server's raw answer is never part of that sentence: it
// goes to the logs (`logDescription`).
//
// Besides the model service's own cases it carries two more:
// - `transport`: the HTTP layer could not complete an exchange (time-out, connection lost,
//   cancelled, ...); the kind tells which, for callers that retry transient failures, and the
//   sentence is the HTTP layer's own.
// - `imageTooLarge`: an attached image is larger than the managed chat request accepts. The
//   call is not made, so a question about the screen is never answered without its screenshot.

#include <cstdint>
#include <string>

namespace kestro {

struct LLMCompletionError {
  enum class Kind : std::uint8_t {
    managedAPI,       // code, message
    invalidURL,       // text: the base address
    http,             // status, text: the body
    decode,           // text: what could not be used
    streamDropped,    // text: a description
    noAPIKey,
    noQwenKey,
    noKestroSession,
    imageTooLarge,    // status: the Base64 length that was refused
    transport,        // transport kind, text: the HTTP layer's sentence
  };
  enum class Transport : std::uint8_t {
    none,
    timedOut,
    cancelled,
    hostNotFound,
    connectionFailed,
    tlsFailed,
    redirectRefused,
    insecureCredentials,
    other,
  };

  Kind kind = Kind::decode;
  std::string code;  // managedAPI
  std::string text;  // managedAPI message, invalidURL, http body, decode, streamDropped, transport
  int status = 0;    // http; imageTooLarge: Base64 characters
  Transport transportKind = Transport::none;

  static LLMCompletionError managedAPI(std::string code, std::string message) {
    return {Kind::managedAPI, std::move(code), std::move(message), 0, Transport::none};
  }
  static LLMCompletionError invalidURL(std::string base) { return make(Kind::invalidURL, std::move(base)); }
  static LLMCompletionError http(int status, std::string body) {
    return {Kind::http, {}, std::move(body), status, Transport::none};
  }
  static LLMCompletionError decode(std::string text) { return make(Kind::decode, std::move(text)); }
  static LLMCompletionError streamDropped(std::string text) { return make(Kind::streamDropped, std::move(text)); }
  static LLMCompletionError noAPIKey() { return make(Kind::noAPIKey, {}); }
  static LLMCompletionError noQwenKey() { return make(Kind::noQwenKey, {}); }
  static LLMCompletionError noKestroSession() { return make(Kind::noKestroSession, {}); }
  static LLMCompletionError imageTooLarge(int base64Characters) {
    return {Kind::imageTooLarge, {}, {}, base64Characters, Transport::none};
  }
  static LLMCompletionError transport(Transport kind, std::string sentence) {
    return {Kind::transport, {}, std::move(sentence), 0, kind};
  }

  bool isManaged(std::string_view managedCode) const {
    return kind == Kind::managedAPI && code == managedCode;
  }
  bool isCancelled() const { return kind == Kind::transport && transportKind == Transport::cancelled; }

  // The user-facing sentence; never empty.
  std::string errorDescription() const;
  // The sentence as a voice says it: a time-out without the address and the seconds the panel
  // shows, which a listener can do nothing with; otherwise the user-facing sentence.
  std::string spokenDescription() const;
  // For the logs: an HTTP refusal with the start of the server's answer (credentials masked),
  // otherwise the sentence.
  std::string logDescription() const;
  // The sentence for an HTTP refusal without the service's own error object.
  static std::string httpSentence(int status);
  // The sentence for a managed service error code and the message the service sent with it.
  static std::string managedUserMessage(std::string_view code, std::string_view serverMessage);

  friend bool operator==(const LLMCompletionError&, const LLMCompletionError&) = default;

 private:
  static LLMCompletionError make(Kind kind, std::string text) {
    return {kind, {}, std::move(text), 0, Transport::none};
  }
};

}  // namespace kestro
