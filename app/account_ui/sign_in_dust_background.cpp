#include "app/account_ui/sign_in_dust_background.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/account_ui/sign_in_visual_kit.h"
#include "app/base/clock.h"
#include "app/hud/animation_visibility.h"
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

double SignInRoom::shownGlowIntensity(double time) {
  // The breath moves the glow's edge by about 77 points over nine seconds in a gradient of a few
  // percent: a step of an eighth of its swing changes no pixel by more than a level or two.
  constexpr double kSteps = 8;
  const double breath = (SignInDustField::glowIntensity(time) - 0.62) / 0.06;
  return 0.62 + 0.06 * std::round(breath * kSteps) / kSteps;
}

SignInRoom::Place SignInRoom::placeOf(const SignInDustField::Grain& grain) const {
  const SignInDustField::Dot dot = SignInDustField::at(grain, size_.width(), size_.height(), time_);
  const auto quarters = [this](double points) { return static_cast<long>(std::lround(points * ratio_ * 4)); };
  const long qx = quarters(dot.x), qy = quarters(dot.y);
  // Whole pixels rounded down (also left of and above the canvas), and the quarters beyond.
  const auto whole = [](long q) { return static_cast<int>(q >= 0 ? q / 4 : -((-q + 3) / 4)); };
  Place place{whole(qx), whole(qy), 0, 0};
  place.quarterX = static_cast<int>(qx - 4L * place.x);
  place.quarterY = static_cast<int>(qy - 4L * place.y);
  return place;
}

const QImage& SignInRoom::sprite(std::size_t grain, const Place& place) {
  Sprite& s = sprites_[grain];
  QImage& image = s.offsets[static_cast<std::size_t>(place.quarterY * 4 + place.quarterX)];
  if (!image.isNull()) return image;
  const SignInDustField::Grain& g = SignInDustField::shared().grains()[grain];
  // The centre pixel, the dot's radius and one pixel of soft edge on each side.
  const int side = 2 * s.pad + 1;
  image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(grainColour(g.shade, SignInDustField::opacity(SignInDustField::band(g.hy), g.shade)));
    const QPointF centre(s.pad + place.quarterX / 4.0, s.pad + place.quarterY / 4.0);
    p.drawEllipse(centre, g.radius * ratio_, g.radius * ratio_);
  }
  image.setDevicePixelRatio(ratio_);
  return image;
}

QRect SignInRoom::footprint(std::size_t grain, const Place& place) const {
  const int pad = sprites_[grain].pad;
  const QRectF pixels(place.x - pad, place.y - pad, 2 * pad + 1, 2 * pad + 1);
  return QRectF(pixels.topLeft() / ratio_, pixels.size() / ratio_).toAlignedRect();
}

void SignInRoom::makeBackground() {
  const QSize pixels(static_cast<int>(std::ceil(size_.width() * ratio_)), static_cast<int>(std::ceil(size_.height() * ratio_)));
  background_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  background_.setDevicePixelRatio(ratio_);
  background_.fill(KestroPalette::room());
  // The glow: three radial gradients in one layer, added onto the room.
  QImage glow(pixels, QImage::Format_ARGB32_Premultiplied);
  glow.setDevicePixelRatio(ratio_);
  glow.fill(Qt::transparent);
  {
    QPainter g(&glow);
    const QColor brass = KestroPalette::brass();
    fillRadial(g, size_, {0.5, 1.12}, 640 * glow_, {withAlpha(brass, 0.07), withAlpha(brass, 0.02)});
    fillRadial(g, size_, {0.12, -0.05}, 380, {SignInStyle::white(0.03)});
    fillRadial(g, size_, {0.88, 0.08}, 320, {SignInStyle::white(0.02)});
  }
  QPainter room(&background_);
  room.setCompositionMode(QPainter::CompositionMode_Plus);
  room.drawImage(QPointF(0, 0), glow);
}

void SignInRoom::placeAll() {
  const auto& grains = SignInDustField::shared().grains();
  shown_.resize(grains.size());
  for (std::size_t i = 0; i < grains.size(); ++i) shown_[i] = placeOf(grains[i]);
}

SignInRoom::Tiles::Tiles(const QSizeF& canvas)
    : canvas_(QRectF(QPointF(0, 0), canvas).toAlignedRect()),
      columns_((canvas_.width() + kTile - 1) / kTile),
      rows_((canvas_.height() + kTile - 1) / kTile),
      marked_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0) {}

void SignInRoom::Tiles::mark(const QRect& points) {
  const QRect r = points.intersected(canvas_);
  if (r.isEmpty()) return;
  for (int row = r.top() / kTile; row <= r.bottom() / kTile; ++row)
    for (int column = r.left() / kTile; column <= r.right() / kTile; ++column)
      marked_[static_cast<std::size_t>(row * columns_ + column)] = 1;
}

QRegion SignInRoom::Tiles::region() const {
  // Row by row, left to right, none overlapping: the banded form a region keeps, built in one go.
  std::vector<QRect> rects;
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_;) {
      if (!marked_[static_cast<std::size_t>(row * columns_ + column)]) {
        ++column;
        continue;
      }
      const int first = column;
      while (column < columns_ && marked_[static_cast<std::size_t>(row * columns_ + column)]) ++column;
      rects.push_back(QRect(first * kTile, row * kTile, (column - first) * kTile, kTile).intersected(canvas_));
    }
  }
  QRegion out;
  if (!rects.empty()) out.setRects(rects.data(), static_cast<int>(rects.size()));
  return out;
}

