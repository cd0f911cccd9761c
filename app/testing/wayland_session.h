#pragma once
// Tests against a real Wayland desktop run inside the private one that with_wayland_session.sh
// starts (register them with kestro_wayland_test). Everywhere else, and when that desktop could
// not start, they skip and say why:
//
//   TEST(WaylandDesktop, ...) {
//     KESTRO_REQUIRE_WAYLAND_SESSION();
//     ...
//   }

#include <cstdlib>
#include <optional>
#include <string>

namespace kestro::testing {

inline std::optional<std::string> waylandSessionSkipReason() {
  if (!std::getenv("KESTRO_WAYLAND_SESSION"))
    return std::string("runs only inside the private Wayland desktop of its *_wayland CTest entry "
                       "(app/testing/with_wayland_session.sh)");
  if (const char* reason = std::getenv("KESTRO_WAYLAND_UNAVAILABLE"))
    return std::string("the private Wayland desktop could not start: ") + reason;
  return std::nullopt;
}

// "sway" or "mutter": the compositor of the private desktop.
inline std::string waylandCompositor() {
  const char* name = std::getenv("KESTRO_WAYLAND_COMPOSITOR");
  return name ? name : "";
}

}  // namespace kestro::testing

#define KESTRO_REQUIRE_WAYLAND_SESSION()                                        \
  do {                                                                          \
    if (auto kestroWaylandSkip = ::kestro::testing::waylandSessionSkipReason()) \
      GTEST_SKIP() << *kestroWaylandSkip;                                       \
  } while (0)
