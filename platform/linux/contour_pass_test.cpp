/*
 * Draws simple shapes into a QImage and checks the exact boxes, nesting and order that
 * findContours returns. Each painter lives in an inner block, so painting has ended before the
 * image is read.
 */
#include "platform/linux/contour_pass.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace kestro::platform {

// GoogleTest finds this by argument-dependent lookup, which would miss it inside the anonymous
// namespace. Children print within their parent's brackets, as in "(10,10 200x150 (40,40 60x20))".
void PrintTo(const Contour& c, std::ostream* os) {
  *os << "(" << c.x << "," << c.y << " " << c.width << "x" << c.height;
  for (const auto& child : c.children) {
    *os << " ";
    PrintTo(child, os);
  }
  *os << ")";
}

namespace {

QImage canvas(int w = 320, int h = 200, QColor background = Qt::white) {
  // A QImage made from a size starts with undefined pixels, so the fill has to come before any
  // drawing.
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(background);
  return image;
}

Contour box(int x, int y, int w, int h, std::vector<Contour> children = {}) {
  return Contour{x, y, w, h, std::move(children)};
}

TEST(ContourPass, FindsFilledAndOutlinedBoxesExactly) {
  QImage image = canvas();
  {
    QPainter p(&image);
    // Covers x 30 to 149. The marked band runs from 29 to 150, and shrinking it by one pixel on
    // each side gives 30 and width 120 again.
    p.fillRect(30, 20, 120, 40, QColor("#2060d0"));  // a filled button
    p.setPen(QColor("#404040"));
    p.drawRect(QRect(180, 100, 100, 60).adjusted(0, 0, -1, -1));  // a one-pixel field outline
  }
  auto found = findContours(image, 2.0);
  EXPECT_EQ(found, (std::vector<Contour>{box(30, 20, 120, 40), box(180, 100, 100, 60)}));
}

TEST(ContourPass, NestsWhatLiesInsideAndDropsSpecks) {
  QImage image = canvas();
  {
    QPainter p(&image);
    p.setPen(Qt::black);
    p.drawRect(QRect(10, 10, 200, 150).adjusted(0, 0, -1, -1));  // a panel
    p.fillRect(40, 40, 60, 20, Qt::black);                          // two buttons in it
    p.fillRect(120, 40, 60, 20, Qt::black);
    p.fillRect(60, 45, 8, 8, Qt::white);                            // a glyph in the first
    // The pixel and its four direct neighbours are marked, a 3 × 3 bounding box that shrinks to 1
    // × 1 and is dropped.
    image.setPixel(300, 180, qRgb(0, 0, 0));                        // a speck
  }
  auto found = findContours(image, 2.0);
  EXPECT_EQ(found, (std::vector<Contour>{box(10, 10, 200, 150, {box(40, 40, 60, 20, {box(60, 45, 8, 8)}),
                                                               box(120, 40, 60, 20)})}));
}

TEST(ContourPass, ContrastBringsOutFaintEdges) {
  QImage image = canvas(200, 100, QColor(128, 128, 128));
  {
    QPainter p(&image);
    p.fillRect(20, 20, 100, 40, QColor(153, 153, 153));  // 25 grey levels brighter
  }
  // The step of 25 stays below kContourEdgeStep (40) at factor 1.0; at 2.0 it becomes 50 and
  // counts as an edge.
  EXPECT_TRUE(findContours(image, 1.0).empty());
  EXPECT_EQ(findContours(image, 2.0), (std::vector<Contour>{box(20, 20, 100, 40)}));
  EXPECT_TRUE(findContours(canvas(), 2.0).empty());
  EXPECT_TRUE(findContours(QImage(), 2.0).empty());
}

}  // namespace
}  // namespace kestro::platform
