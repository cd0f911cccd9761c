#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>

#include "app/base/scheduler.h"
#include "app/hud/dovori_cloud_model.h"
#include "app/hud/floating_hud_controller.h"
#include "app/hud/keyable_panel.h"
#include "app/hud/recording_hud_session.h"
#include "app/testing/event_loop.h"
#include "platform/desktop_windows.h"
#include "platform/sim/sim_pointer.h"
#include "platform/sim/sim_screens.h"

namespace kestro {
namespace {

using platform::ScreenInfo;
using platform::SimScreens;

// The controller only hands the narrator on to the display view.
HudNarrator* someNarrator() {
  static SettableHudNarrator narrator;
  return &narrator;
}

ScreenInfo plainScreen(Rect frame, std::uint32_t number, bool isMain) {
  return SimScreens::screen(frame, 1, number, isMain);
}

class FloatingHUDControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  FloatingHUDControllerTest() { screens.setScreens({plainScreen({0, 0, 1440, 900}, 1, true)}); }

  std::unique_ptr<FloatingHUDController> makeController(HudNarrator* narrator = someNarrator()) {
    FloatingHUDController::Services services;
    services.screens = &screens;
    services.pointer = &pointer;
    services.scheduler = &scheduler;
    services.focusedWindowFrame = [this] { return focusedWindow; };
    services.contentFactory = [this](const HUDContentInputs& inputs, QWidget* parent) {
      contentNotches.push_back(inputs.notch);
      return makePlaceholderHUDContent(inputs, parent);
    };
    return std::make_unique<FloatingHUDController>(nullptr, narrator, std::move(services));
  }

  // Runs the running animations to their end, as the clock would.
  static void finishAnimation(FloatingHUDController& hud) {
    while (QAbstractAnimation* a = hud.currentAnimation()) a->setCurrentTime(a->totalDuration());
  }
  // Moves every running animation to `ms` into its run.
  static void advanceAnimations(FloatingHUDController& hud, int ms) {
    for (QAbstractAnimation* a : hud.runningAnimations()) a->setCurrentTime(ms);
  }

