/*
 * Runs one tag from a model reply through grounding to the flying pointer, then switches to the
 * real cursor with the same presenter.
 */
#include "app/guides/point_tag_presenter.h"

#include <gtest/gtest.h>

#include "app/guides/mouse_guide.h"
#include "app/guides/pointer_overlay_controller.h"
#include "app/testing/event_loop.h"
#include "core/guides/point_tag.h"
#include "platform/sim/sim_pointer.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_window_system.h"

namespace kestro::guides {
namespace {

TEST(PointTagPresenter, ShowsTheGroundedPointWithThePointerOrTheRealCursor) {
  kestro::testing::ensureCoreApplication();
  ManualScheduler scheduler;
  platform::SimScreens screens;  // 1440 × 900
  platform::SimWindowSystem windowSystem;
  platform::SimPointer simPointer;
  PointerOverlayController pointer(scheduler, screens, &windowSystem);
  MouseGuide mouse(scheduler, simPointer);
  bool overlayOn = true;
  PointTagPresenter presenter(screens, pointer, mouse, [&] { return overlayOn; });

  auto reply = PointTag::extract("Click Save. [POINT:1490,88:Save button]");
  ASSERT_TRUE(presenter.present(*reply.point, reply.label));
  // x 1490 lies 50 beyond the 1440 wide display and lands on 1439, the last column inside it.
  EXPECT_EQ(pointer.lastFlight()->target, (Point{1439, 88}));  // 50 off the edge: pulled on
  scheduler.advance(1);
  EXPECT_EQ(pointer.model().note, "Save button");
  // 4.49 s since the call, just before the fade-out begins; the next advance passes it. visible
  // turns false when the fade starts, not when it ends.
  scheduler.advance(3.49);
  EXPECT_TRUE(pointer.model().visible);
  scheduler.advance(0.02);
  EXPECT_FALSE(pointer.model().visible);  // 4.5 s

  // The presenter's function reads this variable by reference, so the next call already takes the
  // other way.
  overlayOn = false;
  ASSERT_TRUE(presenter.present({300, 200}, std::nullopt));
  scheduler.advance(2);
  EXPECT_EQ(simPointer.position(), (Point{300, 200}));
  EXPECT_FALSE(presenter.present({1600, 88}, std::nullopt));  // 160 off: dropped
}

}  // namespace
}  // namespace kestro::guides
