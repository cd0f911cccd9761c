#pragma once
// Fills the union of many small antialiased discs in one colour straight into an image. The
// cloud paints 2,200 grains in up to 40 such fills a frame; Qt's path filler needs about 20 ms
// for that many ellipses, this about a tenth of a millisecond. Discs added between two fills
// form one shape: where they overlap the colour is laid down once, as a non-zero-winding path
// fill would.
//
// A disc is stamped from a prepared sprite of its coverage, made the first time its size and
// place within a pixel are asked for: radii in sixteenths of a pixel, centres in eighths. That
// moves a rim by at most a tenth of a pixel, which no eye tells from the exact disc. Discs below
// three quarters of a pixel spread their area over the four nearest pixels; the rare disc wider
// than the sprites is covered exactly.

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

namespace kestro {

class DiscRaster {
 public:
  // Sprites are prepared for radii up to this many device pixels.
  static constexpr double kMaxSpriteRadius = 12;

  // Starts painting onto `target` (Format_ARGB32_Premultiplied); disc coordinates are in the
  // image's device-independent points (scaled by its device pixel ratio).
  void begin(QImage& target);
  void addDisc(double x, double y, double r);
  // Lays the discs added since the last fill down in `colour` (its alpha included) and forgets
  // them.
  void fill(const QColor& colour);
  // The device pixels painted since begin(), as one rectangle (empty when none).
  QRect paintedPixels() const { return painted_; }

  // Makes a 32-bit image fully transparent, or only the pixels of `pixels` within it.
  static void clear(QImage& image);
  static void clear(QImage& image, const QRect& pixels);
  // Readies a view's canvas: a transparent Format_ARGB32_Premultiplied image of `points` at
  // `ratio` device pixels a point, made anew only when its pixel size changes.
  static void clearCanvas(QImage& canvas, QSize points, qreal ratio);

 private:
  struct Sprite {
    std::int16_t left = 0;  // the first column and row, from the pixel holding the centre
    std::int16_t top = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    bool made = false;
    std::uint32_t offset = 0;  // where its coverage starts in spriteCoverage_
  };

  void cover(int px, int py, float amount);
  void coverExactly(double cx, double cy, double rr);
  const Sprite& sprite(int radiusSteps, int subX, int subY);
  void stamp(const Sprite& sprite, int px, int py);
  void notePainted(int left, int top, int right, int bottom);

  QImage* target_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  double scale_ = 1;
  // Per pixel, how much of it the discs since the last fill cover (255: all).
  std::vector<std::uint8_t> coverage_;
  std::vector<int> touched_;
  QRect painted_;
  // Sprites by radius (in sixteenths of a pixel), each with its 8 × 8 places within a pixel,
  // made on first use; their coverage rows are kept end to end in one buffer.
  std::vector<std::vector<Sprite>> sprites_;
  std::vector<std::uint8_t> spriteCoverage_;
};

}  // namespace kestro
