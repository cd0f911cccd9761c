/*
 * Draws the satellites' symbols, buttons and cards, and runs the window and the hover behaviour
 * around them. A panel is a top-level window that holds one content widget, usually able to be a
 * face; the face owns the puff and a hover rule. Pointer events on the face, and moves or resizes
 * of the panel, tell the rule whether the pointer is in the hover region. After a delay the rule
 * calls back into the face, which fades its card, hands the panel a new window mask and reports
 * the change.
 */
#include "app/hud/satellite_parts.h"

#include <QBitmap>
#include <QCursor>
#include <QEnterEvent>
#include <QEasingCurve>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWindow>

#include <cmath>

#include "app/guides/guide_look.h"
#include "app/hud/hud_font.h"
#include "app/hud/kestro_palette.h"
#include "platform/desktop_windows.h"

namespace kestro {

// The shapes are given in a unit square, scaled to the box's shorter side and centred in it. The
// stroke is 0.13 of that side but at least 1.2: a 10-point symbol gets 1.3, an 8-point one 1.2.
// Filled shapes drop the pen, whose width would fatten them. An unknown name draws nothing.
void drawSatelliteSymbol(QPainter& p, const std::string& name, const QRectF& box, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = std::min(box.width(), box.height());
  const QPointF o(box.center().x() - s / 2, box.center().y() - s / 2);
  auto at = [&](double x, double y) { return QPointF(o.x() + x * s, o.y() + y * s); };
  QPen pen(color, std::max(1.2, s * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  if (name == "xmark") {
    p.drawLine(at(0.2, 0.2), at(0.8, 0.8));
    p.drawLine(at(0.8, 0.2), at(0.2, 0.8));
  } else if (name == "pause.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(at(0.22, 0.15), at(0.42, 0.85)), s * 0.05, s * 0.05);
    p.drawRoundedRect(QRectF(at(0.58, 0.15), at(0.78, 0.85)), s * 0.05, s * 0.05);
  } else if (name == "play.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath tri;
    tri.moveTo(at(0.25, 0.12));
    tri.lineTo(at(0.85, 0.5));
    tri.lineTo(at(0.25, 0.88));
    tri.closeSubpath();
    p.drawPath(tri);
  } else if (name == "arrow.up.forward.square") {
    p.drawRoundedRect(QRectF(at(0.1, 0.1), at(0.9, 0.9)), s * 0.16, s * 0.16);
    p.drawLine(at(0.36, 0.64), at(0.66, 0.34));
    p.drawLine(at(0.42, 0.34), at(0.66, 0.34));
    p.drawLine(at(0.66, 0.34), at(0.66, 0.58));
  } else if (name == "arrow.clockwise") {
    const QRectF ring(at(0.15, 0.15), at(0.85, 0.85));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: this one starts
    // at 100 degrees and runs 300 clockwise, leaving a 60-degree gap at the upper left.
    p.drawArc(ring, 100 * 16, -300 * 16);
    QPainterPath head;
    head.moveTo(at(0.50, 0.02));
    head.lineTo(at(0.70, 0.16));
    head.lineTo(at(0.50, 0.30));
    p.drawPath(head);
  } else if (name == "bubble.left") {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(at(0.08, 0.12), at(0.92, 0.72)), s * 0.22, s * 0.22);
    p.drawPath(bubble);
    p.drawLine(at(0.28, 0.72), at(0.18, 0.9));
    p.drawLine(at(0.18, 0.9), at(0.44, 0.72));
  } else if (name == "checkmark") {
    QPainterPath tick;
    tick.moveTo(at(0.15, 0.52));
    tick.lineTo(at(0.40, 0.78));
    tick.lineTo(at(0.86, 0.22));
    p.drawPath(tick);
  } else if (name == "sparkles") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    auto star = [&](double cx, double cy, double r) {
      QPainterPath path;
      path.moveTo(at(cx, cy - r));
      // All four curves take the centre as their control point, which pulls the sides inwards
      // between the tips.
      path.quadTo(at(cx, cy), at(cx + r, cy));
      path.quadTo(at(cx, cy), at(cx, cy + r));
      path.quadTo(at(cx, cy), at(cx - r, cy));
      path.quadTo(at(cx, cy), at(cx, cy - r));
      p.drawPath(path);
    };
    star(0.42, 0.55, 0.38);
    star(0.78, 0.22, 0.18);
  }
  p.restore();
}

namespace {
QFont labelFont() { return hudFont(11, QFont::DemiBold); }
constexpr double kSymbolSize = 10;
}  // namespace

SatelliteButton::SatelliteButton(std::string symbol, std::string label, bool prominent, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), label_(std::move(label)), prominent_(prominent) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  setText(QString::fromStdString(label_));
  setAccessibleName(QString::fromStdString(label_));
  resize(sizeHint());
}

