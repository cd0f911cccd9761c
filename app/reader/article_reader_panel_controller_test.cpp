/*
 * Checks where the reader panel stands and how it moves, on simulated screens and a scheduler
 * whose time the tests advance by hand. The frame cases call the static targetFrame() directly;
 * the others change the presentation, let the scheduler deliver the new value to the controller,
 * and then read the panel's frame, opacity and visibility. Delivery is deferred, so each change
 * needs a runDue() or advance() before its effect can be checked.
 */
#include "app/reader/article_reader_panel_controller.h"

#include <gtest/gtest.h>

#include <QPdfDocument>
#include <QWidget>

#include "app/reader/article_reader_presentation.h"
#include "app/testing/event_loop.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_window_system.h"

namespace kestro {
namespace {

using platform::ScreenInfo;
using platform::SimScreens;
using Controller = ArticleReaderPanelController;

// A 1920 × 1080 display whose top 25 points a panel reserves.
ScreenInfo bandedScreen() {
  ScreenInfo s = SimScreens::screen({0, 0, 1920, 1080}, 1, 1, true);
  // The usable area starts at 25 and still ends at the screen's bottom, 25 + 1055 = 1080.
  s.visibleFrame = {0, 25, 1920, 1055};
  return s;
}

TEST(ArticleReaderPanelFrames, HangFromTheTopInTheMiddle) {
  struct Case {
    const char* name;
    ScreenInfo screen;
    bool pdf;
    Rect frame;
  };
  ScreenInfo insetOnly = bandedScreen();
  // The inset alone must not change the reserve: targetFrame() wants both areas beside the housing
  // as well, so the top stays 25 + 324 + 14 = 363 and does not use 32 + 300.
  insetOnly.topSafeAreaInset = 32;  // but no camera housing's areas beside it
  ScreenInfo shortScreen = SimScreens::screen({0, 0, 800, 450}, 1, 1, true);
  // For the banded screen the top is 363 and the room below is 1080 - 363 - 12 = 705: text stops
  // at its limit of 520, while a PDF, allowed 720, gets 705. Text is centred at 960 - 220 = 740.
  // On the short screen the room is 450 - 338 - 12 = 100, which the minimum raises to 120.
  const std::vector<Case> cases = {
      {"text", bandedScreen(), false, {740, 363, 440, 520}},
      {"a PDF, as tall as the screen leaves", bandedScreen(), true, {640, 363, 640, 705}},
      {"text under a camera housing", SimScreens::notchedScreen({0, 0, 1512, 982}, 200, 32), false, {536, 378, 440, 520}},
      {"a PDF under a camera housing", SimScreens::notchedScreen({0, 0, 1512, 982}, 200, 32), true, {436, 378, 640, 592}},
      {"an inset without a housing", insetOnly, false, {740, 363, 440, 520}},
      {"a screen too short keeps a header's height", shortScreen, false, {180, 338, 440, 120}},
  };
  for (const Case& c : cases) EXPECT_EQ(Controller::targetFrame(c.screen, c.pdf), c.frame) << c.name;
}

class ArticleReaderPanelControllerTest : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget is made.
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
  // Valid only once a show has built the panel; before that panelFrame() is empty.
  Rect frame() const { return *controller.panelFrame(); }