void SignInRoom::markChanged(const QImage& before, Tiles& tiles) const {
  if (before.size() != background_.size() || before.format() != background_.format()) {
    tiles.mark(QRectF(QPointF(0, 0), size_).toAlignedRect());
    return;
  }
  // Tile by tile in device pixels, a row of pixels at a time.
  const int tile = static_cast<int>(std::ceil(Tiles::kTile * ratio_));
  for (int top = 0; top < background_.height(); top += tile) {
    for (int left = 0; left < background_.width(); left += tile) {
      const int width = std::min(tile, background_.width() - left);
      bool changed = false;
      for (int y = top; y < std::min(top + tile, background_.height()) && !changed; ++y)
        changed = std::memcmp(before.constScanLine(y) + left * 4, background_.constScanLine(y) + left * 4,
                              static_cast<std::size_t>(width) * 4) != 0;
      if (changed)
        tiles.mark(QRectF(left / ratio_, top / ratio_, width / ratio_, tile / ratio_).toAlignedRect());
    }
  }
}

QRegion SignInRoom::advance(const QSizeF& size, double ratio, double time) {
  const QRect whole = QRectF(QPointF(0, 0), size).toAlignedRect();
  const double glow = shownGlowIntensity(time);
  const bool jumped = std::abs(time - time_) > 1.0;
  const bool remade = size != size_ || ratio != ratio_;
  time_ = time;
  if (remade) {
    size_ = size;
    ratio_ = ratio;
    const auto& grains = SignInDustField::shared().grains();
    sprites_.assign(grains.size(), {});
    for (std::size_t i = 0; i < grains.size(); ++i)
      sprites_[i].pad = static_cast<int>(std::ceil(grains[i].radius * ratio_)) + 1;
    background_ = QImage();
  }
  if (remade || jumped || shown_.empty() || background_.isNull()) {
    if (glow != glow_ || background_.isNull()) {
      glow_ = glow;
      if (!size_.isEmpty()) makeBackground();
    }
    placeAll();
    return whole;
  }
  Tiles tiles(size_);
  if (glow != glow_) {
    // The breath took a step: the glow's picture again, repainted where it changed.
    const QImage before = background_;
    glow_ = glow;
    makeBackground();
    markChanged(before, tiles);
  }
  // The specks that moved to another quarter pixel: their old and new places.
  const auto& grains = SignInDustField::shared().grains();
  for (std::size_t i = 0; i < grains.size(); ++i) {
    const Place place = placeOf(grains[i]);
    if (place == shown_[i]) continue;
    tiles.mark(footprint(i, shown_[i]).united(footprint(i, place)));
    shown_[i] = place;
  }
  return tiles.region();
}

void SignInRoom::paint(QPainter& painter, const QSizeF& size, const QRegion& area) {
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  if (size != size_ || ratio != ratio_ || shown_.empty()) advance(size, ratio, time_);
  if (background_.isNull()) {
    painter.fillRect(QRectF(QPointF(0, 0), size), KestroPalette::room());
    return;
  }
  const QRegion within = area.isEmpty() ? QRegion(QRectF(QPointF(0, 0), size).toAlignedRect()) : area;
  for (const QRect& r : within) {
    const QRectF pixels(r.x() * ratio_, r.y() * ratio_, r.width() * ratio_, r.height() * ratio_);
    painter.drawImage(QRectF(r), background_, pixels);
  }
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_Plus);
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    const Place& place = shown_[i];
    if (!within.intersects(footprint(i, place))) continue;
    const int pad = sprites_[i].pad;
    painter.drawImage(QPointF((place.x - pad) / ratio_, (place.y - pad) / ratio_), sprite(i, place));
  }
  painter.restore();
}

void SignInRoom::paint(QPainter& painter, const QSizeF& size, double time) {
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  advance(size, ratio, time);
  paint(painter, size);
}

SignInDustBackground::SignInDustBackground(QWidget* parent, const Clock* clock)
    : QWidget(parent), clock_(clock ? *clock : Clock::system()), visibility_(new AnimationVisibility(*this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  timer_.setInterval(kFrameIntervalMs);
  connect(&timer_, &QTimer::timeout, this, [this] { advance(false); });
  connect(visibility_, &AnimationVisibility::changed, this, [this] { updateTimer(); });
  updateTimer();
}

void SignInDustBackground::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  updateTimer();
  advance(true);
}

void SignInDustBackground::setReduceMotion(bool reduce) {
  if (reduceMotion_ == reduce) return;
  reduceMotion_ = reduce;
  updateTimer();
  advance(true);
}

void SignInDustBackground::updateTimer() {
  if (isMoving() && visibility_->canBeSeen()) {
    if (timer_.isActive()) return;
    timer_.start();
    advance(false);  // where the clock has got to while nobody looked
  } else {
    timer_.stop();
  }
}

void SignInDustBackground::advance(bool whole) {
  const QRegion changed = room_.advance(QSizeF(size()), devicePixelRatioF(), frameTime());
  if (whole) update();
  else if (!changed.isEmpty()) update(changed);
}

double SignInDustBackground::frameTime() const {
  return isMoving() ? SignInRoom::referenceSeconds(clock_.now()) : 0.0;
}

void SignInDustBackground::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  room_.paint(painter, QSizeF(size()), event->region());
}

}  // namespace kestro
