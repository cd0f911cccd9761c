#include "app/hud/keyable_panel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <chrono>

#include "app/testing/event_loop.h"

namespace kestro {
namespace {

// A child that paints solid shapes where it is told, and counts its paints.
class Shapes final : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<QRect> boxes;
  std::vector<QRect> rounds;
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const QRect& r : boxes) painter.drawRect(r);
    for (const QRect& r : rounds) painter.drawEllipse(r);
  }
};

// What the child paints, pixel by pixel.
QRegion inkOf(Shapes& shapes) {
  QImage image(shapes.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  shapes.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // without its background
  QRegion ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) >= KeyablePanel::kPaintShapeAlpha) ink += QRect(x, y, 1, 1);
  return ink;
}

// The same pixels, however the rectangles are cut.
bool same(const QRegion& a, const QRegion& b) { return (a ^ b).isEmpty(); }

// Without a compositing manager the panel is cut to what it paints: exactly that, and re-cut
// after its content painted again, never while it stays still.
TEST(KeyablePanel, IsCutToItsPaintAndCutAgainOnlyAfterItPaintedAgain) {
  testing::ensureCoreApplication();
  KeyablePanel panel;
  panel.resize(160, 90);
  auto* shapes = new Shapes(&panel);
  shapes->setGeometry(panel.rect());
  shapes->boxes = {QRect(10, 10, 30, 20), QRect(50, 12, 8, 40)};
  shapes->rounds = {QRect(70, 20, 41, 33), QRect(100, 40, 30, 30), QRect(3, 60, 5, 5)};
  panel.setShapedToPaint(true);
  panel.show();
  const QRegion first = inkOf(*shapes);
  ASSERT_TRUE(testing::waitUntil([&] { return same(panel.mask(), first); }));
  EXPECT_TRUE(same(panel.paintedRegion(), first));

  // Still: nothing is painted again for the shape.
  testing::processEventsFor(std::chrono::milliseconds(KeyablePanel::kPaintShapeIntervalMs * 2));
  const int paints = shapes->paints;
  testing::processEventsFor(std::chrono::milliseconds(KeyablePanel::kPaintShapeIntervalMs * 5));
  EXPECT_EQ(shapes->paints, paints) << "a still panel was rendered again";

  shapes->boxes = {QRect(20, 30, 60, 10)};
  shapes->rounds = {QRect(90, 5, 50, 50)};
  shapes->update();
  const QRegion second = inkOf(*shapes);
  EXPECT_TRUE(testing::waitUntil([&] { return same(panel.mask(), second); }));

  // Nothing painted: the window keeps no part of itself.
  shapes->boxes.clear();
  shapes->rounds.clear();
  shapes->update();
  EXPECT_TRUE(testing::waitUntil([&] { return panel.mask() == QRegion(-1, -1, 1, 1); }));
}

}  // namespace
}  // namespace kestro
