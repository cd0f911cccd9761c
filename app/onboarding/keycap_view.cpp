#include "app/onboarding/keycap_view.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QVariantAnimation>

#include "app/hud/animation_visibility.h"

#include "app/onboarding/onboarding_look.h"

namespace kestro {

namespace Look = OnboardingLook;

namespace {
constexpr double kCap = 62;
constexpr double kCaptionHeight = 16;
}  // namespace

QString keyNameUnder(const QString& symbol) {
  if (symbol == QString::fromUtf8(kAltKeycap)) return QStringLiteral("Alt");
  if (symbol == QString::fromUtf8(kCtrlKeycap)) return QStringLiteral("Ctrl");
  return {};
}

KeycapView::KeycapView(QString symbol, bool active, bool success, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), active_(active), success_(success) {
  setFixedSize(sizeHint());
  setAccessibleName(symbol_ + " " + keyNameUnder(symbol_));
  if (active_ && !success_) {
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setKeyValueAt(0.5, 1.0);
    animation_->setEndValue(0.0);
    animation_->setDuration(1400);  // 0.7 s each way
    animation_->setEasingCurve(QEasingCurve::InOutSine);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      pulse_ = v.toDouble();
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

QSize KeycapView::sizeHint() const {
  return {static_cast<int>(kCap * 1.06) + 2, static_cast<int>(kCap * 1.06 + kCaptionHeight) + 2};
}

void KeycapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double scale = active_ && !success_ ? 1.0 + 0.06 * pulse_ : 1.0;
  const double side = kCap * scale;
  const QRectF cap((width() - side) / 2, (kCap * 1.06 - side) / 2 + 1, side, side);
  QPainterPath shape;
  shape.addRoundedRect(cap, 12 * scale, 12 * scale);
  QColor fill = success_ ? Look::green() : Look::secondaryFill(0.12);
  if (success_) fill.setAlphaF(0.18);
  p.fillPath(shape, fill);
  QColor border;
  double stroke = 2;
  if (success_) {
    border = Look::green();
    stroke = 2.5;
  } else {
    border = Look::accent();
    border.setAlphaF(active_ ? 0.25 + 0.65 * pulse_ : 0.25);
  }
  p.setPen(QPen(border, stroke));
  p.drawPath(shape);
  p.setPen(palette().color(QPalette::WindowText));
  p.setFont(Look::font(30 * scale, Look::Weight::semibold));
  p.drawText(cap, Qt::AlignCenter, symbol_);
  const QString name = keyNameUnder(symbol_);
  if (!name.isEmpty()) {
    p.setPen(Look::secondary());
    p.setFont(Look::caption(Look::Weight::medium));
    p.drawText(QRectF(0, kCap * 1.06 + 2, width(), kCaptionHeight), Qt::AlignHCenter | Qt::AlignTop, name);
  }
}

// ---- Hold keycap -------------------------------------------------------------------------------

HoldKeycapView::HoldKeycapView(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
  auto* visibility = new AnimationVisibility(*this);
  connect(visibility, &AnimationVisibility::changed, this, &HoldKeycapView::follow);
}

QString HoldKeycapView::phaseLabel(int phase) {
  switch (phase) {
    case 1: return QStringLiteral("press Alt\u2026");
    case 2: return QStringLiteral("holding \u2014 talk now");
    case 3: return QStringLiteral("released \u2014 Kestro replies");
    default: return QStringLiteral("walkie-talkie style");
  }
}

QSize HoldKeycapView::sizeHint() const { return {200, 92 + 14 + 8 + 16}; }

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
  const QPointF centre(width() / 2.0, 46);
  if (holding) {
    QColor glow = Look::accent();
    glow.setAlphaF(0.25);
    const double g = 80 * 1.15;
    QPainterPath halo;
    halo.addRoundedRect(QRectF(centre.x() - g / 2, centre.y() - g / 2, g, g), 14, 14);
    p.fillPath(halo, glow);
  }
  const double key = 66 * (down ? 0.92 : 1.0);
  const QRectF cap(centre.x() - key / 2, centre.y() - key / 2, key, key);
  QPainterPath shape;
  shape.addRoundedRect(cap, 12, 12);
  QColor fill = holding ? Look::accent() : Look::secondaryFill(0.12);
  if (holding) fill.setAlphaF(0.22);
  p.fillPath(shape, fill);
  QColor border = holding ? Look::accent() : Look::secondaryFill(0.3);
  p.setPen(QPen(border, holding ? 2.5 : 1.5));
  p.drawPath(shape);
  p.setPen(palette().color(QPalette::WindowText));
  p.setFont(Look::font(32 * (down ? 0.92 : 1.0), Look::Weight::semibold));
  p.drawText(cap, Qt::AlignCenter, QString::fromUtf8(kAltKeycap));
  p.setPen(Look::secondary());
  p.setFont(Look::caption(Look::Weight::medium));
  p.drawText(QRectF(0, 92, width(), 14), Qt::AlignHCenter | Qt::AlignTop, keyNameUnder(QString::fromUtf8(kAltKeycap)));
  p.setPen(holding ? Look::accent() : Look::secondary());
  p.drawText(QRectF(0, 92 + 14 + 8, width(), 16), Qt::AlignHCenter | Qt::AlignTop, phaseLabel(phase_));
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
