#include "app/proactive/overnight_draft_runner.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <nlohmann/json.hpp>

#include "app/llm/llm_test_support.h"
#include "app/logs/receipt_log.h"
#include "app/proactive/morning_artifacts.h"
#include "app/proactive/proactive_test_rig.h"
#include "core/fs/store_file.h"
#include "core/json/json.h"
#include "core/proactive/morning_offer_log.h"
#include "core/text/date_text.h"
#include "platform/sim/sim_display_state.h"

namespace kestro {
namespace {

using namespace std::chrono;
using Item = MorningDraftItem;
using testing::planReply;

constexpr const char* kDayKey = OvernightDraftRunner::lastRunDayKey;

nlohmann::json cardJson(std::string title, std::string tier, std::string prompt) {
  nlohmann::json item{{"title", title}, {"tier", tier}, {"blurb", "I can do it."}, {"taskPrompt", prompt},
                      {"plan", {"Open it", "Finish it"}}};
  if (tier == "insight") item["evidence"] = "3 threads idle";
  return item;
}
const std::string kFlagshipPlan =
    nlohmann::json::array({cardJson("Pantry brief", "substantive", "Draft the pantry funding brief."),
                           cardJson("Board deck", "flagship", "Build the quarterly board deck."),
                           cardJson("Venue reply", "chore", "Reply to Greta about the venue.")})
        .dump();

struct RunnerRig : testing::ProactiveRig {
  testing::ScriptedPlanner planner;
  MorningDraftStore store{home.path() / "morning-drafts.json", clock.now()};
  MorningArtifacts artifacts{home.path() / "morning-artifacts.json", nullptr, home.path() / "Projects"};
  platform::SimDisplayState display;
  std::unique_ptr<OvernightDraftRunner> runner;
  int ready = 0;

