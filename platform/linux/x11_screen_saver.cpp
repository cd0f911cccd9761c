#include "platform/linux/x11_screen_saver.h"

#include <QSocketNotifier>

#include "platform/idle.h"
#include "platform/linux/desktop_backends.h"
#include "platform/linux/x11_display.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace kestro::platform {

X11ScreenSaver::X11ScreenSaver(QObject* parent) : QObject(parent), connection_(std::make_unique<x11::Connection>()) {
  Display* display = connection_->display();
  if (!display) return;
  int eventBase = 0, errorBase = 0;
  if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) return;
  eventBase_ = eventBase;
  XScreenSaverSelectInput(display, connection_->root(), ScreenSaverNotifyMask);
  XFlush(display);
  notifier_ = new QSocketNotifier(connection_->fd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

X11ScreenSaver::~X11ScreenSaver() = default;

void X11ScreenSaver::readEvents() {
  Display* display = connection_->display();
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != eventBase_ + ScreenSaverNotify) continue;
    const auto* notify = reinterpret_cast<const XScreenSaverNotifyEvent*>(&event);
    if (notify->state == ScreenSaverOn) emit saverStarted();
    if (notify->state == ScreenSaverOff) emit saverEnded();
  }
}

std::optional<double> X11ScreenSaver::idleSeconds() {
  if (!isAvailable()) return std::nullopt;
  XScreenSaverInfo info{};
  const bool read = XScreenSaverQueryInfo(connection_->display(), connection_->root(), &info);
  readQueuedEventsLater();
  if (!read) return std::nullopt;
  return static_cast<double>(info.idle) / 1000.0;
}

bool X11ScreenSaver::isBlanked() {
  const bool blanked = x11::screenBlanked(*connection_);
  readQueuedEventsLater();
  return blanked;
}

// A reply read from the socket brings along the events that came before it: they wait in Xlib's
// queue, where the socket notifier never sees them. Read on the next turn, not inside the query.
void X11ScreenSaver::readQueuedEventsLater() {
  Display* display = connection_->display();
  if (display && XEventsQueued(display, QueuedAlready) > 0)
    QMetaObject::invokeMethod(this, &X11ScreenSaver::readEvents, Qt::QueuedConnection);
}

bool x11::screenBlanked(Connection& connection) {
  Display* display = connection.display();
  if (!display) return false;
  int eventBase = 0, errorBase = 0;
  if (XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
    XScreenSaverInfo info{};
    if (XScreenSaverQueryInfo(display, connection.root(), &info) && info.state == ScreenSaverOn) return true;
  }
  if (!DPMSQueryExtension(display, &eventBase, &errorBase) || !DPMSCapable(display)) return false;
  CARD16 level = DPMSModeOn;
  BOOL enabled = False;
  return DPMSInfo(display, &level, &enabled) && enabled && level != DPMSModeOn;
}

namespace {

class X11Idle final : public Idle {
 public:
  double secondsSinceLastInput() override { return saver_.idleSeconds().value_or(0); }

 private:
  X11ScreenSaver saver_;
};

}  // namespace

std::unique_ptr<Idle> makeX11Idle() { return std::make_unique<X11Idle>(); }

}  // namespace kestro::platform
