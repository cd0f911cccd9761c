// The assistant as the delegate wires it: spoken tasks handed to the agent or a background
// thread, the foreground satellite, progress and narration, background endings, the display's
// mirror of a conversation. In process over the sims on a ManualScheduler.

#include <gtest/gtest.h>

#include <QLabel>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "app/account/settings_account_operations.h"
#include "app/agent/voice_agent_runner.h"
#include "app/hud/agent_satellite_presenter.h"
#include "app/llm/llm_call_control.h"
#include "app/realtime/realtime_voice_service.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/settings_window/brain_pane.h"
#include "app/settings_window/settings_view.h"
#include "app/settings_window/settings_window_controller.h"
#include "app/shell/app_delegate.h"
#include "app/shell/realtime_service_link.h"
#include "app/shell/screen_showing.h"
#include "app/shell/shell_test_rig.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_account_service.h"
#include "app/testing/fake_managed_chat.h"
#include "app/testing/fake_messages_api.h"
#include "app/testing/fake_realtime_server.h"
#include "app/threads/agent_thread_manager.h"
#include "app/voice/wake_speech_coordinator.h"
#include "app/mcp/pending_connection_defaults.h"
#include "app/hud/dovori_swarm_controller.h"
#include "app/proactive/proactive_services.h"
#include "app/settings/keychain_store.h"
#include "app/shell/alert_presenter.h"
#include "core/account/managed_usage_meters.h"
#include "core/hud/hud_state.h"
#include "core/session/session_texts.h"
#include "app/tools/tool_router.h"
#include "core/agent/unfinished_run_store.h"
#include "core/fs/atomic_file.h"
#include "core/tools/runtime_tool_registry.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_workspace.h"
#include "platform/sim/sim_system_voice.h"
#include "platform/sim/sim_audio_input.h"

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
  std::set<std::string> offered;  // the tools of the latest step
  std::optional<std::string> failure;  // the steps' error, when set
  std::vector<std::string> tasks;
  std::vector<std::string> turnContexts;
  std::vector<bool> pictures;  // whether each step carried an image
  std::shared_ptr<LLMCallControl> control;  // the latest step's

  auto step() {
    return [this](LLMRequest request, std::shared_ptr<LLMCallControl> control) -> QCoro::Task<LLMResult<LLMReply>> {
      ++steps;
      this->control = control;
      offered.clear();
      for (const ToolDefinition& tool : request.tools) offered.insert(tool.name);
      tasks.push_back(request.userMessage);
      turnContexts.push_back(request.turnContext);
      pictures.push_back(request.image.has_value());
      CancellationToken wait = gate;
      co_await wait.cancelled();
      if (control && control->isCancelled()) co_return LLMResult<LLMReply>(LLMCompletionError::decode("cancelled"));
      if (failure) co_return LLMResult<LLMReply>(LLMCompletionError::decode(*failure));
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
    ASSERT_TRUE(testing::waitUntil([&] { return testing::launchSettled(*delegate); }));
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
  // Conversations go to `server` on the user's own keys.
  void conversationsOnOwnKeysAt(testing::FakeRealtimeServer& server) {
    rig.realtimeHost = server.host();
    rig.testCaCertificates = server.caCertificates();
    rig.realtimeDevices = true;
    rig.defaults.setString("Kestro.llmAccessMode", "byok");
    rig.keychain.save(KeychainStore::Slot::claudeBrain, "sk-ant-test");
    rig.keychain.save(KeychainStore::Slot::brain, "sk-rt-test");
    // An account's voice secret would be asked for here, never of the real service.
    rig.defaults.setString("Kestro.kestroAPIBaseURL", "http://127.0.0.1:9");
  }
  // Launched signed in on the account's own voice, at `account`, with the voices saying their
  // lines at once.
  void launchOnAccount(testing::FakeAccountService& account) {
    rig.realtimeDevices = true;
    rig.defaults.setString("Kestro.llmAccessMode", "kestro_managed");
    rig.defaults.setString("Kestro.kestroAPIBaseURL", account.baseURL());
    rig.defaults.setBool("memory.extractionEnabled", false);
    launch();
    rig.systemVoice->setFinishesInstantly(true);
  }
  // Launched on `account`, whose live voice refuses the next ask (`status`, `code`); `gesture`
  // asks for it, and the on-device voice takes the session over, its switch sentence on view.
  void handedOver(testing::FakeAccountService& account, int status, const char* code,
                  const std::function<void()>& gesture) {
    launchOnAccount(account);
    account.scriptNext("POST", "/api/voice/realtime", testing::FakeAccountService::refusal(status, code));
    gesture();
    SessionModel& s = delegate->session();
    ASSERT_TRUE(testing::waitUntil([&] {
      drainQueued();
      return s.activeSession() && s.transientAudioNotice();
    })) << "the on-device voice did not take the session over";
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
  EXPECT_EQ(**result, (Result{"Started in the background \u2014 a little cloud beside Kestro\u2019s panel at the top of "
                              "the screen is tracking \u201c" +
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

// The settled wait as the run loop sees it: a turn that changes only after 25 s and a sentence
// spoken for 10 s more are waited out whole before the run takes its next step.
TEST_F(AssistantWiringTest, TheRunWaitsOutASlowTurnAndALongSentenceBeforeItsNextStep) {
  rig.defaults.setInteger("Kestro.onboardingVersion", 4);
  rig.storeSession();
  std::vector<double> stepsAt;  // seconds on the rig's clock when each model step was asked
  const MonoTime start = rig.clock.monotonicNow();
  rig.agentModelStep = [&](LLMRequest, std::shared_ptr<LLMCallControl>) -> QCoro::Task<LLMResult<LLMReply>> {
    stepsAt.push_back(std::chrono::duration<double>(rig.clock.monotonicNow() - start).count());
    LLMReply reply;
    if (stepsAt.size() == 1) {
      reply.toolCalls.push_back(ToolCall("tu1", "speak_to_user", {{"text", "First open the Share menu at the top right."}},
                                         ToolOrigin::builtin(), std::nullopt));
    } else {
      reply.text = "Done.";
    }
    reply.usage = LLMUsage{100, 0, 0, 20};
    co_return LLMResult<LLMReply>(std::move(reply));
  };
  delegate = rig.makeDelegate();
  delegate->applicationDidFinishLaunching();
  ASSERT_TRUE(testing::waitUntil([&] { return delegate->launchDecisionResolved(); }));
  drainQueued();
  FakeRealtimeLink* link = startFakeConversation();
  ASSERT_NE(link, nullptr);
  link->running = true;
  link->current = RealtimeLink::State::live;
  link->turn = 1;

  auto run = testing::start(delegate->voiceAgent().run("show me how to share this document"));
  // Seconds since the sentence went to the conversation.
  std::optional<double> handedOver;
  double t = 0;
  // What is measured starts at the handover, which a busy machine may hold back while the clock
  // runs on (the first step's work is done on other threads): the run has a minute after it.
  while (!run->has_value() && t < (handedOver ? *handedOver + 60 : 600)) {
    rig.scheduler.advance(0.05);
    t = std::chrono::duration<double>(rig.clock.monotonicNow() - start).count();
    drainQueued();
    if (!handedOver && !link->announced.empty()) handedOver = t;
    const double since = handedOver ? t - *handedOver : -1;
    if (since >= 25) link->turn = 2;
    link->speaking = since >= 25.5 && since < 35;
  }
  ASSERT_TRUE(run->has_value());
  ASSERT_TRUE(handedOver);
  ASSERT_EQ(link->announced.size(), 1u);
  ASSERT_EQ(stepsAt.size(), 2u);
  EXPECT_GE(stepsAt[1] - *handedOver, 35.0) << "the next step came while the sentence was still being spoken";
  EXPECT_LT(stepsAt[1] - *handedOver, 37.0);
}

// The agent is offered only what this machine can run, the tool servers' tools after the
// built-in ones, and its first step carries the title of the window the user works in.
TEST_F(AssistantWiringTest, TheAgentIsOfferedWhatThisMachineCanRunAndSeesTheWindowInFront) {
  launch();
  std::shared_ptr<platform::SimAXNode> writer = rig.accessibility->addApplication(77);
  writer->focusedWindow = writer->add(platform::SimAXNode::make("AXWindow", "Quarterly report.odt"));
  rig.workspace->activate(platform::SimWorkspace::app("/usr/bin/soffice", "LibreOffice Writer", 77));
  RuntimeToolRegistry::shared().registerTools(
      {{"mcp__notes__find", "", {}, ToolRiskClass::medium, ToolOrigin::mcp("notes", "find"), std::nullopt}});
  struct Unregister {
    ~Unregister() { RuntimeToolRegistry::shared().unregister("notes"); }
  } unregister;

  auto offered = [&] {
    auto listing = testing::start(delegate->voiceAgent().toolsProvider());
    std::vector<std::string> names;
    if (listing->has_value())
      for (const ToolDefinition& tool : listing->value()) names.push_back(tool.name);
    return names;
  };
  auto has = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // No search key and no coding agent on this machine.
  std::vector<std::string> names = offered();
  ASSERT_FALSE(names.empty());
  EXPECT_FALSE(has(names, "web_search"));
  EXPECT_FALSE(has(names, "start_coding_task"));
  EXPECT_EQ(names.back(), "mcp__notes__find");
  delegate->appSettings().setHasSearchAPIKeySaved(true);
  names = offered();
  EXPECT_TRUE(has(names, "web_search"));
  EXPECT_FALSE(has(names, "start_coding_task"));

  auto run = delegate_("summarise the report in front of me");
  ASSERT_EQ(model.turnContexts.size(), 1u);
  EXPECT_NE(model.turnContexts[0].find(" [Current window: Quarterly report.odt]"), std::string::npos)
      << model.turnContexts[0];
  ASSERT_TRUE(finish(run));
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
      "Today\u2019s $3.00 is spent. Raise it in Settings \u2192 Spending (the card at the top of the sidebar).";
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

  // A result the conversation will not speak whole stays on the caption; a typed follow-up
  // frees it for the answer.
  service->onAgentSummaryText("Sent the deck to Dana.", false);
  EXPECT_EQ(s.lastAssistantText(), "Sent the deck to Dana.");
  EXPECT_TRUE(delegate->realtimeSummaryLocked());
  s.routeTypedTextToRealtime("and to Sam?");
  EXPECT_FALSE(delegate->realtimeSummaryLocked());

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

// A background thread is written down while it runs, so a start after a crash (no quit at all)
// still tells of it, once; a thread that ends takes its line with it; a record that cannot be
// read is set aside for a look, not deleted.
TEST_F(AssistantWiringTest, RunningThreadsAreWrittenDownSoACrashIsToldAtTheNextStart) {
  launch();
  const std::filesystem::path record = rig.home.path() / "interrupted-threads.json";
  auto recorded = [&] {
    const nlohmann::json titles = nlohmann::json::parse(fs::readFile(record).value_or("[]"), nullptr, false);
    std::set<std::string> out;
    if (titles.is_array())
      for (const nlohmann::json& title : titles) out.insert(title.get<std::string>());
    return out;
  };
  auto startThread = [&](const std::string& task) {
    auto started = testing::start(delegate->handleDelegation(task, {}));
    EXPECT_TRUE(testing::waitUntil([&] { return started->has_value(); }));
    return AgentThreadManager::shared().threads().back();
  };

  // Ended by the user: its line goes.
  const AgentThread cancelled = startThread("in the background, list the tide tables for May");
  EXPECT_TRUE(recorded().contains(cancelled.title));
  EXPECT_EQ(std::filesystem::status(record).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  AgentThreadManager::shared().cancel(cancelled.id);
  EXPECT_FALSE(recorded().contains(cancelled.title));

  // Running when the program dies: no quit writes anything, the record already holds it.
  const AgentThread cut = startThread("in the background, write a short report on wind farms");
  EXPECT_TRUE(recorded().contains(cut.title));
  delegate.reset();
  drainQueued();
  AgentThreadManager::shared().cancel(cut.id);  // whatever happens to it now, nobody writes it down
  const std::string body =
      "Background task \u201c" + cut.title + "\u201d stopped before finishing \u2014 open Kestro for the reason.";
  for (int start = 0; start < 2; ++start) {
    auto next = rig.makeDelegate();
    next->applicationDidFinishLaunching();
    ASSERT_TRUE(testing::waitUntil([&] { return next->launchDecisionResolved(); }));
    auto told = [&] {
      drainQueued();
      std::size_t n = 0;
      for (const auto& shown : rig.notifier->shown) n += shown.body == body;
      return n;
    };
    if (start == 0) EXPECT_TRUE(testing::waitUntil([&] { return told() == 1; }));
    EXPECT_EQ(told(), start == 0 ? 1u : 0u) << "start " << start;
  }

  // A damaged record is moved aside and nothing is told from it.
  ASSERT_FALSE(fs::writeAtomically(record, "[\"Tide tables", fs::FileMode::Private));
  auto damaged = rig.makeDelegate();
  damaged->applicationDidFinishLaunching();
  ASSERT_TRUE(testing::waitUntil([&] { return damaged->launchDecisionResolved(); }));
  drainQueued();
  EXPECT_FALSE(std::filesystem::exists(record));
  std::size_t setAside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(rig.home.path()))
    setAside += entry.path().filename().string().starts_with("interrupted-threads.json.damaged-");
  EXPECT_EQ(setAside, 1u);
  for (const auto& shown : rig.notifier->shown) EXPECT_EQ(shown.body.find("Tide tables"), std::string::npos);
}

// The program never destroys its delegate: an orderly quit itself ends a live conversation, so
// that its microphone no longer feeds a service the process is tearing down around it.
TEST_F(AssistantWiringTest, AnOrderlyQuitStopsTheLiveConversationsMicrophone) {
  testing::FakeRealtimeServer server;
  conversationsOnOwnKeysAt(server);
  rig.defaults.setBool("memory.extractionEnabled", false);
  launch();
  delegate->activateRealtime(false);
  RealtimeVoiceService* service = RealtimeServiceLink::serviceOf(delegate->realtimeVoice());
  ASSERT_NE(service, nullptr);
  ASSERT_NE(rig.realtimeMicrophone, nullptr);
  ASSERT_TRUE(testing::waitUntil([&] {
    drainQueued();
    return service->phase() == RealtimeVoiceService::Phase::live && rig.realtimeMicrophone->isRunning();
  })) << service->state().written();

  EXPECT_FALSE(rig.recognizer->endedAtQuit());
  delegate->applicationWillTerminate();
  EXPECT_FALSE(rig.realtimeMicrophone->isRunning());
  EXPECT_EQ(delegate->realtimeVoice(), nullptr);
  // So do the speech recogniser's threads, which the never-destroyed delegate would not join.
  EXPECT_TRUE(rig.recognizer->endedAtQuit());
}

// Signed in, on the user's own keys, a conversation started before the saved-key flags have
// arrived from the secret store (a busy machine) waits for them and goes out on the user's own
// key, not to the account for a voice secret.
// The task the conversation handed over is kept for a "continue" at an orderly quit, and its run
// is left where it waits: the conversation's end cancels it no more. Cancelled, the run would end
// on an event-loop turn the quit never gives, and what it holds would be left behind by nothing.
TEST_F(AssistantWiringTest, AnOrderlyQuitLeavesTheConversationsDelegatedRunWaitingUncancelled) {
  testing::FakeRealtimeServer server;
  conversationsOnOwnKeysAt(server);
  rig.defaults.setBool("memory.extractionEnabled", false);
  launch();
  UserDefaultsPendingConnectionStorage storage{rig.defaults};
  UnfinishedRunStore unfinished{storage, [this] { return rig.clock.now(); }};
  delegate->voiceAgent().unfinishedRunStore = &unfinished;
  delegate->activateRealtime(false);
  RealtimeVoiceService* service = RealtimeServiceLink::serviceOf(delegate->realtimeVoice());
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(testing::waitUntil([&] {
    drainQueued();
    return service->phase() == RealtimeVoiceService::Phase::live;
  })) << service->state().written();
  server.send(0, {{"type", "response.output_item.done"},
                  {"item", {{"type", "function_call"}, {"name", "delegate_to_agent"}, {"call_id", "call_fg"},
                            {"arguments", nlohmann::json{{"task", "email Dana the quarterly deck"}}.dump()}}}});
  ASSERT_TRUE(testing::waitUntil([&] {
    rig.scheduler.runDue();
    return model.steps == 1;
  }));

  delegate->applicationWillTerminate();
  EXPECT_EQ(delegate->realtimeVoice(), nullptr);
  drainQueued();
  ASSERT_TRUE(model.control);
  EXPECT_FALSE(model.control->isCancelled());
  EXPECT_TRUE(delegate->voiceAgent().isBusy());
  const std::optional<UnfinishedRunStore::Record> kept = unfinished.pending();
  ASSERT_TRUE(kept);
  EXPECT_NE(kept->task.find("email Dana the quarterly deck"), std::string::npos) << kept->task;
  // The test's own process goes on: the run ends once the model answers.
  model.gate.cancel();
  EXPECT_TRUE(testing::waitUntil([&] {
    rig.scheduler.runDue();
    return !delegate->voiceAgent().isBusy();
  }));
}

TEST_F(AssistantWiringTest, AConversationStartedBeforeTheKeyringAnswersWaitsAndUsesTheOwnKey) {
  testing::FakeRealtimeServer server;
  conversationsOnOwnKeysAt(server);
  rig.defaults.setInteger("Kestro.onboardingVersion", 4);
  rig.storeSession();
  rig.agentModelStep = model.step();
  delegate = rig.makeDelegate();
  delegate->applicationDidFinishLaunching();
  // The launch decides on the session before the keyring's answer is handled.
  delegate->presentFirstRunAfterSessionProbe();
  ASSERT_TRUE(delegate->appSettings().hasKestroSessionSaved());
  ASSERT_FALSE(delegate->appSettings().isKeychainLoaded());
  delegate->activateRealtime(false);
  RealtimeVoiceService* service = nullptr;
  ASSERT_TRUE(testing::waitUntil([&] {
    drainQueued();
    service = RealtimeServiceLink::serviceOf(delegate->realtimeVoice());
    return service && service->phase() != RealtimeVoiceService::Phase::idle &&
           service->phase() != RealtimeVoiceService::Phase::connecting;
  }));
  EXPECT_EQ(service->phase(), RealtimeVoiceService::Phase::live) << service->state().written();
  ASSERT_EQ(server.connectionCount(), 1u);
  EXPECT_EQ(server.connection(0).header("Authorization"), "Bearer sk-rt-test");
}

// What Kestro said in its own voice, waiting until it has said `sentence`.
bool saidAloud(testing::ShellRig& rig, const std::string& sentence) {
  return testing::waitUntil([&] {
    drainQueued();
    rig.scheduler.runDue();
    for (const platform::SystemUtterance& u : rig.systemVoice->utterances())
      if (u.text == sentence) return true;
    return false;
  });
}

// Lets the voice finish its line, then checks that the display stays until the quiet time after
// the failure runs out and goes then.
void endsOnceQuiet(testing::ShellRig& rig, SessionModel& s, const std::string& shown) {
  // The line may reach the voice after the failure is shown (the speaker takes steps of its own
  // first): the voice ends whatever it is given from here on, and the quiet time counts from when
  // its end has reached the session, which on a busy machine is later than a few turns of the loop.
  rig.systemVoice->setFinishesInstantly(true);
  rig.systemVoice->finish();
  ASSERT_TRUE(testing::waitUntil([&] {
    drainQueued();
    return !(s.isTTSOutputActive && s.isTTSOutputActive());
  })) << "the voice's end never reached the session";
  for (int i = 0; i < 5; ++i) {
    drainQueued();
    rig.scheduler.advance(0.1);
  }
  rig.scheduler.advance(SessionModel::kErrorRecoverySeconds + SessionModel::kSilenceSeconds - 1.0);
  drainQueued();
  EXPECT_TRUE(s.hudVisible() || s.activeSession()) << "gone before the quiet time ran out";
  EXPECT_EQ(s.lastError(), std::optional<std::string>(shown)) << "the failure stays on view";
  rig.scheduler.advance(1.0);
  drainQueued();
  EXPECT_FALSE(s.activeSession());
  EXPECT_FALSE(s.hudVisible()) << "the display did not go once quiet";
}

// The on-device voice's microphone runs while a session lasts: an orderly quit in the middle of
// one stops it too, before the program's statics go.
TEST_F(AssistantWiringTest, AnOrderlyQuitStopsTheOnDeviceVoicesMicrophone) {
  rig.defaults.setBool("memory.extractionEnabled", false);
  launch();
  delegate->handleTapWakeStart();
  ASSERT_TRUE(testing::waitUntil([&] {
    drainQueued();
    rig.scheduler.runDue();
    return delegate->session().state() == HUDState::listening && rig.microphone->isRunning();
  }));
  delegate->applicationWillTerminate();
  EXPECT_FALSE(rig.microphone->isRunning());
  EXPECT_EQ(delegate->wake(), nullptr);
}

// Speech refused while a session listens (the walkthrough's speech step asks the recogniser): the
// session cannot hear, so it is told, said and ends as every failure does.
TEST_F(AssistantWiringTest, ARefusedSpeechPermissionEndsTheSessionThatListens) {
  rig.defaults.setBool("memory.extractionEnabled", false);
  launch();
  rig.systemVoice->setFinishesInstantly(true);
  SessionModel& s = delegate->session();
  delegate->handleTapWakeStart();
  ASSERT_TRUE(testing::waitUntil([&] {
    drainQueued();
    rig.scheduler.runDue();
    return s.state() == HUDState::listening;
  }));
  rig.recognizer->setAuthorizationAnswer(platform::SpeechAuthorization::denied);
  delegate->wake()->start(true);
  const std::string shown = WakeSpeechCoordinator::speechNotAuthorizedText;
  ASSERT_TRUE(testing::waitUntil([&] {
    drainQueued();
    return s.state() == HUDState::error;
  }));
  EXPECT_EQ(s.lastError(), std::optional<std::string>(shown));
  ASSERT_TRUE(saidAloud(rig, shown));
  endsOnceQuiet(rig, s, shown);
}

TEST_F(AssistantWiringTest, AConversationThatNeverConnectsIsToldAndEndsOnceQuiet) {
  testing::FakeRealtimeServer server;
  server.holdHandshakes(true);  // it never answers
  conversationsOnOwnKeysAt(server);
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
  const std::string shown = service->state().message;
  EXPECT_EQ(s.lastError(), std::optional<std::string>(shown));
  EXPECT_FALSE(s.realtimeSessionLive());
  EXPECT_FALSE(s.activeSession());  // no fallback was asked for
  ASSERT_TRUE(saidAloud(rig, shown));
  endsOnceQuiet(rig, s, shown);
}

// A live conversation's turn that fails, typed in the panel's row or said while holding the key:
// it is told in Kestro's own voice, stays on view, and the conversation ends once quiet.
TEST_F(AssistantWiringTest, EveryFailedLiveTurnIsToldKeptOnViewAndEnds) {
  using Phase = RealtimeVoiceService::Phase;
  struct Case {
    const char* name;
    double toldAfter;  // seconds after the turn went out
    std::function<void(testing::FakeRealtimeServer&)> fail;
  };
  const Case cases[] = {
      {"the model says nothing", 45, nullptr},
      {"the response fails", 0,
       [](testing::FakeRealtimeServer& server) {
         server.send(0, {{"type", "response.created"}, {"response", {{"id", "r1"}, {"status", "in_progress"}}}});
         server.send(0, {{"type", "response.done"}, {"response", {{"status", "failed"}}}});
       }},
      {"the server fails the conversation", 0,
       [](testing::FakeRealtimeServer& server) { server.sendError(0, "The server had an error (HTTP 500)."); }},
      {"the connection drops mid-turn, and again after the rescue", 0,
       [](testing::FakeRealtimeServer& server) {
         server.abort(0);
         // The rescued conversation has the turn replayed and is asked for its answer again.
         ASSERT_TRUE(testing::waitUntil([&] {
           drainQueued();
           return server.connectionCount() == 2 && server.connection(1).count("response.create") == 1;
         })) << "the replayed turn was not asked for its answer";
         server.abort(1);
       }},
  };
  for (const Case& c : cases) {
    for (const bool typed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (typed ? ", typed" : ", spoken"));
      testing::FakeRealtimeServer server;
      conversationsOnOwnKeysAt(server);
      rig.defaults.setBool("memory.extractionEnabled", false);
      launch();
      SessionModel& s = delegate->session();
      if (typed) delegate->toggleTypeToKestro();
      else delegate->handleTapWakeStart();
      RealtimeVoiceService* service = RealtimeServiceLink::serviceOf(delegate->realtimeVoice());
      ASSERT_NE(service, nullptr);
      ASSERT_TRUE(testing::waitUntil([&] {
        drainQueued();
        return service->phase() == Phase::live && rig.realtimeMicrophone->isRunning();
      })) << service->state().written();
      if (typed) {
        // As the panel sends its row's line: the row empties, the line goes through the session.
        ASSERT_TRUE(s.isTypingMode());
        s.setTypingDraft("");
        if (s.ensureRealtimeSession) s.ensureRealtimeSession();
        s.submitTypedText("what's on my calendar");
      } else {
        // Held, the key talks: the words go up and the release asks for the answer.
        service->pttBegin();
        for (int i = 0; i < 12; ++i) {
          auto buffer = std::make_shared<platform::AudioInputBuffer>();
          buffer->format = rig.realtimeMicrophone->bufferFormat();
          buffer->frames = platform::AudioInput::bufferFrames;
          buffer->samples.resize(buffer->frames * static_cast<std::size_t>(buffer->format.channelCount));
          for (std::size_t f = 0; f < buffer->samples.size(); ++f)
            buffer->samples[f] = static_cast<float>(0.3 * std::sin(0.06 * static_cast<double>(f)));
          rig.realtimeMicrophone->deliver(std::move(buffer));
          testing::processEventsFor(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(testing::waitUntil([&] {
          drainQueued();
          return server.connectionCount() > 0 && server.connection(0).count("input_audio_buffer.append") > 0;
        }));
        service->pttEnd();
      }
      ASSERT_TRUE(testing::waitUntil([&] {
        drainQueued();
        return server.connection(0).count("response.create") == 1;
      })) << "the turn never asked for its answer";
      if (c.fail) c.fail(server);
      if (::testing::Test::HasFatalFailure()) return;
      if (c.toldAfter > 0) {
        // No bare cloud meanwhile: the panel says it is still waiting, as the on-device voice does.
        const HUDHint waiting{std::string(SessionTexts::slowReplyNotice), std::nullopt, std::nullopt};
        rig.scheduler.advance(SessionTexts::slowReplyNoticeSeconds);
        drainQueued();
        EXPECT_EQ(hudHintOf(s, hudPhaseOf(s, false), false, true), std::optional<HUDHint>(waiting));
        // The wait for the answer is not cut short by the conversation's own idle end.
        rig.scheduler.advance(c.toldAfter - SessionTexts::slowReplyNoticeSeconds - 0.1);
        drainQueued();
        EXPECT_EQ(service->phase(), Phase::live) << "ended before the answer was given up on";
        rig.scheduler.advance(0.1);
      }
      ASSERT_TRUE(testing::waitUntil([&] {
        drainQueued();
        return service->phase() == Phase::failed && s.state() == HUDState::error;
      })) << service->state().written();
      const std::string shown = service->state().message;
      EXPECT_EQ(s.lastError(), std::optional<std::string>(shown));
      ASSERT_TRUE(saidAloud(rig, SessionTexts::spokenForm(shown))) << shown;
      endsOnceQuiet(rig, s, shown);
      delegate.reset();
      drainQueued();
    }
  }
}

// The account refuses the realtime voice, as used up (429) or not for this account (401): the
// refusal is said in Kestro's own voice and the on-device voice takes the session over. It listens
// once the sentence has been said, and with nothing said the session ends on the quiet rule; until
// then gestures and typed lines are its own. A refusal that is not a used-up allowance pauses
// nothing: once the session has ended, the next gesture asks the account again.
struct Refusal {
  int status;
  const char* code;
  bool pauses;
};
constexpr Refusal kRefusals[] = {{429, "voice_quota_exceeded", true}, {401, "voice_not_enabled", false}};

TEST_F(AssistantWiringTest, TheOnDeviceVoiceThatTakesOverListensAndEndsOnceQuiet) {
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.code);
    testing::FakeAccountService account;
    ASSERT_NO_FATAL_FAILURE(handedOver(account, refusal.status, refusal.code, [&] { delegate->handleTapWakeStart(); }));
    SessionModel& s = delegate->session();
    ASSERT_TRUE(testing::waitUntil([&] {
      drainQueued();
      return s.state() == HUDState::listening;
    })) << "the on-device voice did not listen";
    const std::string why = *s.transientAudioNotice();
    EXPECT_TRUE(saidAloud(rig, why));
    EXPECT_FALSE(delegate->hasRealtimeVoiceAccess()) << "the session is the on-device voice's";
    // Said, and listening: nothing comes, and the first silence ends the session.
    drainQueued();
    rig.scheduler.advance(SessionModel::kFirstSilenceSeconds - 0.5);
    drainQueued();
    EXPECT_TRUE(s.activeSession()) << "ended before its first silence";
    rig.scheduler.advance(1.0);
    drainQueued();
    EXPECT_FALSE(s.activeSession()) << "a bare listening cloud stayed";
    EXPECT_EQ(delegate->hasRealtimeVoiceAccess(), !refusal.pauses);
    delegate.reset();
    drainQueued();
  }
}

// The user does not wait for the switch sentence: words said over it stop it, as an interruption
// does, and they are heard and answered on the on-device voice.
TEST_F(AssistantWiringTest, WordsSaidOverTheSwitchSentenceAreAnswered) {
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.code);
    testing::FakeAccountService account;
    ASSERT_NO_FATAL_FAILURE(handedOver(account, refusal.status, refusal.code, [&] {
      rig.systemVoice->setFinishesInstantly(false);  // a sentence of a few seconds
      delegate->handleTapWakeStart();
    }));
    SessionModel& s = delegate->session();
    ASSERT_TRUE(testing::waitUntil([&] {
      drainQueued();
      return s.state() == HUDState::listening && rig.systemVoice->current() && delegate->wake()->isNarratorSpeaking();
    })) << "the switch sentence was not being said while the session listened";
    const std::size_t tasks = rig.recognizer->tasks().size();
    const int stops = rig.systemVoice->stopCount();
    // The voice plays its sentence and the microphone hears a little of it back; then the user.
    for (int n = 0; n < 40 && rig.systemVoice->stopCount() == stops; ++n) {
      rig.voiceOutput->enqueue(std::vector<float>(945, n % 2 ? -0.1f : 0.1f));
      rig.voiceOutput->playAll();
      const double user = n >= 16 ? 0.2 : 0;
      auto buffer = std::make_shared<platform::AudioInputBuffer>();
      buffer->format = rig.microphone->bufferFormat();
      buffer->frames = platform::AudioInput::bufferFrames;
      buffer->samples.assign(buffer->frames * static_cast<std::size_t>(buffer->format.channelCount),
                             static_cast<float>(std::sqrt(0.01 * 0.01 + user * user)));
      for (std::size_t i = 1; i < buffer->samples.size(); i += 2) buffer->samples[i] = -buffer->samples[i];
      rig.microphone->deliver(std::move(buffer));
      testing::waitUntil([&] {
        drainQueued();
        return rig.systemVoice->stopCount() != stops;
      }, std::chrono::milliseconds(50));
    }
    ASSERT_NE(rig.systemVoice->stopCount(), stops) << "the sentence did not stop for the user";
    ASSERT_TRUE(testing::waitUntil([&] {
      drainQueued();
      return rig.recognizer->tasks().size() > tasks;
    })) << "nothing listened to what was said over the sentence";
    const std::string answer = "It is twelve noon.";
    account.scriptNext("POST", std::string(testing::FakeManagedChat::path),
                       testing::FakeManagedChat::streamed(testing::ManagedSseScript().delta(answer).complete(answer)));
    rig.recognizer->lastTask()->final("what time is it");
    drainQueued();
    rig.scheduler.advance(WakeSpeechCoordinator::incompletePause);  // the command's end
    ASSERT_TRUE(saidAloud(rig, answer)) << "the words said over the sentence were not answered";
    EXPECT_NE(account.requestsTo(testing::FakeManagedChat::path).at(0).body.find("what time is it"), std::string::npos);
    s.endSession(true);
    drainQueued();
    delegate.reset();
    drainQueued();
  }
}

// With the live voice refused, the typing row's line goes to the on-device voice, which answers it
// aloud; the account is not asked for the live voice again while the session lasts.
TEST_F(AssistantWiringTest, ALineTypedAfterARefusedLiveVoiceIsAnsweredOnTheOnDeviceVoice) {
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.code);
    testing::FakeAccountService account;
    ASSERT_NO_FATAL_FAILURE(handedOver(account, refusal.status, refusal.code, [&] { delegate->toggleTypeToKestro(); }));
    SessionModel& s = delegate->session();
    EXPECT_EQ(account.requestCount("/api/voice/realtime"), 1u);
    EXPECT_TRUE(s.isTypingMode());
    const std::string answer = "It is twelve noon.";
    account.scriptNext("POST", std::string(testing::FakeManagedChat::path),
                       testing::FakeManagedChat::streamed(testing::ManagedSseScript().delta(answer).complete(answer)));
    // As the panel sends its row's line.
    s.setTypingDraft("");
    if (s.ensureRealtimeSession) s.ensureRealtimeSession();
    if (!(s.prefersRealtimeInput && s.prefersRealtimeInput()) && !s.activeSession())
      s.beginSession(SessionStartSource::menu);
    s.submitTypedText("what time is it");
    ASSERT_TRUE(saidAloud(rig, answer)) << "the typed line was not answered aloud: " << s.lastError().value_or("");
    ASSERT_EQ(account.requestCount(testing::FakeManagedChat::path), 1u);
    EXPECT_NE(account.requestsTo(testing::FakeManagedChat::path).at(0).body.find("what time is it"), std::string::npos);
    EXPECT_EQ(account.requestCount("/api/voice/realtime"), 1u) << "the refused live voice was asked again";
    s.endSession(true);
    drainQueued();
    delegate.reset();
    drainQueued();
  }
}

// The typing row asked for a live voice that never comes up: the line typed while it connected is
// answered on the on-device voice once the conversation is given up, not left in the row.
TEST_F(AssistantWiringTest, ALineTypedWhileTheLiveVoiceNeverConnectsIsAnsweredOnTheOnDeviceVoice) {
  testing::FakeRealtimeServer server;
  server.holdHandshakes(true);  // it never answers
  conversationsOnOwnKeysAt(server);
  testing::FakeMessagesApi api;
  rig.anthropicBaseURL = api.baseURL();
  const std::string answer = "It is twelve noon.";
  api.queueMessages(
      testing::FakeMessagesApi::streamed(testing::SseScript().messageStart().textBlock(0, {answer}).end()));
  rig.defaults.setBool("memory.extractionEnabled", false);
  launch();
  rig.systemVoice->setFinishesInstantly(true);
  SessionModel& s = delegate->session();
  delegate->toggleTypeToKestro();
  RealtimeVoiceService* service = RealtimeServiceLink::serviceOf(delegate->realtimeVoice());
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(s.isTypingMode());
  // As the panel sends its row's line, while the conversation is still connecting.
  s.setTypingDraft("");
  if (s.ensureRealtimeSession) s.ensureRealtimeSession();
  if (!(s.prefersRealtimeInput && s.prefersRealtimeInput()) && !s.activeSession())
    s.beginSession(SessionStartSource::menu);
  s.submitTypedText("what time is it");
  // The clock is moved on past the connection's 20 s and no further: what runs on threads (the
  // key read, the model's answer) takes real time, and a clock run on without bound would end
  // the session that answers before its answer comes.
  double moved = 0;
  ASSERT_TRUE(testing::waitUntil([&] {
    if (moved < 21) {
      rig.scheduler.advance(0.5);
      moved += 0.5;
    }
    drainQueued();
    return s.activeSession() && !api.messageRequests().empty();
  })) << "the line typed for the live voice reached no voice";
  EXPECT_NE(api.messageRequests().at(0).body.find("what time is it"), std::string::npos);
  EXPECT_TRUE(saidAloud(rig, answer));
  s.endSession(true);
  drainQueued();
}

// The account refused the realtime voice as used up: the on-device voice takes the gestures for
// a while, and says once why; signing out, another account, the user's own key or more time on
// the account give the realtime voice back at once.
TEST_F(AssistantWiringTest, AUsedUpRealtimeVoiceComesBackAtOnceWhenItsCauseGoes) {
  testing::FakeAccountService account;
  launchOnAccount(account);
  SessionModel& s = delegate->session();
  AppSettings& settings = delegate->appSettings();
  auto resync = [&] {
    delegate->accountOperations().syncManagedSessionFromKeychain();
    drainQueued();
  };
  // A gesture whose realtime voice the account refuses as used up.
  auto refused = [&](const std::string& code) {
    const std::size_t mints = account.requestsTo("/api/voice/realtime").size();
    account.scriptNext("POST", "/api/voice/realtime", testing::FakeAccountService::refusal(429, code));
    ASSERT_TRUE(delegate->hasRealtimeVoiceAccess());
    delegate->handleTapWakeStart();
    ASSERT_TRUE(testing::waitUntil([&] {
      drainQueued();
      return account.requestsTo("/api/voice/realtime").size() > mints && s.activeSession();
    })) << "the refusal did not hand the gesture to the on-device voice";
    EXPECT_FALSE(delegate->hasRealtimeVoiceAccess());
    s.endSession(true);
    drainQueued();
  };

  refused("voice_quota_exceeded");
  // Told as it happened; the next gesture goes to the on-device voice and says once why.
  const std::size_t mints = account.requestsTo("/api/voice/realtime").size();
  delegate->handleTapWakeStart();
  drainQueued();
  EXPECT_TRUE(s.activeSession());
  const std::string why =
      "Your plan\u2019s realtime voice is used up for now, so Kestro\u2019s on-device voice is answering.";
  EXPECT_EQ(s.transientAudioNotice(), std::optional<std::string>(why));
  EXPECT_TRUE(saidAloud(rig, why));
  s.endSession(true);
  s.setTransientAudioNotice(std::nullopt);
  delegate->handleTapWakeStart();
  drainQueued();
  EXPECT_EQ(s.transientAudioNotice(), std::nullopt) << "said once";
  EXPECT_EQ(account.requestsTo("/api/voice/realtime").size(), mints) << "nothing asked the account again";
  s.endSession(true);

  // Signing out lifts it: signed in again with the same account, the realtime voice is back.
  rig.keychain.remove(KeychainStore::Slot::kestroSession);
  resync();
  EXPECT_FALSE(settings.hasKestroSessionSaved());
  rig.storeSession();
  resync();
  EXPECT_TRUE(delegate->hasRealtimeVoiceAccess());

  // Another account: its own voice.
  refused("voice_quota_exceeded");
  rig.storeSession("bob@example.com");
  resync();
  EXPECT_TRUE(delegate->hasRealtimeVoiceAccess());

  // The user's own key: the account's refusal no longer binds the voice.
  refused("voice_quota_exceeded");
  rig.keychain.save(KeychainStore::Slot::brain, "sk-rt-own");
  settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  settings.setHasAPIKeySaved(true);
  EXPECT_TRUE(delegate->hasRealtimeVoiceAccess());
  settings.setHasAPIKeySaved(false);
  rig.keychain.remove(KeychainStore::Slot::brain);
  settings.setLlmAccessMode(LLMAccessMode::kestroManaged);

  // More time on the account: its monthly meters read with room again lift a used-up allowance.
  account.setUsageData(R"({"allowanceUsedUsd":5,"allowanceCapUsd":5})");
  refused("quota_exceeded");
  delegate->accountUsageRead(ManagedUsageMeters{5.0, 5.0, 0, 0, std::nullopt});
  EXPECT_FALSE(delegate->hasRealtimeVoiceAccess()) << "still used up";
  delegate->accountUsageRead(ManagedUsageMeters{1.0, 5.0, 0, 0, std::nullopt});
  EXPECT_TRUE(delegate->hasRealtimeVoiceAccess());

  // More voice time: the meters are read as the voice is refused, and again when a gesture would
  // next ask for the voice (a minute on); more granted since the refusal lifts the pause, and that
  // gesture asks for the live voice.
  // A session the account service knows, so that it answers the meters.
  const testing::FakeAccountService::Tokens live = account.issueSession("u1");
  rig.keychain.save(KeychainStore::Slot::kestroSession,
                    *ManagedSession{live.accessToken, live.refreshToken, "u1", "ann@example.com",
                                    rig.clock.now() + std::chrono::hours(24 * 365)}
                         .encodeKeychainString());
  resync();
  account.setUsageData(R"({"allowanceUsedUsd":4,"allowanceCapUsd":10})");
  const std::size_t readsBefore = account.requestCount("/api/usage");
  refused("voice_quota_exceeded");
  ASSERT_TRUE(testing::waitUntil([&] {
    drainQueued();
    return account.requestCount("/api/usage") > readsBefore;
  })) << "the meters were not read as the voice was refused";
  drainQueued();
  const auto gestureAMinuteOn = [&] {
    rig.scheduler.advance(61);
    drainQueued();
    const std::size_t reads = account.requestCount("/api/usage");
    const std::size_t asks = account.requestCount("/api/voice/realtime");
    delegate->handleTapWakeStart();
    EXPECT_TRUE(testing::waitUntil([&] {
      drainQueued();
      return account.requestCount("/api/usage") > reads &&
             (s.activeSession() || account.requestCount("/api/voice/realtime") > asks);
    })) << "the gesture read no meters, or did nothing";
    const bool askedForTheVoice = account.requestCount("/api/voice/realtime") > asks;
    s.endSession(true);
    drainQueued();
    return askedForTheVoice;
  };
  EXPECT_FALSE(gestureAMinuteOn()) << "the same figures: still used up";
  EXPECT_FALSE(delegate->hasRealtimeVoiceAccess());
  account.setUsageData(R"({"allowanceUsedUsd":4,"allowanceCapUsd":20})");
  EXPECT_TRUE(gestureAMinuteOn()) << "more voice time granted, yet the gesture stayed on the on-device voice";
}

// The settings window open on Brain & Search while the account refuses the plan's voice as used
// up: its voice line says so at once, and says the plan's voice runs again once more time lifts
// the pause.
TEST_F(AssistantWiringTest, TheSettingsVoiceLineFollowsThePlansUsedUpVoice) {
  testing::FakeAccountService account;
  launchOnAccount(account);
  AppSettings& settings = delegate->appSettings();
  settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);  // the voice key's section on view
  delegate->openSettings();
  ASSERT_NE(delegate->settingsWindow(), nullptr);
  delegate->settingsWindow()->view().select(SettingsPane::brain);
  drainQueued();
  BrainPane& brain = *delegate->settingsWindow()->view().brainPane();
  const QString running = QStringLiteral("\u2714  Voice is running on your Kestro plan.");
  ASSERT_EQ(brain.voiceStatus()->text(), running);

  SessionModel& s = delegate->session();
  account.scriptNext("POST", "/api/voice/realtime", testing::FakeAccountService::refusal(429, "quota_exceeded"));
  delegate->handleTapWakeStart();
  ASSERT_TRUE(testing::waitUntil([&] {
    drainQueued();
    return !delegate->hasRealtimeVoiceAccess() && s.activeSession();
  })) << "the refusal paused nothing";
  EXPECT_EQ(brain.voiceStatus()->text(), QString::fromUtf8(BrainPane::kPlanVoiceUsedUp));
  s.endSession(true);
  drainQueued();

  delegate->accountUsageRead(ManagedUsageMeters{1.0, 5.0, 0, 0, std::nullopt});
  EXPECT_EQ(brain.voiceStatus()->text(), running);
}

TEST_F(AssistantWiringTest, ASpentBudgetIsToldAndEndsWhetherTheConversationWasAskedForOrTyped) {
  rig.realtimeDevices = true;
  rig.defaults.setBool("memory.extractionEnabled", false);
  launch();
  rig.spend.add(3.2, SpendLedger::Category::brain);
  SessionModel& s = delegate->session();
  const std::string shown = dailyBudgetUsedUpMessage(3.0);

  // Asked for by the gesture: told, and the display goes once quiet.
  delegate->handleTapWakeStart();
  EXPECT_EQ(s.lastError(), std::optional<std::string>(shown));
  ASSERT_TRUE(saidAloud(rig, shown));
  endsOnceQuiet(rig, s, shown);

  // The typing row: told as it opens, kept above the row while the user types; the line the row
  // sends is refused the same way, and the session ends once quiet after it.
  delegate->toggleTypeToKestro();
  EXPECT_TRUE(s.isTypingMode());
  EXPECT_EQ(s.lastError(), std::optional<std::string>(shown));
  rig.scheduler.advance(10);
  drainQueued();
  EXPECT_TRUE(s.hudVisible());
  EXPECT_EQ(s.state(), HUDState::error);
  s.setTypingDraft("");
  if (s.ensureRealtimeSession) s.ensureRealtimeSession();
  if (!(s.prefersRealtimeInput && s.prefersRealtimeInput()) && !s.activeSession())
    s.beginSession(SessionStartSource::menu);
  s.submitTypedText("what's on my calendar");
  EXPECT_FALSE(s.isTypingMode());
  EXPECT_EQ(s.lastError(), std::optional<std::string>(shown));
  endsOnceQuiet(rig, s, shown);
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

namespace kestro {
namespace {

ToolCall gatedCall() {
  ToolCall call;
  call.id = "call-1";
  call.name = "send_imessage";
  call.arguments = {{"to", "Ana"}, {"text", "On my way"}};
  return call;
}

class MorningDraftsTest : public AssistantWiringTest {
 protected:
  MorningDraftItem draft(std::string id, std::string title, MorningDraftItem::Status status,
                         std::optional<std::string> artifact = std::nullopt) {
    MorningDraftItem item;
    item.id = id;
    item.createdAt = rig.clock.now();
    item.title = title;
    item.taskPrompt = title + " from last week's notes";
    item.status = status;
    item.artifact = std::move(artifact);
    item.dedupeKey = "key-" + id;
    return item;
  }
};

TEST_F(MorningDraftsTest, TheNightRunHidesTheExcludedToolsDeclinesEveryConfirmationAndGivesTheDayBackWhole) {
  testing::FakeRealtimeServer server;
  server.holdHandshakes(true);  // a conversation that stays connecting: running, never live
  conversationsOnOwnKeysAt(server);
  rig.defaults.setBool("memory.extractionEnabled", false);
  launch();
  VoiceAgentRunner& runner = delegate->voiceAgent();
  ASSERT_TRUE(runner.policyProvider().eager);  // the user's eager mode is on by day
  // By day a step may carry a picture of the screen.
  delegate->appSettings().setVoiceTurnScreenshotEnabled(true);
  auto pictureOfTheScreen = [&] {
    auto shot = testing::start(runner.turnScreenshotProvider());
    auto pointed = testing::start(runner.spatialContextProvider(true));
    const bool screenshot = shot->has_value() && shot->value().has_value() && shot->value()->imagePNG;
    const bool pointing = pointed->has_value() && pointed->value().has_value() && pointed->value()->imagePNG;
    return screenshot || pointing;
  };
  ASSERT_TRUE(pictureOfTheScreen());

  const MorningDraftItem item = draft("d1", "Draft the Q3 summary", MorningDraftItem::Status::suggestion);
  // The overnight runner's executor is the delegate's night run.
  auto night = testing::start(delegate->proactive()->runner().nightShiftExecutor(item));
  ASSERT_TRUE(testing::waitUntil([&] {
    rig.scheduler.runDue();
    return model.steps == 1;
  }));
  EXPECT_TRUE(delegate->nightRunActive());
  EXPECT_FALSE(model.offered.empty());
  for (const char* hidden : {"send_imessage", "open_app", "open_url", "screen_act", "take_screenshot",
                             "start_background_task", "compose_email", "copy_to_clipboard"})
    EXPECT_FALSE(model.offered.contains(hidden)) << hidden;
  EXPECT_NE(model.tasks.back().find(" NIGHT RUN: the user is asleep. Work entirely through connected-app"),
            std::string::npos);
  EXPECT_FALSE(runner.policyProvider().eager);
  // Nobody is at the screen: no picture of it goes with the night's steps.
  EXPECT_FALSE(pictureOfTheScreen());
  EXPECT_FALSE(model.pictures.back());

  // A conversation begun in the night: a gated call is still declined at once, unasked.
  delegate->activateRealtime(false);
  RealtimeVoiceService* service = RealtimeServiceLink::serviceOf(delegate->realtimeVoice());
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(service->isRunning());
  auto declined = testing::start(runner.confirmationHandler(gatedCall(), {}, "Send Ana a message."));
  ASSERT_TRUE(declined->has_value());
  EXPECT_EQ(**declined, VoiceAgentRunner::ConfirmationVerdict::noAnswer);
  EXPECT_FALSE(service->hasPendingConfirmation());

  // A second request while the night runs takes no run.
  auto second = testing::start(delegate->executeNightShift(item));
  ASSERT_TRUE(second->has_value());
  EXPECT_FALSE(second->value().has_value());

  model.gate.cancel();
  ASSERT_TRUE(testing::waitUntil([&] {
    rig.scheduler.runDue();
    return night->has_value();
  }));
  ASSERT_TRUE(night->value().has_value());
  EXPECT_EQ(night->value()->status, MorningDraftItem::Status::ready);
  EXPECT_EQ(night->value()->resultNote, std::optional<std::string>(model.reply));

  // The day is back: eager mode, no budget override, and confirmations asked aloud in the
  // conversation made during the night.
  EXPECT_FALSE(delegate->nightRunActive());
  EXPECT_TRUE(runner.policyProvider().eager);
  EXPECT_TRUE(pictureOfTheScreen());
  EXPECT_FALSE(runner.nextRunBudgetOverrideUSD.has_value());
  auto asked = testing::start(runner.confirmationHandler(gatedCall(), {}, "Send Ana a message."));
  EXPECT_TRUE(testing::waitUntil([&] { return service->hasPendingConfirmation(); }));
  delegate->realtimeVoice()->stop();
  EXPECT_TRUE(testing::waitUntil([&] {
    drainQueued();
    return asked->has_value();
  }));

  // Switched off: no run at all.
  delegate->appSettings().setNightShiftEnabled(false);
  auto off = testing::start(delegate->executeNightShift(item));
  ASSERT_TRUE(off->has_value());
  EXPECT_FALSE(off->value().has_value());
  EXPECT_EQ(model.steps, 1);
}

TEST_F(MorningDraftsTest, ACardsRunIsRefusedOnASpentBudgetOrABusyAgentAndOtherwiseBookedOnTheCard) {
  launch();
  MorningDraftStore& store = delegate->proactive()->store();
  const MorningDraftItem card = draft("c1", "Outline the launch post", MorningDraftItem::Status::suggestion);
  store.replaceLatest({card}, rig.clock.now());
  auto outcomes = [&] {
    std::vector<std::string> out;
    for (const auto& r : rig.receiptsOf("morning_drafts")) out.push_back(r.detail.at("outcome"));
    return out;
  };
  auto bodies = [&] {
    std::vector<std::string> out;
    for (const auto& shown : notifications()) out.push_back(shown.body);
    return out;
  };

  // Busy: another run holds the agent.
  auto other = delegate_("what is on my calendar today");
  delegate->runMorningDraft(card);
  EXPECT_EQ(bodies().back(), "I'm mid-task right now \u2014 press \u201cOutline the launch post\u201d again in a moment.");
  ASSERT_TRUE(finish(other));
  EXPECT_EQ(store.item("c1")->status, MorningDraftItem::Status::suggestion);

  // A run that finishes (a card's "Do it" through the presenter): the card stays opened, the
  // result is told, the guides clear 12 s later.
  model.gate = CancellationToken();
  const int generation = delegate->screenShowing()->swarm().sceneGeneration();
  delegate->proactive()->presenter().runDirectly(card);
  EXPECT_EQ(store.item("c1")->status, MorningDraftItem::Status::opened);
  ASSERT_TRUE(testing::waitUntil([&] {
    rig.scheduler.runDue();
    return model.steps == 2;
  }));
  EXPECT_NE(model.tasks.back().find(card.executionBriefing()), std::string::npos);
  model.gate.cancel();
  ASSERT_TRUE(testing::waitUntil([&] {
    drainQueued();
    return outcomes().size() == 3;
  }));
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"do_it_pressed", "do_it_pressed", "do_it_finished"}));
  EXPECT_EQ(rig.receiptsOf("morning_drafts").back().detail.at("run_outcome"), "finished");
  EXPECT_EQ(store.item("c1")->status, MorningDraftItem::Status::opened);
  EXPECT_EQ(bodies().back(), model.reply);
  rig.scheduler.advance(11.9);
  EXPECT_EQ(delegate->screenShowing()->swarm().sceneGeneration(), generation);
  rig.scheduler.advance(0.1);
  EXPECT_EQ(delegate->screenShowing()->swarm().sceneGeneration(), generation + 1);

  // A run that fails: the card carries the failure, the receipt its outcome.
  store.replaceLatest({card}, rig.clock.now());
  model.failure = "Settings unavailable.";
  delegate->runMorningDraft(card);
  ASSERT_TRUE(testing::waitUntil([&] {
    rig.scheduler.runDue();
    drainQueued();
    return outcomes().size() == 5;
  }));
  EXPECT_EQ(outcomes().back(), "do_it_failed");
  EXPECT_EQ(store.item("c1")->status, MorningDraftItem::Status::failed);
  EXPECT_TRUE(store.item("c1")->failureNote.has_value());
  EXPECT_EQ(bodies().back(), *store.item("c1")->failureNote);
  model.failure.reset();

  // A spent budget: only the press is recorded and the card is left as it is.
  store.replaceLatest({card}, rig.clock.now());
  rig.spend.add(3.5, SpendLedger::Category::voice);
  delegate->runMorningDraft(card);
  EXPECT_EQ(bodies().back(), "Today's budget is used up \u2014 \u201cOutline the launch post\u201d will keep until "
                             "tomorrow, or raise the daily budget in Settings.");
  EXPECT_EQ(outcomes().back(), "do_it_pressed");
  EXPECT_EQ(store.item("c1")->status, MorningDraftItem::Status::suggestion);
  EXPECT_EQ(outcomes().size(), 6u);
}

TEST_F(MorningDraftsTest, TheGuidesClearTwelveSecondsAfterTheLastRunAndStayWhileTheAgentWorks) {
  launch();
  ScreenShowing& screen = *delegate->screenShowing();
  const int generation = screen.swarm().sceneGeneration();
  delegate->scheduleOverlayClearAfterRun();
  rig.scheduler.advance(6);
  delegate->scheduleOverlayClearAfterRun();  // a second run: 12 s from now
  rig.scheduler.advance(11.9);
  EXPECT_EQ(screen.swarm().sceneGeneration(), generation);
  rig.scheduler.advance(0.1);
  EXPECT_EQ(screen.swarm().sceneGeneration(), generation + 1);

  // A run still going at the end keeps them.
  auto run = delegate_("what is on my calendar today");
  delegate->scheduleOverlayClearAfterRun();
  rig.scheduler.advance(12);
  EXPECT_EQ(screen.swarm().sceneGeneration(), generation + 1);
  ASSERT_TRUE(finish(run));
}

TEST_F(MorningDraftsTest, TheDraftListCountsItsCardsBuiltFirstAndOpensOnlyWhatACardMayOpen) {
  launch();
  MorningDraftStore& store = delegate->proactive()->store();
  struct Case {
    const char* name;
    std::vector<MorningDraftItem> drafts;
    std::string message, lines, first;
    std::vector<std::string> opened;  // what the first button hands to the desktop
    std::string told = {};            // else the sentence shown instead
  };
  const auto ready = MorningDraftItem::Status::ready;
  const auto suggestion = MorningDraftItem::Status::suggestion;
  const std::vector<Case> cases{
      {"built and suggestions",
       {draft("a", "Plan the offsite", suggestion), draft("b", "Q3 deck", ready, "https://docs.example.com/q3"),
        draft("c", "Reply to Jo", suggestion)},
       "Kestro lined up 3 things for you",
       "\u2705 Q3 deck\n\U0001F4A1 Plan the offsite\n\U0001F4A1 Reply to Jo",
       "Open \u201cQ3 deck\u201d",
       {"https://docs.example.com/q3"}},
      {"another scheme opens nothing",
       {draft("d", "Share folder", ready, "smb://fileserver/share")},
       "Kestro lined up 1 thing for you",
       "\u2705 Share folder",
       "Open \u201cShare folder\u201d",
       {},
       "Kestro didn't open smb://fileserver/share \u2014 Kestro opens only web pages (http and https) and documents on "
       "this computer."},
      {"a file the assistant did not make opens nothing",
       {draft("e", "Notes", ready, "/etc/passwd")},
       "Kestro lined up 1 thing for you",
       "\u2705 Notes",
       "Open \u201cNotes\u201d",
       {},
       "Kestro didn't open /etc/passwd \u2014 it's outside your home folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.replaceLatest(c.drafts, rig.clock.now());
    const std::size_t openedBefore = rig.workspace->openedURLs().size();
    delegate->presentDraftListAlert(c.drafts);
    ASSERT_FALSE(rig.alerts->choices.empty());
    EXPECT_EQ(rig.alerts->alerts.back().message, c.message);
    EXPECT_EQ(rig.alerts->alerts.back().informative, c.lines);
    EXPECT_EQ(rig.alerts->choices.back().buttons, (std::vector<std::string>{c.first, "Not now", "Dismiss all"}));
    EXPECT_EQ(rig.receiptsOf("morning_drafts_menu").back().detail.at("count"), std::to_string(c.drafts.size()));
    rig.alerts->choices.back().press(0);
    drainQueued();
    const std::vector<std::string>& opened = rig.workspace->openedURLs();
    EXPECT_EQ(std::vector<std::string>(opened.begin() + static_cast<std::ptrdiff_t>(openedBefore), opened.end()), c.opened);
    if (!c.told.empty()) EXPECT_EQ(rig.alerts->alerts.back().message, c.told);
    for (const MorningDraftItem& d : c.drafts)
      if (d.artifact) EXPECT_EQ(store.item(d.id)->status, MorningDraftItem::Status::opened);
  }

  // No built card: the first is offered to do, and doing it starts a conversation with its briefing.
  const std::vector<MorningDraftItem> plain{draft("f", "Tidy the backlog", suggestion), draft("g", "Book the dentist", suggestion)};
  store.replaceLatest(plain, rig.clock.now());
  delegate->presentDraftListAlert(plain);
  EXPECT_EQ(rig.alerts->choices.back().buttons.front(), "Do \u201cTidy the backlog\u201d");
  // "Dismiss all" dismisses every listed card; "Not now" leaves them.
  rig.alerts->choices.back().press(1);
  EXPECT_EQ(store.item("f")->status, suggestion);
  rig.alerts->choices.back().press(2);
  EXPECT_EQ(store.item("f")->status, MorningDraftItem::Status::dismissed);
  EXPECT_EQ(store.item("g")->status, MorningDraftItem::Status::dismissed);
}

TEST_F(MorningDraftsTest, TheMorningDraftsCommandSaysWhenDraftsAreOffOrNothingIsLinedUp) {
  launch();
  auto lastMenuReceipt = [&] { return rig.receiptsOf("morning_drafts_menu").back().detail; };
  delegate->appSettings().setMorningDraftsEnabled(false);
  delegate->showMorningDrafts();
  rig.scheduler.advance(0.2);
  EXPECT_EQ(rig.alerts->alerts.back(),
            (Alert{"Morning drafts are off",
                   "Turn on \u201cPlan my morning overnight\u201d in Settings \u2192 Integrations \u2192 Morning drafts.",
                   Alert::Style::informational}));
  EXPECT_EQ(lastMenuReceipt(), (std::map<std::string, std::string>{{"outcome", "disabled"}}));

  delegate->appSettings().setMorningDraftsEnabled(true);
  delegate->showMorningDrafts();
  rig.scheduler.advance(0.2);
  EXPECT_EQ(rig.alerts->alerts.back().message, "Nothing lined up yet");
  EXPECT_EQ(rig.alerts->alerts.back().informative,
            "Kestro plans your morning overnight while this computer is idle. Check back tomorrow morning.");
  const auto menu = rig.receiptsOf("morning_drafts_menu");
  ASSERT_GE(menu.size(), 3u);
  EXPECT_EQ(menu[menu.size() - 2].detail, (std::map<std::string, std::string>{{"enabled", "1"}, {"live", "0"}}));
  EXPECT_EQ(lastMenuReceipt(), (std::map<std::string, std::string>{{"outcome", "nothing_prepared"}}));

  // With cards lined up they are placed by the notch, or listed when they cannot be.
  delegate->proactive()->store().replaceLatest(
      {draft("h", "Plan the offsite", MorningDraftItem::Status::suggestion)}, rig.clock.now());
  delegate->showMorningDrafts();
  rig.scheduler.advance(0.2);
  const auto shown = lastMenuReceipt();
  EXPECT_TRUE(shown == (std::map<std::string, std::string>{{"outcome", "clouds_placed"}, {"count", "1"}}) ||
              shown == (std::map<std::string, std::string>{{"outcome", "list_alert"}, {"count", "1"}}));
}

}  // namespace
}  // namespace kestro
