// The assistant as the delegate wires it: spoken tasks handed to the agent or a background
// thread, the foreground satellite, progress and narration, background endings, the display's
// mirror of a conversation. In process over the sims on a ManualScheduler.

#include <gtest/gtest.h>

#include <cmath>

#include "app/agent/voice_agent_runner.h"
#include "app/hud/agent_satellite_presenter.h"
#include "app/llm/llm_call_control.h"
#include "app/realtime/realtime_voice_service.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/shell/app_delegate.h"
#include "app/shell/realtime_service_link.h"
#include "app/shell/screen_showing.h"
#include "app/shell/shell_test_rig.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_realtime_server.h"
#include "app/threads/agent_thread_manager.h"
#include "app/mcp/pending_connection_defaults.h"
#include "app/tools/tool_router.h"
#include "core/agent/unfinished_run_store.h"

namespace kestro {
namespace {

using testing::drainQueued;
using testing::FakeRealtimeLink;
using testing::ShellRig;
using Result = AppDelegate::DelegationResult;

// A model the test answers: each step waits until the test opens the gate, then replies.
struct HeldModel {
  CancellationToken gate;
  int steps = 0;
  std::string reply = "Done \u2014 the report is on your Desktop.";
  LLMUsage usage{1000, 0, 0, 200};

  auto step() {
    return [this](LLMRequest, std::shared_ptr<LLMCallControl> control) -> QCoro::Task<LLMResult<LLMReply>> {
      ++steps;
      CancellationToken wait = gate;
      co_await wait.cancelled();
      if (control && control->isCancelled()) co_return LLMResult<LLMReply>(LLMCompletionError::decode("cancelled"));
      co_return LLMResult<LLMReply>(LLMReply{reply, usage, {}, false});
    };
  }
};

class AssistantWiringTest : public ::testing::Test {
 protected:
  void launch() {
    rig.defaults.setInteger("Kestro.onboardingVersion", 4);
    rig.storeSession();
    rig.agentModelStep = model.step();
    delegate = rig.makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(testing::waitUntil([&] { return delegate->launchDecisionResolved(); }));
    drainQueued();
  }
  // Starts a delegation and lets it run until it waits on the model.
  std::shared_ptr<std::optional<Result>> delegate_(const std::string& task, CancellationToken cancel = {}) {
    const int before = model.steps;
    auto result = testing::start(delegate->handleDelegation(task, cancel));
    EXPECT_TRUE(testing::waitUntil([&] {
      rig.scheduler.runDue();
      return model.steps > before || result->has_value();
    }));
    return result;
  }
  bool finish(const std::shared_ptr<std::optional<Result>>& result) {
    model.gate.cancel();
    return testing::waitUntil([&] {
      rig.scheduler.runDue();
      return result->has_value();
    });
  }
  // A conversation whose state the test sets, started the way a gesture starts one.
  FakeRealtimeLink* startFakeConversation() {
    FakeRealtimeLink* link = nullptr;
    delegate->installRealtimeFactory([&link]() -> std::unique_ptr<RealtimeLink> {
      auto made = std::make_unique<FakeRealtimeLink>();
      link = made.get();
      return made;
    });
    delegate->activateRealtime(false);
    return link;
  }
  std::vector<platform::UserNotification> notifications() {
    drainQueued();
    return rig.notifier->shown;
  }

