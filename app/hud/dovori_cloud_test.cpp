#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QImage>
#include <QTest>

#include <cmath>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/hud/animation_visibility_test_rig.h"
#include "app/hud/dovori_cloud_model.h"
#include "app/hud/dovori_cloud_view.h"
#include "app/testing/event_loop.h"
#include "core/testing/source_folders.h"

namespace kestro {
namespace {

constexpr double kFrame = 1.0 / 60;

DovoriGeometry panelGeometry() { return {258, 150, 24, 180, 20}; }

class DovoriCloudTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  // Runs `frames` frames of the view at 60 a second.
  void runFrames(DovoriCloudView& view, int frames) {
    for (int i = 0; i < frames; ++i) {
      clock.advanceSeconds(kFrame);
      view.frame();
    }
  }

  ManualScheduler scheduler;
  ManualClock clock;
  DovoriCloudModel model{panelGeometry(), scheduler};
};

TEST_F(DovoriCloudTest, FirstTickDoesNotMoveAndContrastFollowsTheBackdrop) {
  model.configureBackdrop([] { return std::optional<Rect>(Rect{0, 0, 320, 72}); });
  model.backdrop().setDarkAppearance([] { return true; });  // no capture: the palette decides
  model.tick(100, DovoriActivity::idle, 0, true);
  EXPECT_EQ(model.engine().t, 0);
  EXPECT_EQ(model.contrastMix(), 1);
  EXPECT_TRUE(model.backdrop().isActive());
  EXPECT_FALSE(model.lightBackground());  // the first sample ran at once

  // A dark backdrop fades the grains to the light greys with a time constant of 0.45 s.
  model.tick(100.45, DovoriActivity::idle, 0, true);
  EXPECT_NEAR(model.contrastMix(), std::exp(-1.0), 1e-9);
  model.tick(102, DovoriActivity::idle, 0, true);
  EXPECT_LT(model.contrastMix(), 0.05);

  model.tick(102.1, DovoriActivity::idle, 0, false);
  EXPECT_FALSE(model.backdrop().isActive());
}

TEST_F(DovoriCloudTest, WithoutAnimationNoFramesAreProduced) {
  DovoriCloudView view(model, clock);
  view.show();
  view.setAnimated(false);
  view.setPresented(true);
  testing::processEventsFor(std::chrono::milliseconds(60));
  EXPECT_FALSE(view.isAnimating());
  EXPECT_EQ(model.engine().t, 0);
  // Frames come once the shown window is exposed, which a busy machine may take a while to say.
  view.setAnimated(true);
  EXPECT_TRUE(testing::waitUntil([&] { return view.isAnimating(); }));
}

// Frames nobody can see are not drawn: the timer stops while the panel is hidden or minimised
// or closed and while the displays sleep, and runs again once the cloud can be seen.
TEST_F(DovoriCloudTest, ACloudNobodyCanSeeProducesNoFrames) {
  DovoriCloudView view(model);  // on the system's clock: every frame moves the engine on
  view.setPresented(true);
  EXPECT_FALSE(view.isAnimating()) << "not shown yet";
  view.show();
  ASSERT_TRUE(testing::waitUntil([&] { return view.isAnimating(); }));

  double t = 0;
  testing::expectRunsOnlyWhileSeen(
      testing::unseenWindowCases(view), [&] { return view.isAnimating() && model.engine().t > t; },
      [&](const char* what) {
        t = model.engine().t;
        testing::processEventsFor(std::chrono::milliseconds(80));
        EXPECT_EQ(model.engine().t, t) << what << ": no frame while unseen";
      });
}

TEST_F(DovoriCloudTest, ADismissedCloudAnimatesUntilItHasHidden) {
  DovoriCloudView view(model, clock);
  view.show();
  view.setPresented(true);
  ASSERT_TRUE(testing::waitUntil([&] { return view.isAnimating(); }));
  runFrames(view, 80);
  EXPECT_EQ(model.engine().mode, DovoriEngine::Mode::awake);

  view.setPresented(false);
  EXPECT_TRUE(view.isAnimating());
  runFrames(view, 10);
  EXPECT_EQ(model.engine().mode, DovoriEngine::Mode::dismissing);
  EXPECT_TRUE(view.isAnimating());
  runFrames(view, 50);
  EXPECT_EQ(model.engine().mode, DovoriEngine::Mode::hidden);
  // Published on a later turn, never inside the frame.
  EXPECT_FALSE(model.settledHidden());
  ASSERT_TRUE(testing::waitUntil([&] { return model.settledHidden(); }));
  EXPECT_FALSE(view.isAnimating());

  view.setPresented(true);
  EXPECT_TRUE(view.isAnimating());
  runFrames(view, 1);
  ASSERT_TRUE(testing::waitUntil([&] { return !model.settledHidden(); }));
}

TEST_F(DovoriCloudTest, PressesTightenTheCloudAndShortOnesTap) {
  DovoriCloudView view(model, clock);
  view.resize(516, 324);
  int taps = 0;
  view.setOnTap([&] { ++taps; });
  view.setPresented(true);
  runFrames(view, 80);
  QRectF surface = view.interactionSurface();
  EXPECT_EQ(surface, QRectF(258 - 220, 0, 440, 120));
  DovoriEngine& engine = model.engine();

  struct Case {
    QPoint from, to;
    bool tap;
  };
  const Case cases[] = {{{258, 40}, {261, 42}, true},   // moved less than 6 points
                        {{258, 40}, {264, 40}, false}};  // moved 6 points
  for (const auto& c : cases) {
    engine.ripples.clear();
    int before = taps;
    QTest::mousePress(&view, Qt::LeftButton, {}, c.from);
    EXPECT_TRUE(engine.pressed);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, c.to);
    EXPECT_FALSE(engine.pressed);
    ASSERT_EQ(engine.ripples.size(), 1u);  // the release ripple
    EXPECT_EQ(engine.ripples[0].v, 240);
    EXPECT_EQ(taps - before, c.tap ? 1 : 0);
  }

