/*
 * Draws three lines of black text on a white image, has recognizeWithTesseract read it, and
 * compares the result with what was drawn. Text and line order must match exactly, while the place
 * of one phrase is checked against font metrics within a few pixels.
 */
#include "platform/linux/tesseract_text.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "core/text/text.h"

namespace kestro::platform {
namespace {

// Lines drawn at screen sizes come back in order with each phrase's box where it was drawn.
TEST(TesseractText, ReadsScreenTextBackWithItsCharacterBoxes) {
  int argc = 0;
  if (!QGuiApplication::instance()) new QGuiApplication(argc, nullptr);
  QImage image(900, 240, QImage::Format_RGB32);
  image.fill(Qt::white);
  const std::vector<std::pair<QString, int>> drawn = {{"The tax credit covers solar panels", 40},
                                                      {"Homeowners may claim the full amount", 100},
                                                      {"Photo: staff archive", 160}};
  QFont font("DejaVu Sans");
  font.setPixelSize(15);
  std::vector<QRect> phraseRects;
  {
    // The painter's scope closes before the image is read, so painting has ended by then.
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    // drawText takes y as the baseline, so the first line's letters stand on y = 40.
    for (const auto& [line, y] : drawn) painter.drawText(30, y, line);
    // Where "tax credit" was drawn on the first line.
    const int start = 30 + metrics.horizontalAdvance("The ");
    phraseRects.push_back(QRect(start, 40 - metrics.ascent(), metrics.horizontalAdvance("tax credit"), metrics.ascent()));
  }
  const std::vector<RecognizedTextLine> lines = recognizeWithTesseract(image);
  // A fatal check, because the loop below indexes lines by drawn's size.
  ASSERT_EQ(lines.size(), drawn.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(lines[i].text, drawn[i].first.toStdString());
    // One box per code point, counting the spaces between words, not per UTF-8 byte.
    EXPECT_EQ(lines[i].characterBoxes.size(), text::toUtf32(lines[i].text).size());
  }
  // "tax credit": characters 4 to 13 of the first line.
  Rect box = lines[0].characterBoxes[4];
  // Index 7 is the space between the words, whose box is an empty placeholder; skipping it keeps
  // the union to real glyphs.
  for (std::size_t c = 5; c < 14; ++c)
    if (!lines[0].characterBoxes[c].isEmpty())
      box = Rect::fromCorners({std::min(box.minX(), lines[0].characterBoxes[c].minX()), std::min(box.minY(), lines[0].characterBoxes[c].minY())},
                              {std::max(box.maxX(), lines[0].characterBoxes[c].maxX()), std::max(box.maxY(), lines[0].characterBoxes[c].maxY())});
  const QRect& expected = phraseRects[0];
  EXPECT_NEAR(box.minX(), expected.left(), 3);
  EXPECT_NEAR(box.maxX(), expected.left() + expected.width(), 3);
  EXPECT_NEAR(box.maxY(), 40, 3);
  // A null image returns before an engine is asked for.
  EXPECT_TRUE(recognizeWithTesseract(QImage()).empty());
}

}  // namespace
}  // namespace kestro::platform
