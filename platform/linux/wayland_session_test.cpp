#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/x11_display.h"
#include "platform/linux/x11_input_monitor.h"
#include "platform/linux/x11_pointer.h"
#include "platform/linux/x11_workspace.h"
#include "platform/window_system.h"
#include "app/testing/event_loop.h"
#include "app/testing/scoped_env.h"

namespace kestro::platform {
namespace {

using testing::ScopedEnv;

TEST(WaylandSession, TheX11ServicesSayTheyAreUnavailable) {
  testing::ensureCoreApplication();
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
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

TEST(WaylandSession, NoDisplayIsUnavailableToo) {
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv session("XDG_SESSION_TYPE", nullptr);
  ScopedEnv display("DISPLAY", "");
  ASSERT_TRUE(x11::unavailableReason());
  EXPECT_FALSE(X11Pointer(nullptr).isAvailable());
}

}  // namespace
}  // namespace kestro::platform