  // The controller keeps references to the three members above it, so they are declared first and
  // destroyed last.
  SimScreens screens{{bandedScreen()}};
  ManualScheduler scheduler;
  ArticleReaderPresentation presentation{scheduler};
  Controller controller{presentation, {screens, scheduler, nullptr}};
  const Rect text{740, 363, 440, 520};
};

TEST_F(ArticleReaderPanelControllerTest, SlidesInAndOutOnTheScheduler) {
  scheduler.runDue();
  EXPECT_EQ(controller.panel(), nullptr) << "the first value, false, builds nothing";
  presentation.showSummary("S", "note", "");
  EXPECT_EQ(controller.panel(), nullptr) << "values arrive on a later turn";
  scheduler.runDue();
  ASSERT_TRUE(controller.panel());
  EXPECT_TRUE(controller.panel()->isVisible());
  // The slide starts 10 points above the target, 363 - 10 = 353, and fully transparent.
  EXPECT_EQ(frame(), (Rect{740, 353, 440, 520}));
  EXPECT_EQ(controller.panelOpacity(), 0);
  // The show has 17 frames, 0.28 s × 60 = 16.8 rounded up. Half the time completes 8 of them,
  // which the easing turns into about 0.42 of the way, near y = 357.
  scheduler.advance(0.14);
  EXPECT_GT(frame().y, 353);
  EXPECT_LT(frame().y, 363);
  scheduler.advance(0.14);
  EXPECT_EQ(frame(), text);
  EXPECT_EQ(controller.panelOpacity(), 1);
  // Shown without the keyboard; a click gives it the keyboard, so that Escape can close it.
  EXPECT_TRUE(controller.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_FALSE(controller.panel()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_EQ(controller.panel()->focusPolicy(), Qt::ClickFocus);

  presentation.dismiss();
  scheduler.runDue();  // the presentation's turn, then the controller's
  EXPECT_TRUE(controller.isHiding());
  scheduler.advance(0.2);
  EXPECT_FALSE(controller.panel()->isVisible());
  // The hide ends 8 points above the resting place, 363 - 8 = 355, and the frame keeps that value
  // while the panel is hidden.
  EXPECT_EQ(frame(), (Rect{740, 355, 440, 520}));
  EXPECT_EQ(controller.panelOpacity(), 0);
}

TEST_F(ArticleReaderPanelControllerTest, AShowDuringAHideKeepsThePanelUp) {
  presentation.showSummary("S", "note", "");
  scheduler.advance(0.3);
  presentation.dismiss();
  scheduler.runDue();
  // Half of the 0.2 s hide, so the panel is partly transparent and has risen when the new show
  // arrives.
  scheduler.advance(0.1);
  EXPECT_TRUE(controller.isHiding());
  presentation.showSummary("S", "again", "");
  scheduler.runDue();
  EXPECT_FALSE(controller.isHiding());
  // The panel is still visible, so the show puts it at the target at once, without a second slide.
  EXPECT_EQ(frame(), text);
  EXPECT_EQ(controller.panelOpacity(), 1);
  scheduler.advance(1);
  EXPECT_TRUE(controller.panel()->isVisible()) << "the hide's ordering-out never comes";
  EXPECT_TRUE(controller.isShown());
}

// Closed from outside (the window manager's close, Alt+F4), the panel leaves as a dismissal does
// and the presentation no longer counts it shown: the next show brings it back.
TEST_F(ArticleReaderPanelControllerTest, AWindowManagersCloseIsADismissalAndTheNextShowBringsItBack) {
  presentation.showSummary("S", "note", "");
  scheduler.advance(0.3);
  ASSERT_TRUE(controller.isShown());
  // Taken: a refused close would also hold back the application's quit.
  EXPECT_TRUE(controller.panel()->close());
  // The dismissal delivered in this time finds the panel already hidden, so no fade runs and the
  // next show starts a full slide.
  scheduler.advance(0.5);
  EXPECT_FALSE(presentation.isPresented());
  EXPECT_FALSE(controller.panel()->isVisible());
  presentation.showSummary("S", "again", "");
  scheduler.advance(0.3);
  EXPECT_TRUE(controller.isShown());
  EXPECT_EQ(frame(), text);
  EXPECT_EQ(controller.panelOpacity(), 1);
}

TEST_F(ArticleReaderPanelControllerTest, RepeatedValuesAndMissingScreensMoveNothing) {
  presentation.showSummary("S", "note", "");
  scheduler.advance(0.3);
  // Presented again as a PDF, with no hide between: the panel keeps its text size.
  presentation.showPDF("q", std::make_shared<QPdfDocument>(), std::nullopt, "Viewer", {}, {});
  // The presented value stays true, so no new show reaches the controller and the frame is not
  // computed again.
  scheduler.advance(0.3);
  EXPECT_EQ(frame(), text);
  // After a hide the next show takes the PDF's frame.
  presentation.dismiss();
  scheduler.advance(0.5);
  presentation.showPDF("q", std::make_shared<QPdfDocument>(), std::nullopt, "Viewer", {}, {});
  scheduler.advance(0.5);
  EXPECT_EQ(frame(), (Rect{640, 363, 640, 705}));

  presentation.dismiss();
  scheduler.advance(0.5);
  // Without a screen present() returns before it touches the panel, although the presentation
  // still counts itself presented.
  screens.setScreens({});
  presentation.showSummary("S", "note", "");
  scheduler.advance(0.5);
  EXPECT_FALSE(controller.panel()->isVisible()) << "no screen, no panel";
  EXPECT_TRUE(presentation.isPresented());
}

TEST(ArticleReaderPanelMask, WithoutACompositorTheWindowIsShapedToTheCard) {
  testing::ensureCoreApplication();
  SimScreens screens{{bandedScreen()}};
  ManualScheduler scheduler;
  ArticleReaderPresentation presentation{scheduler};
  // Each pass needs a new controller, because the compositor is asked about only when the panel is
  // built.
  for (const bool compositor : {true, false}) {
    platform::SimWindowSystem windows;
    windows.setCompositor(compositor);
    Controller controller{presentation, {screens, scheduler, &windows}};
    presentation.showSummary("S", "note", "");
    scheduler.advance(0.3);
    const QRegion mask = controller.panel()->mask();
    if (compositor) {
      EXPECT_TRUE(mask.isEmpty()) << "translucent corners blend by themselves";
    } else {
      EXPECT_FALSE(mask.contains(QPoint(1, 1))) << "the rounded corner is cut away";
      // The middle of the 440 × 520 card, and below it the middle of its top edge: the mask cuts
      // the corners, not the sides.
      EXPECT_TRUE(mask.contains(QPoint(220, 260)));
      EXPECT_TRUE(mask.contains(QPoint(220, 1)));
    }
    // Leaves the shared presentation dismissed, so the next controller starts without a panel.
    presentation.dismiss();
    scheduler.advance(0.5);
  }
}

}  // namespace
}  // namespace kestro
