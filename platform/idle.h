#pragma once
// How long the user has been away from the keyboard and pointer: the seconds since the last key
// press or pointer movement, click or scroll anywhere on the desktop. The overnight planning
// waits for it, the half-hourly nudge is only offered to a user who is there, and a proactive
// chip that expires unseen gives its showing back. Main thread.

#include <memory>
#include <optional>
#include <string>

namespace kestro::platform {

class Idle {
 public:
  virtual ~Idle() = default;
  // 0 when it cannot be told (the user counts as present).
  virtual double secondsSinceLastInput() = 0;
  // Why it cannot be told in this session, naming the service the desktop lacks; nothing when
  // it can.
  virtual std::optional<std::string> unavailableReason() const { return std::nullopt; }
};

// The session's. X11: the screen-saver extension's idle time. Wayland: the desktop's own idle
// service (GNOME's IdleMonitor, the freedesktop ScreenSaver of KDE, the idle notification
// protocols of wlroots compositors; platform/linux/desktop_backends.cpp says which). Without
// one, always 0.
std::unique_ptr<Idle> makeSystemIdle();

}  // namespace kestro::platform
