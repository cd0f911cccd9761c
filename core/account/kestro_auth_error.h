#pragma once
// What a call to the account service's auth endpoints can fail with, each case with the sentence
// the sign-in window shows, and the table that turns a refusal (error code first, HTTP status
// second, "Retry-After" for rate limits) into a case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/value_or_error.h"

namespace kestro {

struct KestroAuthError {
  enum class Kind {
    rateLimited,
    network,
    invalidRequest,
    invalidCode,
    invalidCredentials,
    emailNotVerified,
    emailNotSupported,
    notInvited,
    sessionExpired,
    unauthenticated,
    cannotRefresh,
    providerUnavailable,
    passwordRequired,
    decode,
  };

  Kind kind = Kind::providerUnavailable;
  std::int64_t retryAfterSeconds = 0;  // rateLimited only
  std::string networkDescription;      // network only: the transport's own words

  static KestroAuthError of(Kind kind) { return KestroAuthError{kind, 0, {}}; }
  static KestroAuthError rateLimited(std::int64_t seconds) { return {Kind::rateLimited, seconds, {}}; }
  static KestroAuthError network(std::string description) { return {Kind::network, 0, std::move(description)}; }

  bool is(Kind k) const { return kind == k; }
  // The sentence for the user.
  std::string description() const;
  friend bool operator==(const KestroAuthError&, const KestroAuthError&) = default;

  // "Retry-After" read as whole seconds: an optional sign and digits only (white space and line
  // breaks around them allowed), raised to at least 1. Absent for a missing or blank header, an
  // HTTP date, or a value outside the 64-bit range.
  static std::optional<std::int64_t> retryAfterFromHeader(std::optional<std::string_view> header);

  // The case for a refusal: a known code wins, then the status (401 by the ending of `path`),
  // else providerUnavailable. A rate limit without a delay waits 60 seconds. Never answers
  // network, decode or cannotRefresh.
  static KestroAuthError mapErrorCode(const std::optional<std::string>& code, std::optional<std::int64_t> retryAfter,
                                      std::optional<int> status, std::string_view path);
};

// A value, or the error that prevented it.
template <typename T, typename E>
using AccountResult = ValueOrError<T, E>;

template <typename T>
using AuthResult = AccountResult<T, KestroAuthError>;

}  // namespace kestro
