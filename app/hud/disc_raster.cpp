/*
 * Paints batches of discs in one colour onto a premultiplied 32-bit image, by way of a buffer with
 * one coverage byte per pixel. The order is begin, then addDisc for each disc, then fill, which
 * blends the colour in and leaves the buffer empty for another batch. Where discs overlap the
 * larger coverage counts, so a translucent colour does not build up. touched_ lists the pixels
 * whose coverage is not zero, so that fill and begin visit only those. Discs of middling size are
 * stamped from cached sprites, the others are worked out directly.
 */
#include "app/hud/disc_raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestro {

namespace {

// Sprites exist only for radii in sixteenths and centres in eighths of a pixel, so that nearby
// discs share one: a radius of 2.3 becomes 37 steps, or 2.3125.
constexpr int kRadiusSteps = 16;  // per pixel
constexpr int kPlaces = 8;        // per pixel, each way

// NaN fails the comparison and counts as no coverage. A half gives 128, and a share too small to
// round up to 1 gives 0.
std::uint8_t coverageOf(double amount) {
  if (!(amount > 0)) return 0;
  return static_cast<std::uint8_t>(std::lround(std::min(amount, 1.0) * 255));
}

// How much of the pixel whose centre lies (dx, dy) from a disc's centre the disc covers: all
// within rr - 0.5, none beyond rr + 0.5, and only the rim in between needs a square root.
double pixelShare(double dx, double dy, double rr) {
  const double d2 = dx * dx + dy * dy;
  const double outer = (rr + 0.5) * (rr + 0.5);
  if (d2 >= outer) return 0;
  // Without the check on rr, squaring a negative difference would make tiny discs look full: for
  // rr = 0.2 the limit would be 0.09, and a pixel 0.1 away would get 1 instead of 0.6.
  if (rr > 0.5 && d2 <= (rr - 0.5) * (rr - 0.5)) return 1;
  return rr + 0.5 - std::sqrt(d2);
}

}  // namespace

// Keeps a pointer to the image, which must stay alive until the last fill. With any other format
// target_ is null, and addDisc and fill do nothing.
void DiscRaster::begin(QImage& target) {
  // Done before the size can change, since the listed indices belong to the old width.
  for (int index : touched_) coverage_[static_cast<std::size_t>(index)] = 0;  // discs never filled
  touched_.clear();
  painted_ = QRect();
  target_ = target.format() == QImage::Format_ARGB32_Premultiplied ? &target : nullptr;
  if (!target_) return;
  if (target.width() != width_ || target.height() != height_) {
    width_ = target.width();
    height_ = target.height();
    coverage_.assign(static_cast<std::size_t>(width_) * height_, 0);
  }
  scale_ = target.devicePixelRatio();
}

// All four edges are inclusive. painted_ grows over all batches since begin; fill does not reset
// it.
void DiscRaster::notePainted(int left, int top, int right, int bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_ - 1);
  bottom = std::min(bottom, height_ - 1);
  if (left > right || top > bottom) return;
  painted_ |= QRect(QPoint(left, top), QPoint(right, bottom));
}

void DiscRaster::cover(int px, int py, float amount) {
  if (px < 0 || py < 0 || px >= width_ || py >= height_) return;
  const std::uint8_t value = coverageOf(amount);
  if (value == 0) return;
  auto index = static_cast<std::size_t>(py) * width_ + px;
  std::uint8_t& c = coverage_[index];
  // Must be tested before the write, so that a pixel is listed once, when it first gets coverage.
  if (c == 0) touched_.push_back(static_cast<int>(index));
  c = std::max(c, value);
  notePainted(px, py, px, py);
}

