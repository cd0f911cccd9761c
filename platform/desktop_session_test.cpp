/*
 * Checks how a session's environment strings, and what the compositor offers, become a decision
 * and its one-line description. The first test runs a table of environments through
 * decideDesktopSession without an offer and compares the kind, the compositor and the two X11
 * answers. The second pins the exact wording of describe(), so rewording that text means changing
 * the expected strings too.
 */
#include "platform/desktop_session.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro::platform {
namespace {

// What the environment says decides the session's kind; an X display beside Wayland is
// XWayland's, for Kestro's own windows only.
TEST(DesktopSession, TheEnvironmentDecidesTheKindAndWhereKestrosWindowsGo) {
  struct Case {
    const char* name;
    SessionEnvironment environment;
    SessionKind kind;
    Compositor compositor;
    // Follows the X display, not the kind: sway with no display expects false, GNOME with ":0"
    // expects true.
    bool ownWindowsOnX11;
    // True just for the X11 rows; a Wayland session with ":0" still expects false.
    bool x11SeesDesktop;
  };
  // Environments are filled by position: Wayland socket, X display, session type, desktop name,
  // sway's IPC socket. Reordering those fields would change what the rows mean.
  const Case cases[] = {
      {"plain X11", {"", ":0", "x11", "XFCE", ""}, SessionKind::x11, Compositor::unknown, true, true},
      {"X11 without a session type", {"", ":1", "", "", ""}, SessionKind::x11, Compositor::unknown, true, true},
      {"GNOME on Wayland with XWayland", {"wayland-0", ":0", "wayland", "GNOME", ""}, SessionKind::wayland,
       Compositor::gnome, true, false},
      {"Ubuntu's GNOME names itself first", {"wayland-0", ":0", "wayland", "ubuntu:GNOME", ""},
       SessionKind::wayland, Compositor::gnome, true, false},
      {"KDE Plasma", {"wayland-0", ":1", "wayland", "KDE", ""}, SessionKind::wayland, Compositor::kde, true, false},
      {"sway without XWayland", {"wayland-1", "", "wayland", "sway", ""}, SessionKind::wayland,
       Compositor::wlroots, false, false},
      {"a wlroots compositor known by its socket", {"wayland-1", ":0", "", "", "/run/user/1000/sway-ipc.sock"},
       SessionKind::wayland, Compositor::wlroots, true, false},
      {"a session type of Wayland but no socket named", {"", ":0", "wayland", "", ""}, SessionKind::wayland,
       Compositor::unknown, true, false},
      {"an unknown compositor", {"wayland-0", "", "wayland", "Weston", ""}, SessionKind::wayland,
       Compositor::unknown, false, false},
      {"nothing at all", {"", "", "tty", "", ""}, SessionKind::none, Compositor::unknown, false, false},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ carries on after a mismatch, so the row's name is needed to tell which environment
    // failed.
    SCOPED_TRACE(c.name);
    const DesktopSession session = decideDesktopSession(c.environment);
    EXPECT_EQ(session.kind, c.kind);
    EXPECT_EQ(session.compositor, c.compositor);
    EXPECT_EQ(session.ownWindowsOnX11(), c.ownWindowsOnX11);
    EXPECT_EQ(session.x11SeesDesktop(), c.x11SeesDesktop);
  }
}

TEST(DesktopSession, TheStartLineNamesTheKindAndWhatTheCompositorOffers) {
  WaylandOffer offer;
  offer.reached = true;
  offer.layerShell = offer.virtualKeyboard = offer.idleNotify = true;
  EXPECT_EQ(decideDesktopSession({"wayland-1", ":0", "wayland", "sway", ""}, offer).describe(),
            "desktop session: wayland (sway, wlroots); Kestro's windows on XWayland :0; the compositor offers "
            "layer-shell, virtual keyboard, idle notify");
  // Reached with nothing offered reads as "none of the wlroots protocols"; the default offer in
  // the next check reads as "did not answer".
  EXPECT_EQ(decideDesktopSession({"wayland-0", "", "wayland", "GNOME", ""}, WaylandOffer{true}).describe(),
            "desktop session: wayland (GNOME); no XWayland; the compositor offers none of the wlroots "
            "protocols");
  EXPECT_EQ(decideDesktopSession({"wayland-0", ":0", "wayland", "", ""}).describe(),
            "desktop session: wayland (unknown compositor); Kestro's windows on XWayland :0; the compositor did "
            "not answer");
  EXPECT_EQ(decideDesktopSession({"", ":3", "x11", "", ""}).describe(), "desktop session: x11; X display :3");
  // An empty environment still gets a sentence, which names both missing variables.
  EXPECT_EQ(decideDesktopSession({}).describe(), "desktop session: none (neither WAYLAND_DISPLAY nor DISPLAY is set)");
  // An X11 session's answer never carries a Wayland offer.
  EXPECT_FALSE(decideDesktopSession({"", ":0", "x11", "", ""}, offer).wayland.layerShell);
}

}  // namespace
}  // namespace kestro::platform
