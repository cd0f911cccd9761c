/*
 * Turns a region in global top-left points into a grab of the one screen under its centre, then
 * reports the area really covered back in those points. Both flags are ignored.
 */
#include "app/guides/desktop_seams.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "app/guides/guide_look.h"

namespace kestro::guides {

QCoro::Task<std::optional<CapturedRegion>> QtScreenRegionCapturer::captureNative(Rect region, bool, bool) {
  // Enlarged before the centre is taken, so the centre of the grown region picks the screen.
  region.width = std::max(region.width, 64.0);
  region.height = std::max(region.height, 64.0);
  const QRect wanted = toQtGlobal(region);
  QScreen* screen = QGuiApplication::screenAt(wanted.center());
  if (!screen) co_return std::nullopt;
  const QRect clipped = wanted.intersected(screen->geometry());
  if (clipped.isEmpty()) co_return std::nullopt;
  const QRect local = clipped.translated(-screen->geometry().topLeft());
  QPixmap picture = screen->grabWindow(0, local.x(), local.y(), local.width(), local.height());
  if (picture.isNull()) co_return std::nullopt;
  const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
  // The region describes the clipped part, which may be smaller than what was asked for.
  CapturedRegion out{picture.toImage(), Rect{double(clipped.x() - origin.x()), double(clipped.y() - origin.y()),
                                             double(clipped.width()), double(clipped.height())}};
  co_return out;
}

}  // namespace kestro::guides
