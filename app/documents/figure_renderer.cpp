/*
 * Turns a FigureMarker into PNG bytes: render() paints the title on a white canvas, works out the
 * chart rectangle and hands both to the drawing function for the figure's kind. Bars and lines
 * share valueAxis for their scale and formatted for their numbers, while a flow takes its boxes
 * from flowBoxes. A drawing function that lacks usable data returns before painting, which leaves
 * the title alone. The layout functions use no painter, so they can be checked without drawing.
 */
#include "app/documents/figure_renderer.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestro::FigureRenderer {

namespace {

const QColor ink = QColor::fromRgbF(0.16f, 0.16f, 0.16f);
const QColor muted = QColor::fromRgbF(0.45f, 0.45f, 0.45f);
const QColor grid = QColor::fromRgbF(0.86f, 0.86f, 0.86f);
const QColor accent = QColor::fromRgbF(0.72f, 0.52f, 0.17f);
// The accent at 18% opacity, so grid lines already painted under a filled area stay visible.
const QColor accentSoft = QColor::fromRgbF(0.72f, 0.52f, 0.17f, 0.18f);

// The title's rectangle starts at 34 and is 70 high, hence 104. drawTitle and chartRect both rely
// on this, so the three have to change together.
constexpr double titleBottomWith = 104;
constexpr double titleBottomWithout = 40;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Sizes are in pixels, not points, so text keeps its proportion to the fixed canvas whatever the
// screen resolution.
QFont font(int pixelSize, QFont::Weight weight) {
  QFont f;
  f.setPixelSize(pixelSize);
  f.setWeight(weight);
  return f;
}

void drawText(QPainter& p, const QString& text, const QRectF& rect, int size, QFont::Weight weight,
              const QColor& colour, Qt::Alignment align, bool wrap = false) {
  // The saved state keeps the font, pen and above all the clip from reaching the caller; a clip
  // left behind would cut off everything drawn later. Text too long for its rectangle is cut at
  // the edge.
  p.save();
  p.setFont(font(size, weight));
  p.setPen(colour);
  p.setClipRect(rect);
  int flags = int(align) | Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0);
  p.drawText(rect, flags, text);
  p.restore();
}

double drawTitle(QPainter& p, const std::string& title) {
  if (title.empty()) return titleBottomWithout;
  drawText(p, q(title), QRectF(60, 34, 1080, 70), 30, QFont::DemiBold, ink, Qt::AlignHCenter);
  return titleBottomWith;
}

// Maps the axis range linearly onto the chart: base gives 0 and base + span the full height. With
// base 0, span 50 and a chart 476 high, 35 becomes 333.2. The division relies on valueAxis
// returning only a positive span.
double heightOf(double v, const ValueAxis& axis, const QRectF& chart) {
  return chart.height() * (v - axis.base) / axis.span;
}

// Expects five tick labels, label i belonging to the grid line at i quarters of the height. The
// dark baseline comes last so that it covers the lowest grid line; it stands for axis.base, which
// is below zero when any value is.
void drawAxis(QPainter& p, const ValueAxis& axis, const QRectF& chart) {
  p.setPen(QPen(grid, 1));
  for (int i = 0; i < 5; ++i) {
    double y = chart.bottom() - chart.height() * i * 0.25;
    p.drawLine(QPointF(chart.left(), y), QPointF(chart.right(), y));
  }
  for (int i = 0; i < 5; ++i) {
    double y = chart.bottom() - chart.height() * i * 0.25;
    drawText(p, axis.tickLabels[i], QRectF(chart.left() - 86, y - 12, 78, 24), 16, QFont::Normal,
             muted, Qt::AlignRight);
  }
  p.setPen(QPen(ink, 2));
  p.drawLine(QPointF(chart.left(), chart.bottom()), QPointF(chart.right(), chart.bottom()));
}

// Cuts the values to the number of labels, so callers may index labels with any value's position.
// Surplus values don't stretch the axis either: three labels with five values use the first three.
std::vector<double> usedValues(const FigureMarker& f) {
  std::size_t n = std::min(f.labels.size(), f.values.size());
  return {f.values.begin(), f.values.begin() + static_cast<std::ptrdiff_t>(n)};
}

