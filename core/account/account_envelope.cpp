/*
 * Reads a reply body into an AccountEnvelope and its "data" into a session record, reporting
 * failure as an empty optional. parse() checks the envelope's shape; parseAuth() runs it, then
 * calls readAccountSessionData() purely as a check and drops the record, so a caller that wants
 * the session reads "data" again. Optional keys go through accountWireMember(), which makes
 * missing and null look the same.
 */
#include "core/account/account_envelope.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json/json.h"

namespace kestro {

// The result points into `object`, so it is valid only while that value lives unchanged.
const nlohmann::json* accountWireMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::int64_t> accountWireInteger(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    // Converting a larger unsigned value would wrap: 9223372036854775808 would come out negative.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::nullopt;
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    // 3.6e3 gives 3600 and 1.5 is refused. The range is tested before the cast, which is undefined
    // for a double that does not fit.
    const double d = value.get<double>();
    // 2^63 itself is outside the range; every double below it converts exactly.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
      return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<AccountEnvelope> AccountEnvelope::parse(std::string_view body) {
  std::optional<nlohmann::json> object = json::parseObject(body);
  if (!object) return std::nullopt;
  auto success = object->find("success");
  if (success == object->end() || !success->is_boolean()) return std::nullopt;
  AccountEnvelope envelope;
  envelope.success = success->get<bool>();
  if (const nlohmann::json* data = accountWireMember(*object, "data")) {
    if (!data->is_object()) return std::nullopt;
    // Copied because `object` dies on return; copies of the envelope then share this one immutable
    // value.
    envelope.data = std::make_shared<const nlohmann::json>(*data);
  }
  if (const nlohmann::json* error = accountWireMember(*object, "error")) {
    if (!error->is_string()) return std::nullopt;
    envelope.error = error->get<std::string>();
  }
  return envelope;
}

std::optional<AccountEnvelope> AccountEnvelope::parseAuth(std::string_view body) {
  std::optional<AccountEnvelope> envelope = parse(body);
  // A refusal with null "data" passes with its error code intact, but "data":{} fails for want of
  // tokens.
  if (envelope && envelope->data && !readAccountSessionData(*envelope->data)) return std::nullopt;
  return envelope;
}

std::optional<AccountSessionData> readAccountSessionData(const nlohmann::json& data) {
  const nlohmann::json* access = accountWireMember(data, "accessToken");
  const nlohmann::json* refresh = accountWireMember(data, "refreshToken");
  const nlohmann::json* userId = accountWireMember(data, "userId");
  const nlohmann::json* email = accountWireMember(data, "email");
  const nlohmann::json* expiresIn = accountWireMember(data, "expiresIn");
  if (!access || !access->is_string() || !refresh || !refresh->is_string() || !userId || !userId->is_string() ||
      (email && !email->is_string()))
    return std::nullopt;
  AccountSessionData session{access->get<std::string>(), refresh->get<std::string>(), userId->get<std::string>(),
                             email ? std::optional(email->get<std::string>()) : std::nullopt, std::nullopt};
  if (expiresIn) {
    session.expiresIn = accountWireInteger(*expiresIn);
    // An empty expiresIn in a returned record therefore means the key was missing or null, not
    // malformed.
    if (!session.expiresIn) return std::nullopt;
  }
  return session;
}

}  // namespace kestro
