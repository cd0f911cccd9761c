#pragma once
// How long the user has been away from the keyboard and pointer: the seconds since the last key
// press or pointer movement, click or scroll anywhere on the desktop. The overnight planning
// waits for it, the half-hourly nudge is only offered to a user who is there, and a proactive
// chip that expires unseen gives its showing back. Main thread.

#include <memory>

namespace kestro::platform {

class Idle {
 public:
  virtual ~Idle() = default;
  // 0 when it cannot be told (the user counts as present).
  virtual double secondsSinceLastInput() = 0;
};

// X11: the screen-saver extension's idle time. Under Wayland, or without the extension, always 0.
std::unique_ptr<Idle> makeSystemIdle();

}  // namespace kestro::platform
