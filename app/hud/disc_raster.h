#pragma once
// Fills the union of many small antialiased discs in one colour straight into an image. The
// cloud paints 2,200 grains in up to 40 such fills a frame; Qt's path filler needs about 20 ms
// for that many ellipses, this about a tenth of a millisecond. Discs added between two fills
// form one shape: where they overlap the colour is laid down once, as a non-zero-winding path
// fill would.

#include <QColor>
#include <QImage>

#include <vector>

namespace kestro {

class DiscRaster {
 public:
  // Starts painting onto `target` (Format_ARGB32_Premultiplied); disc coordinates are in the
  // image's device-independent points (scaled by its device pixel ratio).
  void begin(QImage& target);
  void addDisc(double x, double y, double r);
  // Lays the discs added since the last fill down in `colour` (its alpha included) and forgets
  // them.
  void fill(const QColor& colour);

  // Makes a 32-bit image fully transparent.
  static void clear(QImage& image);
  // Readies a view's canvas: a transparent Format_ARGB32_Premultiplied image of `points` at
  // `ratio` device pixels a point, made anew only when its pixel size changes.
  static void clearCanvas(QImage& canvas, QSize points, qreal ratio);

 private:
  void cover(int px, int py, float amount);

  QImage* target_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  double scale_ = 1;
  std::vector<float> coverage_;
  std::vector<int> touched_;
};

}  // namespace kestro
