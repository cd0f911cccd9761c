/*
 * Turns sketch shapes into ink items and paints those items for a given moment. layOutInk fixes
 * what does not change with time: the trembling path in canvas points, the running length at each
 * path point, the arrow barbs and the caption's box and character ends. The InkItem methods then
 * derive progress and opacity from the time alone, and paintInk combines the two. The stroke is
 * the exception to painting afresh: its pixels stay in the item's mutable raster, which growStroke
 * extends by the newly reached length, so painting a const item still changes it.
 */
#include "app/guides/sketch_ink.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

#include "core/guides/guide_motion.h"
#include "core/guides/sketch_geometry.h"

namespace kestro::guides {

using SketchPlan::Kind;

QColor inkColor(const std::string& name) {
  if (name == "red") return QColor::fromRgbF(0.95f, 0.36f, 0.30f);
  if (name == "blue") return QColor::fromRgbF(0.25f, 0.56f, 0.96f);
  if (name == "green") return QColor::fromRgbF(0.24f, 0.78f, 0.42f);
  if (name == "white") return QColor::fromRgbF(0.98f, 0.98f, 0.98f);
  return QColor::fromRgbF(1.0f, 0.72f, 0.20f);
}

namespace {

constexpr double kStrokeWidth = 4.5;
constexpr double kTremor = 1.8;
constexpr double kBarbLength = 16;
constexpr double kFillAlpha = 0.13;
constexpr double kFillReveal = 0.3;
constexpr double kPillAppear = 0.15;
constexpr double kTypingStep = 0.07;
constexpr double kFadeSeconds = 0.35;

QFont captionFont() {
  QFont font = QGuiApplication::font();
  font.setPointSizeF(13);
  font.setWeight(QFont::DemiBold);
  return font;
}

double clamp01(double v) { return std::min(std::max(v, 0.0), 1.0); }

// Ease in and out (the standard timing curve, close enough as a smoothstep).
double easeInEaseOut(double t) { return t * t * (3 - 2 * t); }

}  // namespace

double InkItem::strokeProgress(double now) const {
  // Without a duration the stroke is complete at once, which also avoids dividing by zero.
  // Otherwise time is eased: a quarter of the duration gives 0.0625 × 2.5 ≈ 0.16 of the length,
  // half gives exactly 0.5.
  if (duration <= 0) return now >= begin ? 1 : 0;
  return easeInEaseOut(clamp01((now - begin) / duration));
}

double InkItem::fillOpacity(double now) const {
  if (!filled) return 0;
  // Counts from the end of the outline: 0.15 s after it the tint is at half of 0.13, and the clamp
  // holds it at zero before.
  return kFillAlpha * clamp01((now - begin - duration) / kFillReveal);
}

double InkItem::pillOpacity(double now) const { return pill ? clamp01((now - begin) / kPillAppear) : 0; }

// The 1e-9 absorbs rounding in the division: 1.33 / 0.07 may come out just below 19, and floor
// would then show the 20th character late.
int InkItem::typedCharacters(double now) const {
  if (!pill || now < begin) return 0;
  // The first character at `begin`, then one more every 70 ms.
  int n = 1 + static_cast<int>(std::floor((now - begin) / kTypingStep + 1e-9));
  return std::min(n, characters);
}

double InkItem::opacity(double now) const {
  if (!fadeStart) return 1;
  // Starts from the opacity the ink had when its fade began, so there is no jump: from 0.6, half
  // the fade time leaves 0.3.
  return fadeFrom * (1 - clamp01((now - *fadeStart) / kFadeSeconds));
}

// The shape comes in global points; subtracting `origin` makes the stroke, barbs and pill relative
// to the canvas.
std::optional<InkItem> layOutInk(const SketchPlan::Shape& shape, Point origin, const QRectF& bounds, double begin) {
  InkItem item;
  item.persist = shape.persist;
  item.color = inkColor(shape.color);
  item.begin = begin;
  item.duration = SketchGeometry::drawSeconds(shape);
  item.dashed = shape.dashed;

  if (shape.kind != Kind::Label) {
    auto points = SketchGeometry::wobbled(SketchGeometry::outline(shape), kTremor, SketchGeometry::seed(shape));
    // Gives up the whole item, so a caption on such a shape is not laid out either.
    if (points.size() < 2) return std::nullopt;
    item.path.reserve(static_cast<int>(points.size()));
    double total = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      QPointF p(points[i].x - origin.x, points[i].y - origin.y);
      // Runs before the append, so back() is still the previous point. `cumulative` gets one entry
      // per path point, starting at 0: the points (0,0), (3,4), (3,10) give 0, 5, 11.
      if (i > 0) total += std::hypot(p.x() - item.path.back().x(), p.y() - item.path.back().y());
      item.path.append(p);
      item.cumulative.push_back(total);
    }
    // The barbs are taken from the arrow's two given points, not from the trembling outline.
    if (shape.kind == Kind::Arrow && shape.points.size() == 2) {
      for (const auto& [a, b] : SketchGeometry::arrowBarbs(shape.points[0], shape.points[1], kBarbLength))
        item.barbs.append(QLineF(a.x - origin.x, a.y - origin.y, b.x - origin.x, b.y - origin.y));
    }
    item.filled = shape.filled && (shape.kind == Kind::Rect || shape.kind == Kind::Ellipse || shape.kind == Kind::Polygon);
  }

