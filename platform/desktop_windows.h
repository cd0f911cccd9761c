#pragma once
// Window-manager hints for Kestro's own floating windows (the notch panel, overlays) that Qt has
// no API for.

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QRect;
class QWindow;

namespace kestro::platform {

// The desktop number that means "every virtual desktop".
inline constexpr std::uint32_t kAllDesktops = 0xFFFFFFFFu;

// Keeps a top-level window on every virtual desktop (X11: _NET_WM_DESKTOP 0xFFFFFFFF, set on the
// window and, once mapped, asked of the window manager). False where the window system has no
// such notion (offscreen, Wayland) or the window has no native handle yet.
bool showOnAllDesktops(QWindow& window);

// The window's _NET_WM_DESKTOP as the X server holds it; none off X11 or when unset.
std::optional<std::uint32_t> windowDesktop(const QWindow& window);

// Gives the window the keyboard itself (X11: SetInputFocus at the current time), whatever the
// window manager made of the application's request to activate it: one that guards against focus
// stealing refuses a request stamped with the application's last input, and the gesture that asked
// for the window was read off the server, not by the application. A window that is not mapped yet
// cannot take the focus; off X11, or without a native handle, nothing is offered.
enum class InputFocus { taken, notMappedYet, notOffered };
InputFocus takeInputFocus(QWindow& window);

// Lets the pointer reach the window only inside `rects` (the window's own coordinates, in
// points); clicks anywhere else go to the windows below (X11: the Shape extension's input
// region). False off X11, without the extension, or before the window has a native handle.
bool setInputShape(QWindow& window, const std::vector<QRect>& rects);

// Shows only the parts of the window inside `rects` (same coordinates); none at all when `rects`
// is empty, the whole window again when `rects` is nullopt (X11: the Shape extension's bounding
// region). Unlike QWidget::setMask, Qt's own painting is not clipped to it: a shape of thousands
// of rectangles would make every repaint of the window clip, clear and send as many pieces.
// False off X11, without the extension, or before the window has a native handle.
// ShapeSend::withRepaint, asked for as Qt is about to repaint the window, leaves the request to go
// out with the repaint's pixels: one write to the server for both instead of two (or with
// sendWindowRequests, should nothing be repainted).
enum class ShapeSend { now, withRepaint };
bool setWindowShape(QWindow& window, const std::optional<std::vector<QRect>>& rects,
                    ShapeSend send = ShapeSend::now);
// Sends what still waits to go to the window system; nothing when all has gone (none off X11).
void sendWindowRequests();

// Whether other windows cover the whole of a top-level window, as the window system reports it
// (X11: the window's VisibilityNotify, asked for on a connection of Kestro's own, so that no
// change Qt makes to the window keeps it from coming). A compositing manager draws every window
// off screen, so under one a window never counts as covered. Reports on the main thread.
class WindowOcclusion : public QObject {
  Q_OBJECT
 public:
  ~WindowOcclusion() override = default;
  virtual bool isFullyCovered() const = 0;

 signals:
  void changed(bool fullyCovered);
};

// Starts watching the window; none off X11 or before the window has a native handle.
std::unique_ptr<WindowOcclusion> watchWindowOcclusion(QWindow& window);

}  // namespace kestro::platform