// Takes points and works in device pixels. A radius that is zero, negative or NaN adds nothing.
void DiscRaster::addDisc(double x, double y, double r) {
  if (!target_ || !(r > 0)) return;
  const double cx = x * scale_;
  const double cy = y * scale_;
  const double rr = r * scale_;
  if (rr < 0.75) {
    // Smaller than a pixel: spread its area over the four nearest pixels.
    double area = std::numbers::pi * rr * rr;
    // Pixel centres lie at halves. A disc of rr = 0.5 at (10.5, 20.75) has an area of 0.785: three
    // quarters go to pixel (10, 20), as 150, and one quarter to (10, 21), as 50.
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
  // The limit on the centre keeps the integer conversions below in range; a NaN centre also goes
  // this way, and coverExactly drops it.
  if (rr > kMaxSpriteRadius || !(std::abs(cx) < 1e6 && std::abs(cy) < 1e6)) {
    coverExactly(cx, cy, rr);
    return;
  }
  const auto nx = static_cast<long long>(std::floor(cx * kPlaces + 0.5));
  const auto ny = static_cast<long long>(std::floor(cy * kPlaces + 0.5));
  // Division in C++ rounds towards zero, so negative values are handled apart to round down and
  // keep the remainder within 0 to 7. A centre at -0.3 gives nx = -2, pixel -1 and place 6, which
  // is -0.25.
  const long long px = nx >= 0 ? nx / kPlaces : -((-nx + kPlaces - 1) / kPlaces);
  const long long py = ny >= 0 ? ny / kPlaces : -((-ny + kPlaces - 1) / kPlaces);
  const int steps = static_cast<int>(std::lround(rr * kRadiusSteps));
  stamp(sprite(steps, static_cast<int>(nx - px * kPlaces), static_cast<int>(ny - py * kPlaces)),
        static_cast<int>(px), static_cast<int>(py));
}

// Builds a sprite the first time its radius and place are asked for, and returns the stored one
// afterwards.
const DiscRaster::Sprite& DiscRaster::sprite(int radiusSteps, int subX, int subY) {
  if (sprites_.size() <= static_cast<std::size_t>(radiusSteps)) sprites_.resize(radiusSteps + 1);
  std::vector<Sprite>& places = sprites_[static_cast<std::size_t>(radiusSteps)];
  if (places.empty()) places.resize(kPlaces * kPlaces);
  Sprite& s = places[static_cast<std::size_t>(subY * kPlaces + subX)];
  if (s.made) return s;
  const double rr = static_cast<double>(radiusSteps) / kRadiusSteps;
  const double ox = static_cast<double>(subX) / kPlaces;  // the centre within its pixel
  const double oy = static_cast<double>(subY) / kPlaces;
  // A generous box, trimmed below: for rr = 2 and ox = 0.25 it spans columns -3 to 3, of which -2
  // to 2 remain.
  int left = static_cast<int>(std::floor(ox - rr - 0.5));
  int right = static_cast<int>(std::ceil(ox + rr + 0.5));
  int top = static_cast<int>(std::floor(oy - rr - 0.5));
  int bottom = static_cast<int>(std::ceil(oy + rr + 0.5));
  // Only the rows and columns the disc covers at all.
  auto covers = [&](int col, int row) { return coverageOf(pixelShare(col + 0.5 - ox, row + 0.5 - oy, rr)) > 0; };
  auto rowCovered = [&](int row) {
    for (int col = left; col <= right; ++col)
      if (covers(col, row)) return true;
    return false;
  };
  auto columnCovered = [&](int col) {
    for (int row = top; row <= bottom; ++row)
      if (covers(col, row)) return true;
    return false;
  };
  while (top < bottom && !rowCovered(top)) ++top;
  while (bottom > top && !rowCovered(bottom)) --bottom;
  while (left < right && !columnCovered(left)) ++left;
  while (right > left && !columnCovered(right)) --right;
  s.left = static_cast<std::int16_t>(left);
  s.top = static_cast<std::int16_t>(top);
  // Width and height are stored in a byte each, so kMaxSpriteRadius must keep sprites within 255
  // pixels a side.
  s.width = static_cast<std::uint8_t>(right - left + 1);
  s.height = static_cast<std::uint8_t>(bottom - top + 1);
  // An offset and not a pointer, because spriteCoverage_ may move in memory as later sprites are
  // appended.
  s.offset = static_cast<std::uint32_t>(spriteCoverage_.size());
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col)
      spriteCoverage_.push_back(coverageOf(pixelShare(col + 0.5 - ox, row + 0.5 - oy, rr)));
  }
  s.made = true;
  return s;
}