// Must use the same padding, gap and font as paintEvent, or the label is cut. A symbol alone gives
// 10 + 2 * 7 = 24 by 20; a label 40 points long gives 10 + 4 + 40 + 2 * 9 = 72 wide.
QSize SatelliteButton::sizeHint() const {
  const double padding = label_.empty() ? 7 : 9;
  double width = kSymbolSize;
  double height = kSymbolSize;
  if (!label_.empty()) {
    const QFontMetricsF fm(labelFont());
    width += 4 + fm.horizontalAdvance(QString::fromStdString(label_));
    height = std::max(height, fm.height());
  }
  return QSize(static_cast<int>(std::ceil(width + 2 * padding)), static_cast<int>(std::ceil(height + 10)));
}

void SatelliteButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  QPainterPath capsule;
  capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
  if (prominent_) {
    // A copy, because the palette's gradient is shared and its ends are moved here to fit this
    // button.
    QLinearGradient fill = PuffPalette::brassFill();
    fill.setStart(r.topLeft());
    fill.setFinalStop(r.bottomLeft());
    p.fillPath(capsule, fill);
  } else {
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.16));
    fill.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.10));
    p.fillPath(capsule, fill);
  }
  // Laid over the fill but under the symbol and label, which keep their full colour while pressed.
  if (isDown()) p.fillPath(capsule, QColor::fromRgbF(0, 0, 0, 0.15));
  const QColor fg = prominent_ ? PuffPalette::onBrass() : QColor(Qt::white);
  const double padding = label_.empty() ? 7 : 9;
  const QRectF symbolBox(padding, (r.height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
  drawSatelliteSymbol(p, symbol_, symbolBox, fg);
  if (!label_.empty()) {
    p.setFont(labelFont());
    p.setPen(fg);
    p.drawText(QRectF(symbolBox.right() + 4, 0, r.width(), r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(label_));
  }
}

namespace SatelliteCard {

void paintBackground(QPainter& p, const QRectF& rect, double opacity) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(rect, 16, 16);
  // A soft shadow 8 points down (a few widening rings of faint black).
  for (int i = 6; i >= 1; --i) {
    // The rings overlap, so the shade builds up towards the middle: one layer of 0.035 at the rim,
    // six in the centre, about 0.19 together. The widest grows by 9 points and sits 8 lower, so
    // the shadow reaches 17 points below the card.
    QPainterPath ring;
    ring.addRoundedRect(rect.translated(0, 8).adjusted(-i * 1.5, -i * 1.5, i * 1.5, i * 1.5), 16 + i, 16 + i);
    p.fillPath(ring, QColor::fromRgbF(0, 0, 0, 0.35 / 10));
  }
  p.fillPath(card, QColor::fromRgbF(0.078, 0.063, 0.129, opacity));
  p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.1), 1));
  p.drawPath(card);
  p.restore();
}

