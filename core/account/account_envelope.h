#pragma once
// The account service's reply envelope: one JSON object {"success", "data", "error"} that every
// endpoint of the service answers in (auth, realtime secrets, usage, voice spend, and the
// connected-app endpoints). Each client reads "data" with its own record.

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

struct AccountEnvelope {
  bool success = false;
  // The "data" object; null when the key is missing or holds JSON null.
  std::shared_ptr<const nlohmann::json> data;
  // The error code of a refusal ("rate_limited", ...); absent when missing or JSON null.
  std::optional<std::string> error;

  // The envelope that a success status without a body stands for.
  static constexpr std::string_view kEmptySuccessBody = R"({"success":true,"data":{},"error":null})";

  // Reads a body. Absent unless it is a JSON object whose "success" is a boolean, whose "data" is
  // an object or null (or missing) and whose "error" is a string or null (or missing); other
  // keys are ignored.
  static std::optional<AccountEnvelope> parse(std::string_view body);
  // The auth endpoints' reading: as `parse`, and a "data" object must also be a session record
  // (readAccountSessionData); one that lacks a required key or holds a value of the wrong JSON
  // type makes the whole envelope unreadable, so that its error code does not count either.
  static std::optional<AccountEnvelope> parseAuth(std::string_view body);
};

// The "data" of an auth answer that carries a session.
struct AccountSessionData {
  std::string accessToken;
  std::string refreshToken;
  std::string userId;
  std::optional<std::string> email;
  std::optional<std::int64_t> expiresIn;  // seconds, counted from receipt
};

// Reads a session record: string "accessToken", "refreshToken" and "userId" required; "email"
// (string) and "expiresIn" (whole number) optional, JSON null counting as absent; other keys
// ignored. Absent for anything else.
std::optional<AccountSessionData> readAccountSessionData(const nlohmann::json& data);

// A whole number as the service's records carry it: a JSON integer, or a number without a
// fractional part inside the signed 64-bit range. Absent for anything else.
std::optional<std::int64_t> accountWireInteger(const nlohmann::json& value);

// A member of `object` that is neither missing nor JSON null.
const nlohmann::json* accountWireMember(const nlohmann::json& object, const char* key);

}  // namespace kestro