  if (shape.text) {
    Point anchor;
    if (shape.kind == Kind::Label) {
      // front() needs a label to carry at least one point.
      anchor = shape.points.front() - origin;
    } else {
      Rect box = SketchGeometry::boundingBox(shape.points);
      anchor = Point{box.midX(), box.minY() - CaptionPill::aboveFigure} - origin;
    }
    item.text = QString::fromStdString(*shape.text);
    QFontMetricsF metrics(captionFont());
    // The padding of 20 and 10 is what paintItem takes off again as 10 and 5 on each side; change
    // them together or the text no longer fits its box.
    Size size{std::ceil(metrics.horizontalAdvance(item.text)) + 20, std::ceil(metrics.height()) + 10};
    Point at = CaptionPill::origin(anchor, size, {bounds.x(), bounds.y(), bounds.width(), bounds.height()});
    item.pill = QRectF(at.x, at.y, size.width, size.height);
    // Records where each visible character ends, in UTF-16 units, so typing never splits one. An
    // "e" with a combining accent followed by "x" gives the ends 2 and 3, hence two characters.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, item.text);
    while (graphemes.toNextBoundary() > 0) item.characterEnds.append(static_cast<int>(graphemes.position()));
    item.characters = static_cast<int>(item.characterEnds.size());
  }
  return item;
}

