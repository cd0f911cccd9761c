/*
 * Paints a rounded dark glass card with a soft drop shadow, and reports which part of the widget
 * the two cover. The widget is larger than its card: fixed margins leave room for the shadow, and
 * painting, shadow and region all derive the card from those margins. The shadow is drawn and
 * blurred once per widget size, then reused by both the paint event and the region, so a size
 * change must invalidate it.
 */
#include "app/hud/hud_caption_glass.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/hud/ink_region.h"

namespace kestro {
namespace {

constexpr double kShadowRadius = 14;
constexpr double kShadowOffsetY = 6;
constexpr double kShadowOpacity = 0.28;

// One horizontal then vertical box blur of the alpha channel; three passes approximate a
// Gaussian.
void boxBlurAlpha(QImage& image, int radius) {
  if (radius < 1) return;
  const int w = image.width();
  const int h = image.height();
  std::vector<int> alpha(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) alpha[static_cast<std::size_t>(y) * w + x] = qAlpha(line[x]);
  }
  std::vector<int> tmp(alpha.size());
  // The window is the pixel itself plus radius on each side: radius 4 averages 9 pixels.
  const int span = 2 * radius + 1;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      int sum = 0;
      const std::size_t row = static_cast<std::size_t>(y) * w;
      for (int x = -radius; x <= radius; ++x) sum += alpha[row + std::clamp(x, 0, w - 1)];
      for (int x = 0; x < w; ++x) {
        tmp[row + x] = sum / span;
        // Slides the window one pixel instead of summing it again. Indexes past an edge repeat the
        // edge pixel: with radius 4, the step from x = 0 adds pixel 5 and drops pixel 0, standing
        // in for -4.
        sum += alpha[row + std::min(x + radius + 1, w - 1)] - alpha[row + std::max(x - radius, 0)];
      }
    }
    for (int x = 0; x < w; ++x) {
      int sum = 0;
      for (int y = -radius; y <= radius; ++y) sum += tmp[static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * w + x];
      for (int y = 0; y < h; ++y) {
        alpha[static_cast<std::size_t>(y) * w + x] = sum / span;
        sum += tmp[static_cast<std::size_t>(std::min(y + radius + 1, h - 1)) * w + x] -
               tmp[static_cast<std::size_t>(std::max(y - radius, 0)) * w + x];
      }
    }
  }
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Only alpha survives, so the result is black whatever was drawn; zero colour channels are
    // valid premultiplied values at any alpha.
    for (int x = 0; x < w; ++x) line[x] = qRgba(0, 0, 0, alpha[static_cast<std::size_t>(y) * w + x]);
  }
}

QPainterPath card(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

HUDCaptionGlass::HUDCaptionGlass(double cornerRadius, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius) {
  setAttribute(Qt::WA_TranslucentBackground);
  setContentsMargins(shadowMargins());
}

QMargins HUDCaptionGlass::shadowMargins() {
  const int r = static_cast<int>(kShadowRadius);
  const int dy = static_cast<int>(kShadowOffsetY);
  // Gives 14 left and right, 8 above and 20 below, since the shadow falls 6 lower. Three blur
  // passes of radius 4 spread 12 pixels, so the shadow ends 6 above the card and 18 below it,
  // inside these margins.
  return {r, r - dy, r, r + dy};
}

QRectF HUDCaptionGlass::glassRect() const {
  // A 228 x 128 widget holds a 200 x 100 card at (14, 8). A widget smaller than the margins gives
  // a width or height of zero or less, which callers must check.
  return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
}

void HUDCaptionGlass::paintGlass(QPainter& painter, const QRectF& rect, double radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath path = card(rect, radius);
  painter.fillPath(path, QColor::fromRgbF(0.043f, 0.043f, 0.051f, 0.55f));
  QLinearGradient edge(rect.topLeft(), rect.bottomLeft());
  edge.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.18f));
  edge.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.05f));
  // An inner border: the half-point line lies just inside the card's edge.
  QPainterPath inner = card(rect.adjusted(0.25, 0.25, -0.25, -0.25), std::max(radius - 0.25, 0.0));
  painter.strokePath(inner, QPen(QBrush(edge), 0.5));
  painter.restore();
}

void HUDCaptionGlass::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  shadow_ = QImage();
}

const QImage& HUDCaptionGlass::shadow() {
  // The size is compared too, because a hidden widget may not have had its resize event yet.
  if (shadow_.isNull() || shadow_.size() != size()) {
    shadow_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    shadow_.fill(Qt::transparent);
    QPainter shadowPainter(&shadow_);
    shadowPainter.setRenderHint(QPainter::Antialiasing, true);
    // Drawn in full black; the opacity is applied only when painting.
    shadowPainter.fillPath(card(glassRect().translated(0, kShadowOffsetY), cornerRadius_), Qt::black);
    shadowPainter.end();
    boxBlurAlpha(shadow_, static_cast<int>(kShadowRadius / 3));
  }
  return shadow_;
}

QRegion HUDCaptionGlass::drawnRegion() {
  const QRectF glass = glassRect();
  if (glass.width() <= 0 || glass.height() <= 0) return {};
  // Known for the size it has now (a hidden widget hears of its resizes only once shown).
  if (drawnSize_ != size()) {
    // The shadow is laid down at kShadowOpacity, and may fall on another card's shadow or on
    // grains of the cloud: where it comes out half as dark as counts, the two together may count.
    const int shadowAlpha = static_cast<int>((kInkAlpha / 2 - 1) / kShadowOpacity);
    // The cached image is at full strength, hence the threshold divided by the opacity: an alpha
    // of 100 there lands as 28 on screen.
    drawn_ = roundedRectRegion(glass, cornerRadius_) | inkRegion(shadow(), shadow().rect(), shadowAlpha);
    drawnSize_ = size();
  }
  return drawn_;
}

void HUDCaptionGlass::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRectF glass = glassRect();
  if (glass.width() <= 0 || glass.height() <= 0) return;
  painter.setOpacity(kShadowOpacity);
  painter.drawImage(0, 0, shadow());
  // Back to full opacity, or the card would be faded like its shadow.
  painter.setOpacity(1);
  paintGlass(painter, glass, cornerRadius_);
}

}  // namespace kestro