// Lays the text out and returns the height of the lines used; with a null painter it only
// measures, so both uses agree. A maxLines of 0 or less sets no limit.
double drawLines(QPainter* painter, const QString& text, const QFont& baseFont, const QColor& color, double left,
                 double top, double width, int maxLines, double letterSpacing) {
  QFont font = baseFont;
  if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetricsF fm(font);
  layout.beginLayout();
  double y = 0;
  // These are handles into `layout`, which must live until they are drawn.
  std::vector<QTextLine> lines;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
    lines.push_back(line);
    if (maxLines > 0 && static_cast<int>(lines.size()) == maxLines) break;
  }
  layout.endLayout();
  if (painter) {
    painter->save();
    painter->setPen(color);
    painter->setFont(font);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const QTextLine& line = lines[i];
      // The last permitted line is cut when text remains after it. It's then drawn afresh from its
      // first character with an ellipsis, and since drawText places the baseline, the ascent is
      // added.
      const bool cut = maxLines > 0 && i + 1 == lines.size() && line.textStart() + line.textLength() < text.size();
      if (cut) {
        const QString rest = text.mid(line.textStart());
        painter->drawText(QPointF(left, top + line.y() + fm.ascent()), fm.elidedText(rest, Qt::ElideRight, width));
      } else {
        line.draw(painter, QPointF(left, top));
      }
    }
    painter->restore();
  }
  return y;
}

}  // namespace SatelliteCard

// Opening and closing each wait out a delay, and crossing back in time cancels the wait. Repeated
// calls with true don't restart the opening delay, but each call with false restarts the closing
// one, so callers on frequent events first compare with overRegion().
void SatelliteHoverRule::setOverRegion(bool inside) {
  overRegion_ = inside;
  collapseWork_.cancel();
  // The scheduled work captures a bare `this`; the weak pointer tells it that the rule is gone
  // before it touches a member.
  std::weak_ptr<bool> alive = alive_;
  if (inside) {
    if (expanded_ || expandWork_.isActive()) return;
    expandWork_ = scheduler_.after(kExpandDelay, [this, alive] {
      if (!alive.lock()) return;
      if (overRegion_ && !expanded_) setExpanded(true);
    });
    return;
  }
  expandWork_.cancel();
  if (!expanded_) return;
  collapseWork_ = scheduler_.after(kCollapseDelay, [this, alive] {
    if (!alive.lock()) return;
    if (!overRegion_ && expanded_) setExpanded(false);
  });
}

void SatelliteHoverRule::setExpanded(bool value) {
  if (value == expanded_) return;
  // Stored before the callback runs, so code that asks the rule from there gets the new value.
  expanded_ = value;
  if (onChange_) onChange_(value);
}

SatelliteFace::SatelliteFace(QSize size, PuffField field, PuffMood mood, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent),
      puff_(new NotchPuffView(std::move(field), mood, kPuff, this)),
      hover_(scheduler, [this](bool e) { setExpanded(e); }),
      fade_(new QVariantAnimation(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  resize(size);
  puff_->setGeometry(static_cast<int>(kInset), static_cast<int>(kInset), static_cast<int>(kPuff),
                     static_cast<int>(kPuff));
  fade_->setDuration(200);
  fade_->setEasingCurve(QEasingCurve::OutQuad);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    cardOpacity_ = v.toDouble();
    update();
  });
}

// The fade starts from the opacity reached so far, so turning back midway doesn't jump: a card at
// 0.4 that collapses runs from 0.4 to 0.
void SatelliteFace::setExpanded(bool expanded) {
  fade_->stop();
  fade_->setStartValue(cardOpacity_);
  fade_->setEndValue(expanded ? 1.0 : 0.0);
  fade_->start();
  applyShape();
  expandedChanged(expanded);
}

void SatelliteFace::applyShape() {
  // A face not yet inside a panel is its own window; the cast then gives null and no mask is set.
  if (auto* panel = qobject_cast<SatellitePanel*>(window())) panel->setHoverShape(hoverPath());
}

void SatelliteFace::finishAnimations() {
  fade_->stop();
  // Stopping leaves the opacity wherever the fade was, so the end value is set by hand.
  cardOpacity_ = expanded() ? 1.0 : 0.0;
  update();
}

void SatelliteFace::enterEvent(QEnterEvent* event) { hover_.setOverRegion(hoverPath().contains(event->position())); }

void SatelliteFace::leaveEvent(QEvent*) { hover_.setOverRegion(false); }

