/*
 * Turns refusals of the account service into KestroAuthError values and those values into
 * sentences. Header text goes through retryAfterFromHeader, whose result has the form that
 * mapErrorCode takes as its delay; mapErrorCode picks a kind from the code or the status, and
 * description words it. Nothing here keeps state between calls.
 */
#include "core/account/kestro_auth_error.h"

#include <array>
#include <charconv>
#include <utility>

#include "core/account/managed_session.h"
#include "core/text/text.h"

namespace kestro {

// The switch has no default and each case returns, so a new Kind must get its sentence here;
// without one it would reach the empty string at the end.
std::string KestroAuthError::description() const {
  switch (kind) {
    case Kind::rateLimited: return ManagedSession::lockoutMessage(retryAfterSeconds);
    case Kind::network:
      return networkDescription.empty() ? "Couldn\u2019t reach Kestro. Check your connection." : networkDescription;
    case Kind::invalidRequest: return "Check the email and try again.";
    case Kind::invalidCode: return "That code didn\u2019t work. Check your email and try again.";
    case Kind::invalidCredentials: return "Email or password is incorrect.";
    case Kind::emailNotVerified: return "Verify your email before signing in.";
    case Kind::emailNotSupported: return "That email provider isn\u2019t supported. Use another address.";
    case Kind::notInvited:
      return "Kestro isn\u2019t open for this email yet. Early access is invite-only until launch.";
    case Kind::sessionExpired: return "Your Kestro session expired. Sign in again.";
    case Kind::unauthenticated: return "Sign in to Kestro to continue.";
    case Kind::cannotRefresh: return "This Kestro session can\u2019t be refreshed. Sign in again with your email.";
    case Kind::providerUnavailable: return "Kestro sign-in is temporarily unavailable. Try again in a few minutes.";
    case Kind::passwordRequired: return "Sign in with your email and password. Emailed codes are no longer accepted.";
    case Kind::decode: return "Couldn\u2019t read Kestro\u2019s reply. Try again.";
  }
  return {};
}

std::optional<std::int64_t> KestroAuthError::retryAfterFromHeader(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  const std::string text = text::trimmed(*header);
  if (text.empty()) return std::nullopt;
  // Views the local `text`, so the sign can be dropped without another copy.
  std::string_view digits = text;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // Without this check "+-5" would pass, since std::from_chars accepts a minus of its own and
  // would read -5.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // Parsed with its sign so that the most negative 64-bit value is still in range.
  const std::string signedText = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  if (ec != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
  return value < 1 ? 1 : value;
}

KestroAuthError KestroAuthError::mapErrorCode(const std::optional<std::string>& code,
                                              std::optional<std::int64_t> retryAfter, std::optional<int> status,
                                              std::string_view path) {
  const std::int64_t retry = retryAfter.value_or(60);
  if (code) {
    // Two service codes share providerUnavailable. The array size is spelled out, so a new row
    // needs the 12 raised as well.
    static constexpr std::array<std::pair<std::string_view, Kind>, 12> kCodes{{
        {"invalid_code", Kind::invalidCode},
        {"invalid_credentials", Kind::invalidCredentials},
        {"email_not_verified", Kind::emailNotVerified},
        {"email_not_supported", Kind::emailNotSupported},
        {"not_invited", Kind::notInvited},
        {"rate_limited", Kind::rateLimited},
        {"session_expired", Kind::sessionExpired},
        {"unauthenticated", Kind::unauthenticated},
        {"invalid_request", Kind::invalidRequest},
        {"password_required", Kind::passwordRequired},
        {"provider_unavailable", Kind::providerUnavailable},
        {"auth_unconfigured", Kind::providerUnavailable},
    }};
    for (const auto& [name, kind] : kCodes) {
      // An exact, case-sensitive comparison; a code that matches no row leaves the loop and the
      // status decides.
      if (*code != name) continue;
      // rateLimited is the one kind here that carries the delay; of() would set it to 0.
      return kind == Kind::rateLimited ? rateLimited(retry) : of(kind);
    }
  }
  if (!status) return of(Kind::providerUnavailable);
  switch (*status) {
    case 400: return of(Kind::invalidRequest);
    case 401:
      // The same 401 means different things by endpoint: "/api/auth/verify" refuses the typed
      // code, "/api/auth/sign-in" the credentials. Only the ending is compared, so a path with a
      // query string behind it would match none of these and give providerUnavailable.
      if (text::endsWith(path, "/refresh")) return of(Kind::sessionExpired);
      if (text::endsWith(path, "/signout")) return of(Kind::sessionExpired);
      if (text::endsWith(path, "/sign-in")) return of(Kind::invalidCredentials);
      if (text::endsWith(path, "/verify")) return of(Kind::invalidCode);
      return of(Kind::providerUnavailable);
    case 403: return of(Kind::notInvited);
    case 410: return of(Kind::passwordRequired);
    case 429: return rateLimited(retry);
    default: return of(Kind::providerUnavailable);
  }
}

}  // namespace kestro
