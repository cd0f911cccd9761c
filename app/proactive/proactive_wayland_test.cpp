// The morning planning on the private Wayland desktop (proactive_wayland: sway's idle
// notifications, mutter's IdleMonitor): the desktop's own idle time lets the overnight runner
// start a plan while the user is away, and holds it while the user is there.

#include <gtest/gtest.h>

#include "app/proactive/morning_artifacts.h"
#include "app/proactive/overnight_draft_runner.h"
#include "app/proactive/proactive_test_rig.h"
#include "app/testing/wayland_desktop.h"
#include "app/testing/wayland_session.h"
#include "platform/idle.h"
#include "platform/input_events.h"
#include "platform/screens.h"

namespace kestro {
namespace {

TEST(ProactiveOnTheWaylandDesktop, AMorningPlanStartsWhileTheUserIsAway) {
  KESTRO_REQUIRE_WAYLAND_SESSION();
  testing::ensureWaylandDesktopApplication();
  testing::ProactiveRig rig;
  rig.zone = "UTC";
  // Mid-morning: the runner plans after 45 seconds away.
  rig.setNow("2026-12-14T10:00:00Z");
  rig.addProject("P1", "Hollowbrook Pantry", testing::atTime("2026-12-01T10:00:00Z"));
  auto idle = platform::makeSystemIdle();
  ASSERT_FALSE(idle->unavailableReason()) << *idle->unavailableReason();
  auto screens = platform::makeSystemScreens();
  auto input = platform::makeSystemInputEvents(screens.get());
  const auto unready = testing::runTask(input->ready());
  ASSERT_FALSE(unready) << *unready;
  ProactiveContext context = rig.context();
  ProactiveContext onTheDesktop{context.settings, context.scheduler, context.clock, *idle, context.spend,
                                context.receipts, context.supportFolder, context.timeZone};
  testing::ScriptedPlanner planner;
  MorningDraftStore store{rig.home.path() / "morning-drafts.json", rig.clock.now()};
  MorningArtifacts artifacts{rig.home.path() / "morning-artifacts.json", nullptr, rig.home.path() / "Projects"};
  OvernightDraftRunner runner(rig.session.get(), {onTheDesktop, store, artifacts, planner.entry(), nullptr});

  // The user is there (a key a moment ago): no plan.
  ASSERT_TRUE(input->postKey(0xffe1 /* Shift_L */, true, 0) && input->postKey(0xffe1, false, 0));
  ASSERT_TRUE(testing::waitUntil([&] { return idle->secondsSinceLastInput() < 5; }));
  runner.evaluate();
  testing::processEventsFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(planner.requests.empty());

  // Away for long enough: the plan starts.
  ASSERT_TRUE(testing::waitUntil([&] { return idle->secondsSinceLastInput() > 46; }, std::chrono::seconds(90)))
      << idle->secondsSinceLastInput();
  runner.evaluate();
  ASSERT_TRUE(testing::waitUntil([&] { return !planner.requests.empty(); }));
  // The plan's call is answered, so the run ends before the runner does: a run left waiting on
  // its planner is freed by nothing.
  const std::size_t told = rig.proactiveReceipts.size();
  planner.answer(LLMCompletionError::http(529, "overloaded"));
  EXPECT_TRUE(testing::waitUntil([&] { return rig.proactiveReceipts.size() > told; }));
}

}  // namespace
}  // namespace kestro
