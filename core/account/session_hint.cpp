#include "core/account/session_hint.h"

#include <nlohmann/json.hpp>

#include "core/account/account_envelope.h"
#include "core/account/managed_session.h"
#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double kReferenceDate = 978'307'200.0;

std::optional<std::string> trimmedOrAbsent(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string t = text::trimmed(*s);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

SessionHint SessionHint::make(const std::optional<std::string>& email, const std::optional<std::string>& userId,
                              std::chrono::system_clock::time_point now) {
  return SessionHint{trimmedOrAbsent(email), trimmedOrAbsent(userId), now};
}

std::optional<std::string> SessionHint::encode() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  if (email) object["email"] = *email;
  if (userId) object["userId"] = *userId;
  object["savedAt"] = secondsSince1970(savedAt) - kReferenceDate;
  try {
    return object.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<SessionHint> SessionHint::decode(std::string_view bytes) {
  std::optional<nlohmann::json> object = json::parseObject(bytes);
  if (!object) return std::nullopt;
  const nlohmann::json* saved = accountWireMember(*object, "savedAt");
  if (!saved || !saved->is_number()) return std::nullopt;
  SessionHint hint;
  hint.savedAt = sessionInstantFromSeconds(saved->get<double>() + kReferenceDate);
  for (auto [key, field] : {std::pair{"email", &hint.email}, std::pair{"userId", &hint.userId}}) {
    const nlohmann::json* value = accountWireMember(*object, key);
    if (!value) continue;
    if (!value->is_string()) return std::nullopt;
    *field = value->get<std::string>();
  }
  return hint;
}

}  // namespace kestro
