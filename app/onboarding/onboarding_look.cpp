/*
 * Supplies colours, fonts, labels and button styles as plain functions, and two small
 * self-painting widgets: a symbol chosen by name and a spinner. Text and accent colours are read
 * from the application palette at each call, so what a label or style sheet was given stays until
 * it is set again. Symbols are drawn in fractions of their box, which lets one set of numbers
 * serve at any size. The spinner's timer exists only between being seen and being hidden.
 */
#include "app/onboarding/onboarding_look.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTimerEvent>

#include "app/hud/animation_visibility.h"

#include <cmath>
#include <numbers>

namespace kestro::OnboardingLook {

QColor green() { return QColor(48, 209, 88); }
QColor orange() { return QColor(255, 159, 10); }
QColor accent() { return QApplication::palette().color(QPalette::Highlight); }

namespace {
// Sets the alpha outright, so any transparency in the palette's own text colour is replaced, not
// multiplied.
QColor textAt(double alpha) {
  QColor c = QApplication::palette().color(QPalette::WindowText);
  c.setAlphaF(alpha);
  return c;
}
}  // namespace

QColor secondary() { return textAt(0.62); }
QColor tertiary() { return textAt(0.35); }
// The given alpha is scaled by the secondary colour's own 0.62: 0.1 gives an opacity of 0.062.
QColor secondaryFill(double alpha) { return textAt(alpha * 0.62); }

QFont font(double points, Weight weight) {
  QFont f = QApplication::font();
  // Pixel sizes are whole numbers, so a fraction is rounded: 12.5 becomes 13. Sizes must round to
  // at least 1, since Qt refuses a pixel size of zero or less.
  f.setPixelSize(static_cast<int>(std::lround(points)));
  switch (weight) {
    case Weight::regular: f.setWeight(QFont::Normal); break;
    case Weight::medium: f.setWeight(QFont::Medium); break;
    case Weight::semibold: f.setWeight(QFont::DemiBold); break;
    case Weight::bold: f.setWeight(QFont::Bold); break;
  }
  return f;
}

QLabel* label(const QString& text, const QFont& font, const QColor& colour, bool centred, bool wrap, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, colour);
  l->setPalette(p);
  // Plain text keeps QLabel from guessing at rich text, so characters such as < are shown as they
  // are.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(wrap);
  if (centred) l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  return l;
}

// Each call replaces the button's whole style sheet, so a button can be switched to another style
// later. For a borderless button `large` changes only the padding.
void styleButton(QPushButton& button, ButtonStyle style, bool large) {
  const QString padding = large ? "7px 16px" : "4px 12px";
  const QString height = large ? "min-height: 18px;" : "";
  const QColor a = accent();
  switch (style) {
    case ButtonStyle::prominent:
      button.setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: "
                                          "6px; padding: %2; %3 font-weight: 600; }"
                                          "QPushButton:disabled { background: %4; color: rgba(255,255,255,0.6); }")
                               .arg(a.name(), padding, height, a.darker(170).name()));
      break;
    case ButtonStyle::bordered:
      // The border colour is written with its alpha; the plain name() form would drop it and draw
      // the border at full strength.
      button.setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 6px; padding: %2; %3 }")
                               .arg(secondary().name(QColor::HexArgb), padding, height));
      break;
    case ButtonStyle::borderless:
      button.setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: "
                                          "%2; }")
                               .arg(a.name(), padding));
      break;
  }
}

// ---- Symbols ---------------------------------------------------------------------------------

