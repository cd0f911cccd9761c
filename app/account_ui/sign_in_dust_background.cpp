#include "app/account_ui/sign_in_dust_background.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "app/account_ui/sign_in_visual_kit.h"
#include "app/base/clock.h"
#include "app/hud/kestro_palette.h"
#include "core/hud/dovori_palette.h"

namespace kestro {

namespace {

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

QColor grainColour(int shade, double opacity) {
  const auto& rgb = DovoriPalette::lightGrains[static_cast<std::size_t>(shade)];
  return QColor::fromRgbF(static_cast<float>(rgb.r), static_cast<float>(rgb.g), static_cast<float>(rgb.b),
                          static_cast<float>(opacity));
}

// A radial gradient from `stops` at the centre to clear at `radius`, filling the layer.
void fillRadial(QPainter& painter, const QSizeF& size, QPointF centreFraction, double radius,
                std::initializer_list<QColor> stops) {
  if (radius <= 0) return;
  const QPointF centre(size.width() * centreFraction.x(), size.height() * centreFraction.y());
  QRadialGradient gradient(centre, radius);
  const int n = static_cast<int>(stops.size());
  int i = 0;
  for (const QColor& colour : stops) gradient.setColorAt(static_cast<double>(i++) / n, colour);
  gradient.setColorAt(1.0, withAlpha(*(stops.end() - 1), 0));
  painter.fillRect(QRectF(QPointF(0, 0), size), gradient);
}

}  // namespace

double SignInRoom::referenceSeconds(std::chrono::system_clock::time_point t) {
  // 2001-01-01 00:00:00 UTC is 978,307,200 seconds after the Unix epoch.
  return std::chrono::duration<double>(t.time_since_epoch()).count() - 978307200.0;
}

QImage& SignInRoom::layer(QImage& image, const QSize& pixels, double ratio) {
  if (image.size() != pixels) image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  return image;
}

void SignInRoom::paint(QPainter& painter, const QSizeF& size, double time) {
  painter.fillRect(QRectF(QPointF(0, 0), size), KestroPalette::room());
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)),
                     static_cast<int>(std::ceil(size.height() * ratio)));
  if (pixels.isEmpty()) return;

  // The glow: three radial gradients in one layer.
  {
    QPainter g(&layer(glow_, pixels, ratio));
    const double intensity = SignInDustField::glowIntensity(time);
    const QColor brass = KestroPalette::brass();
    fillRadial(g, size, {0.5, 1.12}, 640 * intensity, {withAlpha(brass, 0.07), withAlpha(brass, 0.02)});
    fillRadial(g, size, {0.12, -0.05}, 380, {SignInStyle::white(0.03)});
    fillRadial(g, size, {0.88, 0.08}, 320, {SignInStyle::white(0.02)});
  }
  // The dust: one fill per non-empty (band, shade) batch, in index order.
  {
    QPainter d(&layer(dust_, pixels, ratio));
    d.setRenderHint(QPainter::Antialiasing);
    d.setPen(Qt::NoPen);
    SignInDustField::shared().place(size.width(), size.height(), time, frame_);
    for (const SignInDustField::Batch& batch : frame_) {
      if (batch.dots.empty()) continue;
      QPainterPath shape;
      shape.setFillRule(Qt::WindingFill);
      for (const SignInDustField::Dot& dot : batch.dots)
        shape.addEllipse(QPointF(dot.x, dot.y), dot.radius, dot.radius);
      d.fillPath(shape, grainColour(batch.shade, batch.opacity));
    }
  }
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_Plus);
  painter.drawImage(QPointF(0, 0), glow_);
  painter.drawImage(QPointF(0, 0), dust_);
  painter.restore();
}

SignInDustBackground::SignInDustBackground(QWidget* parent, const Clock* clock)
    : QWidget(parent), clock_(clock ? *clock : Clock::system()) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  timer_.setInterval(kFrameIntervalMs);
  connect(&timer_, &QTimer::timeout, this, [this] { update(); });
  updateTimer();
}

void SignInDustBackground::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  updateTimer();
  update();
}

void SignInDustBackground::setReduceMotion(bool reduce) {
  if (reduceMotion_ == reduce) return;
  reduceMotion_ = reduce;
  updateTimer();
  update();
}

void SignInDustBackground::updateTimer() {
  if (active_ && !reduceMotion_) {
    timer_.start();
  } else {
    timer_.stop();
  }
}

double SignInDustBackground::frameTime() const {
  return isAnimating() ? SignInRoom::referenceSeconds(clock_.now()) : 0.0;
}

void SignInDustBackground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  room_.paint(painter, QSizeF(size()), frameTime());
}

}  // namespace kestro
