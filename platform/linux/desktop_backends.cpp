// Which of the desktop's services stands behind each seam. An X11 session shows every client
// the desktop, so X11 serves every seam there. A Wayland session shows a client only its own
// windows: each seam goes through the service that this desktop's family offers for it.
//
//   seam               X11            GNOME                       KDE             wlroots (sway, ...)
//   keys, buttons,     XTest          the RemoteDesktop portal    the Remote-     the virtual keyboard and
//   the wheel, the                    (mutter's own service       Desktop portal  pointer protocols (else
//   pointer's moves                   where GNOME Shell is not                    the RemoteDesktop portal)
//                                     there to show its dialog)
//   pictures of the    the X server   the Screenshot portal       the Screenshot  the Screenshot portal
//   screen             (Qt's grab)    (mutter's own screen cast   portal (else    (else the remote
//                                     without GNOME Shell)        the session's   desktop's stream)
//                                                                 stream)
//   idle time          the screen     mutter's IdleMonitor        the idle notification protocols
//                      saver                                      (ext-idle-notify, else KDE's older
//                      extension                                  one), else the freedesktop screen saver
//   the application    EWMH's active  the accessibility bus's activation and focus events; on wlroots
//   in front           window         the foreign toplevel list's active window, its process from the bus
//
// The keyboard, the pointer and the screen's stream of a remote-desktop session are one session
// (one consent), shared by the seams. A desktop that lacks the service of its row answers, at
// the seam, with a sentence naming the service it lacks.

#include "platform/linux/desktop_backends.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "platform/desktop_session.h"
#include "platform/idle.h"
#include "platform/input_events.h"
#include "platform/linux/atspi_activity.h"
#include "platform/linux/compositor_keymap.h"
#include "platform/linux/desktop_idle.h"
#include "platform/linux/portal_screenshot.h"
#include "platform/linux/remote_desktop.h"
#include "platform/linux/remote_desktop_backends.h"
#include "platform/linux/wayland_client.h"
#include "platform/linux/wayland_workspace.h"
#include "platform/linux/wlroots_virtual_input.h"
#include "platform/linux/x11_pointer.h"
#include "platform/linux/x11_workspace.h"
#include "platform/linux/xdg_portal.h"
#include "platform/pointer.h"
#include "platform/screen_capture.h"

