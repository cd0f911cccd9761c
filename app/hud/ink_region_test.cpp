#include "app/hud/ink_region.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <random>

namespace kestro {
namespace {

// The ink of an image by brute force: each point whose device pixels hold a pixel at least
// kInkAlpha opaque, within `pixels`.
QRegion inkByHand(const QImage& image, const QRect& pixels) {
  const double ratio = image.devicePixelRatio();
  QRegion ink;
  for (int y = pixels.top(); y <= pixels.bottom(); ++y)
    for (int x = pixels.left(); x <= pixels.right(); ++x)
      if (qAlpha(image.pixel(x, y)) >= kInkAlpha)
        ink += QRect(static_cast<int>(std::floor(x / ratio)), static_cast<int>(std::floor(y / ratio)), 1, 1);
  return ink;
}

// Scattered grains of every alpha, at each device pixel ratio, in the whole image and in a part.
TEST(InkRegion, IsEveryPointWithAnOpaqueEnoughPixel) {
  std::mt19937 random(7);
  for (double ratio : {1.0, 2.0, 1.5}) {
    SCOPED_TRACE(ratio);
    QImage image(97, 61, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    for (int i = 0; i < 400; ++i) {
      const int alpha = static_cast<int>(random() % 256);
      image.setPixel(static_cast<int>(random() % 97), static_cast<int>(random() % 61), qRgba(0, 0, 0, alpha));
    }
    for (const QRect& part : {image.rect(), QRect(10, 7, 40, 30)}) {
      const QRegion ink = inkRegion(image, part);
      EXPECT_TRUE((ink ^ inkByHand(image, part)).isEmpty()) << part.x();
    }
  }
  EXPECT_TRUE(inkRegion(QImage(10, 10, QImage::Format_RGB32), QRect(0, 0, 10, 10)).isEmpty()) << "not a canvas";
}

// A rounded rectangle's region holds every pixel that painting it inks, and only those or their
// antialiased edge.
TEST(InkRegion, ARoundedRectangleHoldsAllItsPaintAndLittleMore) {
  for (const auto& [rect, radius] : std::vector<std::pair<QRectF, double>>{
           {QRectF(4, 3, 80, 30), 11}, {QRectF(2.5, 6.25, 33, 33), 10}, {QRectF(1, 1, 50, 20), 0}}) {
    QImage image(100, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, QColor(10, 10, 12, 140));
    painter.end();
    const QRegion painted = inkRegion(image, image.rect());
    const QRegion region = roundedRectRegion(rect, radius);
    EXPECT_TRUE((painted - region).isEmpty()) << radius;
    QRegion edge = painted;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) edge += painted.translated(dx, dy);
    EXPECT_TRUE((region - edge).isEmpty()) << radius;
  }
}

}  // namespace
}  // namespace kestro
