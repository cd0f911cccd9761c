#pragma once
// The launch decision between the signed-in road and the sign-in window (returning face with the
// last e-mail filled in, or first-time face), from the session slot and the sign-in hint.

#include <optional>
#include <string>

#include "core/account/session_hint.h"

namespace kestro {

struct KeychainReadResult;

class SessionGate {
 public:
  struct Decision {
    enum class Kind { signedIn, returningSignIn, freshSignIn };
    Kind kind = Kind::freshSignIn;
    std::optional<std::string> prefillEmail;  // returningSignIn only; may be absent
    friend bool operator==(const Decision&, const Decision&) = default;
  };

  // signedIn when the slot holds text that parses as a session (whatever its expiry); otherwise
  // returningSignIn with the hint's e-mail when there is a hint, else freshSignIn. A read error
  // counts as no session.
  static Decision decide(const KeychainReadResult& keychain, const std::optional<SessionHint>& hint);
};

}  // namespace kestro
