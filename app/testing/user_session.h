#pragma once
// Tests that need a desktop user's whole session run inside the one their *_user_session CTest
// entry starts (kestro_user_session_test): an X server that asks for its cookie
// (with_x11_session.sh --auth), a runtime folder outside /tmp holding the session bus's socket
// (with_user_session.sh) and an unlocked gnome-keyring on that bus (with_keyring.sh). Everywhere
// else, and when a part of it could not start, they skip and say why:
//
//   TEST(SandboxInAUserSession, ...) {
//     KESTRO_REQUIRE_USER_SESSION();
//     ...
//   }

#include <cstdlib>
#include <optional>
#include <string>

namespace kestro::testing {

inline std::optional<std::string> userSessionSkipReason() {
  if (!std::getenv("KESTRO_USER_SESSION"))
    return std::string("runs only inside the user session of its *_user_session CTest entry "
                       "(app/testing/with_user_session.sh)");
  if (const char* reason = std::getenv("KESTRO_USER_SESSION_UNAVAILABLE"))
    return std::string("the session bus could not start: ") + reason;
  if (const char* reason = std::getenv("KESTRO_X11_UNAVAILABLE"))
    return std::string("the X server could not start: ") + reason;
  if (!std::getenv("KESTRO_X11_COOKIE") || !std::getenv("XAUTHORITY"))
    return std::string("the X server was started without a cookie");
  return std::nullopt;
}

}  // namespace kestro::testing

#define KESTRO_REQUIRE_USER_SESSION()                                     \
  do {                                                                    \
    if (auto kestroSessionSkip = ::kestro::testing::userSessionSkipReason()) \
      GTEST_SKIP() << *kestroSessionSkip;                                 \
  } while (0)