void drawBars(QPainter& p, const FigureMarker& f, const QRectF& chart) {
  std::vector<double> values = usedValues(f);
  if (values.empty()) return;
  auto axis = valueAxis(values, q(f.unit));
  if (!axis) return;
  drawAxis(p, *axis, chart);
  // Each value gets an equal slot with its bar centred in it. Three values on a width of 1050 give
  // slots of 350, bars of 203 and 73.5 free on either side.
  double slot = chart.width() / values.size();
  double barWidth = slot * 0.58;
  for (std::size_t i = 0; i < values.size(); ++i) {
    double left = chart.left() + slot * i + (slot - barWidth) / 2;
    double h = heightOf(values[i], *axis, chart);
    p.fillRect(QRectF(left, chart.bottom() - h, barWidth, h), accent);
    drawText(p, formatted(values[i], q(f.unit)),
             QRectF(left - 20, chart.bottom() - h - 30, barWidth + 40, 26), 18, QFont::Normal, ink,
             Qt::AlignHCenter);
    drawText(p, q(f.labels[i]), QRectF(left - 30, chart.bottom() + 10, barWidth + 60, 48), 18,
             QFont::Normal, muted, Qt::AlignHCenter);
  }
}

void drawLine(QPainter& p, const FigureMarker& f, const QRectF& chart) {
  std::vector<double> values = usedValues(f);
  // The step below divides by the number of gaps, so a single point can't be placed. Four points
  // lie 350 apart on a width of 1050, the first and last on the chart's edges.
  if (values.size() < 2) return;
  auto axis = valueAxis(values, q(f.unit));
  if (!axis) return;
  drawAxis(p, *axis, chart);
  double step = chart.width() / (values.size() - 1);
  std::vector<QPointF> points;
  for (std::size_t i = 0; i < values.size(); ++i) {
    points.emplace_back(chart.left() + step * i, chart.bottom() - heightOf(values[i], *axis, chart));
  }
  QPainterPath area;
  // The outline drops to the baseline under the first and last points, so the fill covers exactly
  // the region beneath the line.
  area.moveTo(points.front().x(), chart.bottom());
  for (const QPointF& pt : points) area.lineTo(pt);
  area.lineTo(points.back().x(), chart.bottom());
  area.closeSubpath();
  area.setFillRule(Qt::WindingFill);
  p.fillPath(area, accentSoft);
  QPainterPath line;
  line.moveTo(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) line.lineTo(points[i]);
  p.strokePath(line, QPen(accent, 4, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  // Painted after the line, so the white centres hide it inside each circle. The labels follow in
  // a loop of their own and end up above all circles.
  for (const QPointF& pt : points) {
    p.setBrush(Qt::white);
    p.setPen(QPen(accent, 3));
    p.drawEllipse(QRectF(pt.x() - 7, pt.y() - 7, 14, 14));
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    const QPointF& pt = points[i];
    drawText(p, formatted(values[i], q(f.unit)), QRectF(pt.x() - 50, pt.y() - 36, 100, 26), 17,
             QFont::Normal, ink, Qt::AlignHCenter);
    drawText(p, q(f.labels[i]), QRectF(pt.x() - 60, chart.bottom() + 10, 120, 48), 18,
             QFont::Normal, muted, Qt::AlignHCenter);
  }
}

void drawTimeline(QPainter& p, const FigureMarker& f, const QRectF& chart) {
  std::size_t n = f.labels.size();
  // At least two entries, because the spacing divides by n - 1.
  if (n < 2) return;
  double midY = chart.center().y();
  p.setPen(QPen(ink, 3));
  p.drawLine(QPointF(chart.left(), midY), QPointF(chart.right(), midY));
  for (std::size_t i = 0; i < n; ++i) {
    double x = chart.left() + chart.width() / (n - 1) * i;
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QRectF(x - 9, midY - 9, 18, 18));
    // Even entries put their text above the line and odd ones below, so boxes on one side are two
    // steps apart. On a width of 1050, twelve entries still leave 190.9 between them for event
    // boxes 190 wide.
    bool even = i % 2 == 0;
    drawText(p, q(f.labels[i]), QRectF(x - 90, midY + (even ? -64 : 22), 180, 30), 20,
             QFont::DemiBold, ink, Qt::AlignHCenter);
    // Events may be fewer than labels; an entry without one keeps its dot and label.
    if (i < f.events.size()) {
      drawText(p, q(f.events[i]), QRectF(x - 95, midY + (even ? -150 : 56), 190, 90), 16,
               QFont::Normal, muted, Qt::AlignHCenter, true);
    }
  }
}

void drawArrow(QPainter& p, QPointF start, QPointF end) {
  p.setPen(QPen(ink, 3));
  p.drawLine(start, end);
  // The head's two back corners lie 14 from the tip, 30 degrees either side of the shaft. For an
  // arrow pointing right that is 12.1 back and 7 up or down.
  double a = std::atan2(end.y() - start.y(), end.x() - start.x());
  QPainterPath head;
  head.moveTo(end);
  head.lineTo(end - 14 * QPointF(std::cos(a - M_PI / 6), std::sin(a - M_PI / 6)));
  head.lineTo(end - 14 * QPointF(std::cos(a + M_PI / 6), std::sin(a + M_PI / 6)));
  head.closeSubpath();
  head.setFillRule(Qt::WindingFill);
  p.fillPath(head, ink);
}

void drawFlow(QPainter& p, const FigureMarker& f, const QRectF& chart) {
  // There are never more boxes than steps, so steps[i] below is in range; steps past the sixth are
  // not drawn.
  std::vector<QRectF> boxes = flowBoxes(static_cast<int>(f.steps.size()), chart);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    QPainterPath box;
    box.addRoundedRect(boxes[i], 14, 14);
    p.fillPath(box, accentSoft);
    p.strokePath(box, QPen(accent, 3));
    drawText(p, q(f.steps[i]), boxes[i].adjusted(12, 10, -12, -10), 19, QFont::Medium, ink,
             Qt::AlignHCenter, true);
  }
  // Written as i + 1 < size because size - 1 would wrap round when there are no boxes.
  for (std::size_t i = 0; i + 1 < boxes.size(); ++i) {
    const QRectF& a = boxes[i];
    const QRectF& b = boxes[i + 1];
    // Boxes of one row get their top from the same expression, so exact comparison works. At a row
    // change the arrow runs from the bottom of the last box to the top of the next row's first.
    if (a.top() == b.top()) {
      drawArrow(p, QPointF(a.right(), a.center().y()), QPointF(b.left(), b.center().y()));
    } else {
      drawArrow(p, QPointF(a.center().x(), a.bottom()), QPointF(b.center().x(), b.top()));
    }
  }
}

}  // namespace