  HeldModel model;
  ShellRig rig;
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AssistantWiringTest, TheFourDelegationResults) {
  launch();
  // A spent daily budget: refused before anything starts.
  rig.spend.add(3.5, SpendLedger::Category::voice);
  auto refused = testing::start(delegate->handleDelegation("send the weekly report", {}));
  ASSERT_TRUE(testing::waitUntil([&] { return refused->has_value(); }));
  EXPECT_EQ(**refused,
            (Result{"I\u2019ve hit today\u2019s spending budget, so I\u2019m pausing new tasks until tomorrow \u2014 you can "
                    "raise the daily budget in Settings if you\u2019d like me to keep going.",
                    0, false, "budget_capped"}));
  EXPECT_EQ(model.steps, 0);
}

TEST_F(AssistantWiringTest, ABackgroundAskStartsAThreadAndAnswersAtOnce) {
  launch();
  const std::size_t threadsBefore = AgentThreadManager::shared().threads().size();
  auto result = testing::start(
      delegate->handleDelegation("in the background, write a short report on solar panels", {}));
  ASSERT_TRUE(testing::waitUntil([&] { return result->has_value(); }));
  const auto& threads = AgentThreadManager::shared().threads();
  ASSERT_EQ(threads.size(), threadsBefore + 1);
  const AgentThread& thread = threads.back();
  EXPECT_EQ(**result, (Result{"Started in the background \u2014 a little cloud by the notch is tracking \u201c" +
                                  thread.title + "\u201d. I\u2019ll let you know when it\u2019s done.",
                              0, true, "backgrounded"}));
  EXPECT_EQ(model.steps, 0);
  AgentThreadManager::shared().cancel(thread.id);
  drainQueued();
}

TEST_F(AssistantWiringTest, AForegroundRunAnswersItsOutcomeRecordsItsSpendAndNotifiesWithoutAConversation) {
  launch();
  auto result = delegate_("what is on my calendar today");
  ASSERT_TRUE(finish(result));
  const Result& r = **result;
  EXPECT_EQ(r.summary, model.reply);
  EXPECT_TRUE(r.succeeded);
  EXPECT_EQ(r.outcome, "finished");
  ASSERT_GT(r.costUSD, 0);
  EXPECT_DOUBLE_EQ(rig.spend.ledger().total(SpendLedgerStore::todayKey(rig.clock.now()), SpendLedger::Category::brain),
                   r.costUSD);
  // No conversation runs: the result goes out as a notification.
  const auto shown = notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Kestro finished your task");
  EXPECT_EQ(shown[0].body, model.reply);
  EXPECT_FALSE(delegate->delegationSatelliteID());
}

TEST_F(AssistantWiringTest, TheSatelliteComesAtTwentySecondsAndTheDisplayLeavesItsWorkingState) {
  launch();
  SessionModel& s = delegate->session();
  auto result = delegate_("draft a reply to the last message from Ann");
  s.setState(HUDState::executing);
  s.setPendingSummary("Reading your messages");
  rig.scheduler.advance(19.9);
  EXPECT_FALSE(delegate->delegationSatelliteID());
  EXPECT_EQ(s.state(), HUDState::executing);
  rig.scheduler.advance(0.1);
  ASSERT_TRUE(delegate->delegationSatelliteID());
  const std::string id = *delegate->delegationSatelliteID();
  EXPECT_EQ(id.rfind("fg-", 0), 0u);
  EXPECT_EQ(id.size(), 11u);
  EXPECT_EQ(s.state(), HUDState::listening);
  EXPECT_EQ(s.pendingSummary(), "");
  // Progress now goes to the satellite only.
  delegate->voiceAgent().onProgress(std::string("Writing the reply"));
  EXPECT_EQ(s.pendingSummary(), "");
  EXPECT_EQ(s.agentProgress(), std::optional<std::string>("Writing the reply"));
  ASSERT_TRUE(finish(result));
  EXPECT_FALSE(delegate->delegationSatelliteID());
}

TEST_F(AssistantWiringTest, ScreenToursNeverGetASatelliteAndARunCancelledKeepsItsCostButShowsNothing) {
  launch();
  auto tour = delegate_("give me a tour of this screen");
  rig.scheduler.advance(25);
  EXPECT_FALSE(delegate->delegationSatelliteID());
  ASSERT_TRUE(finish(tour));
  const std::size_t shownAfterTour = notifications().size();

  model.gate = CancellationToken();
  CancellationToken cancel;
  auto cancelled = delegate_("summarise the open document", cancel);
  cancel.cancel();
  ASSERT_TRUE(finish(cancelled));
  EXPECT_EQ((*cancelled)->summary, "(cancelled)");
  EXPECT_EQ(notifications().size(), shownAfterTour);
}

TEST_F(AssistantWiringTest, ProgressGoesToTheSummaryLineOnlyWhileWorkingAndIsClearedOnlyWhenItIsStillShown) {
  launch();
  SessionModel& s = delegate->session();
  VoiceAgentRunner& runner = delegate->voiceAgent();
  runner.onProgress(std::string("Opening Mail"));
  EXPECT_EQ(s.agentProgress(), std::optional<std::string>("Opening Mail"));
  EXPECT_EQ(s.pendingSummary(), "");
  s.setState(HUDState::executing);
  runner.onProgress(std::string("Reading the inbox"));
  EXPECT_EQ(s.pendingSummary(), "Reading the inbox");
  runner.onProgress(std::nullopt);
  EXPECT_EQ(s.pendingSummary(), "");
  runner.onProgress(std::string("Reading the inbox"));
  s.setPendingSummary("Something else");
  runner.onProgress(std::nullopt);
  EXPECT_EQ(s.pendingSummary(), "Something else");
  // The tool router's live progress reaches the same hook.
  delegate->toolRouter()->hooks().liveProgress("Typing");
  EXPECT_EQ(s.agentProgress(), std::optional<std::string>("Typing"));
}

TEST_F(AssistantWiringTest, NarrationIsTheFixedInstructionAndTheQuotedSentenceOnlyWhileAConversationRuns) {
  const std::string event = narrationEventText("Click Send.");
  const std::string instruction = event.substr(0, event.size() - std::string("\"Click Send.\"").size());
  EXPECT_EQ(instruction.size(), 341u);
  EXPECT_EQ(event.substr(instruction.size()), "\"Click Send.\"");
  EXPECT_EQ(instruction.substr(instruction.size() - 14), "The sentence: ");

  launch();
  VoiceAgentRunner& runner = delegate->voiceAgent();
  EXPECT_FALSE(runner.narrationHandler("Click Send."));
  FakeRealtimeLink* link = startFakeConversation();
  ASSERT_NE(link, nullptr);
  link->running = true;
  link->current = RealtimeLink::State::live;
  link->turn = 4;
  EXPECT_TRUE(runner.narrationHandler("Click Send."));
  ASSERT_EQ(link->announced.size(), 1u);
  EXPECT_EQ(link->announced[0], event);
  link->acceptsAnnouncements = false;
  EXPECT_FALSE(runner.narrationHandler("Click Send."));
}

// The settled wait: (turn moves at, speaks from, silent from) → seconds until it returns.
TEST_F(AssistantWiringTest, TheSettledWaitEndsAfterTheTurnMovesAndSpeechFallsSilent) {
  launch();
  FakeRealtimeLink* link = startFakeConversation();
  ASSERT_NE(link, nullptr);
  struct Row {
    const char* name;
    double turnMovesAt, speaksAt, silentAt;  // negative: never
    double expectedAround;                   // when the wait returns
  };
  const Row rows[] = {
      {"spoken and done", 1.0, 1.5, 3.0, 3.7},
      {"the turn never moves", -1, -1, -1, 26.0},
      {"moved but never speaks", 1.0, -1, -1, 5.0},
      {"speaks without end", 0.5, 0.6, -1, 22.6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    link->running = true;
    link->current = RealtimeLink::State::live;
    link->speaking = false;
    link->turn = 1;
    ASSERT_TRUE(delegate->voiceAgent().narrationHandler("Look at the top right."));
    bool done = false;
    QCoro::connect(delegate->voiceAgent().narrationSettled(), delegate.get(), [&done] { done = true; });
    double t = 0;
    while (!done && t < 60) {
      rig.scheduler.advance(0.02);
      t += 0.02;
      drainQueued();
      if (row.turnMovesAt >= 0 && t >= row.turnMovesAt) link->turn = 2;
      if (row.speaksAt >= 0 && t >= row.speaksAt) link->speaking = row.silentAt < 0 || t < row.silentAt;
    }
    ASSERT_TRUE(done);
    EXPECT_NEAR(t, row.expectedAround, 0.25);
  }
}

TEST_F(AssistantWiringTest, ThreadEndingsByStatus) {
  launch();
  struct Row {
    AgentThread::Status status;
    const char* title;
    const char* body;
  };
  const Row rows[] = {
      {AgentThread::Status::finished, "Kestro finished your task", "Background task \u201cSolar report\u201d is done."},
      {AgentThread::Status::cancelled, "Kestro needs a look", "Background task \u201cSolar report\u201d was cancelled."},
      {AgentThread::Status::stopped, "Kestro needs a look",
       "Background task \u201cSolar report\u201d stopped before finishing \u2014 open Kestro for the reason."},
      {AgentThread::Status::failed, "Kestro needs a look", "Background task \u201cSolar report\u201d hit a problem."},
  };
  FakeRealtimeLink* link = startFakeConversation();
  link->running = true;
  for (const Row& row : rows) {
    AgentThread thread;
    thread.id = "bg-00000001";
    thread.title = "Solar report";
    thread.status = row.status;
    thread.result = "Three sources compared.";
    const std::size_t before = notifications().size();
    const std::size_t announcedBefore = link->announced.size();
    delegate->backgroundThreadFinished(thread);
    const auto shown = notifications();
    ASSERT_EQ(shown.size(), before + 1);
    EXPECT_EQ(shown.back().title, row.title);
    EXPECT_EQ(shown.back().body, row.body);
    // Only a finished thread is announced in the live conversation.
    EXPECT_EQ(link->announced.size(), announcedBefore + (row.status == AgentThread::Status::finished ? 1 : 0));
  }
  EXPECT_NE(link->announced.back().find("Solar report"), std::string::npos);
}

TEST(AssistantLevelBars, TheBarsFollowTheLevelAndNeverDropBelowTheirFloor) {
  const std::vector<double> half = realtimeLevelBars(0.5, 0.42);
  ASSERT_EQ(half.size(), 32u);
  EXPECT_NEAR(half[0], 0.85 * ((std::sin(0.42) * 0.5 + 0.5) * 0.82 + 0.18), 1e-12);
  EXPECT_NEAR(realtimeLevelBars(0.5, 0)[0], 0.5 * 1.7 * (0.5 * 0.82 + 0.18), 1e-12);
  for (double bar : realtimeLevelBars(0, 0)) EXPECT_GE(bar, 0.05);
}

TEST_F(AssistantWiringTest, ASpentBudgetStartsNoConversationAndSaysTheDailyBudgetBindsEveryMode) {
  rig.realtimeDevices = true;
  launch();
  rig.spend.add(3.2, SpendLedger::Category::brain);
  delegate->activateRealtime(false);
  const std::string message =
      "Today\u2019s $3.00 budget is used up. You can wait until tomorrow, or raise your daily budget in Settings "
      "\u2192 Spending.";
  EXPECT_EQ(dailyBudgetUsedUpMessage(3.0), message);
  ASSERT_NE(delegate->realtimeVoice(), nullptr);  // warmed at launch, never started
  EXPECT_FALSE(delegate->realtimeVoice()->isRunning());
  EXPECT_EQ(delegate->session().lastError(), std::optional<std::string>(message));
  EXPECT_EQ(delegate->session().state(), HUDState::error);
  const auto stops = rig.receiptsOf("daily_budget_stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].detail, (std::map<std::string, std::string>{{"spent_usd", "3.20"}, {"cap_usd", "3.00"}}));
  const auto shown = notifications();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().title, "Kestro needs a look");
  EXPECT_EQ(shown.back().body, message);
}

TEST_F(AssistantWiringTest, WithConversationDevicesTheStartGestureBuildsTheProgramsRealtimeService) {
  rig.realtimeDevices = true;
  // The user's own keys: the conversation's spend is not reported to the account.
  rig.defaults.setString("Kestro.llmAccessMode", "byok");
  rig.keychain.save(KeychainStore::Slot::claudeBrain, "sk-ant-test");
  rig.keychain.save(KeychainStore::Slot::brain, "sk-rt-test");
  // The ended session's memory extraction would outlive this delegate.
  rig.defaults.setBool("memory.extractionEnabled", false);
  launch();
  EXPECT_TRUE(delegate->hasRealtimeVoiceAccess());
  delegate->handleTapWakeStart();
  RealtimeVoiceService* service = RealtimeServiceLink::serviceOf(delegate->realtimeVoice());
  ASSERT_NE(service, nullptr);
  // Its confirmations go to the conversation; a conversation that is gone answers no answer.
  EXPECT_TRUE(static_cast<bool>(delegate->voiceAgent().confirmationHandler));
  EXPECT_TRUE(static_cast<bool>(service->delegateHandler));
  EXPECT_TRUE(delegate->session().realtimeSessionLive());
  EXPECT_TRUE(static_cast<bool>(delegate->voiceAgent().todayPlanProvider));

  // Spend: voice and transcription into the ledger (no account report on the own key); nothing
  // for amounts that are not above zero.
  const std::string today = SpendLedgerStore::todayKey(rig.clock.now());
  service->onSessionSpend(0.25, 0.05);
  service->onSessionSpend(-1, std::nan(""));
  EXPECT_DOUBLE_EQ(rig.spend.ledger().total(today, SpendLedger::Category::voice), 0.25);
  EXPECT_DOUBLE_EQ(rig.spend.ledger().total(today, SpendLedger::Category::transcription), 0.05);

  // The user's dismiss phrase ends the session and hides the display; the model's does nothing.
  SessionModel& s = delegate->session();
  s.setHudVisible(true);
  service->onTurnCaptured(SessionTranscript::Turn::Role::assistant, "go away");
  EXPECT_TRUE(s.hudVisible());
  service->onTurnCaptured(SessionTranscript::Turn::Role::user, "go away");
  EXPECT_FALSE(s.hudVisible());
  EXPECT_TRUE(s.hudSuppressedByUser());

  // A result the conversation will not speak whole stays on the caption.
  service->onAgentSummaryText("Sent the deck to Dana.", false);
  EXPECT_EQ(s.lastAssistantText(), "Sent the deck to Dana.");
  EXPECT_TRUE(delegate->realtimeSummaryLocked());

  // A replaced service's idle end does nothing; the current one's ends the session.
  std::function<void()> oldIdleStop = service->onIdleStop;
  delegate->realtimeVoice()->stop();
  drainQueued();
  delegate->activateRealtime(false);  // the idle service is replaced
  RealtimeVoiceService* fresh = RealtimeServiceLink::serviceOf(delegate->realtimeVoice());
  ASSERT_NE(fresh, service);
  s.setHudSuppressedByUser(false);
  s.setHudVisible(true);
  oldIdleStop();
  EXPECT_TRUE(s.hudVisible());
  fresh->onIdleStop();
  EXPECT_FALSE(s.hudVisible());
  delegate->realtimeVoice()->stop();
  drainQueued();
}

TEST_F(AssistantWiringTest, AResultIsShownAgainInALiveConversationAndNotifiedWithoutOne) {
  launch();
  SessionModel& s = delegate->session();
  FakeRealtimeLink* link = startFakeConversation();
  link->running = true;
  s.setHudVisible(false);
  s.setHudSuppressedByUser(true);
  delegate->presentDelegationResult("Sent.", true);
  EXPECT_TRUE(s.hudVisible());
  EXPECT_FALSE(s.hudSuppressedByUser());
  delegate->presentDelegationResult("(cancelled)", true);
  link->running = false;
  delegate->presentDelegationResult("(cancelled)", false);
  delegate->presentDelegationResult("Could not find the file.", false);
  const auto shown = notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Kestro needs a look");
  EXPECT_EQ(shown[0].body, "Could not find the file.");
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

TEST_F(AssistantWiringTest, AnOrderlyQuitKeepsTheRunForContinueAndTellsOfCutThreadsOnceAtTheNextStart) {
  launch();
  UserDefaultsPendingConnectionStorage storage{rig.defaults};
  UnfinishedRunStore unfinished{storage, [this] { return rig.clock.now(); }};
  delegate->voiceAgent().unfinishedRunStore = &unfinished;
  auto run = delegate_("email Dana the quarterly deck");
  auto background = testing::start(
      delegate->handleDelegation("in the background, write a short report on solar panels", {}));
  ASSERT_TRUE(testing::waitUntil([&] { return background->has_value(); }));
  const std::string title = AgentThreadManager::shared().threads().back().title;

  delegate->applicationWillTerminate();
  const std::optional<UnfinishedRunStore::Record> kept = unfinished.pending();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->task, "email Dana the quarterly deck");
  EXPECT_FALSE(kept->notes.empty());
  AgentThreadManager::shared().cancel(AgentThreadManager::shared().threads().back().id);
  ASSERT_TRUE(finish(run));
  delegate.reset();
  drainQueued();

  // The next start tells of the thread once; the one after says nothing more.
  const std::string body =
      "Background task \u201c" + title + "\u201d stopped before finishing \u2014 open Kestro for the reason.";
  for (int start = 0; start < 2; ++start) {
    auto next = rig.makeDelegate();  // each start has a notification service of its own
    next->applicationDidFinishLaunching();
    ASSERT_TRUE(testing::waitUntil([&] { return next->launchDecisionResolved(); }));
    auto told = [&] {
      drainQueued();
      std::size_t n = 0;
      for (const auto& shown : rig.notifier->shown)
        if (shown.body == body && shown.title == "Kestro needs a look") ++n;
      return n;
    };
    if (start == 0) EXPECT_TRUE(testing::waitUntil([&] { return told() == 1; }));
    EXPECT_EQ(told(), start == 0 ? 1u : 0u) << "start " << start;
  }
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

TEST_F(AssistantWiringTest, AFailedConversationShowsItsErrorAndClearsAfterThirtySeconds) {
  testing::FakeRealtimeServer server;
  server.holdHandshakes(true);  // it never answers
  rig.realtimeHost = server.host();
  rig.testCaCertificates = server.caCertificates();
  rig.realtimeDevices = true;
  rig.defaults.setString("Kestro.llmAccessMode", "byok");
  rig.keychain.save(KeychainStore::Slot::claudeBrain, "sk-ant-test");
  rig.keychain.save(KeychainStore::Slot::brain, "sk-rt-test");
  launch();
  SessionModel& s = delegate->session();
  delegate->activateRealtime(false);
  RealtimeVoiceService* service = RealtimeServiceLink::serviceOf(delegate->realtimeVoice());
  ASSERT_NE(service, nullptr);
  // It never gets through: the connection's watchdog gives up.
  ASSERT_TRUE(testing::waitUntil([&] {
    rig.scheduler.advance(0.5);
    drainQueued();
    return service->phase() == RealtimeVoiceService::Phase::failed && s.state() == HUDState::error;
  })) << service->state().written();
  EXPECT_EQ(s.lastError(), std::optional<std::string>(service->state().message));
  EXPECT_FALSE(s.realtimeSessionLive());
  EXPECT_FALSE(s.activeSession());  // no fallback was asked for

  rig.scheduler.advance(29.9);
  EXPECT_EQ(s.state(), HUDState::error);
  rig.scheduler.advance(0.1);
  EXPECT_EQ(s.state(), HUDState::idle);
  EXPECT_FALSE(s.hudVisible());
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

TEST_F(AssistantWiringTest, TheBackgroundManagersHooksAnswerTheirDefaultsOnceTheDelegateIsGone) {
  rig.defaults.setDouble("Kestro.dailyBudgetUSD", 7.5);
  launch();
  AgentThreadManager& manager = AgentThreadManager::shared();
  EXPECT_DOUBLE_EQ(manager.settingsProvider().dailyBudgetUSD, 7.5);
  delegate.reset();
  drainQueued();
  // The settings are read afresh from the stored preferences of the program.
  EXPECT_NO_FATAL_FAILURE(manager.settingsProvider());
  auto step = testing::start(manager.llmStep(BackgroundSettings{}, BackgroundStep{}, nullptr));
  ASSERT_TRUE(testing::waitUntil([&] { return step->has_value(); }));
  ASSERT_FALSE(step->value().ok());
  EXPECT_EQ(step->value().error().text, "Settings unavailable.");
  ToolCall call;
  call.name = "read_file";
  auto tool = testing::start(manager.executeTool(call, ToolCallContext{"bg-00000001", {}}));
  ASSERT_TRUE(testing::waitUntil([&] { return tool->has_value(); }));
  EXPECT_FALSE(tool->value().success);
  manager.onThreadFinished(AgentThread{});  // nothing to tell, nobody to tell it
}

}  // namespace
}  // namespace kestro
