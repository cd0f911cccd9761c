#pragma once
// Tests of the X11 backends run inside the private desktop that with_x11_session.sh starts
// (register them with kestro_x11_test). Everywhere else, and when that desktop could not start,
// they skip and say why:
//
//   TEST(X11Pointer, ...) {
//     KESTRO_REQUIRE_X11_SESSION();
//     ...
//   }

#include <cstdlib>
#include <optional>
#include <string>

namespace kestro::testing {

inline std::optional<std::string> x11SessionSkipReason() {
  if (!std::getenv("KESTRO_X11_SESSION"))
    return std::string("runs only inside the private X11 desktop of its *_x11 CTest entry "
                       "(app/testing/with_x11_session.sh)");
  if (const char* reason = std::getenv("KESTRO_X11_UNAVAILABLE"))
    return std::string("the private X11 desktop could not start: ") + reason;
  return std::nullopt;
}

}  // namespace kestro::testing

#define KESTRO_REQUIRE_X11_SESSION()                                          \
  do {                                                                        \
    if (auto kestroX11Skip = ::kestro::testing::x11SessionSkipReason())       \
      GTEST_SKIP() << *kestroX11Skip;                                         \
  } while (0)

// As above, and the private session bus the accessibility bus is started on (the CTest entry's
// DBUS option).
#define KESTRO_REQUIRE_X11_SESSION_AND_BUS()                                                     \
  do {                                                                                           \
    KESTRO_REQUIRE_X11_SESSION();                                                                \
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))                                                \
      GTEST_SKIP() << "no session bus for the accessibility bus (dbus-run-session is missing)";  \
  } while (0)
