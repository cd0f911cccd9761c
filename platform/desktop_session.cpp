#include "platform/desktop_session.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "core/text/text.h"

namespace kestro::platform {

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// XDG_CURRENT_DESKTOP is a colon-separated list, most specific first ("ubuntu:GNOME").
Compositor compositorOf(const SessionEnvironment& environment) {
  static const std::vector<std::pair<const char*, Compositor>> kDesktops = {
      {"gnome", Compositor::gnome},     {"unity", Compositor::gnome},     {"pantheon", Compositor::gnome},
      {"kde", Compositor::kde},         {"sway", Compositor::wlroots},    {"hyprland", Compositor::wlroots},
      {"river", Compositor::wlroots},   {"wayfire", Compositor::wlroots}, {"labwc", Compositor::wlroots},
      {"dwl", Compositor::wlroots},     {"qtile", Compositor::wlroots},
  };
  for (const std::string& name : text::split(environment.currentDesktop, ':'))
    for (const auto& [known, family] : kDesktops)
      if (text::asciiLower(name) == known) return family;
  if (!environment.swaySocket.empty()) return Compositor::wlroots;
  return Compositor::unknown;
}

const char* nameOf(Compositor compositor) {
  switch (compositor) {
    case Compositor::gnome: return "GNOME";
    case Compositor::kde: return "KDE";
    case Compositor::wlroots: return "wlroots";
    case Compositor::unknown: break;
  }
  return "unknown compositor";
}

}  // namespace

SessionEnvironment SessionEnvironment::fromProcess() {
  return {variable("WAYLAND_DISPLAY"), variable("DISPLAY"), variable("XDG_SESSION_TYPE"),
          variable("XDG_CURRENT_DESKTOP"), variable("SWAYSOCK")};
}

// A Wayland session names itself in either variable; an X display beside it is XWayland's.
SessionKind sessionKindOf(const SessionEnvironment& environment) {
  if (!environment.waylandDisplay.empty() || environment.sessionType == "wayland") return SessionKind::wayland;
  if (!environment.display.empty()) return SessionKind::x11;
  return SessionKind::none;
}

DesktopSession decideDesktopSession(const SessionEnvironment& environment, const WaylandOffer& offer) {
  DesktopSession session;
  session.kind = sessionKindOf(environment);
  session.x11Display = environment.display;
  const std::vector<std::string> names = text::split(environment.currentDesktop, ':');
  session.desktop = names.empty() ? std::string() : names.front();
  if (session.kind == SessionKind::wayland) {
    session.compositor = compositorOf(environment);
    session.wayland = offer;
  }
  return session;
}

std::string DesktopSession::describe() const {
  std::string line = "desktop session: ";
  switch (kind) {
    case SessionKind::x11:
      line += "x11";
      if (!desktop.empty()) line += " (" + desktop + ")";
      return line + "; X display " + x11Display;
    case SessionKind::none:
      return line + "none (neither WAYLAND_DISPLAY nor DISPLAY is set)";
    case SessionKind::wayland: break;
  }
  const std::string family = nameOf(compositor);
  line += "wayland (";
  if (desktop.empty()) line += family;
  else if (text::asciiLower(desktop) == text::asciiLower(family)) line += desktop;
  else line += desktop + ", " + family;
  line += ")";
  line += ownWindowsOnX11() ? "; Kestro's windows on XWayland " + x11Display : "; no XWayland";
  if (!wayland.reached) return line + "; the compositor did not answer";
  std::vector<std::string> offered;
  if (wayland.layerShell) offered.emplace_back("layer-shell");
  if (wayland.virtualKeyboard) offered.emplace_back("virtual keyboard");
  if (wayland.virtualPointer) offered.emplace_back("virtual pointer");
  if (wayland.foreignToplevel) offered.emplace_back("foreign toplevel");
  if (wayland.idleNotify) offered.emplace_back("idle notify");
  if (wayland.kdeIdle) offered.emplace_back("KDE idle");
  return line + (offered.empty() ? "; the compositor offers none of the wlroots protocols"
                                 : "; the compositor offers " + text::join(offered, ", "));
}

void chooseQtPlatform(const DesktopSession& session) {
  if (session.kind != SessionKind::wayland || !session.ownWindowsOnX11()) return;
  if (const char* chosen = std::getenv("QT_QPA_PLATFORM"); chosen && *chosen) return;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

}  // namespace kestro::platform
