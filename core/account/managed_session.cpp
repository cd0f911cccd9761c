/*
 * Converts a session between its stored text and its fields and judges whether it can still be
 * used. parse tries the JSON form first and falls back to a bare token; encodeKeychainString
 * writes the form that parse reads. Stored expiries and the "exp" claim both go through
 * sessionInstantFromSeconds, so they saturate alike and isCertainlyUnusable can compare either
 * with `now`.
 */
#include "core/account/managed_session.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/account/account_envelope.h"
#include "core/encoding/base64.h"
#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro {

SessionInstant sessionInstantFromSeconds(double seconds) {
  using Duration = SessionInstant::duration;
  // The clock's largest value in seconds. Turning the count into a double can round it up, so the
  // tests below use >= and <=: a value equal to the limit might already not fit the cast.
  const double limit = static_cast<double>(Duration::max().count()) / Duration::period::den * Duration::period::num;
  // NaN fails both comparisons below and would reach the cast, so it becomes the epoch here.
  if (std::isnan(seconds)) return SessionInstant{};
  if (seconds >= limit) return SessionInstant::max();
  if (seconds <= -limit) return SessionInstant::min();
  return SessionInstant(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
}

double secondsSince1970(SessionInstant instant) {
  return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

namespace {

std::optional<std::string> trimmedOrAbsent(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string t = text::trimmed(*s);
  if (t.empty()) return std::nullopt;
  return t;
}

// An optional text member: missing or null is fine; any other type makes the object unreadable.
bool readOptionalText(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
  const nlohmann::json* value = accountWireMember(object, key);
  if (!value) return true;
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

// The JSON form, when the text is one.
std::optional<ManagedSession> parseJsonForm(std::string_view trimmed) {
  std::optional<nlohmann::json> object = json::parseObject(trimmed);
  if (!object) return std::nullopt;
  const nlohmann::json* version = accountWireMember(*object, "v");
  if (!version) return std::nullopt;
  std::optional<std::int64_t> v = accountWireInteger(*version);
  // Versions above 1 are read by the same rules, so "v":3 is accepted, while 0 or a fraction is
  // refused.
  if (!v || *v < 1) return std::nullopt;
  const nlohmann::json* access = accountWireMember(*object, "accessToken");
  if (!access || !access->is_string()) return std::nullopt;
  std::optional<std::string> refresh, userId, email;
  if (!readOptionalText(*object, "refreshToken", refresh) || !readOptionalText(*object, "userId", userId) ||
      !readOptionalText(*object, "email", email))
    return std::nullopt;
  std::optional<SessionInstant> expiresAt;
  if (const nlohmann::json* expiry = accountWireMember(*object, "expiresAt")) {
    if (!expiry->is_number()) return std::nullopt;
    expiresAt = sessionInstantFromSeconds(expiry->get<double>());
  }
  ManagedSession session;
  session.accessToken = text::trimmed(access->get<std::string>());
  if (session.accessToken.empty()) return std::nullopt;
  session.refreshToken = trimmedOrAbsent(refresh);
  session.userId = trimmedOrAbsent(userId);
  session.email = trimmedOrAbsent(email);
  session.expiresAt = expiresAt;
  return session;
}

}  // namespace

std::optional<ManagedSession> ManagedSession::parse(std::string_view slotText) {
  const std::string trimmed = text::trimmed(slotText);
  if (trimmed.empty()) return std::nullopt;
  if (std::optional<ManagedSession> session = parseJsonForm(trimmed)) return session;
  // parseJsonForm answers absent both for plain text and for damaged JSON; the first character
  // tells them apart. This must stay behind the JSON attempt, or intact objects would be refused
  // too.
  if (trimmed.front() == '{' || trimmed.front() == '[') return std::nullopt;
  ManagedSession bare;
  bare.accessToken = trimmed;
  return bare;
}

std::optional<std::string> ManagedSession::encodeKeychainString() const {
  // ordered_json keeps insertion order, so "v" comes first in the text; plain nlohmann::json would
  // sort the keys.
  nlohmann::ordered_json payload;
  payload["v"] = 1;
  payload["accessToken"] = accessToken;
  if (refreshToken) payload["refreshToken"] = *refreshToken;
  if (userId) payload["userId"] = *userId;
  if (email) payload["email"] = *email;
  if (expiresAt) {
    const double seconds = secondsSince1970(*expiresAt);
    // Whole seconds are written without a decimal point, 1800000123 rather than 1800000123.0.
    // Below 9.0e15 a double holds each whole number exactly and the cast to 64 bits cannot
    // overflow.
    if (std::trunc(seconds) == seconds && std::fabs(seconds) < 9.0e15)
      payload["expiresAt"] = static_cast<std::int64_t>(seconds);
    else
      payload["expiresAt"] = seconds;
  }
  try {
    return payload.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a text that is not valid UTF-8
  }
}

std::optional<SessionInstant> ManagedSession::jwtExpiry(std::string_view accessToken) {
  const std::vector<std::string> pieces = text::split(accessToken, '.');
  if (pieces.size() != 3) return std::nullopt;
  // From base64url to plain base64: the two substituted characters are restored, then the dropped
  // padding is added up to a multiple of 4, so 6 characters gain "==".
  std::string middle = text::replaceAll(text::replaceAll(pieces[1], "-", "+"), "_", "/");
  while (middle.size() % 4 != 0) middle += '=';
  std::optional<std::string> bytes = encoding::base64Decode(middle);
  if (!bytes) return std::nullopt;
  std::optional<nlohmann::json> claims = json::parseObject(*bytes);
  if (!claims) return std::nullopt;
  auto exp = claims->find("exp");
  if (exp == claims->end() || !exp->is_number()) return std::nullopt;
  return sessionInstantFromSeconds(exp->get<double>());
}

bool ManagedSession::isCertainlyUnusable(SessionInstant now) const {
  if (refreshToken) return false;
  std::optional<SessionInstant> expiry = expiresAt ? expiresAt : jwtExpiry(accessToken);
  // An unknown expiry is not certain, so an opaque token without a stored expiry gives false.
  if (!expiry) return false;
  // Compared without subtracting the expiry, which may have saturated at the clock's ends.
  return *expiry < now - std::chrono::seconds(60);
}

std::string ManagedSession::lockoutMessage(std::int64_t retryAfterSeconds) {
  const std::int64_t seconds = retryAfterSeconds < 1 ? 1 : retryAfterSeconds;
  // Rounds up without adding 59 first, which would overflow near INT64_MAX: 61 gives 1 + 1 = 2, 60
  // gives 1 + 0 = 1.
  const std::int64_t minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
  if (minutes > 1) return "Too many attempts \u2014 try again in " + std::to_string(minutes) + " minutes.";
  return "Too many attempts \u2014 try again in 1 minute.";
}

}  // namespace kestro
