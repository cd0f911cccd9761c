/*
 * Checks three jobs of KestroAuthError by table: choosing a kind for a refusal, reading a
 * Retry-After header and wording each kind. Expected errors are built with the type's own
 * factories and compared whole through the defaulted operator==, so the delay and the transport's
 * text count as well as the kind. The tests share no state; each runs over its own local table.
 */
#include "core/account/kestro_auth_error.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Kind = KestroAuthError::Kind;

TEST(KestroAuthError, MapsCodesFirstThenStatusesThenNothing) {
  // One call of mapErrorCode and its answer; `{}` in the first three columns means that the
  // response lacked that item.
  struct Case {
    std::optional<std::string> code;
    std::optional<std::int64_t> retry;
    std::optional<int> status;
    const char* path;
    KestroAuthError expected;
  };
  const auto of = KestroAuthError::of;
  // Several rows pair a code with a status that would map elsewhere, to show which one wins:
  // "session_expired" with 500 stays sessionExpired, though 500 alone gives providerUnavailable.
  // The rows with an absent code then walk through the statuses and, for 401, the path endings;
  // "/api/auth/sign-up" matches none of them.
  const std::vector<Case> cases = {
      {"invalid_code", {}, 400, "/api/auth/verify", of(Kind::invalidCode)},
      {"invalid_credentials", {}, 200, "", of(Kind::invalidCredentials)},
      {"email_not_verified", {}, 403, "", of(Kind::emailNotVerified)},
      {"email_not_supported", {}, 403, "", of(Kind::emailNotSupported)},
      {"not_invited", {}, {}, "", of(Kind::notInvited)},
      {"rate_limited", {}, 200, "", KestroAuthError::rateLimited(60)},
      {"rate_limited", 45, 403, "", KestroAuthError::rateLimited(45)},
      {"session_expired", {}, 500, "", of(Kind::sessionExpired)},
      {"unauthenticated", {}, 401, "/api/auth/sign-in", of(Kind::unauthenticated)},
      {"invalid_request", {}, 500, "", of(Kind::invalidRequest)},
      {"password_required", {}, 500, "", of(Kind::passwordRequired)},
      {"provider_unavailable", {}, 400, "", of(Kind::providerUnavailable)},
      {"auth_unconfigured", {}, 400, "", of(Kind::providerUnavailable)},
      // Codes match exactly: letter case and unknown codes fall through to the status.
      {"RATE_LIMITED", {}, 403, "", of(Kind::notInvited)},
      {"teapot", {}, 400, "", of(Kind::invalidRequest)},
      {{}, {}, 401, "/api/auth/refresh", of(Kind::sessionExpired)},
      {{}, {}, 401, "/api/auth/signout", of(Kind::sessionExpired)},
      {{}, {}, 401, "/api/auth/sign-in", of(Kind::invalidCredentials)},
      {{}, {}, 401, "/api/auth/verify", of(Kind::invalidCode)},
      {{}, {}, 401, "/api/auth/sign-up", of(Kind::providerUnavailable)},
      {{}, {}, 403, "", of(Kind::notInvited)},
      {{}, {}, 410, "", of(Kind::passwordRequired)},
      {{}, {}, 429, "", KestroAuthError::rateLimited(60)},
      {{}, 120, 429, "", KestroAuthError::rateLimited(120)},
      {{}, {}, 500, "", of(Kind::providerUnavailable)},
      {{}, {}, 503, "", of(Kind::providerUnavailable)},
      {{}, {}, 200, "", of(Kind::providerUnavailable)},
      {{}, {}, {}, "", of(Kind::providerUnavailable)},
  };
  for (const Case& c : cases) {
    // The streamed inputs identify the failing row; an absent status prints as 0.
    EXPECT_EQ(KestroAuthError::mapErrorCode(c.code, c.retry, c.status, c.path), c.expected)
        << c.code.value_or("(none)") << " " << c.status.value_or(0) << " " << c.path;
  }
}

TEST(KestroAuthError, ReadsRetryAfterAsWholeSeconds) {
  // Both ends of the 64-bit range are covered: 9223372036854775808 is one past the largest value
  // and is absent, while -9223372036854775808 still parses and is then raised to 1. The blank and
  // lone "+" rows end before a number is parsed.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::int64_t>>> cases = {
      {"120", 120},
      {" 45 \r\n", 45},
      {"+7", 7},
      {"0", 1},
      {"-30", 1},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
      {"1.5", std::nullopt},
      {"+", std::nullopt},
      {"12a", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", 1},
  };
  for (const auto& [header, expected] : cases) {
    // Views the string held by the table, which lives through the loop; an absent header stays an
    // absent view, distinct from an empty one.
    std::optional<std::string_view> view;
    if (header) view = *header;
    EXPECT_EQ(KestroAuthError::retryAfterFromHeader(view), expected) << header.value_or("(absent)");
  }
}

TEST(KestroAuthError, HasASentenceForEveryCase) {
  // The network kind appears twice, since an empty transport text switches to the stock sentence.
  // The rate-limit row goes through ManagedSession::lockoutMessage, where 120 seconds are exactly
  // 2 minutes. The table is written by hand, so a new Kind is not covered until a row is added.
  const std::vector<std::pair<KestroAuthError, std::string>> cases = {
      {KestroAuthError::rateLimited(120), "Too many attempts \u2014 try again in 2 minutes."},
      {KestroAuthError::network("The request to kestro.app timed out."), "The request to kestro.app timed out."},
      {KestroAuthError::network(""), "Couldn\u2019t reach Kestro. Check your connection."},
      {KestroAuthError::of(Kind::invalidRequest), "Check the email and try again."},
      {KestroAuthError::of(Kind::invalidCode), "That code didn\u2019t work. Check your email and try again."},
      {KestroAuthError::of(Kind::invalidCredentials), "Email or password is incorrect."},
      {KestroAuthError::of(Kind::emailNotVerified), "Verify your email before signing in."},
      {KestroAuthError::of(Kind::emailNotSupported), "That email provider isn\u2019t supported. Use another address."},
      {KestroAuthError::of(Kind::notInvited),
       "Kestro isn\u2019t open for this email yet. Early access is invite-only until launch."},
      {KestroAuthError::of(Kind::sessionExpired), "Your Kestro session expired. Sign in again."},
      {KestroAuthError::of(Kind::unauthenticated), "Sign in to Kestro to continue."},
      {KestroAuthError::of(Kind::cannotRefresh),
       "This Kestro session can\u2019t be refreshed. Sign in again with your email."},
      {KestroAuthError::of(Kind::providerUnavailable),
       "Kestro sign-in is temporarily unavailable. Try again in a few minutes."},
      {KestroAuthError::of(Kind::passwordRequired),
       "Sign in with your email and password. Emailed codes are no longer accepted."},
      {KestroAuthError::of(Kind::decode), "Couldn\u2019t read Kestro\u2019s reply. Try again."},
  };
  for (const auto& [error, sentence] : cases) EXPECT_EQ(error.description(), sentence);
}

}  // namespace
}  // namespace kestro
