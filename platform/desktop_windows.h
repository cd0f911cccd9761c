#pragma once
// Window-manager hints for Kestro's own floating windows (the notch panel, overlays) that Qt has
// no API for.

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

// In a Wayland session Kestro's floating panels are X11 windows on XWayland that the compositor
// does not manage (override-redirect): a managed one would be placed where the compositor likes
// (sway centres a floating window), and the compositor stacks an unmanaged one above every window
// and never gives it the focus. A panel that must take the keyboard (the typing row) becomes a
// managed window for as long as it holds it, since only a managed window is given the focus.
// False in an X11 session, whose window manager places and stacks as asked.
bool floatsPanelsUnmanaged();

// Whether the compositor takes an unmanaged window's input shape only when the window is mapped
// (GNOME's mutter 43: a shape set or changed later, or a move, leaves all of the window taking
// the pointer), so that a new shape needs the window mapped anew. False where it never takes one
// (sway's XWayland windows take every click inside them), and in an X11 session.
bool inputShapeTakenAtMap();

// Puts a managed top-level window at `rect` (global pixels) where the compositor places such
// windows itself whatever the window asks (sway, through its IPC: floating, no border, on every
// workspace, at that position); false where the window's own geometry is kept (X11, GNOME, KDE),
// or the compositor did not take the request.
bool placeManagedWindow(QWindow& window, const QRect& rect);

// The output the user works on, as the compositor says it (sway: the focused output, through its
// IPC), by its name ("HDMI-A-1"); none where the session does not tell it. XWayland's own pointer
// is never asked: it moves only over XWayland's windows.
std::optional<std::string> activeOutputName();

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
