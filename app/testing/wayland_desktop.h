#pragma once
// What a test on the private Wayland desktop (with_wayland_session.sh) asks of the compositor
// itself, where a program could not: where a window is and which one has the focus. sway tells
// it over its IPC socket (swaymsg); mutter tells a client nothing of the kind, so a test that
// needs a window's place there shows it full screen.

#include <QRect>

#include <optional>

namespace kestro::testing {

// Kestro's own windows go on XWayland, as the program puts them (chooseQtPlatform); the test's
// application then starts.
void ensureWaylandDesktopApplication();

// The inside of the process's window on the desktop, in global points (sway only).
std::optional<QRect> swayWindowRect(qint64 pid);
// Gives the process's window the keyboard focus (sway only); true when sway did.
bool swayFocus(qint64 pid);
// The process whose window has the keyboard focus (sway only); none while no window has it.
std::optional<qint64> swayFocusedPid();

// Chooses an entry of a status-notifier item's menu as the desktop's tray does when the user
// clicks it (com.canonical.dbusmenu's Event "clicked"): the item registered on the session bus by
// the process, the entry by its label. False when neither is there (yet).
bool chooseTrayMenuEntry(qint64 pid, const QString& label);

}  // namespace kestro::testing
