/*
 * Keeps the sign-in hint as one encoded data entry in a preferences store that it refers to but
 * does not own.
 */
#include "app/account/session_presence.h"

#include "app/base/user_defaults.h"

namespace kestro {

SessionPresence::SessionPresence(UserDefaults& defaults) : defaults_(defaults) {}

SessionPresence& SessionPresence::standard() {
  // Never deleted, so it remains usable while other static objects are destroyed at exit.
  static SessionPresence* presence = new SessionPresence(UserDefaults::standard());
  return *presence;
}

std::optional<SessionHint> SessionPresence::load() const {
  std::optional<std::string> bytes = defaults_.dataValue(kHintKey);
  if (!bytes) return std::nullopt;
  // Unreadable bytes give an empty result here, the same as a missing entry.
  return SessionHint::decode(*bytes);
}

void SessionPresence::record(const std::optional<std::string>& email, const std::optional<std::string>& userId,
                             std::chrono::system_clock::time_point now) {
  std::optional<std::string> bytes = SessionHint::make(email, userId, now).encode();
  if (bytes) defaults_.setData(kHintKey, *bytes);
}

void SessionPresence::remove() { defaults_.remove(kHintKey); }

}  // namespace kestro
