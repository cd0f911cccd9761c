#include "app/hud/disc_raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestro {

void DiscRaster::begin(QImage& target) {
  for (int index : touched_) coverage_[static_cast<std::size_t>(index)] = 0;  // discs never filled
  touched_.clear();
  target_ = target.format() == QImage::Format_ARGB32_Premultiplied ? &target : nullptr;
  if (!target_) return;
  if (target.width() != width_ || target.height() != height_) {
    width_ = target.width();
    height_ = target.height();
    coverage_.assign(static_cast<std::size_t>(width_) * height_, 0.0f);
  }
  scale_ = target.devicePixelRatio();
}

void DiscRaster::cover(int px, int py, float amount) {
  if (px < 0 || py < 0 || px >= width_ || py >= height_ || !(amount > 0)) return;
  auto index = static_cast<std::size_t>(py) * width_ + px;
  float& c = coverage_[index];
  if (c == 0) touched_.push_back(static_cast<int>(index));
  c = std::max(c, std::min(amount, 1.0f));
}

void DiscRaster::addDisc(double x, double y, double r) {
  if (!target_ || !(r > 0)) return;
  double cx = x * scale_;
  double cy = y * scale_;
  double rr = r * scale_;
  if (rr < 0.75) {
    // Smaller than a pixel: spread its area over the four nearest pixels.
    double area = std::numbers::pi * rr * rr;
    double px = cx - 0.5;
    double py = cy - 0.5;
    int x0 = static_cast<int>(std::floor(px));
    int y0 = static_cast<int>(std::floor(py));
    double fx = px - x0;
    double fy = py - y0;
    cover(x0, y0, static_cast<float>(area * (1 - fx) * (1 - fy)));
    cover(x0 + 1, y0, static_cast<float>(area * fx * (1 - fy)));
    cover(x0, y0 + 1, static_cast<float>(area * (1 - fx) * fy));
    cover(x0 + 1, y0 + 1, static_cast<float>(area * fx * fy));
    return;
  }
  const int xMin = std::max(static_cast<int>(std::floor(cx - rr - 0.5)), 0);
  const int xMax = std::min(static_cast<int>(std::ceil(cx + rr + 0.5)), width_ - 1);
  const int yMin = std::max(static_cast<int>(std::floor(cy - rr - 0.5)), 0);
  const int yMax = std::min(static_cast<int>(std::ceil(cy + rr + 0.5)), height_ - 1);
  // A pixel's share of the disc, from its centre's distance to the edge: whole within rr - 0.5,
  // none beyond rr + 0.5, and only the rim in between needs a square root.
  const double inner = rr > 0.5 ? (rr - 0.5) * (rr - 0.5) : -1;
  const double outer = (rr + 0.5) * (rr + 0.5);
  for (int py = yMin; py <= yMax; ++py) {
    const double dy = py + 0.5 - cy;
    const double dy2 = dy * dy;
    float* row = coverage_.data() + static_cast<std::size_t>(py) * width_;
    for (int px = xMin; px <= xMax; ++px) {
      const double dx = px + 0.5 - cx;
      const double d2 = dx * dx + dy2;
      if (d2 >= outer) continue;
      float amount = d2 <= inner ? 1.0f : static_cast<float>(rr + 0.5 - std::sqrt(d2));
      if (!(amount > 0)) continue;
      float& c = row[px];
      if (c == 0) touched_.push_back(py * width_ + px);
      c = std::max(c, std::min(amount, 1.0f));
    }
  }
}

void DiscRaster::clear(QImage& image) {
  // A plain store loop: QImage::fill's vectorised path left the simulation step that follows it
  // several times slower on the machines we measured.
  auto* bits = reinterpret_cast<quint32*>(image.bits());
  std::fill(bits, bits + static_cast<std::size_t>(image.bytesPerLine() / 4) * image.height(), 0u);
}

void DiscRaster::clearCanvas(QImage& canvas, QSize points, qreal ratio) {
  const QSize pixels = (QSizeF(points) * ratio).toSize();
  if (canvas.size() != pixels) {
    canvas = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
  }
  clear(canvas);
}

void DiscRaster::fill(const QColor& colour) {
  if (!target_) return;
  const float alpha = static_cast<float>(colour.alphaF());
  const float r = static_cast<float>(colour.red());
  const float g = static_cast<float>(colour.green());
  const float b = static_cast<float>(colour.blue());
  auto* pixels = reinterpret_cast<QRgb*>(target_->bits());
  for (int index : touched_) {
    float& c = coverage_[static_cast<std::size_t>(index)];
    float a = alpha * c;
    float keep = 1 - a;
    QRgb d = pixels[index];
    // Source over, premultiplied.
    pixels[index] = qRgba(static_cast<int>(r * a + qRed(d) * keep + 0.5f),
                          static_cast<int>(g * a + qGreen(d) * keep + 0.5f),
                          static_cast<int>(b * a + qBlue(d) * keep + 0.5f),
                          static_cast<int>(255 * a + qAlpha(d) * keep + 0.5f));
    c = 0;
  }
  touched_.clear();
}

}  // namespace kestro
