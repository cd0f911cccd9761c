#include "app/onboarding/keycap_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTimerEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "app/hud/animation_visibility.h"

#include "app/onboarding/onboarding_look.h"

namespace kestro {

namespace Look = OnboardingLook;

namespace {
constexpr double kCap = 62;
constexpr double kHoldCap = 66;
// Room for the cap at the top of its breath.
constexpr double kBreathRoom = kCap * 1.06;

// The font of the keys' names: semibold, as large as lets the longest name fit on a cap with room
// on both sides, and the same for every key.
const QFont& nameFont() {
  static const QFont font = [] {
    for (int pixels = 20;; --pixels) {
      QFont f = Look::font(pixels, Look::Weight::semibold);
      const QFontMetricsF metrics(f);
      const double widest = std::max(metrics.horizontalAdvance(QString::fromUtf8(kAltKey)),
                                     metrics.horizontalAdvance(QString::fromUtf8(kCtrlKey)));
      if (widest <= kCap - 20 || pixels <= 10) return f;
    }
  }();
  return font;
}

// One cap, `scale` times its size about its centre: the rounded square filled and stroked, and
// the key's name on it.
void drawCap(QPainter& p, const QPointF& centre, double side, double scale, const QColor& fill, const QPen& border,
             const QColor& textColour, const QString& key) {
  p.save();
  p.translate(centre);
  p.scale(scale, scale);
  const QRectF cap(-side / 2, -side / 2, side, side);
  QPainterPath shape;
  shape.addRoundedRect(cap, 12, 12);
  p.fillPath(shape, fill);
  p.setPen(border);
  p.drawPath(shape);
  p.setPen(textColour);
  p.setFont(nameFont());
  p.drawText(cap, Qt::AlignCenter, key);
  p.restore();
}

}  // namespace

KeycapView::KeycapView(QString key, bool active, bool success, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), active_(active), success_(success) {
  setFixedSize(sizeHint());
  setAccessibleName(key_);
  if (active_ && !success_) {
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setKeyValueAt(0.5, 1.0);
    animation_->setEndValue(0.0);
    animation_->setDuration(1400);  // 0.7 s each way
    animation_->setEasingCurve(QEasingCurve::InOutSine);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      const int step = static_cast<int>(std::lround(v.toDouble() * (kBreathSteps - 1)));
      if (step == step_) return;
      step_ = step;
      update();
    });
    // A running animation drives the whole process's animation clock: it runs only in sight.
    auto* visibility = new AnimationVisibility(*this);
    connect(visibility, &AnimationVisibility::changed, this, [this](bool seen) {
      if (seen && animation_->state() == QAbstractAnimation::Paused) animation_->resume();
      else if (seen && animation_->state() == QAbstractAnimation::Stopped) animation_->start();
      else if (!seen && animation_->state() == QAbstractAnimation::Running) animation_->pause();
    });
  }
}

bool KeycapView::isBreathing() const { return animation_ && animation_->state() == QAbstractAnimation::Running; }

QSize KeycapView::sizeHint() const { return {static_cast<int>(kBreathRoom) + 2, static_cast<int>(kBreathRoom) + 2}; }

QPixmap KeycapView::frame(int step) const {
  const qreal ratio = devicePixelRatioF();
  const QColor text = palette().color(QPalette::WindowText);
  const QColor accent = Look::accent();
  // Shared by every cap that looks the same (the two caps of a page), and kept while the cache
  // has room: a page shown again finds its frames made.
  const QString cacheKey = QStringLiteral("kestro-keycap:%1:%2:%3:%4:%5:%6:%7")
                               .arg(key_)
                               .arg(success_ ? 2 : active_ ? 1 : 0)
                               .arg(step)
                               .arg(ratio)
                               .arg(text.rgba())
                               .arg(accent.rgba())
                               .arg(width());
  QPixmap pixmap;
  if (QPixmapCache::find(cacheKey, &pixmap)) return pixmap;
  pixmap = QPixmap((QSizeF(size()) * ratio).toSize());
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double pulse = active_ && !success_ ? static_cast<double>(step) / (kBreathSteps - 1) : 0.0;
    QColor fill = success_ ? Look::green() : Look::secondaryFill(0.12);
    if (success_) fill.setAlphaF(0.18f);
    QColor border = success_ ? Look::green() : accent;
    if (!success_) border.setAlphaF(static_cast<float>(active_ ? 0.25 + 0.65 * pulse : 0.25));
    drawCap(p, QPointF(width() / 2.0, kBreathRoom / 2 + 1), kCap, 1.0 + 0.06 * pulse, fill,
            QPen(border, success_ ? 2.5 : 2), text, key_);
  }
  QPixmapCache::insert(cacheKey, pixmap);
  return pixmap;
}

