#include "platform/linux/qt_screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "platform/desktop_windows.h"

namespace kestro::platform {

namespace {

// A stable number per connector name ("HDMI-1"), never 0.
std::uint32_t displayNumberOf(const QString& name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name.toUtf8()) {
    h ^= c;
    h *= 16777619u;
  }
  return h == 0 ? 1 : h;
}

Rect rectFrom(const QRect& r, const QPoint& origin) {
  return {double(r.x() - origin.x()), double(r.y() - origin.y()), double(r.width()), double(r.height())};
}

}  // namespace

QtScreens::QtScreens() {
  auto* app = qGuiApp;
  if (!app) return;
  connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
    watch(s);
    emit changed();
  });
  connect(app, &QGuiApplication::screenRemoved, this, [this] { emit changed(); });
  connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { emit changed(); });
  for (QScreen* s : QGuiApplication::screens()) watch(s);
}

void QtScreens::watch(QScreen* screen) {
  connect(screen, &QScreen::geometryChanged, this, [this] { emit changed(); });
  connect(screen, &QScreen::availableGeometryChanged, this, [this] { emit changed(); });
  connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { emit changed(); });
}

std::vector<ScreenInfo> QtScreens::screens() const {
  std::vector<ScreenInfo> out;
  if (!qGuiApp) return out;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return out;
  QList<QScreen*> ordered{primary};
  for (QScreen* s : QGuiApplication::screens())
    if (s != primary) ordered.append(s);

  QScreen* main = nullptr;
  if (QWindow* focus = QGuiApplication::focusWindow()) main = focus->screen();
  if (!main && floatsPanelsUnmanaged()) {
    // A Wayland session: the output the compositor says the user works on. XWayland's pointer
    // moves only over XWayland's windows, so it tells nothing of where the user is.
    if (std::optional<std::string> output = activeOutputName()) {
      for (QScreen* s : ordered)
        if (s->name().toStdString() == *output) main = s;
    }
  } else if (!main) {
    main = QGuiApplication::screenAt(QCursor::pos());
  }
  if (!main) main = primary;

  // Qt's global space keeps each screen's top-left in device pixels and scales only sizes, so
  // the top-left is also the screen's pixel origin in the window system.
  const QPoint origin = primary->geometry().topLeft();
  for (QScreen* s : ordered) {
    ScreenInfo info;
    info.frame = rectFrom(s->geometry(), origin);
    info.visibleFrame = rectFrom(s->availableGeometry(), origin);
    info.scale = s->devicePixelRatio() > 0 ? s->devicePixelRatio() : 1.0;
    info.pixelOrigin = {double(s->geometry().x()), double(s->geometry().y())};
    info.displayNumber = displayNumberOf(s->name());
    info.isMain = s == main;
    info.name = s->name().toStdString();
    out.push_back(std::move(info));
  }
  return out;
}

std::unique_ptr<Screens> makeSystemScreens() { return std::make_unique<QtScreens>(); }

}  // namespace kestro::platform
