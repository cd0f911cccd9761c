#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QImage>
#include <QTest>

#include <cmath>
#include <functional>
#include <utility>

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

  // Shows the view at the panel's size with the cloud presented; whether it then animates.
  bool shownAndAnimating(DovoriCloudView& view) {
    view.resize(516, 324);
    view.show();
    view.setPresented(true);
    return testing::waitUntil([&] { return view.isAnimating(); });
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

// While the cloud only breathes its frames come 24 a second; whatever stirs it brings all 60
// back at once, before the next frame.
TEST_F(DovoriCloudTest, TheFrameRateDropsWhileTheCloudOnlyBreathes) {
  DovoriCloudView view(model, clock);
  ASSERT_TRUE(shownAndAnimating(view));
  EXPECT_EQ(view.frameInterval(), DovoriCloudView::kFrameIntervalMs);
  auto calms = [&] {
    for (int i = 0; i < 60 * 6 && view.frameInterval() != DovoriCloudView::kCalmFrameIntervalMs; ++i) runFrames(view, 1);
    return view.frameInterval() == DovoriCloudView::kCalmFrameIntervalMs;
  };
  ASSERT_TRUE(calms()) << "the awake cloud never calmed";
  EXPECT_TRUE(model.isCalm());

  const std::pair<const char*, std::function<void()>> stirs[] = {
      {"another activity", [&] { view.setActivity(DovoriActivity::listening); }},
      {"a voice", [&] { view.setAmp(0.8); }},
      {"the voice falling silent", [&] { view.setAmp(0); }},
      {"the pointer passing", [&] {
         QMouseEvent event(QEvent::MouseMove, QPointF(258, 40), view.mapToGlobal(QPointF(258, 40)), Qt::NoButton,
                           Qt::NoButton, Qt::NoModifier);
         QApplication::sendEvent(&view, &event);
         EXPECT_TRUE(model.engine().hover.has_value());
         QEvent leave(QEvent::Leave);
         QApplication::sendEvent(&view, &leave);
       }},
      {"a press", [&] {
         QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(258, 40));
         QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(300, 40));
       }},
  };
  for (const auto& [what, stir] : stirs) {
    stir();
    EXPECT_EQ(view.frameInterval(), DovoriCloudView::kFrameIntervalMs) << what;
    ASSERT_TRUE(calms()) << "no calm after " << what;
  }
  // A steady level changes nothing.
  view.setAmp(0.01);
  EXPECT_EQ(view.frameInterval(), DovoriCloudView::kCalmFrameIntervalMs);

  // A ripple the cloud is handed (grains come home) is seen at the next frame.
  model.engine().absorbPulse();
  runFrames(view, 1);
  EXPECT_EQ(view.frameInterval(), DovoriCloudView::kFrameIntervalMs);
}

// A frame hands the window system only the pixels the grains covered then or before; a paint
// between frames (an expose, the panel cutting its shape) shows the last frame as it was drawn,
// without drawing the grains again.
TEST_F(DovoriCloudTest, AFrameRepaintsOnlyTheCloudAndAPaintBetweenFramesShowsTheLastFrame) {
  DovoriCloudView view(model, clock);
  ASSERT_TRUE(shownAndAnimating(view));
  runFrames(view, 120);
  testing::processEventsFor(std::chrono::milliseconds(30));

  struct PaintWatch : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
      return false;
    }
  } watch;
  view.installEventFilter(&watch);
  runFrames(view, 1);
  ASSERT_TRUE(testing::waitUntil([&] { return !watch.painted.isEmpty(); }));
  const QRect repainted = watch.painted.boundingRect();
  // The grains hang from the notch (24 points tall) and reach a little below it.
  EXPECT_LT(repainted.bottom(), 24 + 80) << "repainted down to " << repainted.bottom();
  EXPECT_GT(repainted.width(), 200);
  EXPECT_LT(repainted.width(), 516);
  view.removeEventFilter(&watch);

  const QImage drawn = view.grab().toImage();
  // The engine moves on (as a lend or a new layout would) without a frame of the view.
  for (auto& p : model.engine().particles) p.x += 40;
  EXPECT_EQ(view.grab().toImage(), drawn);
  runFrames(view, 1);
  EXPECT_NE(view.grab().toImage(), drawn);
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
