/*
 * Turns the reasons a session operation failed into sentences for the user. description picks by
 * kind: managed failures go through describe, a bad status is put together from the number and the
 * reply body, and kinds that carry a ready sentence return it unchanged. The sign-in sentence also
 * depends on the shared settingsPlace(), so it can change between calls with the same arguments.
 */
#include "core/mcp/composio_session_error.h"

#include "core/text/settings_place.h"
#include "core/text/text.h"

namespace kestro {

std::string describe(ManagedComposioFailure failure, std::string_view supportEmail) {
  switch (failure) {
    case ManagedComposioFailure::notSignedIn:
      // Without a tray icon there is no menu to point at, so the sentence names the command to run
      // instead.
      if (!settingsPlace().trayIcon)
        return "Sign in to Kestro to connect apps: run " + settingsPlace().command + " and the sign-in window opens.";
      return "Sign in to Kestro to connect apps: choose Settings\u2026 in Kestro\u2019s tray menu and the sign-in window "
             "opens.";
    case ManagedComposioFailure::blocked:
      return "This account can't connect apps right now. Contact " + std::string(supportEmail) + ".";
    case ManagedComposioFailure::rateLimited:
      return "Kestro is catching its breath after a burst of requests. Connected apps will work again shortly.";
    case ManagedComposioFailure::monthlyCap:
      return "You've reached this month's connected-apps ceiling on your plan. It comes back on the 1st of next "
             "month.";
    case ManagedComposioFailure::serverUnconfigured:
      return "Kestro's app connections are temporarily unavailable. Nothing is wrong on your end \u2014 try again "
             "shortly.";
    // Leaves the switch for the final return, which also covers a value outside the enumerators.
    case ManagedComposioFailure::unreachable:
      break;
  }
  return "Couldn't reach Kestro to set up app connections. Check your connection and try again.";
}

std::string ComposioSessionError::description(std::string_view supportEmail) const {
  switch (kind) {
    case Kind::managedUnavailable:
      return describe(failure, supportEmail);
    case Kind::badStatus: {
      constexpr std::size_t kBodyLimit = 300;
      // Exactly 300 characters stay whole; a body of 500 becomes its first 300 plus the ellipsis,
      // which comes on top of the limit.
      std::string body = text::characterCount(text) > kBodyLimit ? text::prefix(text, kBodyLimit) + "\u2026" : text;
      return "Composio returned HTTP " + std::to_string(status) + ": " + body;
    }
    case Kind::missingAPIKey:
      return "No Composio API key found. Add it to the server entry first.";
    case Kind::malformedResponse:
      return "Composio's response didn't include a session URL.";
    case Kind::network:
    case Kind::configurationWrite:
    case Kind::secretStore:
      return text;
  }
  // Reached only when kind holds a value outside the enumerators, since each named kind returns
  // above.
  return text;
}

}  // namespace kestro