void SatelliteFace::judgePointerAgain() {
  // The X server sends no motion when a window moves under a resting pointer, and an enter that
  // came while the panel was on its way was placed by the geometry the panel was then headed
  // for: without a second look, a puff that came to rest under the pointer would never open.
  if (!underMouse()) return;
  const bool inside = hoverPath().contains(mapFromGlobal(QCursor::pos()));
  // Runs at every step of a moving panel; passing on only changes keeps the closing delay from
  // starting over each time.
  if (inside != hover_.overRegion()) hover_.setOverRegion(inside);
}

void SatelliteFace::mouseMoveEvent(QMouseEvent* event) {
  const bool inside = hoverPath().contains(event->position());
  if (inside != hover_.overRegion()) hover_.setOverRegion(inside);
}

// Takes the content as its Qt child and so owns it. The window takes no focus and bypasses the
// window manager, so the panel has to raise itself, as orderFront and setLevel do.
SatellitePanel::SatellitePanel(QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
      content_(content) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  content_->setParent(this);
  content_->move(0, 0);
}

void SatellitePanel::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (auto* face = qobject_cast<SatelliteFace*>(content_)) face->judgePointerAgain();
}

void SatellitePanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (auto* face = qobject_cast<SatelliteFace*>(content_)) face->judgePointerAgain();
}

void SatellitePanel::setLevel(int level) {
  level_ = level;
  // Only a visible panel at 101 or above is raised; otherwise the level is just noted, and a lower
  // one doesn't push the panel down.
  if (level >= 101 && isVisible() && QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
}

void SatellitePanel::setHoverShape(const QPainterPath& path) {
  // The polygon is rounded to whole pixels, and what lies outside the mask isn't shown.
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void SatellitePanel::orderFront() {
  if (!isVisible()) show();
  // The native window exists only once the panel has been shown, so this has to follow show().
  if (QWindow* window = windowHandle()) platform::showOnAllDesktops(*window);
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
}

void SatellitePanel::place(const Rect& frame) {
  target_ = frame;
  setGeometry(guides::toQtGlobal(frame));
}

void SatellitePanel::animate(const Rect& to, double seconds, const QEasingCurve& curve, std::optional<double> alpha,
                             std::function<void()> done) {
  // One animation runs at a time. Stopping a group before its end emits no finished signal, so the
  // `done` of a replaced animation never runs. Deletion is put off because animate may be called
  // from the old group's own `done`.
  for (auto* old : findChildren<QParallelAnimationGroup*>(QString(), Qt::FindDirectChildrenOnly)) {
    old->stop();
    old->deleteLater();
  }
  target_ = to;
  auto* group = new QParallelAnimationGroup(this);
  auto* frame = new QPropertyAnimation(this, "geometry", group);
  frame->setDuration(static_cast<int>(seconds * 1000));
  frame->setEasingCurve(curve);
  // With no start value, the animation sets out from the geometry at the start, so a replaced
  // slide goes on from where it stands. Without `alpha` the opacity likewise stays as it was left.
  frame->setEndValue(guides::toQtGlobal(to));
  group->addAnimation(frame);
  if (alpha) {
    auto* fade = new QPropertyAnimation(this, "windowOpacity", group);
    fade->setDuration(static_cast<int>(seconds * 1000));
    fade->setEasingCurve(curve);
    fade->setEndValue(*alpha);
    group->addAnimation(fade);
  }
  if (done) connect(group, &QAbstractAnimation::finished, this, std::move(done));
  group->start();
}

void SatellitePanel::finishAnimations() {
  // Moving a running group's time to its end applies the end values and emits finished, so `done`
  // runs, which stop() would skip.
  for (auto* group : findChildren<QParallelAnimationGroup*>(QString(), Qt::FindDirectChildrenOnly))
    group->setCurrentTime(group->totalDuration());
  if (auto* face = qobject_cast<SatelliteFace*>(content_)) face->finishAnimations();
}

// The curve runs from (0, 0) to (1, 1) with the two given control points, the same four numbers as
// a CSS cubic-bezier.
QEasingCurve satelliteCurve(double x1, double y1, double x2, double y2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return curve;
}

}  // namespace kestro