namespace kestro::platform {

namespace {

bool wayland() { return desktopSession().kind == SessionKind::wayland; }

bool busHas(const char* name) {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  return bus && bus->isServiceRegistered(QString::fromLatin1(name)).value();
}

// GNOME Shell shows the portal's dialogs; a bare mutter has only its own services.
bool bareMutter() { return desktopSession().compositor == Compositor::gnome && !busHas("org.gnome.Shell"); }

std::optional<RemoteDesktopSession::Transport> remoteDesktopTransport() {
  if (bareMutter() && busHas("org.gnome.Mutter.RemoteDesktop")) return RemoteDesktopSession::Transport::mutter;
  if (portalVersion(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.portal.RemoteDesktop")))
    return RemoteDesktopSession::Transport::portal;
  return std::nullopt;
}

template <typename T, typename Make>
std::shared_ptr<T> shared(std::weak_ptr<T>& current, Make make) {
  if (auto existing = current.lock()) return existing;
  std::shared_ptr<T> made = make();
  current = made;
  return made;
}

// The keyboard and the pointer are one pair of devices of the seat.
std::shared_ptr<WlrootsVirtualInput> sharedVirtualInput(const Screens* screens) {
  static std::weak_ptr<WlrootsVirtualInput> current;
  return shared(current, [&] { return std::make_shared<WlrootsVirtualInput>(WaylandClient::shared(), screens); });
}

// Null where the desktop offers no remote desktop.
std::shared_ptr<RemoteDesktopSession> sharedRemoteDesktop() {
  static std::weak_ptr<RemoteDesktopSession> current;
  static const auto transport = remoteDesktopTransport();
  if (!transport) return nullptr;
  return shared(current, [&] { return std::make_shared<RemoteDesktopSession>(*transport, QDBusConnection::sessionBus()); });
}

std::shared_ptr<AtspiActivity> sharedActivity() {
  static std::weak_ptr<AtspiActivity> current;
  return shared(current, [] { return std::make_shared<AtspiActivity>(QCoreApplication::applicationPid(), nullptr); });
}

// A seam this desktop offers Kestro nothing for.
class NoInput final : public InputEvents {
 public:
  std::optional<std::string> unavailableReason() const override {
    return std::string(
        "this desktop offers Kestro no way to press keys or buttons: it has neither the remote-desktop portal "
        "(org.freedesktop.portal.RemoteDesktop) nor the virtual keyboard and pointer protocols");
  }
  bool postButton(int, bool, int, Point) override { return false; }
  bool postScroll(int, int) override { return false; }
  bool postKey(std::uint32_t, bool, std::uint32_t) override { return false; }
  bool postText(std::string_view) override { return false; }
};

class NoPointer final : public Pointer {
 public:
  bool isAvailable() const override { return false; }
  Point position() override { return {}; }
  bool isButtonDown(int) override { return false; }
  bool postMove(Point) override { return false; }
  bool warp(Point) override { return false; }
};

class NoCapture final : public ScreenCapture {
 public:
  std::optional<std::string> unavailableReason() const override {
    return std::string(
        "this desktop offers Kestro no pictures of the screen: it has neither the screenshot portal "
        "(org.freedesktop.portal.Screenshot) nor the remote-desktop portal's screen cast");
  }
  bool isSecureInputActive() override { return false; }
  std::optional<QImage> grab(Rect, bool, bool) override { return std::nullopt; }
};

bool wlrootsInput() {
  const WaylandOffer& offer = desktopSession().wayland;
  return offer.virtualKeyboard && offer.virtualPointer;
}

}  // namespace

std::unique_ptr<InputEvents> makeSystemInputEvents(const Screens* screens) {
  if (!wayland()) return makeXTestInputEvents(screens);
  if (wlrootsInput()) return makeWlrootsInputEvents(sharedVirtualInput(screens));
  auto session = sharedRemoteDesktop();
  if (!session) return std::make_unique<NoInput>();
  static std::weak_ptr<CompositorKeymap> layouts;
  auto layout = shared(layouts, [] { return std::make_shared<CompositorKeymap>(WaylandClient::shared()); });
  auto activity = sharedActivity();
  return makeRemoteDesktopInputEvents(std::move(session), std::move(layout),
                                      [activity](std::string_view text) { return activity->insertAtFocus(text); });
}

std::unique_ptr<Pointer> makeSystemPointer(const Screens* screens) {
  if (!wayland()) return std::make_unique<X11Pointer>(screens);
  if (wlrootsInput()) return makeWlrootsPointer(sharedVirtualInput(screens));
  if (auto session = sharedRemoteDesktop()) return makeRemoteDesktopPointer(std::move(session));
  return std::make_unique<NoPointer>();
}

std::unique_ptr<ScreenCapture> makeSystemScreenCapture(const Screens* screens) {
  if (!wayland()) return makeQtScreenCapture(screens);
  if (!bareMutter() && portalVersion(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.portal.Screenshot")))
    return makePortalScreenCapture(screens);
  if (auto session = sharedRemoteDesktop()) return makeStreamScreenCapture(std::move(session));
  return std::make_unique<NoCapture>();
}

std::unique_ptr<Workspace> makeSystemWorkspace() {
  if (!wayland()) return std::make_unique<X11Workspace>();
  return std::make_unique<WaylandWorkspace>(desktopSession().wayland.foreignToplevel ? WaylandClient::shared() : nullptr);
}

std::unique_ptr<Idle> makeSystemIdle() {
  if (!wayland()) return makeX11Idle();
  if (desktopSession().compositor == Compositor::gnome) return makeMutterIdle(QDBusConnection::sessionBus());
  if (auto idle = makeWaylandIdle(WaylandClient::shared())) return idle;
  return makeScreenSaverIdle(QDBusConnection::sessionBus());
}

}  // namespace kestro::platform
