#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/desktop_session.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_input_monitor.h"
#include "platform/linux/x11_pointer.h"
#include "platform/linux/x11_workspace.h"
#include "platform/window_system.h"
#include "app/testing/event_loop.h"
#include "app/testing/scoped_env.h"
#include "app/testing/wayland_session.h"

namespace kestro::platform {
namespace {

using testing::ScopedEnv;

// In a Wayland session no X11 part looks at the desktop: an X display there is XWayland's, which
// shows only its own clients.
TEST(WaylandSession, TheX11ServicesSayTheyAreUnavailable) {
  testing::ensureCoreApplication();
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
  ScopedEnv display("DISPLAY", "");
  ASSERT_TRUE(x11::unavailableReason());
  EXPECT_NE(x11::unavailableReason()->find("Wayland"), std::string::npos);

  X11Pointer pointer(nullptr);
  EXPECT_FALSE(pointer.isAvailable());
  EXPECT_EQ(pointer.position(), (Point{0, 0}));
  EXPECT_FALSE(pointer.anyButtonDown());
  EXPECT_FALSE(pointer.postMove({10, 10}));
  EXPECT_FALSE(pointer.warp({10, 10}));

  X11InputMonitor monitor(nullptr);
  EXPECT_FALSE(monitor.isAvailable());
  EXPECT_FALSE(monitor.addMonitor(MouseUpMask, [](const InputEvent&) {}, GlobalInputMonitor::Scope::OtherApplications));

  X11Workspace workspace;
  EXPECT_FALSE(workspace.frontmostApplication());

  auto windowSystem = makeSystemWindowSystem();
  EXPECT_TRUE(windowSystem->overlaysUnavailableReason());
  EXPECT_FALSE(windowSystem->hasCompositor());
}

TEST(WaylandSession, XWaylandServesKestrosOwnWindowsOnly) {
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
  ScopedEnv display("DISPLAY", ":93");
  EXPECT_TRUE(x11::unavailableReason());
  EXPECT_FALSE(x11::ownWindowsUnavailableReason());
  ScopedEnv noDisplay("DISPLAY", "");
  ASSERT_TRUE(x11::ownWindowsUnavailableReason());
  EXPECT_NE(x11::ownWindowsUnavailableReason()->find("XWayland"), std::string::npos);
}

TEST(WaylandSession, NoDisplayIsUnavailableToo) {
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv session("XDG_SESSION_TYPE", nullptr);
  ScopedEnv display("DISPLAY", "");
  ASSERT_TRUE(x11::unavailableReason());
  EXPECT_FALSE(X11Pointer(nullptr).isAvailable());
}

// On the private Wayland desktop: the session is told as the compositor has it, Kestro's own X
// connection opens on XWayland, and what would look at the desktop through it stays shut.
TEST(WaylandDesktop, TheSessionIsToldAsTheCompositorHasIt) {
  KESTRO_REQUIRE_WAYLAND_SESSION();
  testing::ensureCoreApplication();
  const DesktopSession& session = desktopSession();
  EXPECT_EQ(session.kind, SessionKind::wayland);
  EXPECT_TRUE(session.wayland.reached) << session.describe();
  ASSERT_TRUE(session.ownWindowsOnX11()) << session.describe();
  EXPECT_FALSE(session.x11SeesDesktop());
  const bool sway = testing::waylandCompositor() == "sway";
  EXPECT_EQ(session.compositor, sway ? Compositor::wlroots : Compositor::gnome);
  // wlroots offers the protocols that stand in for X11's; mutter offers its own D-Bus services.
  EXPECT_EQ(session.wayland.layerShell, sway) << session.describe();
  EXPECT_EQ(session.wayland.virtualKeyboard, sway) << session.describe();
  EXPECT_EQ(session.wayland.virtualPointer, sway) << session.describe();
  EXPECT_EQ(session.wayland.foreignToplevel, sway) << session.describe();
  EXPECT_NE(session.describe().find("desktop session: wayland"), std::string::npos);

  EXPECT_TRUE(x11::Connection(x11::Connection::Reach::ownWindows).isOpen());
  EXPECT_FALSE(x11::Connection().isOpen());
  EXPECT_FALSE(X11Pointer(nullptr).isAvailable());
  EXPECT_FALSE(X11InputMonitor(nullptr).isAvailable());
  EXPECT_FALSE(X11Workspace().frontmostApplication());
  EXPECT_FALSE(makeSystemWindowSystem()->overlaysUnavailableReason());
}

}  // namespace
}  // namespace kestro::platform