namespace {

constexpr double kGlowWidth = kStrokeWidth + 8;
constexpr double kGlowAlpha = 0.3;
constexpr double kDashOn = 10, kDashOff = 7;

// The stretches of the path between two lengths, as polylines; a dashed stroke keeps only the
// stretches that fall on its dashes.
std::vector<QPolygonF> stretches(const InkItem& item, double from, double to) {
  std::vector<std::pair<double, double>> ranges;
  if (!item.dashed) {
    ranges.emplace_back(from, to);
  } else {
    const double period = kDashOn + kDashOff;
    // Starts at the dash period that holds `from`, so dashes stay fixed to the path however the
    // frames divide it. Growing from 12 to 30, the dash 0–10 is already past and dropped, and
    // 17–27 is kept.
    for (double start = std::floor(from / period) * period; start < to; start += period) {
      const double a = std::max(start, from), b = std::min(start + kDashOn, to);
      if (b > a) ranges.emplace_back(a, b);
    }
  }
  std::vector<QPolygonF> out;
  const auto& cum = item.cumulative;
  // Interpolates on the segment from point i - 1 to point i, so i must be at least 1. The 1e-9
  // keeps repeated points, whose lengths are equal, from dividing by zero.
  auto at = [&](std::size_t i, double length) {
    const double before = cum[i - 1], after = cum[i];
    const double f = (length - before) / std::max(after - before, 1e-9);
    return item.path[static_cast<int>(i - 1)] + (item.path[static_cast<int>(i)] - item.path[static_cast<int>(i - 1)]) * f;
  };
  // With the lengths 0, 5, 11 of the points (0,0), (3,4), (3,10), the range 3 to 8 gives (1.8,
  // 2.4), then the corner (3,4), then (3,7).
  for (auto [a, b] : ranges) {
    // The segment holding a, then every point before b, then b.
    std::size_t i = 1;
    while (i + 1 < cum.size() && cum[i] < a) ++i;
    QPolygonF piece;
    piece << at(i, std::min(a, cum[i]));
    while (i < cum.size() && cum[i] < b) {
      piece << item.path[static_cast<int>(i)];
      ++i;
    }
    // i may have run past the last point if b exceeds the total, so it is held to the last
    // segment.
    piece << at(std::min(i, cum.size() - 1), b);
    out.push_back(piece);
  }
  return out;
}

// Allocates both pictures once, on the first call, large enough for the complete stroke and its
// barbs, so they need no resizing while the stroke grows.
void prepareRaster(const InkItem& item) {
  auto& r = item.raster;
  if (!r.core.isNull()) return;
  QRectF bounds = QPolygonF(item.path).boundingRect();
  for (const QLineF& barb : item.barbs) bounds |= QRectF(barb.p1(), barb.p2()).normalized();
  // Half the glow's width plus 2 points: 8.25 on each side.
  const double margin = kGlowWidth / 2 + 2;
  bounds.adjust(-margin, -margin, margin, margin);
  const QRect pixels = bounds.toAlignedRect();
  r.origin = pixels.topLeft();
  r.core = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
  r.core.fill(Qt::transparent);
  r.glow = r.core.copy();
}

// Segments are drawn one by one with square ends, which close the joins of a smooth curve and
// the corners of a rectangle: Qt fills a long wide polyline as one polygon, at a cost that grows
// much faster than its length. `ends` get round dots (the stroke's start and finish).
void rasterize(const InkItem& item, const std::vector<QPolygonF>& stretches, const std::vector<QPointF>& ends = {}) {
  // A frame that falls inside a dash gap, such as 11 to 15, has nothing to add.
  if (stretches.empty() && ends.empty()) return;
  QVector<QLineF> segments;
  // Repeated points are skipped, as a zero-length line has no direction for its square ends.
  for (const QPolygonF& stretch : stretches)
    for (int i = 1; i < stretch.size(); ++i)
      if (stretch[i] != stretch[i - 1]) segments.append(QLineF(stretch[i - 1], stretch[i]));
  auto& r = item.raster;
  for (auto [layer, width] : {std::pair{&r.glow, kGlowWidth}, std::pair{&r.core, kStrokeWidth}}) {
    QPainter p(layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-r.origin);
    p.setPen(QPen(item.color, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawLines(segments);
    p.setPen(Qt::NoPen);
    p.setBrush(item.color);
    for (const QPointF& end : ends) p.drawEllipse(end, width / 2, width / 2);
  }
}

void growStroke(const InkItem& item, double progress) {
  prepareRaster(item);
  auto& r = item.raster;
  const double total = item.cumulative.back();
  const double until = total * progress;
  // Painting the same or an earlier moment again adds nothing; the pictures keep the longest
  // length reached.
  if (until > r.drawnLength) {
    std::vector<QPointF> ends;
    // drawnLength is 0 just until the first stretch is drawn, so the starting dot is placed once.
    // Dashed strokes get no dots.
    if (r.drawnLength == 0 && !item.dashed) ends.push_back(item.path.front());
    if (progress >= 1 && !item.dashed) ends.push_back(item.path.back());
    rasterize(item, stretches(item, r.drawnLength, until), ends);
    r.drawnLength = until;
  }
  // The barbs join the shaft once it reaches the tip.
  if (progress >= 1 && !r.barbsDrawn && !item.barbs.isEmpty()) {
    // The barbs bypass stretches(), so they are solid even on a dashed arrow.
    std::vector<QPolygonF> barbs;
    std::vector<QPointF> tips;
    for (const QLineF& b : item.barbs) {
      barbs.push_back(QPolygonF{b.p1(), b.p2()});
      tips.push_back(b.p2());
    }
    rasterize(item, barbs, tips);
    r.barbsDrawn = true;
  }
}

void paintItem(QPainter& p, const InkItem& item, double now) {
  const double alpha = item.opacity(now);
  if (alpha <= 0) return;
  p.setOpacity(alpha);

  if (!item.path.isEmpty()) {
    const double progress = item.strokeProgress(now);
    if (const double tint = item.fillOpacity(now); tint > 0) {
      QPainterPath closed;
      closed.addPolygon(QPolygonF(item.path));
      QColor c = item.color;
      // The painter's opacity multiplies this alpha, so the tint fades along with the item. It is
      // painted before the stroke and lies beneath it.
      c.setAlphaF(static_cast<float>(tint));
      p.fillPath(closed, c);
    }
    if (progress > 0) {
      growStroke(item, progress);
      p.setOpacity(alpha * kGlowAlpha);
      p.drawImage(item.raster.origin, item.raster.glow);
      p.setOpacity(alpha);
      p.drawImage(item.raster.origin, item.raster.core);
    }
  }

  if (item.pill && now >= item.begin) {
    const QRectF& r = *item.pill;
    p.setOpacity(alpha * item.pillOpacity(now));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(r.translated(0, 1).adjusted(-2, -2, 2, 2), r.height() / 2 + 2, r.height() / 2 + 2);
    QColor fill = item.color;
    fill.setAlphaF(0.92f);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const int typed = item.typedCharacters(now);
    if (typed > 0) {
      p.setPen(Qt::white);
      p.setFont(captionFont());
      const QRectF textBox = r.adjusted(10, 5, -10, -5);
      // typed is at least 1 here, and entry typed - 1 holds the end of the last character shown.
      QString shown = item.text.left(item.characterEnds[typed - 1]);
      shown = QFontMetricsF(captionFont()).elidedText(shown, Qt::ElideRight, textBox.width());
      p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
  }
  // The painter is shared by the items, so the next user must not inherit this opacity.
  p.setOpacity(1);
}

}  // namespace

// Later items cover earlier ones. The pointers must not be null.
void paintInk(QPainter& painter, const std::vector<const InkItem*>& items, double now) {
  painter.setRenderHint(QPainter::Antialiasing);
  for (const InkItem* item : items) paintItem(painter, *item, now);
}

}  // namespace kestro::guides