QString formatted(double value, const QString& unit) {
  QString number;
  // Must come first: converting an infinity or NaN to an integer below would be undefined.
  if (!std::isfinite(value)) {
    number = QString::number(value);
  } else if (std::fabs(value) >= 1e15) {
    // Beyond what a 64-bit integer spells exactly: exponent form keeps the label short.
    number = QString::asprintf("%.3g", value);
  } else {
    double r = std::round(value);
    // Whole numbers and magnitudes from 100 lose their decimals, others keep one. Halves round
    // away from zero, so 150.5 becomes 151 while 99.5 stays as it is.
    if (std::fabs(value) >= 100 || value == r) {
      number = QString::number(static_cast<long long>(r));
    } else {
      number = QString::asprintf("%.1f", value);
    }
  }
  QString u = unit;
  while (!u.isEmpty() && (u.front() == u' ' || u.front() == u'\t')) u.remove(0, 1);
  while (!u.isEmpty() && (u.back() == u' ' || u.back() == u'\t')) u.chop(1);
  if (u == QLatin1String("%") || u.compare(QLatin1String("percent"), Qt::CaseInsensitive) == 0) {
    return number + u'%';
  }
  if (u.isEmpty()) return number;
  return number + u' ' + u;
}

std::optional<ValueAxis> valueAxis(const std::vector<double>& values, const QString& unit) {
  if (values.empty()) return std::nullopt;
  for (double v : values) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  // The axis starts at zero unless a value is negative. For -5 and 10 the base is -5 and the reach
  // 15; that is 1.5 x 10, rounded up to 2 x 10, so the axis runs from -5 to 15.
  double base = std::min(0.0, *std::min_element(values.begin(), values.end()));
  // A small floor in place of zero, since the logarithm of zero would be minus infinity when all
  // values are zero.
  double top = 0.000001;
  for (double v : values) top = std::max(top, v - base);
  // Two finite values can still differ by more than a double holds, such as -1e308 and 1e308.
  if (!std::isfinite(top)) return std::nullopt;
  double p = std::pow(10.0, std::floor(std::log10(top)));
  double f = top / p;
  double multiplier = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
  double span = p * multiplier;
  // Rounding up can overflow too: a reach of 1.5e308 would become 2e308.
  if (!std::isfinite(span) || span <= 0) return std::nullopt;
  ValueAxis axis{base, span, {}};
  for (int i = 0; i < 5; ++i) axis.tickLabels.push_back(formatted(base + span * i * 0.25, unit));
  return axis;
}

