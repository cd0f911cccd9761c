#pragma once
// One connection to the X server, opened on demand, with the property reads the X11 backends
// share. Xlib is not thread-safe per connection: each backend owns its connections and uses
// them on one thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace kestro::platform::x11 {

using Window = unsigned long;
using Atom = unsigned long;

// Why X11 cannot show Kestro the desktop (other applications, their keys, the pointer, idle
// time) in this session, or nothing when it can. In a Wayland session an X display is XWayland's,
// which shows only its own clients' windows.
enum class Absence { wayland, noDisplay };
std::optional<Absence> absence();
// The same as a phrase: "this needs an X11 session; …" or "no X display is set …".
std::optional<std::string> unavailableReason();
// Why Kestro's own windows cannot be X11 windows (no X display, not even XWayland's), or nothing.
std::optional<std::string> ownWindowsUnavailableReason();

class Connection {
 public:
  // What the connection is for: looking at the desktop (refused in a Wayland session), or
  // Kestro's own windows (an X11 session's display or XWayland's).
  enum class Reach { desktop, ownWindows };
  // Opens the display named by DISPLAY; `isOpen()` tells whether it worked. For the desktop, in a
  // Wayland session it stays closed.
  explicit Connection(Reach reach = Reach::desktop);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool isOpen() const { return display_ != nullptr; }
  _XDisplay* display() const { return display_; }
  Window root() const { return root_; }
  int fd() const;
  Atom atom(const char* name);

  // Properties of a window; absent when missing or of another format.
  std::optional<std::vector<unsigned long>> cardinals(Window w, const char* property, Atom type);
  std::optional<Window> windowProperty(Window w, const char* property);
  std::optional<std::string> stringProperty(Window w, const char* property);
  // WM_CLASS as (instance, class).
  std::optional<std::pair<std::string, std::string>> wmClass(Window w);
  // _NET_WM_PID of the window, else of the first client window (one with WM_STATE) below it, a
  // few levels deep (window managers wrap clients in frames).
  std::optional<std::int64_t> pidOf(Window w);
  // The client window (with WM_STATE) at or below `w`, or `w` itself.
  Window clientWindow(Window w);
  // The top-level window (the root's child) that holds the point in root pixels, looking
  // through windows that take no input; absent over the bare root.
  std::optional<Window> topLevelAt(int rootX, int rootY);
  // The top-level window (the root's child) that contains `w`, or `w` when it is one.
  Window topLevelOf(Window w);
  // Where the window is on the root window, in pixels (x, y, width, height); absent when it
  // cannot be read.
  std::optional<std::array<int, 4>> rootGeometry(Window w);
  void flush();
  void sync();

 private:
  _XDisplay* display_ = nullptr;
  Window root_ = 0;
};

}  // namespace kestro::platform::x11
