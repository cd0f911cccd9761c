/*
 * Supplies the drawing and coordinate helpers for overlays. noteSize and drawNote share one font,
 * so a panel sized from the former fits the text the latter draws.
 */
#include "app/guides/guide_look.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace kestro::guides {

QColor amber(double opacity) { return QColor::fromRgbF(1.0f, 0.72f, 0.2f, static_cast<float>(opacity)); }

namespace {
QFont noteFont() {
  QFont font = QGuiApplication::font();
  font.setPointSizeF(13);
  font.setWeight(QFont::DemiBold);
  return font;
}
}  // namespace

QSizeF noteSize(const QString& note) {
  QFontMetricsF metrics(noteFont());
  // The added 20 and 10 are padding for both sides together: 10 left and right, 5 above and below.
  return {std::ceil(metrics.horizontalAdvance(note)) + 20, std::ceil(metrics.height()) + 10};
}

void drawNote(QPainter& p, const QString& note, QPointF center) {
  const QSizeF size = noteSize(note);
  const QRectF box(center.x() - size.width() / 2, center.y() - size.height() / 2, size.width(), size.height());
  p.save();
  QPainterPath capsule;
  capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
  // A soft shadow: a few widening strokes of faint black around the capsule.
  for (int i = 4; i >= 1; --i) {
    // Runs from widest and faintest to narrowest and darkest: width 8 at alpha 16, down to width 2
    // at alpha 42. Half of each stroke falls outside the box, so the shadow reaches 4 points
    // beyond noteSize.
    p.setPen(QPen(QColor(0, 0, 0, static_cast<int>(0.33 * 255 / (i + 1))), i * 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(capsule);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(amber(0.92));
  p.drawPath(capsule);
  p.setPen(Qt::white);
  p.setFont(noteFont());
  p.drawText(box, Qt::AlignCenter, note);
  p.restore();
}

namespace {
QPoint primaryOrigin() {
  QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? primary->geometry().topLeft() : QPoint();
}
}  // namespace

QRect toQtGlobal(const Rect& r) {
  // With the primary display's origin at (1920, 0) in Qt's coordinates, x = 10 becomes 1930.
  const QPoint o = primaryOrigin();
  return QRect(static_cast<int>(std::lround(r.x)) + o.x(), static_cast<int>(std::lround(r.y)) + o.y(),
               static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
}

QPointF toQtGlobal(Point p) {
  const QPoint o = primaryOrigin();
  return {p.x + o.x(), p.y + o.y()};
}

}  // namespace kestro::guides
