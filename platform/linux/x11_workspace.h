#pragma once
// The frontmost application on X11, from the window manager's _NET_ACTIVE_WINDOW. Its id is
// the executable of the window's _NET_WM_PID, else its WM_CLASS class; its name the WM_CLASS
// class, else the executable's file name.

#include <memory>

#include "platform/linux/x11_display.h"
#include "platform/workspace.h"

class QSocketNotifier;

namespace kestro::platform {

class X11Workspace final : public Workspace {
  Q_OBJECT
 public:
  X11Workspace();
  bool isAvailable() const { return connection_.isOpen(); }
  std::optional<RunningApplication> frontmostApplication() override;
  std::optional<Rect> frontmostWindowPixelFrame() override;
  // The application of one window (a client window or its frame).
  std::optional<RunningApplication> applicationOf(x11::Window window);

 private:
  void readEvents();

  // Queries go over one connection and property-change events arrive on another: a reply read
  // on a connection can pull its pending events into Xlib's queue, where the socket notifier
  // would never see them.
  x11::Connection connection_;
  x11::Connection events_;
  QSocketNotifier* notifier_ = nullptr;
  unsigned long activeAtom_ = 0;
  unsigned long desktopAtom_ = 0;
  std::optional<x11::Window> lastActive_;
};

}  // namespace kestro::platform
