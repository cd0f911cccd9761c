#pragma once
// Pictures of the screen. A region is given in global top-left points; the picture comes at the
// display's pixel density (the density of the first display it touches when it spans several),
// with parts outside every display black. X11 cannot leave Kestro's own windows out of a
// picture: `excludeOwnWindows` is honoured only where the window system can.

#include <QImage>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>

#include "core/geometry/geometry.h"

namespace kestro::platform {

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Why the screen cannot be captured in this session, or nothing when it can.
  virtual std::optional<std::string> unavailableReason() const = 0;
  // The same, once the desktop has been asked: where pictures come from a service that must first
  // be started (a stream of the screen, which the user may be asked to share in the desktop's own
  // dialog), this starts it and waits for it a while. Callers about to capture await it first;
  // a capture before then may come back empty.
  virtual QCoro::Task<std::optional<std::string>> ready() { co_return unavailableReason(); }
  // A capture now would not make the desktop ask the user (its consent was given, or it asks
  // for none): what runs without the user's ask (the panel's sampling of what is behind it)
  // captures only then.
  virtual bool capturesWithoutAsking() const { return !unavailableReason(); }
  // Keyboard input is reserved for a password entry: nothing may be captured meanwhile.
  virtual bool isSecureInputActive() = 0;
  // The picture, or nothing when it could not be taken.
  virtual std::optional<QImage> grab(Rect region, bool excludeOwnWindows, bool includeCursor) = 0;
};

class Screens;
// The session's: on X11 QScreen::grabWindow of each display the region touches, the cursor drawn
// from XFixes; on Wayland the desktop's screenshot portal or screen cast
// (platform/linux/desktop_backends.cpp says which). `screens` must outlive the object.
std::unique_ptr<ScreenCapture> makeSystemScreenCapture(const Screens* screens);

}  // namespace kestro::platform
