#pragma once
// Synthetic input on a wlroots compositor: a keyboard and a pointer of Kestro's own, made through
// the virtual keyboard (zwp_virtual_keyboard_v1) and virtual pointer (zwlr_virtual_pointer_v1)
// protocols. The compositor treats them as devices of the seat: their keys go to the window with
// keyboard focus, their pointer is the seat's one pointer.
//
// The keyboard's keymap is Kestro's (VirtualKeymap), so text in any script types as the
// characters themselves. The pointer moves in absolute positions over the compositor's output
// layout, which Kestro's screens describe in the same points. No client may read where the
// pointer is on Wayland: the pointer reports only where it last put it.

#include <memory>
#include <optional>
#include <string>

#include "core/geometry/geometry.h"
#include "platform/input_events.h"
#include "platform/pointer.h"

namespace kestro::platform {

class Screens;
class WaylandClient;

class WlrootsVirtualInput {
 public:
  // The devices on the client's compositor; `screens` (which must outlive it) gives the layout.
  WlrootsVirtualInput(std::shared_ptr<WaylandClient> client, const Screens* screens);
  ~WlrootsVirtualInput();
  WlrootsVirtualInput(const WlrootsVirtualInput&) = delete;
  WlrootsVirtualInput& operator=(const WlrootsVirtualInput&) = delete;

  std::optional<std::string> keyboardUnavailableReason() const;
  std::optional<std::string> pointerUnavailableReason() const;

  // Puts a key for the keysym in the keyboard's keymap. A new keymap resets the modifiers the
  // compositor holds: a chord makes its key ready before it presses the modifiers.
  bool prepareKey(std::uint32_t keysym);
  // A key (X keysym) pressed or released.
  bool key(std::uint32_t keysym, bool down);
  // Buttons 0 (left), 1 (right), 2 (middle).
  bool button(int button, bool down);
  // Signed wheel clicks: positive up, positive left.
  bool scroll(int verticalLines, int horizontalLines);
  bool moveTo(Point to);
  std::optional<Point> lastPosition() const { return lastPosition_; }

 private:
  struct Devices;
  bool sendKeymap();
  std::uint32_t now() const;

  std::shared_ptr<WaylandClient> client_;
  const Screens* screens_;
  std::unique_ptr<Devices> devices_;
  std::optional<Point> lastPosition_;
};

std::unique_ptr<InputEvents> makeWlrootsInputEvents(std::shared_ptr<WlrootsVirtualInput> devices);
std::unique_ptr<Pointer> makeWlrootsPointer(std::shared_ptr<WlrootsVirtualInput> devices);

}  // namespace kestro::platform
