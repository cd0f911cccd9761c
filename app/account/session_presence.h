#pragma once
// The sign-in hint "Kestro.sessionHint.v1" in the preferences store: written with every saved
// session (sign-in, sign-up, refresh), kept when the session is lost, removed only by sign-out.

#include <chrono>
#include <optional>
#include <string>

#include "core/account/session_hint.h"

namespace kestro {

class UserDefaults;

class SessionPresence {
 public:
  static constexpr const char* kHintKey = "Kestro.sessionHint.v1";

  explicit SessionPresence(UserDefaults& defaults);
  // Over the standard preferences store.
  static SessionPresence& standard();

  // The stored hint; absent when there is none or its data cannot be read (left in place).
  std::optional<SessionHint> load() const;
  // Replaces the hint with these (trimmed) texts and `now`; written even when both are absent. A
  // hint that cannot be encoded is not written, silently.
  void record(const std::optional<std::string>& email, const std::optional<std::string>& userId,
              std::chrono::system_clock::time_point now);
  void remove();

 private:
  UserDefaults& defaults_;
};

}  // namespace kestro
