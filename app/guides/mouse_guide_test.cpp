/*
 * Drives MouseGuide with a simulated pointer and a scheduler advanced by hand, so each motion runs
 * without real waiting. A started coroutine is watched through its result: *result tells whether
 * it has finished, **result what it returned. The pointer records its moves, and their number
 * shows at which step a motion ended. User interference is played from the pointer's move
 * callback, which changes the position or a button between one step's move and the next step's
 * check.
 */
#include "app/guides/mouse_guide.h"

#include <gtest/gtest.h>

#include "app/guides/guides_test_support.h"
#include "app/testing/event_loop.h"
#include "platform/sim/sim_pointer.h"

namespace kestro::guides {
namespace {

using guides::testing::start;

class MouseGuideTest : public ::testing::Test {
 protected:
  MouseGuideTest() {
    kestro::testing::ensureCoreApplication();
    pointer.setPosition({100, 100});
  }
  ManualScheduler scheduler;
  platform::SimPointer pointer;
  // Declared last because it is built from the other two, and destroyed first because it keeps
  // references to them.
  MouseGuide guide{scheduler, pointer};
};

TEST_F(MouseGuideTest, GlidesLoopsAndLandsOnTheCentre) {
  auto result = start(guide.point({500, 400, 0, 0}));
  EXPECT_TRUE(guide.isGuiding());
  // 90 glide steps and 110 loop steps of 6 ms make 1.2 s; a tenth of a millisecond earlier the
  // last pause is still running.
  scheduler.advance(200 * 0.006 - 1e-4);
  EXPECT_FALSE(*result);
  scheduler.advance(2e-4);
  ASSERT_TRUE(*result);
  EXPECT_TRUE(**result);
  EXPECT_FALSE(guide.isGuiding());
  const auto& moves = pointer.moves();
  // One move for each glide and loop step, plus the closing move to the centre.
  ASSERT_EQ(moves.size(), 90u + 110u + 1u);
  EXPECT_EQ(moves[89].to, (Point{500, 400}));   // the glide lands exactly
  EXPECT_EQ(moves.back().to, (Point{500, 400}));
  // A zero-size target gets a loop 36 wide and 28 tall: 14 below the centre half-way.
  EXPECT_NEAR(moves[89 + 55].to.y, 414, 1e-9);
  // Moves 90 to 199 are the loop. None may rise more than 14 above the centre, the small margin
  // being for rounding.
  double minY = 400;
  for (std::size_t i = 90; i < 200; ++i) minY = std::min(minY, moves[i].to.y);
  EXPECT_GT(minY, 400 - 14 - 1e-9);
}

// Where no client may read the pointer (Wayland) but the desktop moves it, the guide starts where
// it is to arrive and runs to its end; where nothing moves it, the guide refuses at once.
TEST_F(MouseGuideTest, APointerThatCannotBeReadIsMovedFromTheTarget) {
  // With no position to read, startFor returns the target, so all the glide's moves fall on one
  // point and the takeover check is skipped.
  pointer.setAvailable(false);
  pointer.setCanMove(true);
  auto result = start(guide.point({500, 400, 0, 0}));
  scheduler.advance(2);
  ASSERT_TRUE(*result);
  EXPECT_TRUE(**result);
  ASSERT_EQ(pointer.moves().size(), 90u + 110u + 1u);
  EXPECT_EQ(pointer.moves().front().to, (Point{500, 400})) << "no glide from a place it cannot know";

  pointer.clearMoves();
  pointer.setCanMove(false);
  // The refusal comes from ready(), after isGuiding_ was set, so the flag must be cleared on that
  // way out too. The scheduler need not advance.
  auto refused = start(guide.trace({{0, 0}, {300, 0}}));
  ASSERT_TRUE(*refused);
  EXPECT_FALSE(**refused);
  EXPECT_FALSE(guide.isGuiding());
  EXPECT_TRUE(pointer.moves().empty());
}

TEST_F(MouseGuideTest, YieldsWhenTheUserMovesTheMouseOrHoldsAButton) {
  // A shift of exactly 4 points is still tolerated; 5 counts as the user's hand.
  struct Case {
    double userMove;
    bool completes;
  } cases[] = {{4, true}, {5, false}};
  for (const auto& c : cases) {
    pointer.clearMoves();
    pointer.setPosition({100, 100});
    // The shift falls in the pause after move 10, and step 11 compares it with the expected place.
    // At 4 the guide moves on along its own path; at 5 it returns before posting move 11.
    pointer.setOnMove([&](std::size_t n) {
      if (n == 10) pointer.setPosition(pointer.position() + Point{c.userMove, 0});
    });
    auto result = start(guide.point({500, 400, 0, 0}));
    scheduler.advance(2);
    ASSERT_TRUE(*result);
    EXPECT_EQ(**result, c.completes) << c.userMove;
    EXPECT_FALSE(guide.isGuiding());
    if (!c.completes) EXPECT_EQ(pointer.moves().size(), 10u);  // left where the user put it
  }

  // The callback refers to the loop's case variable, which is gone by now, so it must be removed
  // before the pointer moves again.
  pointer.setOnMove({});
  pointer.setButtonDown(0, true);
  auto refused = start(guide.point({500, 400, 0, 0}));
  ASSERT_TRUE(*refused);
  EXPECT_FALSE(**refused);
  pointer.setButtonDown(0, false);

  pointer.clearMoves();
  // Any button counts, not just the first: button 1 goes down after move 30 and step 31 stops
  // before moving.
  pointer.setOnMove([&](std::size_t n) {
    if (n == 30) pointer.setButtonDown(1, true);
  });
  auto pressed = start(guide.point({500, 400, 0, 0}));
  scheduler.advance(2);
  EXPECT_FALSE(**pressed);
  EXPECT_EQ(pointer.moves().size(), 30u);
}

TEST_F(MouseGuideTest, TheFinalMoveWaitsForTheLastCheck) {
  // The user takes the mouse during the very last pause: no final move, and no success.
  pointer.setOnMove([&](std::size_t n) {
    // Move 200 is the last loop step. step() looks only before it moves, so this one still returns
    // true, and the check before the closing move has to catch the change.
    if (n == 200) pointer.setPosition({900, 900});
  });
  auto result = start(guide.point({500, 400, 0, 0}));
  scheduler.advance(2);
  ASSERT_TRUE(*result);
  EXPECT_FALSE(**result);
  EXPECT_EQ(pointer.moves().size(), 200u);
  EXPECT_EQ(pointer.position(), (Point{900, 900}));
}

TEST_F(MouseGuideTest, TracesAtConstantSpeed) {
  struct Case {
    double length;
    // At 6 ms a step, 1400 points take about 2 s, or 700 points a second. The short path gets 0.6
    // s and the long one about 3.5 s, so their speeds differ from that, while each path keeps an
    // even pace.
    std::size_t pathSteps;
  } cases[] = {{280, 100}, {1400, 333}, {5000, 583}};
  for (const auto& c : cases) {
    pointer.clearMoves();
    pointer.setPosition({0, 0});
    auto result = start(guide.trace({{0, 50}, {c.length, 50}}));
    // Enough for the longest case: 80 approach steps and 583 path steps take just under 4 s.
    scheduler.advance(5);
    ASSERT_TRUE(*result);
    EXPECT_TRUE(**result);
    EXPECT_EQ(pointer.moves().size(), 80 + c.pathSteps + 1) << c.length;
    EXPECT_EQ(pointer.moves()[79].to, (Point{0, 50}));
    EXPECT_EQ(pointer.moves().back().to, (Point{c.length, 50}));
  }
  // The single point fails the size check at once; the path of length 4 is turned down later by
  // isTraceable, when isGuiding_ is already set.
  for (std::vector<Point> refused : {std::vector<Point>{{1, 1}}, std::vector<Point>{{0, 0}, {4, 0}}}) {
    pointer.clearMoves();
    auto r = start(guide.trace(refused));
    ASSERT_TRUE(*r);
    EXPECT_FALSE(**r);
    EXPECT_TRUE(pointer.moves().empty());
    EXPECT_FALSE(guide.isGuiding());
  }
  // Repeated points: no division by zero.
  auto repeated = start(guide.trace({{0, 0}, {0, 0}, {300, 0}, {300, 0}}));
  scheduler.advance(5);
  EXPECT_TRUE(**repeated);
}

TEST_F(MouseGuideTest, OneMotionAtATimeWarpsWhenPostingFailsAndStopsWhenCancelled) {
  pointer.setPostingFails(true);
  auto first = start(guide.point({500, 400, 0, 0}));
  // The first motion set isGuiding_ before its first pause, so this call is refused without
  // disturbing it.
  auto second = start(guide.point({10, 10, 0, 0}));
  ASSERT_TRUE(*second);
  EXPECT_FALSE(**second);
  scheduler.advance(0.1);
  EXPECT_TRUE(pointer.moves().back().warped);
  // After a cancelled pause step() returns false, which ends the loops and skips the closing move.
  guide.cancel();
  scheduler.runDue();
  ASSERT_TRUE(*first);
  EXPECT_FALSE(**first);
  EXPECT_FALSE(guide.isGuiding());
  // A new motion after a cancelled one runs normally.
  pointer.setPostingFails(false);
  // point() resets the pause gate before its first step; otherwise the earlier cancel would end
  // this motion too.
  auto again = start(guide.point({500, 400, 0, 0}));
  scheduler.advance(2);
  EXPECT_TRUE(**again);
}

}  // namespace
}  // namespace kestro::guides
