#include "platform/desktop_windows.h"
#include "platform/linux/x11_display.h"
#include "platform/window_system.h"

#include <X11/Xlib.h>

#include <string>

namespace kestro::platform {

namespace {

class X11WindowSystem final : public WindowSystem {
 public:
  std::optional<std::string> overlaysUnavailableReason() const override {
    if (auto reason = x11::ownWindowsUnavailableReason()) return reason;
    if (!connection_.isOpen()) return std::string("the X display could not be opened");
    return std::nullopt;
  }

  bool hasCompositor() override {
    if (!connection_.isOpen()) return false;
    std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(connection_.display()));
    return XGetSelectionOwner(connection_.display(), connection_.atom(name.c_str())) != None;
  }

  bool inputShapeTakenAtMap() const override { return platform::inputShapeTakenAtMap(); }

 private:
  // Kestro's overlays are its own windows: on XWayland as in an X11 session.
  mutable x11::Connection connection_{x11::Connection::Reach::ownWindows};
};

}  // namespace

std::unique_ptr<WindowSystem> makeSystemWindowSystem() { return std::make_unique<X11WindowSystem>(); }

}  // namespace kestro::platform