  RunnerRig() {
    addProject("P1", "Hollowbrook Pantry", atTime("2026-12-01T10:00:00Z"));
    runner = std::make_unique<OvernightDraftRunner>(session.get(),
                                                    OvernightDraftRunner::Services{context(), store, artifacts,
                                                                                   planner.entry(), nullptr});
    runner->onDraftsReady = [this] { ++ready; };
    idle.seconds = 3600;
  }
  static WallTime atTime(std::string_view iso) { return testing::atTime(iso); }
  // A wall time in the pinned zone.
  void setLocal(int year, int month, int day, int hour, int minute, int second = 0) {
    clock.setNow(*text::instantFromLocalFields(year, month, day, hour, minute, zone) + seconds(second));
  }
  std::optional<std::string> dayKey() { return defaults.stringValue(kDayKey); }
  // Runs one pass and, when it started planning, waits for the run to finish.
  void pass(std::size_t expectedRequests) {
    runner->evaluate();
    ASSERT_TRUE(settle([&] { return planner.requests.size() >= expectedRequests; }));
  }
  bool settleReceipts(std::size_t count) {
    return settle([&] { return outcomes("morning_drafts").size() >= count; });
  }
};

TEST(OvernightDraftRunner, PlanningHoursAndTheIdleTheyNeed) {
  RunnerRig rig;
  struct Row {
    int hour, minute;
    double idle;
    int morningHour;
    bool plans;
  };
  const Row rows[] = {{0, 30, 3600, 7, false}, {5, 0, 299, 7, false}, {5, 0, 300, 7, true}, {7, 0, 44.9, 7, false},
                      {7, 0, 45, 7, true},     {20, 59, 45, 7, true}, {21, 0, 3600, 7, false}, {23, 59, 3600, 7, false},
                      {8, 0, 299, 9, false},   {8, 0, 300, 9, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.hour) + ":" + std::to_string(row.minute) + " idle " + std::to_string(row.idle));
    rig.defaults.remove(kDayKey);
    rig.settings.setMorningDraftHour(row.morningHour);
    rig.setLocal(2026, 12, 14, row.hour, row.minute);
    rig.idle.seconds = row.idle;
    rig.planner.immediate.push_back(planReply("[]"));
    rig.runner->evaluate();
    EXPECT_EQ(rig.dayKey().has_value(), row.plans);
    if (row.plans) EXPECT_EQ(*rig.dayKey(), "2026-12-14");
    rig.planner.immediate.clear();
  }
  EXPECT_EQ(OvernightDraftRunner::requiredIdleSeconds(testing::atTime("2026-12-14T00:30:00Z"), 7, "UTC"), std::nullopt);
}

// The first pass comes 90 s after start, then every 900 s; at 00:30 an hour of idleness is not
// enough (no planning in hour 0), the first pass after 01:00 plans.
TEST(OvernightDraftRunner, TheClockReachesTheFirstPlanningHour) {
  RunnerRig rig;
  rig.setLocal(2026, 12, 14, 0, 28, 30);
  rig.planner.immediate.push_back(planReply("[]"));
  rig.runner->start(&rig.display);
  rig.scheduler.advance(89);
  rig.scheduler.advance(1);
  EXPECT_EQ(rig.dayKey(), std::nullopt);
  rig.scheduler.advance(900);  // 00:45
  EXPECT_EQ(rig.dayKey(), std::nullopt);
  rig.scheduler.advance(900);  // 01:00
  EXPECT_EQ(rig.dayKey(), "2026-12-14");
  ASSERT_TRUE(rig.settleReceipts(1));
  EXPECT_EQ(rig.outcomes("morning_drafts"), std::vector<std::string>{"empty_plan"});
}

TEST(OvernightDraftRunner, AClosedGateLeavesNoDayKey) {
  RunnerRig rig;
  rig.setLocal(2026, 12, 14, 3, 0);
  struct Row {
    const char* what;
    std::function<void()> close;
    std::function<void()> reopen;
  };
  const Row rows[] = {
      {"drafts off", [&] { rig.settings.setMorningDraftsEnabled(false); }, [&] { rig.settings.setMorningDraftsEnabled(true); }},
      {"memory off", [&] { rig.defaults.setBool("memory.storeEnabled", false); }, [&] { rig.defaults.remove("memory.storeEnabled"); }},
      {"a session", [&] { rig.session->beginSession(SessionStartSource::menu); }, [&] { rig.session->endSession(false); }},
      {"a live conversation", [&] { rig.session->isRealtimeActive = [] { return true; }; },
       [&] { rig.session->isRealtimeActive = nullptr; }},
      {"budget used up", [&] { rig.spend.add(3.0, SpendLedger::Category::voice); }, [&] {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.close();
    rig.runner->evaluate();
    EXPECT_EQ(rig.dayKey(), std::nullopt);
    row.reopen();
  }
  EXPECT_TRUE(rig.planner.requests.empty());
  EXPECT_TRUE(rig.proactiveReceipts.empty());
}

TEST(OvernightDraftRunner, AWakeWhileARunIsInFlightDoesNothing) {
  RunnerRig rig;
  rig.setLocal(2026, 12, 14, 3, 0);
  rig.runner->start(&rig.display);
  rig.pass(1);
  rig.display.wake();
  rig.settle();
  EXPECT_EQ(rig.planner.requests.size(), 1u);
  rig.planner.answer(planReply(kFlagshipPlan));
  ASSERT_TRUE(rig.settle([&] { return rig.ready == 1; }));
  EXPECT_EQ(rig.dayKey(), "2026-12-14");
  // The request: the planner's prompts, model and batch limits.
  const BatchedRequest& request = rig.planner.requests[0];
  EXPECT_EQ(request.modelOverride, "claude-sonnet-5");
  EXPECT_EQ(request.effort, "low");
  EXPECT_EQ(request.maxOutputTokens, 4000);
  EXPECT_EQ(request.maxWaitSeconds, 300);
  EXPECT_EQ(request.pollIntervalSeconds, 5);
  EXPECT_EQ(request.systemPromptOverride, MorningPlanner::systemPrompt(3));
  EXPECT_NE(request.userMessage.find("Today is Monday, December 14, 2026."), std::string::npos);
  EXPECT_NE(request.userMessage.find("Active projects: Hollowbrook Pantry"), std::string::npos);
}

TEST(OvernightDraftRunner, EmptyPlansFailuresAndRetries) {
  RunnerRig rig;
  rig.setLocal(2026, 12, 14, 3, 0);
  rig.planner.immediate.push_back(planReply("[]"));
  rig.pass(1);
  ASSERT_TRUE(rig.settleReceipts(1));
  EXPECT_EQ(rig.lastReceipt("morning_drafts")->detail,
            (std::map<std::string, std::string>{{"outcome", "empty_plan"}, {"cost_usd", "0.0000"}}));
  EXPECT_TRUE(rig.lastReceipt("morning_drafts")->success);
  EXPECT_EQ(rig.dayKey(), "2026-12-14");  // no retry
  EXPECT_EQ(rig.ready, 0);

  // Next day: prose gives the day back; a failed call too; the third failure keeps it.
  rig.setLocal(2026, 12, 15, 3, 0);
  rig.planner.immediate.push_back(planReply("Nothing worth doing tonight."));
  rig.pass(2);
  ASSERT_TRUE(rig.settleReceipts(2));
  EXPECT_EQ(rig.outcomes("morning_drafts").back(), "empty_plan_retrying");
  EXPECT_FALSE(rig.lastReceipt("morning_drafts")->success);
  EXPECT_EQ(rig.dayKey(), std::nullopt);
  rig.planner.immediate.push_back(LLMCompletionError::http(529, "overloaded"));
  rig.pass(3);
  ASSERT_TRUE(rig.settleReceipts(3));
  const testing::Receipt failed = *rig.lastReceipt("morning_drafts");
  EXPECT_EQ(failed.detail, (std::map<std::string, std::string>{{"outcome", "plan_failed"}}));
  EXPECT_EQ(failed.errorMessage, LLMCompletionError::http(529, "overloaded").errorDescription());
  EXPECT_EQ(rig.dayKey(), std::nullopt);
  rig.planner.immediate.push_back(planReply("still prose"));
  rig.pass(4);
  ASSERT_TRUE(rig.settleReceipts(4));
  EXPECT_EQ(rig.dayKey(), "2026-12-15");
  rig.runner->evaluate();
  rig.settle();
  EXPECT_EQ(rig.planner.requests.size(), 4u);
  // The day after, counting starts again.
  rig.setLocal(2026, 12, 16, 3, 0);
  rig.planner.immediate.push_back(planReply("prose"));
  rig.pass(5);
  ASSERT_TRUE(rig.settleReceipts(5));
  EXPECT_EQ(rig.dayKey(), std::nullopt);
}

TEST(OvernightDraftRunner, TheCallIsPricedIntoTheLedgerAtTheBatchRate) {
  RunnerRig rig;
  rig.setLocal(2026, 12, 14, 3, 0);
  rig.planner.immediate.push_back(planReply("[]", LLMUsage{5000, 0, 0, 1000}));
  rig.pass(1);
  ASSERT_TRUE(rig.settleReceipts(1));
  EXPECT_EQ(rig.lastReceipt("morning_drafts")->detail.at("cost_usd"), "0.0150");
  EXPECT_NEAR(rig.spend.ledger().total(SpendLedgerStore::todayKey(rig.clock.now()), SpendLedger::Category::brain), 0.015,
              1e-12);
}

struct NightShift {
  std::vector<Item> handed;
  std::vector<Completion<std::optional<Item>>> answers;
  std::function<QCoro::Task<std::optional<Item>>(Item)> entry() {
    return [this](Item item) -> QCoro::Task<std::optional<Item>> {
      handed.push_back(item);
      Completion<std::optional<Item>> answer;
      answers.push_back(answer);
      std::optional<Item> result = co_await answer;
      co_return result;
    };
  }
};

TEST(OvernightDraftRunner, StoresRecordsAndHandsTheFlagshipToTheNightRun) {
  RunnerRig rig;
  NightShift night;
  rig.runner->nightShiftExecutor = night.entry();
  rig.setLocal(2026, 12, 14, 3, 0);
  rig.planner.immediate.push_back(planReply(kFlagshipPlan));
  rig.pass(1);
  ASSERT_TRUE(rig.settle([&] { return night.handed.size() == 1; }));
  EXPECT_EQ(night.handed[0].title, "Board deck");  // the flagship, though it came second
  EXPECT_EQ(rig.store.allItems().size(), 3u);
  const auto offers = MorningOfferLog(rig.home.path() / "morning-offers.json", rig.clock.now()).offers();
  ASSERT_EQ(offers.size(), 3u);
  EXPECT_EQ(offers[1].status, "offered");
  const testing::Receipt planned = *rig.lastReceipt("morning_drafts");
  EXPECT_EQ(planned.detail, (std::map<std::string, std::string>{{"outcome", "planned"},
                                                                {"items", "3"},
                                                                {"tiers", "substantive,flagship,chore"},
                                                                {"with_plan", "3"},
                                                                {"cost_usd", "0.0000"}}));
  EXPECT_EQ(rig.ready, 0);  // not before the night run has answered

  const std::filesystem::path built = rig.home.path() / "Projects" / "deck" / "board-deck.md";
  ASSERT_FALSE(fs::writeAtomically(built, "# Board deck\n"));
  night.answers[0].complete(night.handed[0].withBuiltArtifact(built.string(), "Built the deck."));
  ASSERT_TRUE(rig.settle([&] { return rig.ready == 1; }));
  EXPECT_EQ(rig.outcomes("morning_drafts").back(), "night_shift_built");
  EXPECT_EQ(rig.lastReceipt("morning_drafts")->detail.at("item"), "Board deck");
  EXPECT_EQ(rig.store.item(night.handed[0].id)->status, Item::Status::ready);
  EXPECT_EQ(rig.artifacts.openTarget(built.string()).address,  // recorded for Open
            QUrl::fromLocalFile(QString::fromStdString(built.string())).toString(QUrl::FullyEncoded).toStdString());
}

TEST(OvernightDraftRunner, NightRunOutcomesAndItsBudgetCheck) {
  struct Row {
    const char* what;
    std::string reply;
    std::function<void(RunnerRig&, NightShift&)> meanwhile;
    std::optional<std::string> answer;  // "built" or "failed"; none: the executor is never asked
    std::string outcome;
    std::string tiers;
  };
  const std::string insightPlan =
      nlohmann::json::array({cardJson("Board deck", "flagship", "Build the quarterly board deck."),
                             cardJson("Venue reply", "chore", "Reply to Greta about the venue."),
                             cardJson("Replies slipping", "insight", "Draft the three oldest replies.")})
          .dump();
  const std::string choresOnly = nlohmann::json::array({cardJson("Venue reply", "chore", "Reply to Greta.")}).dump();
  const Row rows[] = {
      {"dismissed while it was built", kFlagshipPlan,
       [](RunnerRig& r, NightShift& n) { r.store.markDismissed(n.handed[0].id); }, "built",
       "night_shift_discarded_user_acted", "substantive,flagship,chore"},
      {"a failed run", insightPlan, nullptr, "failed", "night_shift_failed", "flagship,chore,insight"},
      {"chores and insights are never run overnight", choresOnly, nullptr, std::nullopt, "planned", "chore"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RunnerRig rig;
    NightShift night;
    rig.runner->nightShiftExecutor = night.entry();
    rig.setLocal(2026, 12, 14, 3, 0);
    rig.planner.immediate.push_back(planReply(row.reply));
    rig.pass(1);
    if (row.answer) {
      ASSERT_TRUE(rig.settle([&] { return night.handed.size() == 1; }));
      if (row.meanwhile) row.meanwhile(rig, night);
      const Item& handed = night.handed[0];
      night.answers[0].complete(*row.answer == "built" ? handed.withBuiltArtifact("/tmp/x.md", "done")
                                                       : handed.withFailure("The sheet was locked."));
    }
    ASSERT_TRUE(rig.settle([&] { return rig.ready == 1; }));
    EXPECT_EQ(rig.outcomes("morning_drafts").back(), row.outcome);
    EXPECT_EQ(rig.outcomes("morning_drafts")[0], "planned");
    EXPECT_EQ(rig.proactiveReceipts[0].detail.at("tiers"), row.tiers);
    if (row.outcome == "night_shift_discarded_user_acted")
      EXPECT_EQ(rig.store.item(night.handed[0].id)->status, Item::Status::dismissed);
    if (row.outcome == "night_shift_failed")
      EXPECT_EQ(rig.store.item(night.handed[0].id)->failureNote, "The sheet was locked.");
    if (!row.answer) EXPECT_TRUE(night.handed.empty());
  }

  // The budget was used up while the plan was made: no night run, the cards still stored and shown.
  RunnerRig rig;
  NightShift night;
  rig.runner->nightShiftExecutor = night.entry();
  rig.setLocal(2026, 12, 14, 3, 0);
  rig.pass(1);
  rig.spend.add(3.5, SpendLedger::Category::voice);
  rig.planner.answer(planReply(kFlagshipPlan));
  ASSERT_TRUE(rig.settle([&] { return rig.ready == 1; }));
  EXPECT_TRUE(night.handed.empty());
  EXPECT_EQ(rig.store.liveItems().size(), 3u);
  EXPECT_EQ(rig.outcomes("morning_drafts"), std::vector<std::string>{"planned"});

  // With the overnight run switched off the cards are stored and shown all the same.
  RunnerRig off;
  NightShift unused;
  off.runner->nightShiftExecutor = unused.entry();
  off.settings.setNightShiftEnabled(false);
  off.setLocal(2026, 12, 14, 3, 0);
  off.planner.immediate.push_back(planReply(kFlagshipPlan));
  off.pass(1);
  ASSERT_TRUE(off.settle([&] { return off.ready == 1; }));
  EXPECT_TRUE(unused.handed.empty());
}

TEST(OvernightDraftRunner, NoMemoryDatabaseOrAnEmptyOneMakesNoCall) {
  RunnerRig rig;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(rig.database().string() + suffix);
  rig.setLocal(2026, 12, 14, 3, 0);
  rig.runner->evaluate();
  rig.settle();
  testing::processEventsFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(rig.planner.requests.empty());
  EXPECT_EQ(rig.dayKey(), "2026-12-14");  // the day stays taken
  EXPECT_FALSE(std::filesystem::exists(rig.database()));
  EXPECT_TRUE(rig.proactiveReceipts.empty());
}

// The planning run against real peers: the memory database and the receipt log in the home, and
// the model's message batch over TLS from the fake Messages API.
TEST(OvernightDraftRunner, PlansThroughAMessageBatchFromRealMemoryAndReceipts) {
  RunnerRig rig;
  testing::FakeMessagesApi api;
  HttpClient http{HttpClient::Options{api.caCertificates()}};
  platform::SimOnDeviceModel onDevice;
  testing::ScriptedSessionTokens tokens;
  LLMCompletionService llm{{.settings = rig.settings,
                            .keychain = rig.keychain,
                            .http = http,
                            .session = tokens,
                            .onDeviceModel = onDevice,
                            .scheduler = rig.scheduler,
                            .clock = rig.clock,
                            .anthropicBaseURL = api.baseURL(),
                            .documents = nullptr,
                            .onQuotaFallback = [] {}}};
  rig.settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  rig.keychain.save(KeychainStore::Slot::claudeBrain, "sk-ant-test");
  rig.setLocal(2026, 12, 14, 3, 0);
  for (int i = 0; i < 2; ++i)
    ASSERT_FALSE(fs::appendLine(ReceiptLog::fileURL(),
                                ReceiptLog::renderLine(rig.clock.now() - hours(2 + i), "tool_call",
                                                       {{"tool", "open_url"}}, false, "the browser did not answer")));
  api.setResultsBody(testing::FakeMessagesApi::succeededLine("kestro-1", kFlagshipPlan));

  OvernightDraftRunner runner(rig.session.get(),
                              {rig.context(), rig.store, rig.artifacts,
                               [&llm](BatchedRequest r) { return llm.sendBatchedUserMessage(std::move(r)); },
                               [] { return std::vector<std::string>{"gmail"}; }});
  int ready = 0;
  runner.onDraftsReady = [&] { ++ready; };
  runner.evaluate();
  ASSERT_TRUE(testing::waitUntil([&] {
    rig.scheduler.advance(1);
    return ready == 1;
  }));
  ASSERT_EQ(api.batchCreations().size(), 1u);
  const auto params = (*json::parse(api.batchCreations()[0].body))["requests"][0]["params"];
  EXPECT_EQ(params["model"], "claude-sonnet-5");
  const std::string prompt = params["messages"][0]["content"].get<std::string>();
  EXPECT_NE(prompt.find("- the open_url tool failed 2x in the last 48h (the browser did not answer)"), std::string::npos);
  EXPECT_NE(prompt.find("Connected apps Kestro can work in: gmail"), std::string::npos);
  EXPECT_NE(prompt.find("- gmail: threads waiting on the user's reply"), std::string::npos);
  EXPECT_NE(prompt.find("Active projects: Hollowbrook Pantry"), std::string::npos);
  EXPECT_EQ(rig.store.liveItems().size(), 3u);
  EXPECT_EQ(rig.outcomes("morning_drafts"), std::vector<std::string>{"planned"});
}

}  // namespace
}  // namespace kestro