  SimScreens screens;
  platform::SimPointer pointer;
  ManualScheduler scheduler;
  std::optional<Rect> focusedWindow;
  std::vector<NotchMetrics> contentNotches;
};

TEST_F(FloatingHUDControllerTest, SizesThePanelFromTheNotch) {
  struct Case {
    ScreenInfo screen;
    Rect frame;
    DovoriGeometry cloud;
    NotchMetrics notch;
  };
  const Case cases[] = {
      // No notch: 516 x 324; the cloud stands in a 150 x 24 notch; the view gets 0 x 0.
      {plainScreen({0, 0, 1440, 900}, 1, true), {462, 0, 516, 324}, {258, 150, 24, 180, 20}, {0, 0}},
      // A 32-point notch: 516 x 332, its bottom edge 332 below the top of the screen.
      {SimScreens::notchedScreen({0, 0, 1512, 982}, 185, 32), {498, 0, 516, 332},
       {258, 185, 32, 180, 20}, {32, 185}},
      // A second screen to the right, lower than the primary.
      {plainScreen({1440, 120, 1920, 1080}, 2, true), {1440 + 960 - 258, 120, 516, 324},
       {258, 150, 24, 180, 20}, {0, 0}},
  };
  for (const auto& c : cases) {
    screens.setScreens({c.screen});
    contentNotches.clear();
    auto hud = makeController();
    hud->setPresented(true, false);
    ASSERT_TRUE(hud->panel());
    EXPECT_EQ(hud->panelFrame(), c.frame);
    EXPECT_EQ(c.frame.maxY() - c.screen.frame.y, c.frame.height);
    EXPECT_EQ(hud->cloud()->engine().geo, c.cloud);
    ASSERT_EQ(contentNotches.size(), 1u);
    EXPECT_EQ(contentNotches[0], c.notch);
    EXPECT_TRUE(hud->isOnScreen());
    // The backdrop band: 320 x 72, centred under the notch, 2 points below it.
    EXPECT_EQ(hud->backdropRegion(),
              (Rect{c.frame.x + 258 - 160, c.frame.y + c.cloud.notchH + 2, 320, 72}));
  }
}

TEST_F(FloatingHUDControllerTest, DropsInAndReplaysNothingWhileShown) {
  auto hud = makeController();
  hud->setPresented(true, true);
  ASSERT_TRUE(hud->currentAnimation());
  EXPECT_EQ(hud->currentAnimation()->totalDuration(), FloatingHUDController::kPresentMs);
  EXPECT_EQ(hud->panelFrame()->y, -14);  // starts 14 points higher
  EXPECT_TRUE(hud->panel()->isVisible());
  finishAnimation(*hud);
  EXPECT_EQ(hud->panelFrame(), (Rect{462, 0, 516, 324}));
  EXPECT_EQ(hud->lastSyncedPresentation(), true);
  EXPECT_EQ(hud->anchoredScreenNumber(), 1u);

  int generation = hud->presentationGeneration();
  hud->setPresented(true, true);  // already on screen: no second drop
  EXPECT_FALSE(hud->currentAnimation());
  EXPECT_EQ(hud->presentationGeneration(), generation);
  EXPECT_EQ(hud->panelFrame(), (Rect{462, 0, 516, 324}));
}

TEST_F(FloatingHUDControllerTest, PresentingAgainDuringTheLiftKeepsThePanel) {
  auto hud = makeController();
  hud->setPresented(true, false);
  hud->setPresented(false, true);
  QAbstractAnimation* lift = hud->currentAnimation();
  ASSERT_TRUE(lift);
  EXPECT_EQ(lift->totalDuration(), FloatingHUDController::kDismissMs);
  EXPECT_EQ(hud->runningAnimations().size(), 2u);  // the lift and the fade
  advanceAnimations(*hud, 150);
  // Fading: visible but not counted as on screen.
  EXPECT_TRUE(hud->panel()->isVisible());
  EXPECT_GT(hud->panel()->windowOpacity(), 0.01);
  EXPECT_LT(hud->panel()->windowOpacity(), 0.99);
  EXPECT_FALSE(hud->isOnScreen());
  EXPECT_LT(hud->panelFrame()->y, 0);

  hud->setPresented(true, true);
  ASSERT_TRUE(hud->currentAnimation());
  EXPECT_EQ(hud->currentAnimation()->totalDuration(), FloatingHUDController::kRepresentMs);
  EXPECT_EQ(hud->panel()->windowOpacity(), 1);
  finishAnimation(*hud);
  // On a real X server the animation's moves come back as configure events for a while after
  // it ended; the panel settles where the animation put it.
  EXPECT_TRUE(testing::waitUntil([&] { return hud->panelFrame() == Rect{462, 0, 516, 324}; }))
      << "the panel stayed at " << ::testing::PrintToString(hud->panelFrame());
  EXPECT_TRUE(hud->panel()->isVisible());
  EXPECT_TRUE(hud->isOnScreen());

  // A lift that ran to its end hides the panel; the next present drops it in from 14 higher.
  hud->setPresented(false, true);
  finishAnimation(*hud);
  EXPECT_FALSE(hud->panel()->isVisible());
  EXPECT_FALSE(hud->isOnScreen());
  hud->setPresented(false, true);  // already dismissed: nothing
  hud->setPresented(true, true);
  EXPECT_EQ(hud->currentAnimation()->totalDuration(), FloatingHUDController::kPresentMs);
  EXPECT_EQ(hud->panelFrame()->y, -14);
}

TEST_F(FloatingHUDControllerTest, ReanchoringStillActsWhileThePanelFades) {
  ScreenInfo left = plainScreen({0, 0, 1440, 900}, 1, true);
  ScreenInfo right = plainScreen({1440, 0, 1440, 900}, 2, false);
  screens.setScreens({left, right});
  auto hud = makeController();
  hud->setPresented(true, false);
  hud->setPresented(false, true);
  advanceAnimations(*hud, 100);
  ASSERT_FALSE(hud->isOnScreen());

  left.isMain = false;
  right.isMain = true;
  screens.setScreens({left, right});
  hud->reanchorToActiveScreenIfNeeded(true);
  EXPECT_EQ(hud->anchoredScreenNumber(), 2u);
  // It glides to the other screen and still fades out: the dismissal is not undone.
  finishAnimation(*hud);
  EXPECT_EQ(hud->panelFrame(), (Rect{1440 + 720 - 258, 0, 516, 324}));
  EXPECT_FALSE(hud->panel()->isVisible());
  EXPECT_EQ(hud->lastSyncedPresentation(), false);
}

TEST_F(FloatingHUDControllerTest, PrewarmBuildsOnceAndShowsNothing) {
  auto hud = makeController();
  hud->prewarm();
  hud->prewarm();
  EXPECT_EQ(hud->buildCount(), 1);
  ASSERT_TRUE(hud->panel());
  EXPECT_FALSE(hud->panel()->isVisible());
  EXPECT_EQ(hud->panelFrame(), (Rect{462, -14, 516, 324}));
  hud->setPresented(true, false);
  EXPECT_EQ(hud->buildCount(), 1);

  screens.setScreens({});
  auto none = makeController();
  none->prewarm();
  EXPECT_FALSE(none->panel());
  none->setPresented(true, true);
  EXPECT_FALSE(none->lastSyncedPresentation().has_value());  // tried again next time
  screens.setScreens({plainScreen({0, 0, 1440, 900}, 1, true)});
  none->setPresented(true, false);
  EXPECT_EQ(none->lastSyncedPresentation(), true);

  auto silent = makeController(nullptr);  // no narrator: never built
  silent->setPresented(true, false);
  EXPECT_FALSE(silent->panel());
  EXPECT_FALSE(silent->lastSyncedPresentation().has_value());
}

TEST_F(FloatingHUDControllerTest, FollowsTheActiveScreen) {
  ScreenInfo left = plainScreen({0, 0, 1440, 900}, 1, true);
  ScreenInfo right = plainScreen({1440, 0, 1440, 900}, 2, false);
  screens.setScreens({left, right});
  auto hud = makeController();
  hud->setPresented(true, false);
  DovoriCloudModel* cloud = hud->cloud();

  // Same notch on the other screen: the same panel glides over.
  left.isMain = false;
  right.isMain = true;
  screens.setScreens({left, right});
  hud->reanchorToActiveScreenIfNeeded(true);
  ASSERT_TRUE(hud->currentAnimation());
  EXPECT_EQ(hud->currentAnimation()->totalDuration(), FloatingHUDController::kGlideMs);
  finishAnimation(*hud);
  EXPECT_EQ(hud->panelFrame(), (Rect{1440 + 720 - 258, 0, 516, 324}));
  EXPECT_EQ(hud->buildCount(), 1);
  EXPECT_EQ(hud->anchoredScreenNumber(), 2u);
  hud->reanchorToActiveScreenIfNeeded(true);  // already there
  EXPECT_FALSE(hud->currentAnimation());

  // A notched screen: a new panel, placed at once; the cloud survives with the new geometry.
  ScreenInfo notched = SimScreens::notchedScreen({1440, 0, 1512, 982}, 185, 32, 2, 3);
  right.isMain = false;
  screens.setScreens({left, right, notched});
  hud->reanchorToActiveScreenIfNeeded(true);
  EXPECT_EQ(hud->buildCount(), 2);
  EXPECT_FALSE(hud->currentAnimation());
  EXPECT_EQ(hud->panelFrame(), (Rect{1440 + 756 - 258, 0, 516, 332}));
  EXPECT_TRUE(hud->isOnScreen());
  EXPECT_EQ(hud->cloud(), cloud);
  EXPECT_EQ(cloud->engine().geo.notchH, 32);
  EXPECT_EQ(hud->builtMetrics(), (NotchMetrics{32, 185}));
}

TEST_F(FloatingHUDControllerTest, TheFocusedWindowPicksTheScreen) {
  ScreenInfo left = plainScreen({0, 0, 1440, 900}, 1, true);
  ScreenInfo right = plainScreen({1440, 0, 1440, 900}, 2, false);
  screens.setScreens({left, right});
  auto hud = makeController();
  focusedWindow = Rect{2000, 300, 1, 400};  // 1 point wide: ignored, the main screen is used
  EXPECT_EQ(hud->activeScreen()->displayNumber, 1u);
  focusedWindow = Rect{2000, 300, 600, 400};
  EXPECT_EQ(hud->activeScreen()->displayNumber, 2u);
  focusedWindow.reset();

  // No main screen: the pointer's screen, else the first.
  left.isMain = false;
  screens.setScreens({left, right});
  pointer.setPosition({1500, 20});
  EXPECT_EQ(hud->activeScreen()->displayNumber, 2u);
  pointer.setAvailable(false);
  EXPECT_EQ(hud->activeScreen()->displayNumber, 1u);
}

TEST_F(FloatingHUDControllerTest, AScreenWithoutANumberIsPlacedEveryTime) {
  screens.setScreens({plainScreen({0, 0, 1440, 900}, 0, true)});
  auto hud = makeController();
  hud->setPresented(true, false);
  hud->panel()->move(hud->panel()->x() + 100, hud->panel()->y());
  hud->reanchorToActiveScreenIfNeeded(false);
  EXPECT_EQ(hud->panelFrame(), (Rect{462, 0, 516, 324}));
}

// Runs for real under the X session of the hud_x11 test (Xvfb and openbox).
TEST_F(FloatingHUDControllerTest, OnX11ThePanelIsOnEveryDesktopAndTakesNoFocus) {
  if (!std::getenv("KESTRO_X11_SESSION")) {
    GTEST_SKIP() << "runs only inside the private X desktop of the hud_x11 test";
  }
  if (const char* reason = std::getenv("KESTRO_X11_UNAVAILABLE")) {
    GTEST_SKIP() << "the private X desktop could not start: " << reason;
  }
  ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
  auto hud = makeController();
  hud->setPresented(true, false);
  QWindow* window = hud->panel()->windowHandle();
  ASSERT_TRUE(window);
  ASSERT_TRUE(testing::waitUntil([&] { return window->isExposed(); }));
  // The window manager answers the hint in its own time.
  EXPECT_TRUE(testing::waitUntil([&] { return platform::windowDesktop(*window) == platform::kAllDesktops; }))
      << "on desktop " << platform::windowDesktop(*window).value_or(0);
  // The window manager leaves it where it was put, and it did not take the focus.
  testing::processEventsFor(std::chrono::milliseconds(150));
  EXPECT_EQ(hud->panelFrame(), (Rect{462, 0, 516, 324}));
  EXPECT_NE(QGuiApplication::focusWindow(), window);
  EXPECT_TRUE(hud->isOnScreen());
  // It can still take the keyboard for the typing row.
  hud->panel()->makeKey();
  EXPECT_TRUE(testing::waitUntil([&] { return QGuiApplication::focusWindow() == window; }));
  hud->setPresented(false, false);
  EXPECT_FALSE(hud->panel()->isVisible());
}

}  // namespace
}  // namespace kestro
