/*
 * Checks the palette's constants against literal numbers and the mark by rendering real widgets
 * off screen and looking at their pixels. The palette test also pins down how the two adaptive
 * colours choose by appearance. The mark test goes through the symbol, the picture and the lock-up
 * in turn, and needs the picture file to be in the resources folder.
 */
#include "app/hud/kestro_mark.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "app/hud/kestro_palette.h"
#include "app/testing/event_loop.h"

namespace kestro {
namespace {

// Takes the same double-to-float path as the palette's own helper, so the exact QColor comparisons
// below can't fail on rounding.
QColor rgb(double r, double g, double b) {
  return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
}

// Counts pixels more than half opaque, so the faint edges left by antialiasing don't count as
// drawn.
int opaquePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
  }
  return n;
}

// The background is left out by passing DrawChildren alone; with DrawWindowBackground it could
// fill the image and every pixel would count as drawn.
QImage render(QWidget& w) {
  QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  w.render(&image, {}, {}, QWidget::DrawChildren);
  return image;
}

TEST(KestroPalette, ColoursAndTheAppearanceRule) {
  using namespace KestroPalette;
  EXPECT_EQ(brass(), rgb(0.831, 0.722, 0.416));
  EXPECT_EQ(brassMark(), rgb(0.604, 0.482, 0.176));
  EXPECT_EQ(brassDeep(), rgb(0.357, 0.278, 0.082));
  EXPECT_EQ(fault(), rgb(0.769, 0.337, 0.29));
  EXPECT_EQ(ink(), rgb(0.969, 0.965, 0.953));
  EXPECT_EQ(inkDim(), rgb(0.616, 0.608, 0.588));
  EXPECT_EQ(room(), rgb(0.043, 0.039, 0.043));
  EXPECT_EQ(onBrass(), rgb(0.118, 0.098, 0.055));
  // Stops are kept sorted by position, so the last one is the gradient's bottom end.
  EXPECT_EQ(brassFill().stops().back().second, brass());

  EXPECT_EQ(signal(Appearance::dark), brass());
  EXPECT_EQ(signal(Appearance::light), brassDeep());
  EXPECT_EQ(signalMark(Appearance::dark), brass());
  EXPECT_EQ(signalMark(Appearance::light), brassMark());
  EXPECT_FALSE(isDark(std::nullopt));  // no match counts as light
  EXPECT_EQ(signal(std::nullopt), brassDeep());
  EXPECT_EQ(signal(), brass());  // Kestro draws itself dark
}

TEST(KestroMark, PictureOrSymbolInTheTextColour) {
  testing::ensureCoreApplication();
  // Fatal on purpose: the checks on the picture further down mean nothing without it, and the
  // message gives the path that was tried.
  ASSERT_TRUE(KestroMarkImage::shared()) << KestroMarkImage::defaultPath().toStdString();
  EXPECT_FALSE(KestroMarkImage::load(QStringLiteral("/nonexistent/KestroMark.png")));

  KestroMarkView missing(50, std::nullopt);
  EXPECT_TRUE(missing.showsSymbol());
  EXPECT_EQ(missing.size(), QSize(50, 50));
  // 50 x 0.86 = 43.
  EXPECT_DOUBLE_EQ(missing.symbolSize(), 43);
  QImage symbol = render(missing);
  EXPECT_GT(opaquePixels(symbol), 200);

  KestroMarkView mark(50);
  EXPECT_FALSE(mark.showsSymbol());
  QPalette red = mark.palette();
  red.setColor(QPalette::WindowText, Qt::red);
  mark.setPalette(red);
  QImage picture = render(mark);
  EXPECT_GT(opaquePixels(picture), 200);
  // A template: every drawn pixel is the text colour.
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 50; ++x) {
      QRgb p = picture.pixel(x, y);
      // Only fully opaque pixels are compared: at partial alpha the premultiplied format rounds
      // the channels, so an edge pixel may not read back as pure red.
      if (qAlpha(p) == 255) ASSERT_EQ(QColor(p), QColor(Qt::red)) << x << "," << y;
    }
  }

  KestroLockup lockup(20, 15);
  // A copy, so changing its alpha leaves the palette's shared colour alone.
  QColor ink = KestroPalette::ink();
  ink.setAlphaF(0.88f);
  EXPECT_EQ(lockup.foreground(), ink);
  EXPECT_EQ(lockup.mark()->foreground(), ink);  // the template mark takes the lock-up's colour
}

}  // namespace
}  // namespace kestro