void DiscRaster::stamp(const Sprite& s, int px, int py) {
  const int x0 = px + s.left;
  const int y0 = py + s.top;
  // Clips the sprite to the image: with x0 = -2 its first two columns are skipped.
  const int colFrom = std::max(0, -x0);
  const int colTo = std::min<int>(s.width, width_ - x0);
  const int rowFrom = std::max(0, -y0);
  const int rowTo = std::min<int>(s.height, height_ - y0);
  if (colFrom >= colTo || rowFrom >= rowTo) return;
  const std::uint8_t* source = spriteCoverage_.data() + s.offset;
  for (int row = rowFrom; row < rowTo; ++row) {
    const std::uint8_t* in = source + static_cast<std::size_t>(row) * s.width;
    const int y = y0 + row;
    std::uint8_t* out = coverage_.data() + static_cast<std::size_t>(y) * width_ + x0;
    for (int col = colFrom; col < colTo; ++col) {
      const std::uint8_t value = in[col];
      std::uint8_t& c = out[col];
      // Keeps the larger value, and also passes over the sprite's empty corners, so they never
      // enter touched_.
      if (value <= c) continue;
      if (c == 0) touched_.push_back(y * width_ + x0 + col);
      c = value;
    }
  }
  notePainted(x0 + colFrom, y0 + rowFrom, x0 + colTo - 1, y0 + rowTo - 1);
}

// Measures each pixel from the true centre and radius, without rounding to steps, and stores no
// sprite.
void DiscRaster::coverExactly(double cx, double cy, double rr) {
  // Also far off the image, or not a number: nothing to cover.
  if (!(cx + rr + 0.5 >= 0 && cx - rr - 0.5 < width_ && cy + rr + 0.5 >= 0 && cy - rr - 0.5 < height_)) return;
  // Clamped while still a double, since converting one beyond int's range is undefined.
  const auto column = [&](double v) { return static_cast<int>(std::clamp(v, 0.0, width_ - 1.0)); };
  const auto row = [&](double v) { return static_cast<int>(std::clamp(v, 0.0, height_ - 1.0)); };
  const int xMax = column(std::ceil(cx + rr + 0.5));
  const int yMax = row(std::ceil(cy + rr + 0.5));
  for (int py = row(std::floor(cy - rr - 0.5)); py <= yMax; ++py) {
    for (int px = column(std::floor(cx - rr - 0.5)); px <= xMax; ++px)
      cover(px, py, static_cast<float>(pixelShare(px + 0.5 - cx, py + 0.5 - cy, rr)));
  }
}

// Counts in 32-bit pixels, so the image must have that depth; any padding at the row ends is
// zeroed too.
void DiscRaster::clear(QImage& image) {
  // A plain store loop: QImage::fill's vectorised path left the simulation step that follows it
  // several times slower on the machines we measured.
  auto* bits = reinterpret_cast<quint32*>(image.bits());
  std::fill(bits, bits + static_cast<std::size_t>(image.bytesPerLine() / 4) * image.height(), 0u);
}

void DiscRaster::clear(QImage& image, const QRect& pixels) {
  const QRect area = pixels & image.rect();
  if (area.isEmpty()) return;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    // right() is the last column inside the rectangle, hence the + 1.
    std::fill(line + area.left(), line + area.right() + 1, 0u);
  }
}

void DiscRaster::clearCanvas(QImage& canvas, QSize points, qreal ratio) {
  const QSize pixels = (QSizeF(points) * ratio).toSize();
  if (canvas.size() != pixels) {
    canvas = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
  }
  // Needed for a new canvas as well, since QImage leaves fresh pixels uninitialised.
  clear(canvas);
}

void DiscRaster::fill(const QColor& colour) {
  if (!target_) return;
  // Divided by 255 here so that a coverage byte can be multiplied in directly: an opaque colour at
  // coverage 128 gives a = 0.502, and red 200 over an opaque red 50 becomes 125.
  const float alpha = static_cast<float>(colour.alphaF()) / 255.0f;
  const float r = static_cast<float>(colour.red());
  const float g = static_cast<float>(colour.green());
  const float b = static_cast<float>(colour.blue());
  // The indices count width_ pixels to a row, so the image's rows must follow each other without
  // padding.
  auto* pixels = reinterpret_cast<QRgb*>(target_->bits());
  for (int index : touched_) {
    std::uint8_t& c = coverage_[static_cast<std::size_t>(index)];
    float a = alpha * c;
    float keep = 1 - a;
    QRgb d = pixels[index];
    // Source over, premultiplied.
    pixels[index] = qRgba(static_cast<int>(r * a + qRed(d) * keep + 0.5f),
                          static_cast<int>(g * a + qGreen(d) * keep + 0.5f),
                          static_cast<int>(b * a + qBlue(d) * keep + 0.5f),
                          static_cast<int>(255 * a + qAlpha(d) * keep + 0.5f));
    // Zeroed along with the list below, so another colour's discs can follow without a new begin.
    c = 0;
  }
  touched_.clear();
}

}  // namespace kestro
