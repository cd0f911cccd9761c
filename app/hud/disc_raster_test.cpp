#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>

#include "app/hud/disc_raster.h"

namespace kestro {
namespace {

QImage blank(int w, int h, double ratio = 1) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  DiscRaster::clear(image);
  return image;
}

TEST(DiscRaster, FillsTheUnionOfItsDiscsOnce) {
  QImage image = blank(40, 20);
  DiscRaster raster;
  raster.begin(image);
  raster.addDisc(10, 10, 4);
  raster.addDisc(13, 10, 4);  // overlaps the first
  raster.fill(QColor(0, 0, 0, 128));
  // Inside one disc, inside both: the same colour, laid down once.
  EXPECT_EQ(qAlpha(image.pixel(7, 10)), 128);
  EXPECT_EQ(qAlpha(image.pixel(11, 10)), 128);
  // Antialiased rim, nothing outside.
  int rim = qAlpha(image.pixel(16, 12));
  EXPECT_GT(rim, 0);
  EXPECT_LT(rim, 128);
  EXPECT_EQ(qAlpha(image.pixel(30, 10)), 0);

  // A second fill lays over the first (source over).
  raster.addDisc(11, 10, 2);
  raster.fill(QColor(255, 255, 255, 255));
  EXPECT_EQ(image.pixel(11, 10), qRgba(255, 255, 255, 255));
}

TEST(DiscRaster, KeepsTheAreaOfTinyDiscsAndHonoursThePixelRatio) {
  QImage image = blank(10, 10);
  DiscRaster raster;
  raster.begin(image);
  raster.addDisc(5, 5, 0.3);
  raster.fill(QColor(0, 0, 0, 255));
  int total = 0;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) total += qAlpha(image.pixel(x, y));
  }
  EXPECT_NEAR(total / 255.0, 3.14159 * 0.09, 0.02);

  QImage doubled = blank(40, 40, 2);
  raster.begin(doubled);
  raster.addDisc(10, 10, 3);  // points: centre at pixel 20, radius 6 pixels
  raster.addDisc(100, 100, 3);  // off the image: ignored
  raster.fill(QColor(0, 0, 0, 255));
  EXPECT_EQ(qAlpha(doubled.pixel(20, 20)), 255);
  EXPECT_EQ(qAlpha(doubled.pixel(20, 24)), 255);
  EXPECT_EQ(qAlpha(doubled.pixel(20, 28)), 0);

  // Another format is left alone.
  QImage rgb(10, 10, QImage::Format_RGB32);
  rgb.fill(Qt::white);
  raster.begin(rgb);
  raster.addDisc(5, 5, 3);
  raster.fill(QColor(0, 0, 0));
  EXPECT_EQ(rgb.pixel(5, 5), qRgb(255, 255, 255));
}

// The exact disc: each pixel covered by how far its centre lies inside the rim, within half a
// pixel either way.
double exactShare(int px, int py, double cx, double cy, double r) {
  const double d = std::hypot(px + 0.5 - cx, py + 0.5 - cy);
  return std::clamp(r + 0.5 - d, 0.0, 1.0);
}

// Discs stamped from prepared sprites differ from the exact discs by less than a tenth of a
// pixel's coverage anywhere and keep their area, at every size and place within a pixel; a disc
// wider than the sprites is covered exactly.
TEST(DiscRaster, StampedDiscsMatchTheExactDiscs) {
  struct Case {
    double x, y, r;
  };
  const Case cases[] = {{10, 10, 0.8},         {10.3, 10.7, 1.0}, {9.94, 10.06, 1.37}, {10.5, 10.5, 2.2},
                        {10.13, 9.81, 3.05},   {10.49, 10.26, 4.6}, {12.07, 12.9, 7.3},  {20.2, 20.6, 11.9},
                        {20.4, 20.3, 15.2}};
  for (const Case& c : cases) {
    QImage image = blank(48, 48);
    DiscRaster raster;
    raster.begin(image);
    raster.addDisc(c.x, c.y, c.r);
    raster.fill(QColor(0, 0, 0, 255));
    double drawn = 0, exact = 0, worst = 0;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) {
        const double share = exactShare(x, y, c.x, c.y, c.r);
        const double painted = qAlpha(image.pixel(x, y)) / 255.0;
        drawn += painted;
        exact += share;
        worst = std::max(worst, std::abs(painted - share));
      }
    }
    EXPECT_LT(worst, c.r > DiscRaster::kMaxSpriteRadius ? 0.01 : 0.1) << c.x << "," << c.y << " r " << c.r;
    EXPECT_NEAR(drawn, exact, exact * 0.02) << c.x << "," << c.y << " r " << c.r;
    // What it painted, as one rectangle of device pixels.
    const QRect bounds = raster.paintedPixels();
    EXPECT_TRUE(bounds.contains(QPoint(int(c.x), int(c.y))));
    EXPECT_LE(bounds.width(), int(std::ceil(2 * c.r + 2)));
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x)
        if (qAlpha(image.pixel(x, y)) > 0) ASSERT_TRUE(bounds.contains(x, y)) << x << "," << y;
  }
}

TEST(DiscRaster, ClearsOnlyThePixelsAsked) {
  QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  DiscRaster::clear(image, QRect(2, 3, 4, 2));
  DiscRaster::clear(image, QRect(-5, 7, 100, 100));  // partly off the image
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool cleared = (x >= 2 && x < 6 && y >= 3 && y < 5) || y == 7;
      EXPECT_EQ(qAlpha(image.pixel(x, y)), cleared ? 0 : 255) << x << "," << y;
    }
}

}  // namespace
}  // namespace kestro
