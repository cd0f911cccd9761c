#pragma once
// The look the pointer and guide overlays share: the amber accent and the note capsule (13-point
// semibold white text, padded 10 × 5, on an amber capsule at 0.92 with a soft black shadow).

#include <QColor>
#include <QRect>
#include <QString>

#include "core/geometry/geometry.h"

class QPainter;

namespace kestro::guides {

QColor amber(double opacity = 1.0);
// The capsule's size for a note.
QSizeF noteSize(const QString& note);
// Draws the capsule centred at `center`.
void drawNote(QPainter& painter, const QString& note, QPointF center);

// Global top-left points (origin at the primary display's top-left) to Qt's global
// coordinates, and back.
QRect toQtGlobal(const Rect& rect);
QPointF toQtGlobal(Point p);

}  // namespace kestro::guides
