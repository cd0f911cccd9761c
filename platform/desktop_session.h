#pragma once
// What the user's desktop session offers Kestro, decided once at start and said in one line.
//
// An X11 session shows every client the whole desktop: other applications' windows and keys,
// the pointer, idle time. A Wayland session shows a client only its own surfaces; what reaches
// other applications or the desktop's keys goes through the desktop's own services instead
// (portals, the compositor's protocols, AT-SPI). Kestro's own windows may still be X11 windows
// there, on XWayland, which places and stacks them as an X11 desktop does; but what X11 shows of
// the desktop through XWayland is only XWayland's own windows, so no X11 part that looks at the
// desktop is used in a Wayland session.

#include <string>

namespace kestro::platform {

enum class SessionKind { x11, wayland, none };

// The family of a Wayland session's compositor: each offers a different set of the services that
// stand in for what X11 gives every client.
enum class Compositor { unknown, gnome, kde, wlroots };

// The Wayland globals Kestro can use, as the compositor advertised them.
struct WaylandOffer {
  bool reached = false;          // the compositor's socket answered the registry's question
  bool layerShell = false;       // zwlr_layer_shell_v1: surfaces placed on an output's edge, above windows
  bool virtualKeyboard = false;  // zwp_virtual_keyboard_manager_v1
  bool virtualPointer = false;   // zwlr_virtual_pointer_manager_v1
  bool foreignToplevel = false;  // zwlr_foreign_toplevel_manager_v1: the windows of other clients
  bool idleNotify = false;       // ext_idle_notifier_v1
  bool kdeIdle = false;          // org_kde_kwin_idle: the older idle protocol of KWin and sway 1.7
};

// The process environment the decision reads.
struct SessionEnvironment {
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string display;         // DISPLAY
  std::string sessionType;     // XDG_SESSION_TYPE
  std::string currentDesktop;  // XDG_CURRENT_DESKTOP
  std::string swaySocket;      // SWAYSOCK

  static SessionEnvironment fromProcess();
};

struct DesktopSession {
  SessionKind kind = SessionKind::none;
  Compositor compositor = Compositor::unknown;
  // The desktop's own name for itself ("GNOME", "KDE", "sway"), empty when it gives none.
  std::string desktop;
  // The X display Kestro's own windows use: the session's in an X11 session, XWayland's in a
  // Wayland one; empty when there is none.
  std::string x11Display;
  WaylandOffer wayland;

  bool ownWindowsOnX11() const { return !x11Display.empty(); }
  // X11 shows Kestro the desktop itself: other applications, their keys, the pointer, idle time.
  bool x11SeesDesktop() const { return kind == SessionKind::x11; }
  // The start line: "desktop session: wayland (sway, wlroots); Kestro's windows on XWayland :0;
  // the compositor offers layer-shell, virtual keyboard, ...".
  std::string describe() const;
};

// The decision, from the environment and what the compositor advertised (a default offer where
// it was not asked).
DesktopSession decideDesktopSession(const SessionEnvironment& environment, const WaylandOffer& offer = {});
SessionKind sessionKindOf(const SessionEnvironment& environment);

// This process's session: decided (and the compositor asked) on the first call, then kept.
const DesktopSession& desktopSession();

// Before the application object exists: Kestro's windows go on XWayland where a Wayland session
// has it (Qt would otherwise make them Wayland windows, which cannot place or raise themselves),
// unless the user chose Qt's platform.
void chooseQtPlatform(const DesktopSession& session);

}  // namespace kestro::platform
