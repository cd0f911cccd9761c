/*
 * Turns an error value into the sentence for its audience. errorDescription picks by kind and
 * passes managed codes and HTTP statuses to their own helpers; the log and voice variants each
 * replace one case and otherwise fall back to it. Server text for managed errors is masked here,
 * while decode and dropped-stream text and the logged HTTP body go through ErrorSnippet::cap,
 * which masks and shortens.
 */
#include "core/llm/llm_completion_error.h"

#include "core/llm/error_snippet.h"
#include "core/redaction/log_redaction.h"
#include "core/text/settings_place.h"

namespace kestro {

// Some codes use a fixed sentence and ignore the server's message; the others prefer that message
// and keep their own sentence for when it is empty. An unknown code also shows the server's
// message if there is one.
std::string LLMCompletionError::managedUserMessage(std::string_view code, std::string_view serverMessage) {
  // The service's own sentence is shown as it came, credentials masked like every server text.
  const auto orServer = [&](std::string_view fallback) {
    // Only a truly empty message selects the fallback; one made of spaces is passed on. The
    // message is masked but not shortened.
    return serverMessage.empty() ? std::string(fallback) : redactForLog(serverMessage);
  };
  if (code == "unauthenticated")
    return "Kestro session expired or invalid. Open Settings (" + settingsPlaceWords() + ") and sign in again.";
  if (code == "quota_exceeded")
    return orServer(
        "You've used this month's included Kestro AI. It resets at the start of next month \u2014 not tomorrow.");
  if (code == "provider_unavailable") return "Kestro is temporarily unavailable. Try again in a few minutes.";
  if (code == "rate_limited")
    return orServer("Too many requests in a short window. Nothing is wrong with your plan \u2014 try again shortly.");
  if (code == "invalid_request")
    return "Kestro couldn't send that to the model, so nothing ran. Try again, and if it keeps happening, quit "
           "and reopen Kestro.";
  if (code == "session_refresh_failed")
    return orServer("Couldn\u2019t refresh your Kestro session. Try again in a moment.");
  return orServer("Kestro could not reach the model.");
}

// Works from the status alone, so the reply body cannot reach the user through this sentence.
std::string LLMCompletionError::httpSentence(int status) {
  const std::string code = "(HTTP " + std::to_string(status) + ")";
  if (status == 401 || status == 403)
    return "The model service didn\u2019t accept Kestro\u2019s credentials " + code +
           ". Check the key or the sign-in in Settings (" + settingsPlaceWords() + ").";
  if (status == 408) return "The model service took too long to answer " + code + ". Try again.";
  if (status == 413) return "That was too large for the model service " + code + ". Try something shorter.";
  if (status == 429) return "The model service is getting too many requests " + code + ". Try again shortly.";
  // Comes after the specific 4xx checks and takes everything from 500 up, so 503 reads as trouble
  // at the service. What is left, such as 400 or 404, gets the general refusal below.
  if (status >= 500) return "The model service is having trouble " + code + ". Try again in a moment.";
  return "The model service refused the request " + code + ".";
}

std::string LLMCompletionError::logDescription() const {
  // The one place where the HTTP body is used: a body of 300 characters is logged as its first 117
  // and an ellipsis, after masking and trimming.
  if (kind == Kind::http) return "HTTP " + std::to_string(status) + " \u2014 server replied: " + ErrorSnippet::cap(text);
  return errorDescription();
}

std::string LLMCompletionError::errorDescription() const {
  // The switch has no default, so compilers that check enum switches can point out a newly added
  // kind that lacks a sentence here.
  switch (kind) {
    case Kind::managedAPI: return managedUserMessage(code, text);
    case Kind::invalidURL: return "Invalid URL: " + text;
    case Kind::http: return httpSentence(status);
    case Kind::decode: return "Could not read response: " + ErrorSnippet::cap(text);
    case Kind::streamDropped: return "The connection dropped mid-reply: " + ErrorSnippet::cap(text);
    case Kind::noAPIKey:
      return "Kestro needs a Brain API key to reply. Open Settings (" + settingsPlaceWords() + ") \u2192 Bring your own key "
             "\u2192 paste your key \u2192 Save.";
    case Kind::noQwenKey:
      return "Kestro needs a Qwen API key for this. Open Settings (" + settingsPlaceWords() + ") \u2192 paste your Qwen key "
             "\u2192 Save.";
    case Kind::noKestroSession:
      return "You\u2019re not signed in to Kestro. Open Settings (" + settingsPlaceWords() + ") and sign in to your Kestro "
             "account.";
    case Kind::imageTooLarge:
      return "The image is too large to send to Kestro, so nothing was asked. Try again with a smaller window or "
             "region.";
    case Kind::transport:
      // The HTTP layer's sentence is passed through unchanged; the fallback keeps the result from
      // being empty when none was given.
      return text.empty() ? std::string("The request to the model failed.") : text;
  }
  return "Kestro could not reach the model.";
}

std::string LLMCompletionError::spokenDescription() const {
  // Only a transport time-out is reworded. An HTTP 408 has kind http, so it is spoken with the
  // same sentence the panel shows.
  if (kind == Kind::transport && transportKind == Transport::timedOut) return "The model took too long to answer.";
  return errorDescription();
}

}  // namespace kestro
