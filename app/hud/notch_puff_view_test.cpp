/*
 * Checks the puff widget, its backdrop, the hover region and the notch figures against worked
 * numbers. A manual clock drives fades and pulses: a test moves time by hand, then reads the
 * opacity or the mix. The sensor's capture is a coroutine, so the test that uses it waits on the
 * event loop. Puffs here are built on the fixture's own backdrop, not the shared instance, so user
 * counts start at 0 in each test.
 */
#include "app/hud/notch_puff_view.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/hud/dovori_backdrop_sensor.h"
#include "app/testing/event_loop.h"
#include "platform/sim/sim_screens.h"

namespace kestro {
namespace {

class NotchPuffViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
  ManualClock clock;
  ManualScheduler scheduler{clock};
  PuffBackdrop backdrop{scheduler, clock};

  std::unique_ptr<NotchPuffView> puff(PuffMood mood = PuffMood::working) {
    return std::make_unique<NotchPuffView>(PuffField(PuffField::seed("fg-12345678"), 72), mood, 28, backdrop, clock);
  }
};

TEST_F(NotchPuffViewTest, PuffsOnScreenShareOneSensor) {
  auto a = puff();
  auto b = puff();
  EXPECT_EQ(backdrop.users(), 0);
  EXPECT_FALSE(backdrop.sensor().isActive());
  a->show();
  b->show();
  EXPECT_EQ(backdrop.users(), 2);
  EXPECT_TRUE(backdrop.sensor().isActive());
  a->hide();
  EXPECT_EQ(backdrop.users(), 1);
  EXPECT_TRUE(backdrop.sensor().isActive());
  b.reset();  // destroyed while shown: released too
  EXPECT_EQ(backdrop.users(), 0);
  EXPECT_FALSE(backdrop.sensor().isActive());
  // One release too many must leave the count at 0; from -1 the next puff shown would not count as
  // the first.
  backdrop.release();
  EXPECT_EQ(backdrop.users(), 0);
}

TEST_F(NotchPuffViewTest, TheSensorsVerdictFadesTheGrains) {
  platform::SimScreens screens;
  backdrop.setMainScreenFrame([] { return std::optional<Rect>(Rect{0, 0, 1440, 900}); });
  std::optional<Rect> sampled;
  backdrop.sensor().setCapture([&](Rect region) -> QCoro::Task<std::optional<QImage>> {
    sampled = region;
    QImage dark(4, 4, QImage::Format_ARGB32);
    dark.fill(Qt::black);
    co_return dark;
  });
  auto a = puff();
  a->show();
  ASSERT_TRUE(testing::waitUntil([&] { return sampled.has_value(); }));
  // The band is centred on the 1440-point screen: 900 wide leaves 540, half on either side, so x
  // is 270.
  EXPECT_EQ(*sampled, (Rect{270, 0, 900, 120}));
  ASSERT_TRUE(testing::waitUntil([&] { return backdrop.fade().target == 0; }));
  double t0 = backdrop.now();
  // The manual clock has not moved since the verdict, so the fade is at its start: the target is
  // 0, the mix still 1.
  EXPECT_EQ(backdrop.mixAt(t0), 1);
  clock.advanceSeconds(0.45);
  EXPECT_EQ(backdrop.mixAt(backdrop.now()), 0);
}

TEST_F(NotchPuffViewTest, FramesAtMostThirtyASecondInAtMostFiveFills) {
  auto view = puff();
  view->show();
  EXPECT_TRUE(view->isTicking());
  // The division is in whole numbers: 1000 / 30 gives 33, and 34 ms allows about 29.4 frames a
  // second.
  EXPECT_GE(NotchPuffView::kFrameIntervalMs, 1000 / 30);
  QImage shot(28, 28, QImage::Format_ARGB32_Premultiplied);
  shot.fill(Qt::transparent);
  view->render(&shot);
  EXPECT_GE(view->lastFillCount(), 1);
  EXPECT_LE(view->lastFillCount(), 5);

  clock.advanceSeconds(100);
  EXPECT_GT(view->frameTime(), 0);
  view->setReduceMotion(true);
  EXPECT_FALSE(view->isTicking());
  EXPECT_EQ(view->frameTime(), 0);  // a still cloud
  EXPECT_EQ(view->pipOpacity(), 1);

  // An empty field draws no grain, the pip still.
  NotchPuffView empty(PuffField(1, 0), PuffMood::resting, 28, backdrop, clock);
  QImage blank(28, 28, QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::transparent);
  empty.render(&blank);
  EXPECT_EQ(empty.lastFillCount(), 0);
  int ring = 0;
  for (int y = 4; y < 9; ++y) ring += qAlpha(blank.pixel(20, y));
  EXPECT_GT(ring, 0);                          // the ring of the resting pip
  EXPECT_EQ(qAlpha(blank.pixel(14, 20)), 0);  // no grain
}

TEST_F(NotchPuffViewTest, ThePipByMood) {
  auto view = puff(PuffMood::resting);
  EXPECT_EQ(view->pipRect(), QRectF(20, 4, 5, 5));
  EXPECT_FALSE(view->pipFill());
  EXPECT_EQ(view->pipStroke(), PuffPalette::brass());
  EXPECT_EQ(view->pipStrokeWidth(), 1.2);

  view->setMood(PuffMood::failed);
  EXPECT_EQ(view->pipFill(), PuffPalette::fault());
  EXPECT_EQ(view->pipStroke(), PuffPalette::pipEdge());
  EXPECT_EQ(view->pipStrokeWidth(), 0.5);
  EXPECT_NEAR(PuffPalette::pipEdge().alphaF(), 0.35, 1e-3);

  view->setMood(PuffMood::working);
  EXPECT_EQ(view->pipFill(), PuffPalette::brass());
  view->show();
  EXPECT_EQ(view->pipOpacity(), 1);
  clock.advanceSeconds(0.85);
  // The opacity takes 0.85 s to fall from 1 to 0.45 and as long to come back, so a full cycle
  // lasts 1.7 s.
  EXPECT_NEAR(view->pipOpacity(), 0.45, 1e-9);
  clock.advanceSeconds(0.85);
  EXPECT_NEAR(view->pipOpacity(), 1, 1e-9);
  view->setMood(PuffMood::done);
  // A pip still pulsing would now, 2.55 s after its start, be down at 0.45 again.
  clock.advanceSeconds(0.85);
  EXPECT_EQ(view->pipOpacity(), 1);  // only a working pip pulses
}

TEST(SatelliteHoverShape, CollapsedAnswersOnlyOverItsPuff) {
  SatelliteHoverShape collapsed;
  // 44 points are the 28-point puff with 8 on each side, so the circle has its centre at (22, 22)
  // and a radius of 14; (10, 10) lies about 17 away.
  QPainterPath p = collapsed.path(QRectF(0, 0, 44, 44));
  EXPECT_TRUE(p.contains(QPointF(22, 22)));
  EXPECT_FALSE(p.contains(QPointF(2, 2)));
  EXPECT_FALSE(p.contains(QPointF(40, 40)));
  EXPECT_FALSE(p.contains(QPointF(10, 10)));  // inside the square, outside the circle

  SatelliteHoverShape expanded{true, 8, 28, std::nullopt};
  EXPECT_EQ(expanded.path(QRectF(0, 0, 300, 200)).boundingRect(), QRectF(0, 0, 300, 200));
  expanded.expandedHeight = 120;
  EXPECT_EQ(expanded.path(QRectF(0, 0, 300, 200)).boundingRect(), QRectF(0, 0, 300, 120));
  expanded.expandedHeight = 500;
  EXPECT_EQ(expanded.path(QRectF(0, 0, 300, 200)).boundingRect(), QRectF(0, 0, 300, 200));
}

TEST(SatelliteNotchMetrics, FromAScreen) {
  platform::ScreenInfo plain = platform::SimScreens::screen({0, 0, 1440, 900}, 1, 1, true);
  EXPECT_EQ(satelliteNotchMetrics(plain), (NotchMetrics{24, 0}));
  platform::ScreenInfo notched = plain;
  notched.frame = {0, 0, 1512, 982};
  notched.topSafeAreaInset = 32;
  notched.auxiliaryTopLeftArea = Rect{0, 0, 640, 32};
  notched.auxiliaryTopRightArea = Rect{872, 0, 640, 32};
  // The width is the gap between the two side areas, 872 - 640 = 232; the height is the inset of
  // 32.
  EXPECT_EQ(satelliteNotchMetrics(notched), (NotchMetrics{32, 232}));
  // With one side area gone there is no gap to measure, so the answer falls back to 24 x 0
  // although the inset is still 32.
  notched.auxiliaryTopRightArea.reset();
  EXPECT_EQ(satelliteNotchMetrics(notched), (NotchMetrics{24, 0}));
}

}  // namespace
}  // namespace kestro
