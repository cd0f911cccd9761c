#include "platform/linux/x11_workspace.h"

#include <QSocketNotifier>

#include <filesystem>
#include <system_error>

#include <X11/Xlib.h>

namespace kestro::platform {

X11Workspace::X11Workspace() {
  if (!connection_.isOpen() || !events_.isOpen()) return;
  activeAtom_ = events_.atom("_NET_ACTIVE_WINDOW");
  desktopAtom_ = events_.atom("_NET_CURRENT_DESKTOP");
  XSelectInput(events_.display(), events_.root(), PropertyChangeMask);
  events_.sync();
  lastActive_ = connection_.windowProperty(connection_.root(), "_NET_ACTIVE_WINDOW");
  notifier_ = new QSocketNotifier(events_.fd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

void X11Workspace::readEvents() {
  Display* d = events_.display();
  bool activeChanged = false;
  bool desktopChanged = false;
  // Requests made elsewhere on this connection may have read events into Xlib's queue already:
  // XPending takes those as well as what waits on the socket.
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type != PropertyNotify || ev.xproperty.window != events_.root()) continue;
    if (ev.xproperty.atom == activeAtom_) activeChanged = true;
    if (ev.xproperty.atom == desktopAtom_) desktopChanged = true;
  }
  if (desktopChanged) emit desktopSwitched();
  if (!activeChanged) return;
  auto active = connection_.windowProperty(connection_.root(), "_NET_ACTIVE_WINDOW");
  if (active == lastActive_) return;
  lastActive_ = active;
  emit applicationActivated(active ? applicationOf(*active) : std::nullopt);
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
  if (!connection_.isOpen()) return std::nullopt;
  auto active = connection_.windowProperty(connection_.root(), "_NET_ACTIVE_WINDOW");
  if (!active) return std::nullopt;
  return applicationOf(*active);
}

std::optional<Rect> X11Workspace::frontmostWindowPixelFrame() {
  if (!connection_.isOpen()) return std::nullopt;
  auto active = connection_.windowProperty(connection_.root(), "_NET_ACTIVE_WINDOW");
  if (!active || !*active) return std::nullopt;
  const auto geometry = connection_.rootGeometry(connection_.topLevelOf(*active));
  if (!geometry) return std::nullopt;
  return Rect{double((*geometry)[0]), double((*geometry)[1]), double((*geometry)[2]), double((*geometry)[3])};
}

std::optional<RunningApplication> X11Workspace::applicationOf(x11::Window window) {
  if (!connection_.isOpen() || !window) return std::nullopt;
  x11::Window client = connection_.clientWindow(window);
  RunningApplication app;
  std::string executable;
  if (auto pid = connection_.pidOf(client)) {
    app.pid = *pid;
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe", ec);
    if (!ec) {
      app.id = path.string();
      executable = path.filename().string();
    }
  }
  auto cls = connection_.wmClass(client);
  std::string className = cls ? (!cls->second.empty() ? cls->second : cls->first) : std::string();
  if (app.id.empty()) app.id = className;
  app.name = !className.empty() ? className : executable;
  if (app.id.empty() && app.name.empty() && app.pid == 0) return std::nullopt;
  return app;
}

}  // namespace kestro::platform