SymbolView::SymbolView(QString name, double points, QColor colour, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), points_(points), colour_(std::move(colour)) {
  // Needs points_, which the initialiser list has already set. Called from a constructor,
  // sizeHint() resolves to this class's own version.
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(QString name, QColor colour) {
  // An unchanged symbol causes no repaint, so callers may set it as often as they like.
  if (name == name_ && colour == colour_) return;
  name_ = std::move(name);
  colour_ = std::move(colour);
  update();
}

QSize SymbolView::sizeHint() const {
  // The widget is 15 % larger than the symbol and rounded up, which leaves room for strokes that
  // reach past the box: 10 points give 11.5, so 12 pixels.
  const int side = static_cast<int>(std::ceil(points_ * 1.15));
  return {side, side};
}

// Must list the same names as the branches of paintEvent(); a symbol added there has to be added
// here too.
bool SymbolView::knows(const QString& name) {
  static const QStringList names = {"checkmark.circle.fill", "exclamationmark.circle.fill", "minus.circle.fill",
                                    "exclamationmark.triangle.fill", "mic.fill", "waveform", "hand.tap.fill",
                                    "rectangle.dashed.badge.record", "location.fill", "sun.max.fill", "sparkles",
                                    "eye", "hand.point.up.left", "moon.stars"};
  return names.contains(name);
}

namespace {

// A four-pointed star from eight corners 45° apart, starting at the top. Even corners lie at r and
// odd ones at r * waist, so r = 10 with a waist of 0.3 puts the inner corners 3 from the centre.
QPainterPath star(QPointF c, double r, double waist) {
  QPainterPath p;
  for (int i = 0; i < 8; ++i) {
    const double angle = i * std::numbers::pi / 4 - std::numbers::pi / 2;
    const double radius = i % 2 == 0 ? r : r * waist;
    const QPointF pt(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
    if (i == 0) p.moveTo(pt);
    else p.lineTo(pt);
  }
  p.closeSubpath();
  return p;
}

enum class Mark { check, exclamation, minus };

// Expects a square, since vertical positions are fractions of the width too. At width 20 the tick
// runs from (5.6, 10.4) through (8.8, 13.4) to (14.4, 7), with a pen 2.2 wide.
void markInCircle(QPainter& p, const QRectF& r, const QColor& colour, Mark mark) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(r);
  QPen pen(Qt::white, r.width() * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const double w = r.width();
  if (mark == Mark::check) {
    QPainterPath path;
    path.moveTo(r.left() + w * 0.28, r.top() + w * 0.52);
    path.lineTo(r.left() + w * 0.44, r.top() + w * 0.67);
    path.lineTo(r.left() + w * 0.72, r.top() + w * 0.35);
    p.drawPath(path);
  } else if (mark == Mark::minus) {
    p.drawLine(QPointF(r.left() + w * 0.3, r.center().y()), QPointF(r.right() - w * 0.3, r.center().y()));
  } else {
    p.drawLine(QPointF(r.center().x(), r.top() + w * 0.25), QPointF(r.center().x(), r.top() + w * 0.58));
    // The round cap turns a single point into a dot as wide as the pen.
    p.drawPoint(QPointF(r.center().x(), r.top() + w * 0.74));
  }
}

}  // namespace

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = points_;
  // The symbol's square is centred in the widget, and the branches below place their shapes
  // relative to it.
  const QRectF box((width() - s) / 2, (height() - s) / 2, s, s);
  const QPointF c = box.center();
  const double w = box.width();
  // The 1.5 floor keeps lines visible in small symbols: a width of 10 would give 0.8. From 18.75
  // up the proportional width takes over.
  QPen line(colour_, std::max(1.5, w * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  if (name_ == "checkmark.circle.fill") {
    markInCircle(p, box, colour_, Mark::check);
  } else if (name_ == "exclamationmark.circle.fill") {
    markInCircle(p, box, colour_, Mark::exclamation);
  } else if (name_ == "minus.circle.fill") {
    markInCircle(p, box, colour_, Mark::minus);
  } else if (name_ == "exclamationmark.triangle.fill") {
    QPainterPath t;
    t.moveTo(c.x(), box.top() + w * 0.08);
    t.lineTo(box.right() - w * 0.04, box.bottom() - w * 0.1);
    t.lineTo(box.left() + w * 0.04, box.bottom() - w * 0.1);
    t.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawPath(t);
    p.setPen(QPen(Qt::white, w * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x(), box.top() + w * 0.38), QPointF(c.x(), box.top() + w * 0.62));
    p.drawPoint(QPointF(c.x(), box.top() + w * 0.76));
  } else if (name_ == "mic.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawRoundedRect(QRectF(c.x() - w * 0.16, box.top(), w * 0.32, w * 0.58), w * 0.16, w * 0.16);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
    // this is the lower half of the ellipse. It ends at 0.74 of the height, where the stem starts.
    p.drawArc(QRectF(c.x() - w * 0.3, box.top() + w * 0.18, w * 0.6, w * 0.56), 180 * 16, 180 * 16);
    p.drawLine(QPointF(c.x(), box.top() + w * 0.74), QPointF(c.x(), box.bottom() - w * 0.04));
  } else if (name_ == "waveform") {
    p.setPen(line);
    const double heights[] = {0.25, 0.55, 0.9, 0.6, 0.35, 0.7, 0.3};
    for (int i = 0; i < 7; ++i) {
      // The seven bars run from 0.1 to about 0.9 of the width, which keeps the row centred.
      const double x = box.left() + w * (0.1 + i * 0.133);
      const double h = w * heights[i] / 2;
      p.drawLine(QPointF(x, c.y() - h), QPointF(x, c.y() + h));
    }
  } else if (name_ == "hand.tap.fill" || name_ == "hand.point.up.left") {
    // Both hand symbols share the finger and the palm; only the tap adds an arc above the
    // fingertip, from 20° to 160°.
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawRoundedRect(QRectF(c.x() - w * 0.1, box.top() + w * 0.22, w * 0.2, w * 0.5), w * 0.1, w * 0.1);
    p.drawRoundedRect(QRectF(c.x() - w * 0.28, box.top() + w * 0.5, w * 0.56, w * 0.46), w * 0.16, w * 0.16);
    if (name_ == "hand.tap.fill") {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(c.x() - w * 0.26, box.top(), w * 0.52, w * 0.4), 20 * 16, 140 * 16);
    }
  } else if (name_ == "rectangle.dashed.badge.record") {
    QPen dashed = line;
    dashed.setStyle(Qt::DashLine);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(box.left() + w * 0.04, box.top() + w * 0.18, w * 0.8, w * 0.6), w * 0.08, w * 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawEllipse(QRectF(box.right() - w * 0.38, box.bottom() - w * 0.4, w * 0.36, w * 0.36));
  } else if (name_ == "location.fill") {
    QPainterPath arrow;
    arrow.moveTo(box.right() - w * 0.08, box.top() + w * 0.08);
    arrow.lineTo(box.left() + w * 0.08, box.top() + w * 0.45);
    // Turning in at the centre cuts the notch into the arrow's tail.
    arrow.lineTo(c.x(), c.y());
    arrow.lineTo(box.left() + w * 0.55, box.bottom() - w * 0.08);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawPath(arrow);
  } else if (name_ == "sun.max.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawEllipse(c, w * 0.22, w * 0.22);
    p.setPen(line);
    for (int i = 0; i < 8; ++i) {
      const double a = i * std::numbers::pi / 4;
      p.drawLine(QPointF(c.x() + std::cos(a) * w * 0.33, c.y() + std::sin(a) * w * 0.33),
                 QPointF(c.x() + std::cos(a) * w * 0.47, c.y() + std::sin(a) * w * 0.47));
    }
  } else if (name_ == "sparkles") {
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawPath(star(QPointF(c.x() - w * 0.08, c.y() + w * 0.06), w * 0.38, 0.28));
    p.drawPath(star(QPointF(box.right() - w * 0.16, box.top() + w * 0.16), w * 0.16, 0.3));
    p.drawPath(star(QPointF(box.right() - w * 0.12, box.bottom() - w * 0.12), w * 0.1, 0.3));
  } else if (name_ == "eye") {
    QPainterPath eye;
    eye.moveTo(box.left() + w * 0.04, c.y());
    // A quadratic curve reaches only halfway to its control point, so the lids peak at about 0.26
    // and 0.74 of the height, not at the box's edges.
    eye.quadTo(c.x(), box.top() + w * 0.02, box.right() - w * 0.04, c.y());
    eye.quadTo(c.x(), box.bottom() - w * 0.02, box.left() + w * 0.04, c.y());
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    p.drawPath(eye);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawEllipse(c, w * 0.14, w * 0.14);
  } else if (name_ == "moon.stars") {
    QPainterPath moon;
    moon.addEllipse(QRectF(box.left() + w * 0.04, box.top() + w * 0.2, w * 0.7, w * 0.7));
    QPainterPath bite;
    bite.addEllipse(QRectF(box.left() + w * 0.26, box.top() + w * 0.08, w * 0.66, w * 0.66));
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    // The crescent is what remains of one disc after a second, shifted up and to the right, is cut
    // out of it.
    p.drawPath(moon.subtracted(bite));
    p.drawPath(star(QPointF(box.right() - w * 0.14, box.top() + w * 0.16), w * 0.13, 0.3));
  } else {
    // No brush has been set on this path, so an unknown name shows as an outlined circle.
    p.setPen(line);
    p.drawEllipse(box.adjusted(w * 0.1, w * 0.1, -w * 0.1, -w * 0.1));
  }
}

QWidget* symbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& colour,
                     QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  // At 0.85 of the line height, and with the widget's 15 % margin, the symbol stays about as tall
  // as one line: 16 gives 13.6 for the symbol and a 16 pixel widget.
  layout->addWidget(new SymbolView(symbol, QFontMetricsF(font).height() * 0.85, colour, row), 0, Qt::AlignVCenter);
  QLabel* words = label(text, font, colour, false, true, row);
  words->setObjectName(QStringLiteral("symbolLabelText"));
  // A text that wraps keeps one width: a centred row is narrowed to its preferred width after
  // the column measured its height at the full width, which would clip the last lines.
  constexpr int kWrapWidth = 260;
  // Measured as if on a single line: a text 300 wide is fixed at 260 and wraps, while one 200 wide
  // keeps its natural width.
  const bool wraps = QFontMetrics(font).horizontalAdvance(text) > kWrapWidth;
  if (wraps) words->setFixedWidth(kWrapWidth);
  layout->addWidget(words, 1);
  if (wraps) layout->addStretch(1);  // kept beside its symbol in a wide row
  return row;
}

// ---- Spinner ---------------------------------------------------------------------------------

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
  auto* visibility = new AnimationVisibility(*this);
  connect(visibility, &AnimationVisibility::changed, this, &Spinner::follow);
}

// A timer_ of zero means no timer runs. Both tests make repeated calls harmless; without the
// first, a second start would overwrite the id and leave the earlier timer running.
void Spinner::follow(bool seen) {
  if (seen && !timer_) timer_ = startTimer(80);
  if (!seen && timer_) {
    killTimer(timer_);
    timer_ = 0;
  }
}

void Spinner::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_) return;
  // 30° every 80 ms makes a full turn in twelve ticks, just under a second; the remainder brings
  // 330 back to 0.
  angle_ = (angle_ + 30) % 360;
  update();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(secondary(), 2, Qt::SolidLine, Qt::RoundCap));
  // Positive angles run counter-clockwise in Qt, so the minus sign turns the arc clockwise. It
  // covers 270°, leaving a quarter open to make the turning visible, and the inset of 2 keeps the
  // pen's width inside the widget.
  p.drawArc(QRectF(2, 2, width() - 4, height() - 4), -angle_ * 16, 270 * 16);
}

}  // namespace kestro::OnboardingLook
