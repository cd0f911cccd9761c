/*
 * Drives the controller with a manual clock and simulated screens and windows, so fades and delays
 * are stepped exactly and read back through current(). The checks cover geometry, the life of one
 * guide, replacement at rest and during a fade, and behaviour without a display. Painted pixels
 * are not examined.
 */
#include "app/guides/guide_overlay_controller.h"

#include <gtest/gtest.h>

#include "app/testing/event_loop.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_window_system.h"

namespace kestro::guides {
namespace {

using Style = GuideOverlayController::Style;

// The controller is declared last because it keeps references to the members above: it is built
// after them and destroyed before them.
class GuideOverlay : public ::testing::Test {
 protected:
  GuideOverlay() { kestro::testing::ensureCoreApplication(); }
  ManualScheduler scheduler;
  platform::SimScreens screens;  // 1440 × 900
  platform::SimWindowSystem windowSystem;
  GuideOverlayController guide{scheduler, screens, &windowSystem};
};

TEST_F(GuideOverlay, ShapesAndPanelsFollowTheTarget) {
  guide.highlight({100, 300, 30, 30}, "Here", 5, Style::Ring);
  EXPECT_TRUE(guide.current()->ring.ellipse);
  // The ring's panel reaches 56 points past the target on each side: 100 - 56 = 44, and 30 + 112 =
  // 142.
  EXPECT_EQ(guide.current()->panel, (Rect{44, 244, 142, 142}));
  guide.highlight({100, 300, 20, 8}, std::nullopt, 5, Style::Ring);
  EXPECT_FALSE(guide.current()->ring.ellipse);
  EXPECT_EQ(guide.current()->ring.cornerRadius, 4);
  guide.highlight({500, 400, 0, 0}, "", 5, Style::Ring);
  EXPECT_EQ(guide.current()->panel, (Rect{444, 344, 112, 112}));
  EXPECT_EQ(guide.current()->ring.cornerRadius, 2);
  EXPECT_FALSE(guide.current()->note);  // an empty note shows no label
  guide.highlight({500, 400, 0, 0}, "x", 5, Style::Arrow);
  // An arrow's panel around an empty target is 240 points square and centred on it: 500 - 120 =
  // 380.
  EXPECT_EQ(guide.current()->panel, (Rect{380, 280, 240, 240}));
  guide.highlight({100, 50, 40, 20}, "x", 5, Style::Ring);
  EXPECT_TRUE(guide.current()->labelBelow);
  guide.highlight({100, 100, 40, 20}, "x", 5, Style::Ring);
  EXPECT_FALSE(guide.current()->labelBelow);

  EXPECT_EQ(GuideOverlayController::styleFrom("underline"), Style::Underline);
  EXPECT_FALSE(GuideOverlayController::styleFrom("Ring"));
}

TEST_F(GuideOverlay, FadesInLivesAndFadesOut) {
  guide.highlight({200, 200, 80, 30}, "Save", 5, Style::Underline);
  // Halfway through the 0.18 s fade-in; the wide limits leave room for an eased curve.
  scheduler.advance(0.09);
  EXPECT_GT(guide.current()->alpha, 0.3);
  EXPECT_LT(guide.current()->alpha, 0.7);
  scheduler.advance(0.1);
  EXPECT_EQ(guide.current()->alpha, 1);
  scheduler.advance(4.81);  // 5 s after the call
  EXPECT_TRUE(guide.current()->fading);
  // Just short of the 0.35 s fade, so the guide must still exist; the next 0.02 s carries it past
  // the end.
  scheduler.advance(0.34);
  ASSERT_TRUE(guide.current());
  scheduler.advance(0.02);
  EXPECT_FALSE(guide.current());
}

TEST_F(GuideOverlay, ASecondHighlightReplacesTheFirstWithoutAFade) {
  guide.highlight({100, 100, 50, 20}, "First", 5, Style::Ring);
  scheduler.advance(1);
  guide.highlight({600, 400, 50, 20}, "Second", 2, Style::Arrow);
  EXPECT_EQ(guide.panelsMade(), 2);
  EXPECT_EQ(guide.current()->note, "Second");
  EXPECT_FALSE(guide.current()->fading);
  // The first guide's auto-fade (at 5 s) never fires; the second's does, at 3 s.
  scheduler.advance(1.99);
  EXPECT_FALSE(guide.current()->fading);
  scheduler.advance(0.02);
  EXPECT_TRUE(guide.current()->fading);
}

TEST_F(GuideOverlay, AHighlightDuringAFadeOutlivesThatFade) {
  guide.highlight({100, 100, 50, 20}, std::nullopt, 1, Style::Ring);
  scheduler.advance(1.1);  // fading
  guide.highlight({300, 300, 50, 20}, "New", 5, Style::Ring);
  // The old fade began at 1 s and would end at 1.35 s; this step reaches 1.6 s.
  scheduler.advance(0.5);  // the old fade would have completed by now
  ASSERT_TRUE(guide.current());
  EXPECT_EQ(guide.current()->note, "New");
  EXPECT_FALSE(guide.current()->fading);
}

TEST_F(GuideOverlay, DismissAndNoScreen) {
  // With no guide up, this must do nothing.
  guide.dismiss();
  EXPECT_FALSE(guide.current());
  guide.highlight({100, 100, 50, 20}, std::nullopt, 5, Style::Ring);
  scheduler.advance(0.05);  // still fading in
  // Dismissed before reaching full alpha, so the fade-out has to take over from the fade-in.
  guide.dismiss();
  EXPECT_TRUE(guide.current()->fading);
  scheduler.advance(0.36);
  EXPECT_FALSE(guide.current());

  guide.highlight({100, 100, 50, 20}, "Stays", 5, Style::Ring);
  // Taking the displays away leaves the guide up, and the calls that follow must neither replace
  // nor remove it.
  screens.setScreens({});
  guide.highlight({300, 300, 50, 20}, "Ignored", 5, Style::Ring);
  EXPECT_EQ(guide.current()->note, "Stays");
  guide.highlight({300, 300, 50, 20}, "x", -3, Style::Ring);  // keeps the old one: no screen
  screens.setScreens({platform::SimScreens::screen({0, 0, 1440, 900}, 1, 1, true)});
  guide.highlight({300, 300, 50, 20}, "Now", std::nan(""), Style::Ring);
  scheduler.advance(0.01);
  EXPECT_TRUE(guide.current()->fading);  // an unusable delay counts as none
}

}  // namespace
}  // namespace kestro::guides
