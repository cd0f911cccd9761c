#pragma once
// The signed-in account of the managed service: a bearer access token, an optional refresh
// token, the account's id and e-mail, and the token's expiry. Its home is the secret-store slot
// `kestroSession`, as one compact JSON object {"v":1,"accessToken",...} or, for a pasted token,
// the bare access token itself.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

using SessionInstant = std::chrono::system_clock::time_point;

// Seconds since 1970 as an instant; values beyond what the clock can hold saturate.
SessionInstant sessionInstantFromSeconds(double secondsSince1970);
double secondsSince1970(SessionInstant instant);

struct ManagedSession {
  std::string accessToken;
  std::optional<std::string> refreshToken;  // absent for a pasted (bare-token) session
  std::optional<std::string> userId;
  std::optional<std::string> email;
  std::optional<SessionInstant> expiresAt;

  friend bool operator==(const ManagedSession&, const ManagedSession&) = default;

  // The session held in the slot's text; absent when the text is blank. A JSON object with
  // "v" >= 1 and a non-blank "accessToken" is read field by field (texts trimmed, blank optional
  // texts absent). Any other text that opens like JSON ('{' or '[') is a damaged session and
  // gives absent too: its whole text, which may hold the refresh token, must never go out as a
  // bearer token. Everything else is a pasted bare token.
  static std::optional<ManagedSession> parse(std::string_view slotText);

  // The slot's JSON form: "v" 1 and the present fields, texts as they are. Absent when a text is
  // not valid UTF-8 and cannot be written.
  std::optional<std::string> encodeKeychainString() const;

  // The "exp" claim of a three-part JSON Web Token (signature not checked); absent on any failure.
  static std::optional<SessionInstant> jwtExpiry(std::string_view accessToken);

  // True only when the session can neither be used nor renewed: no refresh token, and its expiry
  // (stored, else the token's own) lies more than 60 seconds before `now`.
  bool isCertainlyUnusable(SessionInstant now) const;

  // "Too many attempts — try again in N minutes." (1 minute for up to 60 seconds, 0 and
  // negative values included).
  static std::string lockoutMessage(std::int64_t retryAfterSeconds);
};

}  // namespace kestro
