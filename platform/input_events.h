#pragma once
// Synthetic mouse buttons, wheel steps and keys, delivered as if the user had made them (they
// reach whatever window is under the pointer or has keyboard focus). Pointer motion goes through
// `Pointer`. Where the session offers no way to post them, nothing can be posted:
// `unavailableReason` says why, naming the service the desktop lacks.

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/geometry/geometry.h"

namespace kestro::platform {

class InputEvents {
 public:
  virtual ~InputEvents() = default;
  // Why synthetic input cannot be posted in this session, or nothing when it can.
  virtual std::optional<std::string> unavailableReason() const = 0;
  // The same, once the desktop has been asked: where the service Kestro posts through must first
  // be started (and the user may be asked, in the desktop's own dialog, whether Kestro may use the
  // keyboard and pointer), this starts it and waits for it a while. Callers about to post await it
  // first.
  virtual QCoro::Task<std::optional<std::string>> ready() { co_return unavailableReason(); }
  // A mouse button pressed or released at a global point (top-left points). Buttons: 0 left,
  // 1 right, 2 middle. `clickState` numbers the clicks of a multiple click (1, then 2 for the
  // second click of a double click); backends without such a count rely on the timing. False
  // when the event could not be posted.
  virtual bool postButton(int button, bool down, int clickState, Point at) = 0;
  // One wheel event: signed lines on the vertical wheel (positive up) and on the horizontal
  // wheel (positive left), at the pointer.
  virtual bool postScroll(int verticalLines, int horizontalLines) = 0;
  // A key (X keysym) pressed or released, with the Modifier bits (input_monitor.h) held.
  virtual bool postKey(std::uint32_t keySym, bool down, std::uint32_t modifiers) = 0;
  // Text typed as if from a keyboard that has a key for each of its code points, whatever the
  // user's layout: every code point pressed and released in turn, no modifier held. Callers
  // hand in one user-perceived character at a time (a letter with its marks, a whole emoji
  // sequence). False when a key could not be posted.
  virtual bool postText(std::string_view text) = 0;
};

class Screens;
// The session's: XTest on an X11 display; on Wayland the desktop's own input service
// (platform/linux/desktop_backends.cpp says which). `screens` converts points to device pixels
// and must outlive the object (null: points are pixels).
std::unique_ptr<InputEvents> makeSystemInputEvents(const Screens* screens);

}  // namespace kestro::platform
