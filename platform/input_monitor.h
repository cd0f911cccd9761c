#pragma once
// Watching the user's mouse buttons, pointer movements and keys anywhere on the desktop without
// taking them: the events still reach the application they were meant for. Handlers run on the main thread.
// Events aimed at Kestro's own windows are left out unless a monitor asks for every window.
// Without an X display no monitor can be installed. Under Wayland no client sees another's
// events: a monitor of every window sees Kestro's own, and one of the other applications'
// cannot be installed.

#include <cstdint>
#include <functional>
#include <optional>

#include "core/geometry/geometry.h"

namespace kestro::platform {

struct InputEvent {
  // MouseMoved: the pointer moved, with or without a button held (drags included). ScrollWheel:
  // one step of a wheel or touchpad scroll.
  enum class Type { MouseDown, MouseUp, KeyDown, KeyUp, MouseMoved, ScrollWheel };
  Type type = Type::MouseUp;
  // Mouse: 0 left, 1 right, 2 middle, 3 and up further buttons. ScrollWheel: the step's
  // direction, 0 up, 1 down, 2 left, 3 right.
  int button = 0;
  // Mouse and movements: where it happened, in global top-left points.
  std::optional<Point> location;
  // Keys: the window system's key code and the key's symbol (X keysym), and whether the key is
  // a modifier (Shift, Control, Alt, Super, Caps Lock and the like) pressed or released alone.
  std::uint32_t keyCode = 0;
  std::uint32_t keySym = 0;
  bool isModifierKey = false;
  // Modifier state when the event happened, as Modifier bits.
  std::uint32_t modifiers = 0;
};

enum Modifier : std::uint32_t {
  ShiftModifier = 1u << 0,
  ControlModifier = 1u << 1,
  AltModifier = 1u << 2,
  SuperModifier = 1u << 3,
  CapsLockModifier = 1u << 4,
};

enum InputEventMask : std::uint32_t {
  MouseDownMask = 1u << 0,
  MouseUpMask = 1u << 1,
  KeyDownMask = 1u << 2,
  KeyUpMask = 1u << 3,
  MouseMovedMask = 1u << 4,
  ScrollWheelMask = 1u << 5,
};

inline std::uint32_t maskOf(InputEvent::Type type) {
  switch (type) {
    case InputEvent::Type::MouseDown: return MouseDownMask;
    case InputEvent::Type::MouseUp: return MouseUpMask;
    case InputEvent::Type::KeyDown: return KeyDownMask;
    case InputEvent::Type::KeyUp: return KeyUpMask;
    case InputEvent::Type::MouseMoved: return MouseMovedMask;
    case InputEvent::Type::ScrollWheel: return ScrollWheelMask;
  }
  return 0;
}

class GlobalInputMonitor {
 public:
  using Handler = std::function<void(const InputEvent&)>;
  enum class Scope {
    OtherApplications,  // events aimed at Kestro's own windows are left out
    AllApplications,
  };

  virtual ~GlobalInputMonitor() = default;
  virtual bool isAvailable() const = 0;
  // Installs a monitor for the event types of `mask`; absent when it cannot be installed.
  virtual std::optional<int> addMonitor(std::uint32_t mask, Handler handler,
                                        Scope scope = Scope::OtherApplications) = 0;
  // Removing a token that is not installed does nothing.
  virtual void removeMonitor(int token) = 0;
};

}  // namespace kestro::platform

#include <memory>

namespace kestro::platform {
class Screens;
// The session's: on X11 XRecord on a connection of its own, read on the main thread; on Wayland
// Kestro's own windows' events. `screens` converts device pixels to points and must outlive the
// monitor (null: pixels are points).
std::unique_ptr<GlobalInputMonitor> makeSystemInputMonitor(const Screens* screens);
}  // namespace kestro::platform
