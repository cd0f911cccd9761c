#pragma once
// How long the user has been away on a Wayland desktop, from the desktop's own services:
//   GNOME         org.gnome.Mutter.IdleMonitor's GetIdletime (milliseconds, on the session bus)
//   KDE, wlroots  the compositor's idle notification protocols: ext_idle_notifier_v1, else the
//                 older org_kde_kwin_idle (KWin, sway before 1.8)
//   otherwise     org.freedesktop.ScreenSaver's GetSessionIdleTime (milliseconds, as KDE's
//                 screen saver counts them; it refuses the question in a Wayland session, so the
//                 protocols come first there)
// The protocols tell only when the user went idle for a given time and when the user came back:
// Kestro asks to be told after one second without input, and counts from one second before it
// was told. Each answer is asked afresh, bounded in time; a service that does not answer gives 0
// (the user counts as present).

#include <QDBusConnection>

#include <memory>

#include "platform/idle.h"

namespace kestro::platform {

class WaylandClient;

// Null when the compositor offers neither protocol.
std::unique_ptr<Idle> makeWaylandIdle(std::shared_ptr<WaylandClient> client);
std::unique_ptr<Idle> makeMutterIdle(QDBusConnection bus);
std::unique_ptr<Idle> makeScreenSaverIdle(QDBusConnection bus);

}  // namespace kestro::platform
