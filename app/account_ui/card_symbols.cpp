/*
 * Draws the account cards' symbols as vector shapes and supplies the cards' colours.
 * paintCardSymbol() does all the drawing, in fractions of a square, so one description serves
 * every size. CardSymbolView only stores a symbol and a colour and calls it when Qt asks for a
 * repaint; code with its own painter can call it directly.
 */
#include "app/account_ui/card_symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kestro {

namespace CardColours {
// Components run from 0 to 1, so 0.82 is about 209 of 255. These four are fixed, unlike the two
// below, which follow the palette they are given.
QColor green() { return QColor::fromRgbF(0.19f, 0.82f, 0.35f); }
QColor blue() { return QColor::fromRgbF(0.04f, 0.52f, 1.0f); }
QColor orange() { return QColor::fromRgbF(1.0f, 0.62f, 0.04f); }
QColor red() { return QColor::fromRgbF(1.0f, 0.27f, 0.23f); }
// The text colour is made translucent, not mixed with a background, so the result depends on what
// lies beneath it.
QColor secondaryText(const QPalette& palette) {
  QColor c = palette.color(QPalette::WindowText);
  c.setAlphaF(0.6f);
  return c;
}
QColor cardBackground(const QPalette& palette) { return palette.color(QPalette::AlternateBase); }
}  // namespace CardColours

