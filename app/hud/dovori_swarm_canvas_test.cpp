#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/base/clock.h"
#include "app/hud/animation_visibility_test_rig.h"
#include "app/hud/dovori_swarm_canvas.h"
#include "app/testing/event_loop.h"
#include "core/hud/dovori_swarm_model.h"

namespace kestro {
namespace {

SwarmGrain holding(double x, double y, int shade, double alpha) {
  SwarmGrain g;
  g.x = x;
  g.y = y;
  g.slot = {x, y};
  g.phase = SwarmGrain::Phase::hold;
  g.size = 3;
  g.shade = shade;
  g.alpha = alpha;
  return g;
}

QImage paint(const DovoriSwarmModel& model) {
  QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  DiscRaster raster;
  QImage layer;
  DovoriSwarmCanvas::paintSwarm(painter, model, raster, layer);
  return image;
}

class DovoriSwarmCanvasTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
};

TEST_F(DovoriSwarmCanvasTest, DrawsGrainsAboveTheThresholdOpaqueInTheirTone) {
  DovoriSwarmModel model([] { return 0.0; });
  model.grains = {holding(20, 20, 0, 0.03), holding(50, 20, 1, 0.031), holding(80, 20, 2, 1),
                  holding(110, 20, 4, 1)};
  model.grains.push_back(holding(140, 20, 0, 1));
  model.grains.back().phase = SwarmGrain::Phase::done;
  QImage image = paint(model);
  EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0);  // alpha 0.03: not drawn
  EXPECT_EQ(qAlpha(image.pixel(140, 20)), 0);  // done: not drawn
  // Alpha 0.031 is drawn as fully as any other grain: tone 0 at 0.95 over the white halo.
  QColor faint = image.pixelColor(50, 20);
  EXPECT_GT(faint.alphaF(), 0.95);
  EXPECT_LT(faint.redF(), 0.1);
  QColor middle = image.pixelColor(80, 20);
  QColor light = image.pixelColor(110, 20);
  EXPECT_GT(middle.redF(), faint.redF() + 0.1);   // tone 1
  EXPECT_GT(light.redF(), middle.redF() + 0.1);   // tone 2
  // The halo shows just outside the dot.
  QColor halo = image.pixelColor(80, 20 + 3);
  EXPECT_GT(halo.alphaF(), 0.2);
  EXPECT_GT(halo.redF(), 0.5);
}

TEST_F(DovoriSwarmCanvasTest, ShowsALabelOnceItsTimeHasCome) {
  DovoriSwarmModel model([] { return 0.0; });
  model.labels = {{"l1", "Here", {100, 60}, 0.5}};
  QRectF pill = DovoriSwarmCanvas::labelPill(model.labels[0]);
  EXPECT_NEAR(pill.center().x(), 100, 1e-9);
  EXPECT_NEAR(pill.center().y(), 60, 1e-9);
  model.clock = 0.49;
  EXPECT_EQ(qAlpha(paint(model).pixel(100, static_cast<int>(pill.top()) + 2)), 0);
  model.clock = 0.5;
  EXPECT_GT(qAlpha(paint(model).pixel(100, static_cast<int>(pill.top()) + 2)), 200);
}

TEST_F(DovoriSwarmCanvasTest, EveryFrameTicksTheModelEvenWhenEmpty) {
  DovoriSwarmModel model([] { return 0.0; });
  ManualClock clock;
  DovoriSwarmCanvas canvas(model, clock);
  canvas.frame();
  ASSERT_TRUE(model.lastTick.has_value());
  double first = *model.lastTick;
  clock.advanceSeconds(0.02);
  canvas.frame();
  EXPECT_NEAR(*model.lastTick - first, 0.02, 1e-9);
  QImage empty = paint(model);
  for (int y = 0; y < empty.height(); ++y) {
    for (int x = 0; x < empty.width(); ++x) ASSERT_EQ(qAlpha(empty.pixel(x, y)), 0);
  }
}

// Frames nobody can see are not made: the canvas's timer starts only once the view showing it
// can be seen, and stops while that view is hidden, closed, minimised or the displays sleep,
// the model standing still meanwhile. A host drawing the frames itself (the canvas hidden) is
// followed in the same way.
TEST_F(DovoriSwarmCanvasTest, FramesRunOnlyWhileTheirViewCanBeSeen) {
  DovoriSwarmModel model([] { return 0.0; });
  QWidget host;
  host.resize(200, 120);
  auto* canvas = new DovoriSwarmCanvas(model, Clock::system(), &host);
  QWidget drawer;
  drawer.resize(200, 120);
  auto* hidden = new DovoriSwarmCanvas(model, Clock::system(), &drawer, &drawer);
  hidden->hide();
  testing::processEventsFor(std::chrono::milliseconds(60));
  EXPECT_FALSE(canvas->isRunning()) << "never shown";
  EXPECT_FALSE(hidden->isRunning()) << "its host never shown";
  EXPECT_FALSE(model.lastTick.has_value());

  for (QWidget* window : {&host, &drawer}) {
    window->show();
    const DovoriSwarmCanvas* running = window == &host ? canvas : hidden;
    ASSERT_TRUE(testing::waitUntil([&] { return running->isRunning(); }));
    testing::expectRunsOnlyWhileSeen(
        testing::unseenWindowCases(*window), [&] { return running->isRunning(); },
        [&](const char* what) {
          const std::optional<double> last = model.lastTick;
          testing::processEventsFor(std::chrono::milliseconds(80));
          EXPECT_EQ(model.lastTick, last) << what << ": no frame while unseen";
        });
    window->hide();
  }
}

}  // namespace
}  // namespace kestro