void KeycapView::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter p(this);
  p.drawPixmap(QPointF(0, 0), frame(step_));
}

// ---- Hold keycap -------------------------------------------------------------------------------

namespace {
// The glow's room (80 points at 1.15), 8 points, then the caption.
constexpr double kHoldRoom = 92;
constexpr double kCaptionTop = kHoldRoom + 8;
constexpr double kCaptionHeight = 16;
}  // namespace

HoldKeycapView::HoldKeycapView(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
  setAccessibleName(QString::fromUtf8(kAltKey));
  auto* visibility = new AnimationVisibility(*this);
  connect(visibility, &AnimationVisibility::changed, this, &HoldKeycapView::follow);
}

QString HoldKeycapView::phaseLabel(int phase) {
  switch (phase) {
    // A demonstration that plays whether or not a key is down: it tells what to do, never what
    // the user's key is doing.
    case 1: return QStringLiteral("press and hold Alt\u2026");
    case 2: return QStringLiteral("keep holding it and talk");
    case 3: return QStringLiteral("let go \u2014 Kestro replies");
    default: return QStringLiteral("walkie-talkie style");
  }
}

QSize HoldKeycapView::sizeHint() const { return {200, static_cast<int>(kCaptionTop + kCaptionHeight)}; }

void HoldKeycapView::follow(bool seen) {
  if (seen && !timer_) {
    phase_ = 0;
    timer_ = startTimer(1000, Qt::PreciseTimer);
    update();
  } else if (!seen && timer_) {
    killTimer(timer_);
    timer_ = 0;
  }
}

void HoldKeycapView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_) return;
  phase_ = (phase_ + 1) % 4;
  update();
}

void HoldKeycapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool holding = phase_ == 2;
  const bool down = phase_ == 1 || phase_ == 2;
  const QPointF centre(width() / 2.0, kHoldRoom / 2);
  if (holding) {
    QColor glow = Look::accent();
    glow.setAlphaF(0.25f);
    const double g = 80 * 1.15;
    QPainterPath halo;
    halo.addRoundedRect(QRectF(centre.x() - g / 2, centre.y() - g / 2, g, g), 14, 14);
    p.fillPath(halo, glow);
  }
  QColor fill = holding ? Look::accent() : Look::secondaryFill(0.12);
  if (holding) fill.setAlphaF(0.22f);
  const QColor border = holding ? Look::accent() : Look::secondaryFill(0.3);
  drawCap(p, centre, kHoldCap, down ? 0.92 : 1.0, fill, QPen(border, holding ? 2.5 : 1.5),
          palette().color(QPalette::WindowText), QString::fromUtf8(kAltKey));
  p.setPen(holding ? Look::accent() : Look::secondary());
  p.setFont(Look::caption(Look::Weight::medium));
  p.drawText(QRectF(0, kCaptionTop, width(), kCaptionHeight), Qt::AlignHCenter | Qt::AlignTop, phaseLabel(phase_));
}

// ---- Step dots -------------------------------------------------------------------------------

StepDots::StepDots(int count, QWidget* parent) : QWidget(parent), count_(count) { setFixedSize(sizeHint()); }

void StepDots::setCurrent(int index) {
  if (index == current_) return;
  current_ = index;
  update();
}

QSize StepDots::sizeHint() const { return {count_ * 6 + (count_ - 1) * 6, 8}; }

void StepDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < count_; ++i) {
    p.setBrush(i == current_ ? Look::accent() : Look::secondaryFill(0.3));
    p.drawEllipse(QRectF(i * 12, 1, 6, 6));
  }
}

}  // namespace kestro
