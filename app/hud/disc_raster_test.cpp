#include <gtest/gtest.h>

#include <QImage>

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

}  // namespace
}  // namespace kestro
