#include "app/hud/keyable_panel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <chrono>

#include "app/hud/ink_region.h"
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
      if (qAlpha(image.pixel(x, y)) >= kInkAlpha) ink += QRect(x, y, 1, 1);
  return ink;
}

// The same pixels, however the rectangles are cut.
bool same(const QRegion& a, const QRegion& b) { return (a ^ b).isEmpty(); }

// Without a compositing manager the panel is cut to what its content says it draws: exactly
// that, and cut again after the content said it changed, never while it stays still; changes
// that come quicker than the interval are cut at most once an interval, the last of them too.
TEST(KeyablePanel, IsCutToWhatItsContentDrawsAndCutAgainOnlyAfterItChanged) {
  testing::ensureCoreApplication();
  KeyablePanel panel;
  panel.resize(160, 90);
  auto* shapes = new Shapes(&panel);
  shapes->setGeometry(panel.rect());
  shapes->boxes = {QRect(10, 10, 30, 20), QRect(50, 12, 8, 40)};
  shapes->rounds = {QRect(70, 20, 41, 33), QRect(100, 40, 30, 30), QRect(3, 60, 5, 5)};
  QRegion drawn = inkOf(*shapes);
  int asked = 0;
  panel.setDrawnArea([&] {
    ++asked;
    return drawn;
  });
  panel.setShapedToPaint(true);
  EXPECT_EQ(asked, 0) << "a hidden panel is not cut";
  panel.show();
  ASSERT_TRUE(testing::waitUntil([&] { return same(panel.mask(), drawn); }));

  // Still: nothing is asked again, and nothing is painted again for the shape.
  testing::processEventsFor(std::chrono::milliseconds(KeyablePanel::kPaintShapeIntervalMs * 2));
  const int paints = shapes->paints;
  const int askedStill = asked;
  testing::processEventsFor(std::chrono::milliseconds(KeyablePanel::kPaintShapeIntervalMs * 5));
  EXPECT_EQ(asked, askedStill) << "a still panel was cut again";
  EXPECT_EQ(shapes->paints, paints) << "a still panel was rendered again";

  // A change once the interval is up: cut at once.
  shapes->boxes = {QRect(20, 30, 60, 10)};
  shapes->rounds = {QRect(90, 5, 50, 50)};
  drawn = inkOf(*shapes);
  panel.drawnAreaChanged();
  EXPECT_TRUE(same(panel.mask(), drawn));

  // A burst of changes within one interval: the last is cut, once, within the interval.
  const int askedBefore = asked;
  for (int i = 0; i < 5; ++i) {
    drawn = QRegion(10 * i, 5, 8, 8);
    panel.drawnAreaChanged();
  }
  EXPECT_LE(asked - askedBefore, 1);
  EXPECT_TRUE(testing::waitUntil([&] { return same(panel.mask(), drawn); },
                                 std::chrono::milliseconds(KeyablePanel::kPaintShapeIntervalMs * 20)));
  EXPECT_LE(asked - askedBefore, 2);

  // Nothing drawn: the window keeps no part of itself.
  testing::processEventsFor(std::chrono::milliseconds(KeyablePanel::kPaintShapeIntervalMs + 5));
  drawn = QRegion();
  panel.drawnAreaChanged();
  EXPECT_TRUE(testing::waitUntil([&] { return panel.mask() == QRegion(-1, -1, 1, 1); }));

  // No longer cut: all of it shows again.
  panel.setShapedToPaint(false);
  EXPECT_TRUE(panel.mask().isEmpty());
}

}  // namespace
}  // namespace kestro