QRectF chartRect(const QString& title) {
  double titleBottom = title.isEmpty() ? titleBottomWithout : titleBottomWith;
  // The bottom edge is 604 with or without a title, as the height gives up what the top gains. The
  // 76 left below hold the names under the chart, and the 90 on the left hold the tick labels.
  return QRectF(90, titleBottom + 24, 1050, canvasHeight - titleBottom - 100);
}

std::vector<QRectF> flowBoxes(int steps, const QRectF& chart) {
  int n = std::min(steps, 6);
  if (n < 2) return {};
  // Five or six steps take two rows, the first getting the odd one: five become three and two.
  // Three boxes across 1050 with gaps of 46 are 319.3 wide each.
  int rows = n >= 5 ? 2 : 1;
  int perRow = rows == 2 ? (n + 1) / 2 : n;
  double boxHeight = rows == 2 ? 120 : 130;
  double boxWidth = (chart.width() - 46.0 * (perRow - 1)) / perRow;
  double midY = chart.center().y();
  // Centres the whole block vertically: two rows of 120 and a gap of 70 make 310, so it starts 155
  // above the middle.
  double blockTop = midY - (boxHeight * rows + (rows - 1) * 70) / 2;
  std::vector<QRectF> boxes;
  for (int i = 0; i < n; ++i) {
    int row = i / perRow;
    int column = i % perRow;
    boxes.emplace_back(chart.left() + (boxWidth + 46) * column, blockTop + (boxHeight + 70) * row,
                       boxWidth, boxHeight);
  }
  return boxes;
}

std::optional<QByteArray> render(const FigureMarker& figure) {
  if (figure.kind == FigureMarker::Kind::photo) return std::nullopt;
  QImage image(canvasWidth, canvasHeight, QImage::Format_ARGB32_Premultiplied);
  {
    // Lives in its own block so that painting has ended before the image is read for encoding.
    QPainter p(&image);
    if (!p.isActive()) return std::nullopt;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A new QImage holds undefined pixels, so the whole canvas must be filled before anything else
    // is drawn.
    p.fillRect(QRectF(0, 0, canvasWidth, canvasHeight), Qt::white);
    drawTitle(p, figure.title);
    QRectF chart = chartRect(q(figure.title));
    switch (figure.kind) {
      case FigureMarker::Kind::bar: drawBars(p, figure, chart); break;
      case FigureMarker::Kind::line: drawLine(p, figure, chart); break;
      case FigureMarker::Kind::timeline: drawTimeline(p, figure, chart); break;
      case FigureMarker::Kind::flow: drawFlow(p, figure, chart); break;
      case FigureMarker::Kind::photo: break;
    }
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // Dropping the alpha channel loses nothing, because the canvas was filled with opaque white.
  if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG")) return std::nullopt;
  return png;
}

}  // namespace kestro::FigureRenderer