// Draws in the largest square that fits centred in `box`, and leaves the painter's pen, brush and
// hints as it found them.
void paintCardSymbol(QPainter& painter, CardSymbol symbol, const QRectF& box, const QColor& colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double s = std::min(box.width(), box.height());
  // For a box 30 wide and 14 high, s is 14 and the square runs from 8 to 22 across, with equal
  // space on both sides.
  const QRectF q(box.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
  const QPointF c = q.center();
  // The stroke is a tenth of the side but at least 1.2: a side of 14 gives 1.4, and a side of 10
  // would give 1.0 and is raised to 1.2.
  QPen pen(colour, std::max(1.2, s * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // Turns fractions of the square into painter coordinates: (0, 0) is its top left corner and (1,
  // 1) its bottom right.
  auto at = [&](double fx, double fy) { return QPointF(q.left() + fx * s, q.top() + fy * s); };
  switch (symbol) {
    case CardSymbol::person: {
      // Half the stroke lies outside the outline, 0.05 of the side, so the 0.06 inset keeps the
      // circle within the square.
      painter.drawEllipse(q.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
      painter.drawEllipse(QRectF(at(0.36, 0.22), QSizeF(s * 0.28, s * 0.28)));
      QPainterPath body;
      body.moveTo(at(0.24, 0.80));
      // The curve reaches only halfway to its control point, so the shoulders peak at 0.65, below
      // the head, which ends at 0.50.
      body.quadTo(at(0.5, 0.50), at(0.76, 0.80));
      painter.drawPath(body);
      break;
    }
    case CardSymbol::key: {
      // The ring's right edge is at 0.08 + 0.36 = 0.44 and its middle at 0.30 + 0.18 = 0.48,
      // exactly where the shaft starts.
      painter.drawEllipse(QRectF(at(0.08, 0.30), QSizeF(s * 0.36, s * 0.36)));
      painter.drawLine(at(0.44, 0.48), at(0.92, 0.48));
      painter.drawLine(at(0.80, 0.48), at(0.80, 0.66));
      painter.drawLine(at(0.66, 0.48), at(0.66, 0.62));
      break;
    }
    case CardSymbol::signOut: {
      // The frame's right edge is at 0.54, so the arrow, starting at 0.40, crosses it on the way
      // out.
      painter.drawRoundedRect(QRectF(at(0.10, 0.12), QSizeF(s * 0.44, s * 0.76)), s * 0.06, s * 0.06);
      painter.drawLine(at(0.40, 0.50), at(0.92, 0.50));
      painter.drawLine(at(0.76, 0.34), at(0.92, 0.50));
      painter.drawLine(at(0.76, 0.66), at(0.92, 0.50));
      break;
    }
    case CardSymbol::envelope: {
      painter.drawRoundedRect(QRectF(at(0.08, 0.22), QSizeF(s * 0.84, s * 0.56)), s * 0.06, s * 0.06);
      painter.drawLine(at(0.10, 0.26), at(0.50, 0.56));
      painter.drawLine(at(0.90, 0.26), at(0.50, 0.56));
      break;
    }
    case CardSymbol::warning: {
      QPainterPath triangle;
      triangle.moveTo(at(0.5, 0.06));
      triangle.lineTo(at(0.96, 0.90));
      triangle.lineTo(at(0.04, 0.90));
      triangle.closeSubpath();
      QPainterPath mark;
      mark.addRoundedRect(QRectF(at(0.455, 0.34), QSizeF(s * 0.09, s * 0.30)), s * 0.04, s * 0.04);
      mark.addEllipse(at(0.5, 0.76), s * 0.055, s * 0.055);
      // The mark is cut out of the triangle, not painted over it, so the background shows through
      // and no second colour is needed.
      painter.fillPath(triangle.subtracted(mark), colour);
      break;
    }
    case CardSymbol::noConnection: {
      for (int i = 0; i < 3; ++i) {
        const double r = s * (0.18 + 0.16 * i);
        // Qt counts arc angles in sixteenths of a degree: each arc starts at 45 degrees and sweeps
        // 90, the upper quarter of its circle. The radii are 0.18, 0.34 and 0.50 of the side
        // around one centre.
        painter.drawArc(QRectF(at(0.42, 0.80) - QPointF(r, r), QSizeF(2 * r, 2 * r)), 45 * 16, 90 * 16);
      }
      painter.drawLine(at(0.88, 0.30), at(0.88, 0.62));
      // With the round cap, a point comes out as a dot as wide as the stroke.
      painter.drawPoint(at(0.88, 0.80));
      break;
    }
    case CardSymbol::infinity:
    case CardSymbol::infinityFilled: {
      // The filled form lays a disc in `colour` first and then draws the same loop in white, at
      // 0.7 of its size so that it fits inside.
      if (symbol == CardSymbol::infinityFilled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(q);
        pen.setColor(QColor(Qt::white));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
      }
      const double k = symbol == CardSymbol::infinityFilled ? 0.7 : 1.0;
      QPainterPath loop;
      const double w = s * 0.42 * k, h = s * 0.22 * k;
      loop.moveTo(c);
      // Four curves pass through the centre twice. The control points on either side of each
      // crossing mirror each other, such as (w * 0.5, h * 1.6) and (-w * 0.5, -h * 1.6), which
      // keeps the line smooth there; change them in pairs.
      loop.cubicTo(c + QPointF(w * 0.5, -h * 1.6), c + QPointF(w * 1.2, -h * 0.4), c + QPointF(w, 0));
      loop.cubicTo(c + QPointF(w * 1.2, h * 0.4), c + QPointF(w * 0.5, h * 1.6), c);
      loop.cubicTo(c + QPointF(-w * 0.5, -h * 1.6), c + QPointF(-w * 1.2, -h * 0.4), c + QPointF(-w, 0));
      loop.cubicTo(c + QPointF(-w * 1.2, h * 0.4), c + QPointF(-w * 0.5, h * 1.6), c);
      painter.drawPath(loop);
      break;
    }
    case CardSymbol::switchBack: {
      painter.setPen(Qt::NoPen);
      painter.setBrush(colour);
      painter.drawEllipse(q);
      QPen inner(QColor(Qt::white), std::max(1.2, s * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      painter.setPen(inner);
      painter.setBrush(Qt::NoBrush);
      QPainterPath turn;
      turn.moveTo(at(0.36, 0.40));
      turn.lineTo(at(0.60, 0.40));
      turn.quadTo(at(0.76, 0.40), at(0.76, 0.56));
      turn.quadTo(at(0.76, 0.72), at(0.60, 0.72));
      turn.lineTo(at(0.44, 0.72));
      painter.drawPath(turn);
      painter.drawLine(at(0.36, 0.40), at(0.46, 0.30));
      painter.drawLine(at(0.36, 0.40), at(0.46, 0.50));
      break;
    }
    case CardSymbol::checkCircle: {
      painter.setPen(Qt::NoPen);
      painter.setBrush(colour);
      painter.drawEllipse(q);
      // The brush still has the disc's colour here, so with an opaque colour the area Qt fills
      // inside the open tick does not show.
      QPen tick(QColor(Qt::white), std::max(1.4, s * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      painter.setPen(tick);
      QPainterPath path;
      path.moveTo(at(0.28, 0.52));
      path.lineTo(at(0.44, 0.68));
      path.lineTo(at(0.72, 0.34));
      painter.drawPath(path);
      break;
    }
    case CardSymbol::openExternal: {
      painter.drawRoundedRect(QRectF(at(0.10, 0.10), QSizeF(s * 0.80, s * 0.80)), s * 0.12, s * 0.12);
      painter.drawLine(at(0.36, 0.64), at(0.68, 0.32));
      painter.drawLine(at(0.46, 0.32), at(0.68, 0.32));
      painter.drawLine(at(0.68, 0.32), at(0.68, 0.54));
      break;
    }
  }
  painter.restore();
}

// A fractional side is rounded up, so 12.5 gives a widget of 13 by 13.
CardSymbolView::CardSymbolView(CardSymbol symbol, double side, QColor colour, QWidget* parent)
    : QWidget(parent), symbol_(symbol), colour_(std::move(colour)) {
  setFixedSize(static_cast<int>(std::ceil(side)), static_cast<int>(std::ceil(side)));
}

// An unchanged value returns early and costs no repaint; setSymbol() does the same.
void CardSymbolView::setColour(const QColor& colour) {
  if (colour_ == colour) return;
  colour_ = colour;
  update();
}

void CardSymbolView::setSymbol(CardSymbol symbol) {
  if (symbol_ == symbol) return;
  symbol_ = symbol;
  update();
}

void CardSymbolView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // One unit is kept free on each side as room for the strokes, so a widget of 16 draws its symbol
  // at 14.
  paintCardSymbol(painter, symbol_, QRectF(rect()).adjusted(1, 1, -1, -1), colour_);
}

}  // namespace kestro
