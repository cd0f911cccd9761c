#include "app/proactive/proactive_services.h"

#include <gtest/gtest.h>

#include "app/proactive/proactive_test_rig.h"
#include "app/proactive/recording_draft_satellites.h"
#include "core/agent/run_prompt.h"
#include "core/proactive/today_plan_intent.h"
#include "platform/sim/sim_display_state.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using namespace std::chrono;
using Item = MorningDraftItem;

Item draft(std::string id, std::string title, WallTime created, Item::Status status = Item::Status::suggestion) {
  Item item;
  item.id = id;
  item.createdAt = created;
  item.title = title;
  item.blurb = "b";
  item.taskPrompt = "Do it.";
  item.plan = {"Open " + title, "Finish " + title};
  item.status = status;
  item.dedupeKey = id;
  return item;
}

struct ServicesRig : testing::ProactiveRig {
  platform::SimDisplayState display;
  platform::SimWorkspace workspace;
  testing::ScriptedPlanner planner;
  std::unique_ptr<testing::RecordingDraftSatellites> satellites = std::make_unique<testing::RecordingDraftSatellites>();
  std::unique_ptr<ProactiveServices> services;

  ServicesRig() {
    zone = "UTC";
    setNow("2026-12-14T08:00:00Z");
    services = ProactiveServices::create({.session = *session,
                                          .settings = settings,
                                          .scheduler = scheduler,
                                          .clock = clock,
                                          .idle = idle,
                                          .display = display,
                                          .workspace = workspace,
                                          .spend = spend,
                                          .planner = planner.entry(),
                                          .receipts = context().receipts,
                                          .supportFolder = home.path(),
                                          .timeZone = zone,
                                          .lookups = {},
                                          .satellites = satellites.get(),
                                          .knownToolkits = nullptr,
                                          .createdByAssistant = nullptr,
                                          .workspaceRoot = {},
                                          .ownPid = 0});
  }
};

TEST(ProactiveServices, OneStartWiresTheLaunchCheckAPlanAndTheWakes) {
  ServicesRig rig;
  rig.services->store().replaceLatest({draft("a", "Pantry brief", rig.clock.now() - hours(6))}, rig.clock.now());
  rig.services->start();
  EXPECT_TRUE(rig.satellites->presentations.empty());
  rig.scheduler.runDue();  // the check queued right after launch
  ASSERT_EQ(rig.satellites->presentations.size(), 1u);

  // Panels that left untouched come back at the next wake, unlock or screen wake.
  for (auto trigger : {&platform::SimDisplayState::wake, &platform::SimDisplayState::unlock,
                       &platform::SimDisplayState::wakeScreens}) {
    rig.satellites->retract(false);
    (rig.display.*trigger)();
  }
  EXPECT_EQ(rig.satellites->presentations.size(), 4u);

  // A plan stored during the day is shown at once when the cards were not shown today.
  rig.satellites->dismiss(rig.services->store().liveItems()[0]);
  rig.satellites->retract(false);
  rig.addProject("P1", "Hollowbrook Pantry", rig.clock.now() - hours(24 * 9));
  rig.idle.seconds = 60;
  rig.planner.immediate.push_back(testing::planReply(
      R"([{"title":"Board deck","tier":"chore","blurb":"b","taskPrompt":"Build the board deck."}])"));
  rig.display.wake();  // the runner's wake trigger too
  ASSERT_TRUE(rig.settle([&] { return rig.satellites->presentations.size() == 5u; }));
  EXPECT_EQ(rig.satellites->presentations.back()[0].title, "Board deck");
  // The stalled-project nudge comes on its own clock, 45 s after start.
  rig.scheduler.advance(44);
  rig.settle();
  EXPECT_FALSE(rig.session->proactiveChip().has_value());
  rig.scheduler.advance(1);
  ASSERT_TRUE(rig.settle([&] { return rig.session->proactiveChip().has_value(); }));
  EXPECT_EQ(rig.session->proactiveChip()->projectName, "Hollowbrook Pantry");
}

TEST(ProactiveServices, WithoutTheDisplaysControllerNothingIsMarkedShown) {
  ServicesRig rig;
  auto services = ProactiveServices::create({.session = *rig.session,
                                             .settings = rig.settings,
                                             .scheduler = rig.scheduler,
                                             .clock = rig.clock,
                                             .idle = rig.idle,
                                             .display = rig.display,
                                             .workspace = rig.workspace,
                                             .spend = rig.spend,
                                             .planner = rig.planner.entry(),
                                             .receipts = rig.context().receipts,
                                             .supportFolder = rig.home.path(),
                                             .timeZone = "UTC"});
  services->store().replaceLatest({draft("a", "Pantry brief", rig.clock.now())}, rig.clock.now());
  services->presenter().presentIfDue(rig.clock.now());
  EXPECT_FALSE(rig.defaults.contains(MorningDraftPresenter::presentedDayKey));
  EXPECT_EQ(rig.outcomes("morning_drafts_auto"), std::vector<std::string>{"display_dark_or_no_screen"});
}

TEST(TodayPlanProvider, TodaysCardsElseTheLiveOnesInTheTurnsBlock) {
  ServicesRig rig;
  TodayPlanProvider& plan = rig.services->todayPlan();
  EXPECT_EQ(plan.summary(), std::nullopt);
  const WallTime now = rig.clock.now();
  rig.services->store().replaceLatest({draft("y", "Yesterday's idea", now - hours(20)),
                                       draft("t", "Board deck", now - hours(2), Item::Status::opened)},
                                      now);
  EXPECT_EQ(plan.summary(), "1. Board deck \u2014 Open Board deck; Finish Board deck");
  rig.setNow("2026-12-15T09:00:00Z");  // nothing made today: the live cards
  EXPECT_EQ(plan.summary(), "1. Yesterday's idea \u2014 Open Yesterday's idea; Finish Yesterday's idea");

  const TodayPlanPrompt prompt = TodayPlanProvider::prompt();
  const auto summary = [&] { return plan.summary(); };
  EXPECT_EQ(RunPrompt::todayPlanBlock("What's the plan for today?", prompt, summary),
            *TodayPlanIntent::contextBlock(plan.summary()));
  EXPECT_EQ(RunPrompt::todayPlanBlock("plan a trip for tomorrow", prompt, summary), "");
}

}  // namespace
}  // namespace kestro