  // A press below the surface is not the cloud's.
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(258, 200));
  EXPECT_FALSE(engine.pressed);
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(258, 200));

  // Releasing on a hidden cloud adds no ripple but still clears the press.
  engine.ripples.clear();
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(258, 40));
  engine.mode = DovoriEngine::Mode::hidden;
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(258, 40));
  EXPECT_TRUE(engine.ripples.empty());
  EXPECT_FALSE(engine.pressed);
}

TEST_F(DovoriCloudTest, HoverFollowsThePointerOverTheSurface) {
  DovoriCloudView view(model, clock);
  view.resize(516, 324);
  auto move = [&](QPointF at) {
    QMouseEvent event(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
  };
  move({300, 50});
  ASSERT_TRUE(model.engine().hover.has_value());
  EXPECT_EQ(model.engine().hover->x, 300);
  EXPECT_EQ(model.engine().hover->y, 50);
  move({300, 250});
  EXPECT_FALSE(model.engine().hover.has_value());
}

// One frame of each design, saved for a look (dovori_<design>.png in the pictures folder beside the
// test's executable).
TEST_F(DovoriCloudTest, PaintsAFrameOfEachDesign) {
  struct Design {
    const char* name;
    DovoriActivity activity;
    double seconds;
    DovoriDesign expected;
  };
  const Design designs[] = {{"grain", DovoriActivity::speaking, 2.0, DovoriDesign::grain},
                            {"helix", DovoriActivity::thinking, 2.5, DovoriDesign::helix},
                            {"ferro", DovoriActivity::thinking, 7.0, DovoriDesign::ferro}};
  for (const auto& d : designs) {
    DovoriEngine engine(panelGeometry());
    engine.setPresented(true);
    int frames = static_cast<int>(d.seconds * 60);
    for (int i = 0; i < frames; ++i) engine.step(kFrame, d.activity, i % 12 < 5 ? 0.8 : 0.05);
    ASSERT_EQ(engine.design, d.expected);
    QImage image(516, 324, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(236, 236, 238));
    DovoriFrame scratch;
    DiscRaster raster;
    DovoriCloudView::paintCloud(image, engine, 1, scratch, raster);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) inked += qGray(image.pixel(x, y)) < 200;
    }
    EXPECT_GT(inked, 1500) << d.name;
    const QString file =
        QString::fromStdString((testing::picturesFolder() / (std::string("dovori_") + d.name + ".png")).string());
    EXPECT_TRUE(image.save(file)) << file.toStdString();
  }
}

}  // namespace
}  // namespace kestro
