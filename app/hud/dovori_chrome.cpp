/*
 * Builds three shared gradients through one helper, each kept in a function-local static, so the
 * returned references stay valid between calls.
 */
#include "app/hud/dovori_chrome.h"

namespace kestro::DovoriChrome {
namespace {

QLinearGradient vertical(const QColor& top, const QColor& bottom) {
  // In ObjectMode these end points are fractions of the filled shape's bounding box, not pixels.
  QLinearGradient g(0, 0, 0, 1);
  g.setCoordinateMode(QGradient::ObjectMode);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  return g;
}

}  // namespace

const QLinearGradient& primaryFill() {
  static const QLinearGradient g = vertical(Qt::white, QColor::fromRgbF(0.88f, 0.88f, 0.90f));
  return g;
}

const QLinearGradient& secondaryFill() {
  static const QLinearGradient g =
      vertical(QColor::fromRgbF(1, 1, 1, 0.16f), QColor::fromRgbF(1, 1, 1, 0.10f));
  return g;
}

const QLinearGradient& dangerFill() {
  static const QLinearGradient g =
      vertical(QColor::fromRgbF(0.86f, 0.20f, 0.36f), QColor::fromRgbF(0.69f, 0.12f, 0.27f));
  return g;
}

}  // namespace kestro::DovoriChrome
