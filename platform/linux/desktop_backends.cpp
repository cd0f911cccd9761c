// Which of the desktop's services stands behind each seam. An X11 session shows every client
// the desktop, so X11 serves every seam there. A Wayland session shows a client only its own
// windows: each seam goes through the service that this desktop's family offers for it.
//
//   seam                 X11          GNOME                      KDE            wlroots (sway, ...)
//   keys, buttons,       XTest        RemoteDesktop portal       RemoteDesktop  virtual keyboard and
//   pointer motion                    (mutter's own service on   portal         virtual pointer
//                                     a bare mutter)                            protocols
//   the application      EWMH's       the accessibility bus's    as GNOME       the foreign toplevel
//   in front             active       activation and focus                      protocol's active
//                        window       events                                    window, its process
//                                                                               from the bus
//
// A desktop that lacks the service of its row answers, at the seam, with a sentence naming the
// service it lacks.

#include "platform/linux/desktop_backends.h"

#include "platform/desktop_session.h"
#include "platform/idle.h"
#include "platform/input_events.h"
#include "platform/linux/wayland_client.h"
#include "platform/linux/wayland_workspace.h"
#include "platform/linux/wlroots_virtual_input.h"
#include "platform/linux/x11_pointer.h"
#include "platform/linux/x11_workspace.h"
#include "platform/pointer.h"
#include "platform/screen_capture.h"

namespace kestro::platform {

namespace {

// The keyboard and the pointer are one pair of devices of the seat: the input events and the
// pointer share them.
std::shared_ptr<WlrootsVirtualInput> sharedVirtualInput(const Screens* screens) {
  static std::weak_ptr<WlrootsVirtualInput> current;
  if (auto devices = current.lock()) return devices;
  auto devices = std::make_shared<WlrootsVirtualInput>(WaylandClient::shared(), screens);
  current = devices;
  return devices;
}

bool wayland() { return desktopSession().kind == SessionKind::wayland; }

}  // namespace

std::unique_ptr<InputEvents> makeSystemInputEvents(const Screens* screens) {
  if (!wayland()) return makeXTestInputEvents(screens);
  return makeWlrootsInputEvents(sharedVirtualInput(screens));
}

std::unique_ptr<Pointer> makeSystemPointer(const Screens* screens) {
  if (!wayland()) return std::make_unique<X11Pointer>(screens);
  return makeWlrootsPointer(sharedVirtualInput(screens));
}

std::unique_ptr<Workspace> makeSystemWorkspace() {
  if (!wayland()) return std::make_unique<X11Workspace>();
  return std::make_unique<WaylandWorkspace>(desktopSession().wayland.foreignToplevel ? WaylandClient::shared() : nullptr);
}

std::unique_ptr<ScreenCapture> makeSystemScreenCapture(const Screens* screens) { return makeQtScreenCapture(screens); }

std::unique_ptr<Idle> makeSystemIdle() { return makeX11Idle(); }

}  // namespace kestro::platform
