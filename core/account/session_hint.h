#pragma once
// Who last signed in on this computer: kept after the session is lost so that the sign-in
// window can open in its returning face with the e-mail filled in; removed only by sign-out.
// Stored as compact JSON {"email"?, "userId"?, "savedAt"} with "savedAt" in seconds since
// 2001-01-01 00:00:00 UTC.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

struct SessionHint {
  std::optional<std::string> email;   // trimmed; absent when unknown or blank
  std::optional<std::string> userId;  // trimmed; absent when unknown or blank
  std::chrono::system_clock::time_point savedAt;

  friend bool operator==(const SessionHint&, const SessionHint&) = default;

  // The hint to write: both texts trimmed, blank ones absent.
  static SessionHint make(const std::optional<std::string>& email, const std::optional<std::string>& userId,
                          std::chrono::system_clock::time_point now);

  // Keys "email", "userId" (when present) and "savedAt", in that order. Absent when a text is
  // not valid UTF-8.
  std::optional<std::string> encode() const;
  // Absent when the bytes are not such an object ("savedAt" a number, the texts strings).
  static std::optional<SessionHint> decode(std::string_view bytes);
};

}  // namespace kestro
