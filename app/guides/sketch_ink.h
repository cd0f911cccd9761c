#pragma once
// Sketch shapes as marker ink: each stroke grows from its start to its end along its slightly
// trembling outline, with a soft glow of its own colour; filled shapes get a faint tint once
// their outline is complete; captions are rounded pills whose text types itself out. Ink is
// laid out once when drawn and painted at any moment from the time since then.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVector>

#include <optional>
#include <vector>

#include "core/guides/sketch_shape.h"

class QPainter;

namespace kestro::guides {

// "red", "blue", "green", "white"; anything else amber.
QColor inkColor(const std::string& name);

struct InkItem {
  SketchPlan::Persist persist = SketchPlan::Persist::Step;
  QColor color;
  // Stroke (absent for labels): the trembling outline in canvas points, and arrowhead barbs.
  QVector<QPointF> path;
  std::vector<double> cumulative;  // length along the path at each point
  QVector<QLineF> barbs;
  bool dashed = false;
  bool filled = false;  // tinted inside (rect, ellipse, polygon)
  // Caption pill (absent without text).
  std::optional<QRectF> pill;
  QString text;
  int characters = 0;  // grapheme clusters of the text
  QVector<int> characterEnds;  // UTF-16 length of the first n+1 characters
  // Timing, in seconds of the canvas clock.
  double begin = 0;
  double duration = 0;
  std::optional<double> fadeStart;
  double fadeFrom = 1;

  // The stroke and its glow as drawn so far, in pictures of the item's own bounds: a stroke only
  // ever grows, so each frame adds just the new stretch and composites the pictures. Both are
  // drawn opaque (overlapping segments then leave no marks); the glow is laid on translucent.
  struct Raster {
    QImage glow;
    QImage core;
    QPointF origin;
    double drawnLength = 0;
    bool barbsDrawn = false;
  };
  mutable Raster raster;

  // What shows at `now`: how much of the stroke (0–1, eased), the tint's and the pill's opacity,
  // how many characters, and the item's overall opacity.
  double strokeProgress(double now) const;
  double fillOpacity(double now) const;
  double pillOpacity(double now) const;
  int typedCharacters(double now) const;
  double opacity(double now) const;
};

// Lays out one shape on a canvas whose top-left is `origin` (global top-left points) and whose
// bounds are `bounds` (canvas points): absent when the shape makes no ink (a stroke of fewer than
// two points).
std::optional<InkItem> layOutInk(const SketchPlan::Shape& shape, Point origin, const QRectF& bounds, double begin);

// Paints every item as it shows at `now`.
void paintInk(QPainter& painter, const std::vector<const InkItem*>& items, double now);

}  // namespace kestro::guides
