// The whole application graph in-process, on the sim backends and a ManualScheduler: the launch
// sequence and its marks, the hooks and what they answer once the delegate is gone, the
// presentation rule and the reconciler, the gestures, the sign-in gate, the menu and the quit.

#include <gtest/gtest.h>

#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <numeric>
#include <thread>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/agent/voice_agent_runner.h"
#include "app/account_ui/sign_in_flow_model.h"
#include "app/account_ui/sign_in_window_controller.h"
#include "app/base/app_events.h"
#include "app/base/serial_queue.h"
#include "app/hud/floating_hud_controller.h"
#include "app/hud/agent_satellite_presenter.h"
#include "app/hud/draft_satellite_controller.h"
#include "app/hud/draft_satellite_view.h"
#include "app/hud/satellite_parts.h"
#include "app/hud/keyable_panel.h"
#include "app/logs/launch_profiler.h"
#include "app/onboarding/onboarding_window_controller.h"
#include "app/onboarding/permission_preflight.h"
#include "app/proactive/proactive_services.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/shell/hud_presentation.h"
#include "app/reader/article_reader_presentation.h"
#include "app/reader/reader_services.h"
#include "app/shell/screen_showing.h"
#include "app/settings_window/mcp_servers_model.h"
#include "app/settings_window/mcp_servers_view.h"
#include "app/settings_window/settings_window_controller.h"
#include "app/shell/shell_test_rig.h"
#include "app/shell/status_menu.h"
#include "app/testing/fake_account_service.h"
#include "app/threads/agent_thread_manager.h"
#include "app/tools/tool_router.h"
#include "core/llm/llm_completion_error.h"
#include "core/tools/tool_catalog.h"
#include "app/voice/tap_wake_monitor.h"
#include "app/voice/sound_effects.h"
#include "app/voice/voice_stack.h"
#include "app/voice/wake_speech_coordinator.h"
#include "app/workspace/workspace_exec.h"
#include "core/onboarding/preflight_rules.h"
#include "core/proactive/morning_draft_store.h"
#include "core/settings/tap_wake_key.h"
#include "core/text/local_time.h"
#include "platform/sim/sim_permissions.h"
#include "platform/sim/sim_sandbox.h"

namespace kestro {
namespace {

using testing::drainQueued;
using testing::FakeRealtimeLink;
using testing::ShellRig;

std::vector<std::string> markLabels() {
  std::vector<std::string> out;
  for (const auto& m : LaunchProfiler::marks()) out.push_back(m.label);
  return out;
}

class DelegateTest : public ::testing::Test {
 protected:
  // Launches with a stored session (signed in) and the walkthrough done unless told otherwise.
  // `prepare` runs once the sims exist, before launching.
  void launch(bool signedIn = true, const std::function<void()>& prepare = {}) {
    rig.defaults.setInteger("Kestro.onboardingVersion", 4);
    if (signedIn) rig.storeSession();
    delegate = rig.makeDelegate();
    if (prepare) prepare();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(testing::waitUntil([&] { return testing::launchSettled(*delegate); }));
    drainQueued();
  }
  SessionModel& session() { return delegate->session(); }
  // A realtime service, as its wiring would install it, made now.
  FakeRealtimeLink* startRealtime() {
    delegate->installRealtimeFactory([this]() -> std::unique_ptr<RealtimeLink> {
      auto link = std::make_unique<FakeRealtimeLink>();
      lastRealtime = link.get();
      return link;
    });
    delegate->activateRealtime(false);
    return lastRealtime;
  }
  FakeRealtimeLink* lastRealtime = nullptr;
  TapWakeMonitor& monitor() { return *delegate->tapWake(); }
  // Runs what the gesture monitor queued.
  void settle() {
    rig.scheduler.runDue();
    drainQueued();
  }

  ShellRig rig;
  std::unique_ptr<AppDelegate> delegate;
};

TEST(DelegateLaunch, StepsRunInOrderWithTheirMarksAndThePanelIsPrewarmedOnlyWhenEnabled) {
  std::vector<int> steps(48);
  std::iota(steps.begin(), steps.end(), 1);
  for (bool hudEnabled : {true, false}) {
    SCOPED_TRACE(hudEnabled ? "HUD enabled" : "HUD disabled");
    ShellRig rig;
    rig.defaults.setBool(AppSettings::Keys::hudEnabled, hudEnabled);
    // Once with the launch's work off the main thread, whose marks come when that work ends.
    rig.launchBackgroundWork = hudEnabled;
    auto delegate = rig.makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->launchSteps(), steps);
    std::vector<std::string> marks = {"start",        "didFinishLaunching", "fonts",
                                      "voice-stack",  "reader-panel",       "status-menu",
                                      "wake-start",   "monitors-updater",   "didFinishLaunching-end"};
    const auto firstOf = [](const std::vector<std::string>& labels, std::size_t n) {
      return std::vector<std::string>(labels.begin(), labels.begin() + std::min(n, labels.size()));
    };
    EXPECT_EQ(firstOf(markLabels(), marks.size()), marks);
    drainQueued();
    if (hudEnabled) {
      marks.push_back("hud-prewarmed");
      EXPECT_EQ(firstOf(markLabels(), marks.size()), marks);
      // The tool servers' start and the memory housekeeping end in either order, both after the sequence.
      ASSERT_TRUE(testing::waitUntil([&] {
        drainQueued();
        return markLabels().size() >= marks.size() + 2;
      }));
      const std::vector<std::string> labels = markLabels();
      std::vector<std::string> later(labels.begin() + marks.size(), labels.end());
      std::sort(later.begin(), later.end());
      EXPECT_EQ(later, (std::vector<std::string>{"mcp-bootstrap-done", "memory-maintenance-done"}));
    } else {
      EXPECT_EQ(markLabels(), marks);
    }
    EXPECT_EQ(delegate->hud()->buildCount(), hudEnabled ? 1 : 0);

    const auto wake = rig.receiptsOf("wake_monitor");
    ASSERT_EQ(wake.size(), 1u);
    EXPECT_TRUE(wake[0].success);
    EXPECT_EQ(wake[0].detail, (std::map<std::string, std::string>{
                                  {"outcome", "startup"}, {"accessibility_trusted", "true"}, {"primary_tap", "installed"}}));
    // The first run registers launch at login once.
    EXPECT_EQ(rig.loginItem->registrations, 1);
    EXPECT_TRUE(rig.defaults.boolValue("Kestro.launchAtLoginAutoEnabled").value_or(false));
    // This instance's sentinel is armed, and removed by the orderly quit.
    const auto sentinel = rig.home.path() / "run-sentinels" / ("pid-" + std::to_string(::getpid()));
    EXPECT_TRUE(std::filesystem::exists(sentinel));
    delegate->applicationWillTerminate();
    EXPECT_FALSE(std::filesystem::exists(sentinel));
  }
}

// The cards planned overnight are put up at launch by the display's own draft satellites, and a
// card's Open hands the desktop only what the morning check allows; a dark display places
// nothing and says so.
TEST(DelegateLaunch, TheMorningCardsReachTheDisplaysDraftSatellitesUnlessTheDisplayIsDark) {
  using Status = MorningDraftItem::Status;
  auto card = [](std::string id, std::string title, std::string artifact, WallTime now) {
    MorningDraftItem item;
    item.id = id;
    item.createdAt = now - std::chrono::hours(5);
    item.title = std::move(title);
    item.taskPrompt = "Finish it.";
    item.status = Status::ready;
    item.artifact = std::move(artifact);
    item.dedupeKey = std::move(id);
    return item;
  };
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "a dark display" : "a lit display");
    ShellRig rig;
    // Noon in the system's zone: past the morning hour.
    rig.clock.advance(std::chrono::hours((36 - text::localTime(rig.clock.now()).hour) % 24));
    const WallTime now = rig.clock.now();
    // A web address, and a system file that no run of the assistant made.
    const MorningDraftItem web = card("A", "Pantry brief", "https://docs.example.com/pantry", now);
    const MorningDraftItem system = card("B", "Board deck", "/etc/passwd", now);
    MorningDraftStore(rig.home.path() / MorningDraftStore::fileName, now).replaceLatest({web, system}, now);
    rig.defaults.setInteger("Kestro.onboardingVersion", 4);
    rig.storeSession();
    auto delegate = rig.makeDelegate();
    rig.display->setDark(dark);
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(testing::waitUntil([&] { return delegate->launchDecisionResolved(); }));
    drainQueued();
    rig.scheduler.runDue();  // the presenter's look right after launch

    DraftSatelliteController& drafts = delegate->screenShowing()->draftSatellites();
    const auto shown = rig.receiptsOf("morning_drafts_auto");
    ASSERT_EQ(shown.size(), 1u);
    if (dark) {
      EXPECT_EQ(shown[0].detail.at("outcome"), "display_dark_or_no_screen");
      EXPECT_FALSE(shown[0].success);
      EXPECT_EQ(drafts.panelCount(), 0u);
      continue;
    }
    EXPECT_EQ(shown[0].detail, (std::map<std::string, std::string>{{"outcome", "presented"}, {"count", "2"}}));
    ASSERT_EQ(drafts.panelCount(), 2u);
    ASSERT_NE(drafts.panel("A"), nullptr);
    EXPECT_TRUE(drafts.panel("A")->isVisible());
    EXPECT_EQ(drafts.view("B")->item().title, "Board deck");

    // Open on the system file: the card counts as opened, the desktop is handed nothing, and
    // the user is told why.
    drafts.view("B")->buttonWidgets()[0]->click();
    drainQueued();
    EXPECT_EQ(drafts.panelCount(), 0u);
    EXPECT_TRUE(rig.workspace->openedURLs().empty());
    ASSERT_FALSE(rig.alerts->alerts.empty());
    EXPECT_EQ(rig.alerts->alerts.back().message, "Kestro didn't open /etc/passwd \u2014 it's outside your home folder.");
    // Open on the web address: handed over as it is.
    ASSERT_TRUE(drafts.present({web}, false));
    drafts.view("A")->buttonWidgets()[0]->click();
    drainQueued();
    EXPECT_EQ(rig.workspace->openedURLs(), std::vector<std::string>{"https://docs.example.com/pantry"});
    const std::vector<MorningDraftItem> after = delegate->proactive()->store().allItems();
    ASSERT_EQ(after.size(), 2u);
    for (const MorningDraftItem& item : after) EXPECT_EQ(item.status, Status::opened) << item.id;
  }
}

TEST(DelegateLaunch, AnUntrustedKeyboardRecordsAFailedReceiptAndTheFallback) {
  ShellRig rig;
  auto delegate = rig.makeDelegate();
  rig.keys->setTrusted(false);
  delegate->applicationDidFinishLaunching();
  const auto wake = rig.receiptsOf("wake_monitor");
  ASSERT_EQ(wake.size(), 1u);
  EXPECT_FALSE(wake[0].success);
  EXPECT_EQ(wake[0].detail.at("accessibility_trusted"), "false");
  EXPECT_EQ(wake[0].detail.at("primary_tap"), "nsevent_fallback");
}

TEST_F(DelegateTest, HooksAnswerTheirDefaultsOnceTheDelegateIsGone) {
  launch();
  SessionModel& s = session();
  // Copies of every closure the delegate gave away.
  auto isRealtimeActive = s.isRealtimeActive;
  auto prefersRealtimeInput = s.prefersRealtimeInput;
  auto interruptWalkthrough = s.interruptWalkthrough;
  auto confirmViaRealtime = s.confirmViaRealtime;
  auto denyViaRealtime = s.denyViaRealtime;
  auto isTTSOutputActive = s.isTTSOutputActive;
  auto ensureRealtimeSession = s.ensureRealtimeSession;
  auto routeTypedText = s.routeTypedTextToRealtime;
  auto requestOpenSettings = s.requestOpenSettings;
  auto onUserStop = s.onUserStop;
  RouterHooks routerHooks = delegate->toolRouter()->hooks();
  TapWakeMonitor& m = monitor();
  auto actionsSuppressed = m.actionsSuppressed;
  auto endGate = m.endGate;
  auto interruptGate = m.interruptGate;
  auto delegationStopGate = m.delegationStopGate;
  auto pushToTalkActive = m.pushToTalkActive;
  auto pttSessionReady = m.pttSessionReady;
  auto onStart = m.onStart;
  auto onLikelyStart = m.onLikelyStart;

  // While the delegate lives, without a realtime service.
  rig.defaults.setBool(AppSettings::Keys::overlayPointerEnabled, true);
  delegate->appSettings().setOverlayPointerEnabled(true);
  delegate->appSettings().setSketchCursorTraceEnabled(false);
  EXPECT_FALSE(isRealtimeActive());
  EXPECT_FALSE(prefersRealtimeInput());
  EXPECT_FALSE(confirmViaRealtime());
  EXPECT_FALSE(denyViaRealtime());
  EXPECT_FALSE(actionsSuppressed());  // signed in
  EXPECT_TRUE(routerHooks.overlayPointerEnabledProvider());
  EXPECT_FALSE(routerHooks.sketchTraceEnabledProvider());

  delegate.reset();
  EXPECT_FALSE(isRealtimeActive());
  EXPECT_FALSE(prefersRealtimeInput());
  EXPECT_FALSE(interruptWalkthrough());
  EXPECT_FALSE(confirmViaRealtime());
  EXPECT_FALSE(denyViaRealtime());
  EXPECT_FALSE(isTTSOutputActive());
  EXPECT_FALSE(routerHooks.overlayPointerEnabledProvider());
  EXPECT_TRUE(routerHooks.sketchTraceEnabledProvider());
  EXPECT_TRUE(actionsSuppressed());
  EXPECT_FALSE(endGate());
  EXPECT_FALSE(interruptGate());
  EXPECT_FALSE(delegationStopGate());
  EXPECT_FALSE(pushToTalkActive());
  EXPECT_FALSE(pttSessionReady());
  // The actions do nothing.
  ensureRealtimeSession();
  routeTypedText("hello");
  requestOpenSettings();
  onUserStop();
  onStart();
  onLikelyStart();
  routerHooks.onMemoryRemembered();
}

TEST_F(DelegateTest, AForegroundSatellitesCancelEndsTheRunningDelegationOnly) {
  launch();
  AgentSatellitePresenter* satellites = delegate->screenShowing()->satellitePresenter();
  ASSERT_NE(satellites, nullptr);
  satellites->onForegroundCancel("fg-12345678");  // no realtime service: nothing
  FakeRealtimeLink* fake = startRealtime();
  ASSERT_NE(fake, nullptr);
  satellites->onForegroundCancel("fg-12345678");
  EXPECT_TRUE(fake->cancelled.empty());
  fake->delegating = true;
  satellites->onForegroundCancel("fg-12345678");
  EXPECT_EQ(fake->cancelled, (std::vector<std::string>{"marker cancel button"}));
  // The guide tools are the router's.
  for (const char* tool : {"point_at_element", "point_at_rect", "draw_sketch", "wait_for_user_step"})
    EXPECT_TRUE(delegate->toolRouter()->handlers().contains(tool)) << tool;
}

// An orderly quit ends a workspace command still running (as it ends the tool servers), and so a
// document script or a coding run, which run the same way: the quit never resumes the run that
// waits for it, whose time limit would otherwise be all that ends it.
TEST_F(DelegateTest, AnOrderlyQuitEndsTheCommandsStillRunning) {
  launch();
  platform::SimSandbox sandbox;
  QCoro::Task<WorkspaceExec::Result> running =
      WorkspaceExec::run({{"sleep", "300"}, rig.home.path(), 600, {}, false}, sandbox);
  ASSERT_EQ(sandbox.requests().size(), 1u);
  delegate->applicationWillTerminate();
  const WorkspaceExec::Result result = testing::runTask(std::move(running), std::chrono::seconds(30));
  ASSERT_TRUE(result.ok()) << result.error().description();
  EXPECT_EQ(result->exitStatus, 128 + SIGKILL);
  EXPECT_FALSE(result->timedOut);
}

// An orderly quit returns only once the logs have written what was queued to them (the last turn
// of the conversation among it): what is still being written when the exit handlers run is lost.
TEST_F(DelegateTest, AnOrderlyQuitWaitsForTheLogsLastLines) {
  launch();
  SerialQueue log("test.log");
  std::atomic<bool> written = false;
  log.async([&written] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    written = true;
  });
  delegate->applicationWillTerminate();
  EXPECT_TRUE(written);
}

TEST_F(DelegateTest, RealtimeHooksAskTheLiveConversationOnlyWhileItIsRunningAndAwaitingAnAnswer) {
  launch();
  // The realtime service's wiring installs its factory; the access rule still needs a key.
  FakeRealtimeLink* fake = startRealtime();
  ASSERT_NE(fake, nullptr);
  struct Row {
    bool running, awaiting;
    bool answered;
  };
  for (Row row : {Row{false, true, false}, Row{true, false, false}, Row{true, true, true}}) {
    fake->running = row.running;
    fake->awaiting = row.awaiting;
    const int before = fake->confirms;
    EXPECT_EQ(session().confirmViaRealtime(), row.answered);
    EXPECT_EQ(fake->confirms - before, row.answered ? 1 : 0);
    EXPECT_EQ(session().denyViaRealtime(), row.answered);
  }
  fake->running = true;
  EXPECT_TRUE(session().isRealtimeActive());
  session().routeTypedTextToRealtime("book it");
  EXPECT_EQ(fake->typed, std::vector<std::string>{"book it"});
  delegate->appSettings().setMicMuted(true);
  EXPECT_EQ(fake->micMuted, std::optional<bool>(true));
}

TEST_F(DelegateTest, RealtimeAccessKeepsItsRuleButAnswersFalseWithoutAFactoryAndForgetsTheKeyOnAnySettingsChange) {
  launch(false);
  AppSettings& settings = delegate->appSettings();
  settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  settings.setHasKestroSessionSaved(false);
  EXPECT_FALSE(delegate->hasRealtimeVoiceAccess());  // no key
  rig.keychain.save(KeychainStore::Slot::brain, "sk-realtime");
  EXPECT_FALSE(delegate->hasRealtimeVoiceAccess());  // the absent key is cached
  delegate->installRealtimeFactory([] { return std::make_unique<FakeRealtimeLink>(); });
  EXPECT_FALSE(delegate->hasRealtimeVoiceAccess());
  settings.setVoiceEnabled(!settings.voiceEnabled());  // any change empties the cache
  EXPECT_TRUE(delegate->hasRealtimeVoiceAccess());
  settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  EXPECT_FALSE(delegate->hasRealtimeVoiceAccess());  // managed: only a stored session counts
  settings.setHasKestroSessionSaved(true);
  EXPECT_TRUE(delegate->hasRealtimeVoiceAccess());
  delegate->installRealtimeFactory(nullptr);
  EXPECT_FALSE(delegate->hasRealtimeVoiceAccess());
}

TEST(HUDPresentationRule, EachInputVetoesOrWishesAsTheRuleSays) {
  struct Row {
    HUDPresentationInputs in;
    bool presented;
  };
  const Row rows[] = {
      {{false, false, false, false, false, true}, false},  // nothing wants it
      {{true, false, false, false, false, true}, true},    // a session
      {{false, true, false, false, false, true}, true},    // the session wants it
      {{false, false, false, true, false, true}, true},    // the linger alone
      {{false, false, false, false, true, true}, true},    // a live realtime conversation
      {{true, true, true, true, true, true}, false},       // the user put it away
      {{true, true, false, true, true, false}, false},     // the HUD is off in the settings
  };
  for (const Row& row : rows) EXPECT_EQ(hudPresentationRule(row.in), row.presented);
}

TEST_F(DelegateTest, ThePresentationFollowsTheRuleOnceForEachChangeOfItsResult) {
  launch();
  std::vector<bool> deliveries;
  HUDPresentationFollower follower(session(), delegate->appSettings(), [&](bool p) { deliveries.push_back(p); });
  drainQueued();
  EXPECT_EQ(deliveries, std::vector<bool>{false});  // the first value, on a later turn
  session().setHudVisible(true);
  session().setHudVisible(true);  // no change of the result
  drainQueued();
  session().beginSession(SessionStartSource::menu);  // already presented: no delivery
  drainQueued();
  EXPECT_EQ(deliveries, (std::vector<bool>{false, true}));
  delegate->appSettings().setHudEnabled(false);
  drainQueued();
  EXPECT_EQ(deliveries, (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(delegate->hudCurrentlyShown());
}

TEST_F(DelegateTest, TheReconcilerRepairsRealtimeDriftAndRepresentsAMissingPanelLoggingOnce) {
  launch();
  FakeRealtimeLink* fake = startRealtime();
  ASSERT_NE(fake, nullptr);
  SessionModel& s = session();

  // A live conversation with no panel is surfaced within one pass (2 s).
  fake->running = true;
  rig.scheduler.advance(2.0);
  drainQueued();
  EXPECT_TRUE(s.realtimeSessionLive());
  EXPECT_TRUE(s.hudVisible());
  EXPECT_TRUE(delegate->hud()->isOnScreen());

  // The panel dropped by the window system: re-presented every pass, logged once.
  const auto logged = [&](const std::string& start) {
    return std::count_if(rig.logLines.begin(), rig.logLines.end(),
                         [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  for (int pass = 0; pass < 3; ++pass) {
    delegate->hud()->panel()->hide();
    rig.scheduler.advance(2.0);
    EXPECT_TRUE(delegate->hud()->isOnScreen());
  }
  EXPECT_EQ(logged("[Kestro][hud] reconciler: HUD should be up"), 1);

  // A conversation that died with its mirror still up, no classic session: cleared to idle.
  fake->running = false;
  s.setState(HUDState::speaking);
  rig.scheduler.advance(2.0);
  EXPECT_FALSE(s.realtimeSessionLive());
  EXPECT_EQ(s.state(), HUDState::idle);
  EXPECT_EQ(logged("[Kestro][hud] reconciler: dead session"), 1);

  // Suppressed by the user: a live conversation does not bring the panel back.
  s.setHudVisible(false);
  s.setHudSuppressedByUser(true);
  fake->running = true;
  rig.scheduler.advance(2.0);
  EXPECT_FALSE(s.hudVisible());
}

TEST_F(DelegateTest, ThePanelFollowsTheActiveScreenWhileShownAndADesktopSwitchBurstReanchorsOnce) {
  launch(true, [&] {
    rig.screens->setScreens({platform::SimScreens::screen({0, 0, 1440, 900}, 1, 1, true),
                             platform::SimScreens::screen({1440, 0, 1280, 800}, 1, 2, false)});
  });
  session().setHudVisible(true);
  drainQueued();
  FloatingHUDController& hud = *delegate->hud();
  ASSERT_TRUE(delegate->isHUDScreenFollowActive());
  ASSERT_EQ(hud.anchoredScreenNumber(), std::optional<std::uint32_t>(1));

  // Three desktop switches 50 ms apart: one re-anchoring, 120 ms after the last.
  rig.screens->setMain(2);
  for (int i = 0; i < 3; ++i) {
    rig.workspace->switchDesktop();
    rig.scheduler.advance(0.05);
  }
  rig.scheduler.advance(0.06);  // 110 ms after the last switch
  EXPECT_EQ(hud.anchoredScreenNumber(), std::optional<std::uint32_t>(1));
  rig.scheduler.advance(0.02);
  EXPECT_EQ(hud.anchoredScreenNumber(), std::optional<std::uint32_t>(2));

  // The follow timer moves it within 0.4 s; once the panel is put away it no longer follows.
  rig.screens->setMain(1);
  rig.scheduler.advance(0.4);
  EXPECT_EQ(hud.anchoredScreenNumber(), std::optional<std::uint32_t>(1));
  session().setHudVisible(false);
  drainQueued();
  EXPECT_FALSE(delegate->isHUDScreenFollowActive());
}

TEST_F(DelegateTest, GesturesOpenSessionsKeepListeningAndPutTheAssistantAway) {
  launch();
  SessionModel& s = session();
  // A double tap opens a classic session that listens.
  monitor().onStart();
  EXPECT_TRUE(s.activeSession());
  EXPECT_TRUE(delegate->hudCurrentlyShown());

  // While it listens, a double tap leaves it listening.
  s.setState(HUDState::listening);
  monitor().onStart();
  EXPECT_EQ(s.state(), HUDState::listening);
  // While a confirmation waits, nothing changes.
  s.setState(HUDState::awaitingConfirm);
  monitor().onStart();
  EXPECT_EQ(s.state(), HUDState::awaitingConfirm);

  // A triple tap hides at once, even during the linger.
  ASSERT_TRUE(monitor().endGate());
  monitor().onEnd();
  EXPECT_FALSE(s.activeSession());
  EXPECT_TRUE(s.hudSuppressedByUser());
  EXPECT_FALSE(s.hudLingering());
  EXPECT_FALSE(delegate->hudCurrentlyShown());
  EXPECT_FALSE(monitor().endGate());  // nothing to end: a triple tap starts

  // Muted: the start gesture opens typing mode instead of listening; again does nothing.
  delegate->appSettings().setMicMuted(true);
  monitor().onStart();
  EXPECT_TRUE(s.isTypingMode());
  EXPECT_FALSE(s.hudSuppressedByUser());
  monitor().onStart();
  EXPECT_TRUE(s.isTypingMode());
  // A double tap of Control closes typing mode.
  monitor().onTypeStart();
  EXPECT_FALSE(s.isTypingMode());
}

// What later starts ask for (`kestro`, `--talk`, `--type`, `--settings`), and the desktop's talk
// and type shortcuts: through the gestures' own paths.
TEST_F(DelegateTest, LaterStartsAndTheDesktopsShortcutsDoWhatTheGesturesDo) {
  std::vector<std::string> opened;
  rig.defaults.setInteger("Kestro.onboardingVersion", 4);
  rig.storeSession();
  delegate = rig.makeDelegate();
  delegate->windows().settings = [&] { opened.push_back("settings"); };
  delegate->applicationDidFinishLaunching();
  // A first start without a request asks for nothing more; one that comes before the launch
  // decision waits for it.
  delegate->handleLaunchRequest(LaunchRequest::show, true);
  delegate->handleLaunchRequest(LaunchRequest::settings, false);
  EXPECT_TRUE(opened.empty());
  ASSERT_TRUE(testing::waitUntil([&] { return testing::launchSettled(*delegate); }));
  drainQueued();
  EXPECT_EQ(opened, std::vector<std::string>{"settings"});
  SessionModel& s = session();
  EXPECT_FALSE(delegate->hudCurrentlyShown());

  delegate->handleLaunchRequest(LaunchRequest::show, false);
  EXPECT_TRUE(delegate->hudCurrentlyShown());
  delegate->hideHUD();
  // --talk opens a session, and again ends it.
  delegate->handleLaunchRequest(LaunchRequest::talk, false);
  settle();
  EXPECT_TRUE(s.activeSession());
  rig.scheduler.advance(2.0);
  delegate->handleLaunchRequest(LaunchRequest::talk, false);
  settle();
  EXPECT_FALSE(s.activeSession());
  EXPECT_FALSE(delegate->hudCurrentlyShown());
  // --type opens the typing row, and again closes it.
  delegate->handleLaunchRequest(LaunchRequest::type, false);
  settle();
  EXPECT_TRUE(s.isTypingMode());
  rig.scheduler.advance(1.0);
  delegate->handleLaunchRequest(LaunchRequest::type, false);
  settle();
  EXPECT_FALSE(s.isTypingMode());

  // The desktop's shortcuts, started with the monitor: two presses of the talk shortcut open a
  // session as a double tap does; the type shortcut toggles typing.
  EXPECT_EQ(rig.desktopShortcuts->starts, 1);
  delegate->hideHUD();
  rig.scheduler.advance(2.0);
  for (int press = 0; press < 2; ++press) {
    rig.desktopShortcuts->press(platform::DesktopShortcut::talk);
    rig.scheduler.advance(0.05);
    rig.desktopShortcuts->release(platform::DesktopShortcut::talk);
    rig.scheduler.advance(0.15);
  }
  rig.scheduler.advance(TapWakeMonitor::startDelay);
  settle();
  EXPECT_TRUE(s.activeSession());
  rig.desktopShortcuts->press(platform::DesktopShortcut::type);
  settle();
  EXPECT_TRUE(s.isTypingMode());

  // In a live conversation's push-to-talk mode, holding the talk shortcut is the held turn.
  FakeRealtimeLink* conversation = startRealtime();
  ASSERT_NE(conversation, nullptr);
  conversation->running = true;
  conversation->current = RealtimeLink::State::live;
  conversation->pushToTalk = true;
  rig.desktopShortcuts->press(platform::DesktopShortcut::talk);
  rig.scheduler.advance(1.0);
  rig.desktopShortcuts->release(platform::DesktopShortcut::talk);
  settle();
  EXPECT_EQ(conversation->pttBegins, 1);
  EXPECT_EQ(conversation->pttEnds, 1);
  EXPECT_EQ(conversation->pttCancels, 0);
}

// A desktop that keeps its keys to itself and has no tray (stock GNOME on Wayland): the tray's
// words, the line on standard error and the first window say how to reach Kestro there, in the
// desktop's shortcuts once they are told, never in gestures nobody can see.
TEST_F(DelegateTest, WithoutATrayOrTheGesturesKestroSaysHowToReachIt) {
  launch(false, [&] { rig.keys->setTrusted(false); });
  ASSERT_FALSE(delegate->desktopReach().trayHost);  // offscreen: no tray host
  EXPECT_FALSE(delegate->desktopReach().gesturesHeard);
  auto noTrayLines = [&] {
    return std::count_if(rig.logLines.begin(), rig.logLines.end(),
                         [](const std::string& l) { return l.find("has no tray") != std::string::npos; });
  };
  // Not before the desktop has said whether it binds the shortcuts.
  EXPECT_EQ(noTrayLines(), 0);
  rig.desktopShortcuts->setUnavailable("The desktop offers no GlobalShortcuts portal.");
  ASSERT_EQ(noTrayLines(), 1);
  const auto line = std::find_if(rig.logLines.begin(), rig.logLines.end(),
                                 [](const std::string& l) { return l.find("has no tray") != std::string::npos; });
  EXPECT_NE(line->find(" --talk\u201d and "), std::string::npos) << *line;
  EXPECT_EQ(line->find("double-tap"), std::string::npos) << *line;
  SignInWindowController* window = delegate->signInWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_NE(window->reachNote().toStdString().find("To bring Kestro back, open it from"), std::string::npos)
      << window->reachNote().toStdString();
  EXPECT_EQ(delegate->statusMenu()->trayIcon()->toolTip().toStdString(), StatusMenu::kLockedTooltip);
  // A sentence that sends the user to Settings names what opens it here, not a tray icon.
  const std::string signIn = LLMCompletionError::noKestroSession().errorDescription();
  EXPECT_EQ(signIn.find("tray"), std::string::npos) << signIn;
  EXPECT_NE(signIn.find(" --settings)"), std::string::npos) << signIn;

  // The desktop's portal binds them after all: its keys, everywhere, and the line is not said again.
  rig.desktopShortcuts->setBound("Ctrl+Alt+K", "Ctrl+Alt+Shift+K");
  EXPECT_EQ(noTrayLines(), 1);
  EXPECT_NE(window->reachNote().toStdString().find("Press Ctrl+Alt+K to talk"), std::string::npos);
  delegate->statusMenu()->setLocked(false);
  EXPECT_EQ(delegate->statusMenu()->trayIcon()->toolTip().toStdString(),
            "Kestro \u2014 press Ctrl+Alt+K twice to start, hold it to talk, Ctrl+Alt+Shift+K to type");
  EXPECT_NE(delegate->statusMenu()->action(QStringLiteral("Type to Kestro (Ctrl+Alt+Shift+K)")), nullptr);
}

TEST_F(DelegateTest, BeforeTheLaunchDecisionGesturesAreOnlyObserved) {
  rig.storeSession();
  delegate = rig.makeDelegate();
  delegate->applicationDidFinishLaunching();
  EXPECT_TRUE(monitor().actionsSuppressed());  // the probe has not answered yet
  ASSERT_TRUE(testing::waitUntil([&] { return delegate->launchDecisionResolved(); }));
  EXPECT_FALSE(monitor().actionsSuppressed());
}

TEST_F(DelegateTest, WithoutASessionTheSignInWindowGatesUseUntilItsSignInUnlocksIt) {
  testing::FakeAccountService service;
  service.addAccount({"ann@example.com", "correct horse battery", "u1", true, true});
  rig.defaults.setString(AppSettings::Keys::kestroAPIBaseURL, service.baseURL());
  launch(false);
  EXPECT_FALSE(delegate->authenticationResolved());
  EXPECT_TRUE(monitor().actionsSuppressed());
  EXPECT_FALSE(delegate->appSettings().hasKestroSessionSaved());
  SignInWindowController* window = delegate->signInWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isWindowVisible());
  EXPECT_EQ(window->window()->windowTitle(), "Set up Kestro");
  EXPECT_EQ(window->model().step(), SignInFlowModel::Step::chooseMode);
  EXPECT_FALSE(window->openedFromSettings());
  // "Settings…" and "Start session" before sign-in bring the same window forward, never open.
  delegate->openSettings();
  delegate->startSession();
  EXPECT_EQ(delegate->signInWindow(), window);
  EXPECT_FALSE(session().activeSession());
  EXPECT_TRUE(rig.alerts->trayMessages.empty());
  EXPECT_TRUE(rig.alerts->alerts.empty());
  // "End session" works without an account.
  delegate->endSession();

  // Signed in through the window: stored, announced, unlocked once the success page has shown.
  SignInFlowModel& flow = window->model();
  flow.chooseSignIn();
  flow.setEmail("Ann@Example.com");
  flow.setPassword("correct horse battery");
  flow.submitSignIn();
  ASSERT_TRUE(testing::waitUntil([&] { return flow.step() == SignInFlowModel::Step::success; }));
  EXPECT_FALSE(delegate->authenticationResolved());
  rig.scheduler.advance(SignInFlowModel::kSuccessPauseSeconds);
  EXPECT_TRUE(delegate->authenticationResolved());
  EXPECT_FALSE(monitor().actionsSuppressed());
  EXPECT_FALSE(window->isWindowVisible());
  EXPECT_TRUE(delegate->appSettings().hasKestroSessionSaved());
  EXPECT_EQ(delegate->appSettings().kestroSignedInEmail(), std::optional<std::string>("ann@example.com"));
  EXPECT_TRUE(rig.alerts->alerts.empty());  // walkthrough done, a session saved: no model-setup prompt

  // The account screens' request: a new window, returning with the hint's address, opened from
  // the settings (use was unlocked).
  emit AppEvents::instance().presentSignInRequested();
  ASSERT_NE(delegate->signInWindow(), nullptr);
  EXPECT_TRUE(delegate->signInWindow()->openedFromSettings());
  EXPECT_EQ(delegate->signInWindow()->window()->windowTitle(), "Sign back in to Kestro");
  EXPECT_EQ(delegate->signInWindow()->model().email(), "ann@example.com");
}

TEST_F(DelegateTest, TheSignInHookGetsTheHintsEmailAndUnlocksOnlyWithAStoredToken) {
  SessionPresence(rig.defaults).record(std::string("bo@example.com"), std::string("u2"), rig.clock.now());
  std::vector<SignInRequest> requests;
  delegate = rig.makeDelegate();
  delegate->windows().signIn = [&](SignInRequest r) { requests.push_back(std::move(r)); };
  rig.defaults.setInteger("Kestro.onboardingVersion", 4);
  delegate->applicationDidFinishLaunching();
  ASSERT_TRUE(testing::waitUntil([&] { return !requests.empty(); }));
  EXPECT_EQ(requests[0].prefillEmail, std::optional<std::string>("bo@example.com"));
  EXPECT_TRUE(requests[0].returning);
  EXPECT_FALSE(requests[0].openedFromSettings);
  // Finished without signing in: still locked.
  requests[0].onFinished();
  EXPECT_FALSE(delegate->authenticationResolved());
  // Signed in (the window stored the session).
  rig.storeSession("bo@example.com");
  requests[0].onFinished();
  EXPECT_TRUE(delegate->authenticationResolved());
  // A request of the account screens: prefilled, opened from the settings (signed in now).
  emit AppEvents::instance().presentSignInRequested();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].openedFromSettings);
}

// Locked (no account session): the tray says so, and the start and typing gestures, which the
// monitor only observes, ask for the sign-in window instead of doing nothing. Signed in, the
// tray's words go and the gestures are the assistant's again.
TEST_F(DelegateTest, WhileLockedTheTraySaysSoAndTheStartAndTypingGesturesAskForTheSignIn) {
  std::vector<SignInRequest> requests;
  delegate = rig.makeDelegate();
  delegate->windows().signIn = [&](SignInRequest r) { requests.push_back(std::move(r)); };
  rig.defaults.setInteger("Kestro.onboardingVersion", 4);
  delegate->applicationDidFinishLaunching();
  ASSERT_TRUE(testing::waitUntil([&] { return delegate->launchDecisionResolved(); }));
  ASSERT_EQ(requests.size(), 1u);
  StatusMenu* menu = delegate->statusMenu();
  EXPECT_TRUE(menu->isLocked());
  EXPECT_EQ(menu->trayIcon()->toolTip().toStdString(), StatusMenu::kLockedTooltip);
  QAction* line = menu->menu()->actions().front();
  EXPECT_EQ(line->text().toStdString(), StatusMenu::kLockedLine);
  EXPECT_TRUE(line->isVisible());
  EXPECT_FALSE(line->isEnabled());

  EXPECT_TRUE(monitor().actionsSuppressed());
  ASSERT_TRUE(monitor().onGestureObserved);
  monitor().onGestureObserved(WakeGesture::optionDouble);
  monitor().onGestureObserved(WakeGesture::controlDouble);
  EXPECT_EQ(requests.size(), 3u);
  monitor().onGestureObserved(WakeGesture::optionSingle);
  monitor().onGestureObserved(WakeGesture::optionTriple);
  EXPECT_EQ(requests.size(), 3u);
  EXPECT_FALSE(session().activeSession());

  rig.storeSession();
  requests.back().onFinished();
  ASSERT_TRUE(delegate->authenticationResolved());
  EXPECT_FALSE(menu->isLocked());
  EXPECT_EQ(menu->trayIcon()->toolTip().toStdString(), StatusMenu::kTooltip);
  EXPECT_FALSE(line->isVisible());
  monitor().onGestureObserved(WakeGesture::optionDouble);
  EXPECT_EQ(requests.size(), 3u);
}

TEST_F(DelegateTest, ASignedInFirstLaunchOpensTheWalkthroughWiredToTheRunningApplication) {
  rig.storeSession();
  delegate = rig.makeDelegate();
  delegate->applicationDidFinishLaunching();
  ASSERT_TRUE(testing::waitUntil([&] { return delegate->walkthrough() != nullptr; }));
  OnboardingWindowController& first = *delegate->walkthrough();
  EXPECT_TRUE(first.window().isVisible());
  EXPECT_EQ(first.window().windowTitle(), "Welcome to Kestro");
  // Instead of the one-time model-setup prompt.
  EXPECT_FALSE(rig.defaults.plainBool("Kestro.llmSetupPrompted"));

  // The wake monitor's gestures reach the walkthrough, and act on nothing while it practises.
  OnboardingModel& model = first.model();
  EXPECT_FALSE(monitor().actionsSuppressed());
  while (model.step() != OnboardingStep::wakeGesture) model.next();
  EXPECT_TRUE(monitor().actionsSuppressed());
  monitor().onGestureObserved(WakeGesture::optionDouble);
  EXPECT_TRUE(model.satisfiedSteps().count(OnboardingStep::wakeGesture));
  EXPECT_FALSE(session().activeSession());

  // The menu brings the open one back on its page; once it was closed, a fresh one.
  const OnboardingStep was = model.step();
  delegate->statusMenu()->action("Setup walkthrough\u2026")->trigger();
  ASSERT_EQ(delegate->walkthrough(), &first);
  EXPECT_EQ(first.model().step(), was);
  first.closeWindow();
  delegate->statusMenu()->action("Setup walkthrough\u2026")->trigger();
  ASSERT_NE(delegate->walkthrough(), nullptr);
  EXPECT_EQ(delegate->walkthrough()->model().step(), OnboardingStep::welcome);
  EXPECT_TRUE(delegate->walkthrough()->window().isVisible());

  // Finished: the next launch goes to the model-setup rule instead.
  delegate->walkthrough()->model().finish();
  EXPECT_EQ(rig.defaults.integerValue("Kestro.onboardingVersion"), 4);
}

TEST_F(DelegateTest, SigningInOnAFirstRunOpensTheWalkthrough) {
  std::vector<SignInRequest> requests;
  delegate = rig.makeDelegate();
  delegate->windows().signIn = [&](SignInRequest r) { requests.push_back(std::move(r)); };
  delegate->applicationDidFinishLaunching();
  ASSERT_TRUE(testing::waitUntil([&] { return !requests.empty(); }));
  EXPECT_EQ(delegate->walkthrough(), nullptr);
  rig.storeSession();
  requests[0].onFinished();
  ASSERT_NE(delegate->walkthrough(), nullptr);
  EXPECT_TRUE(delegate->walkthrough()->window().isVisible());
}

TEST_F(DelegateTest, ScreenToolsThatCannotWorkAreRefusedWithWhatToDo) {
  launch();
  rig.permissions->set(PermissionKind::screenRecording, PermissionState::denied, "This is a Wayland session.");
  rig.permissions->edit().accessibilityBlock = platform::AccessibilityBlock::noX11Input;
  ASSERT_NE(delegate->toolRouter(), nullptr);
  const ToolExecutionResult shot =
      testing::runTask(delegate->toolRouter()->execute(ToolCall("t1", "take_screenshot", {}, ToolOrigin{}, std::nullopt)));
  EXPECT_FALSE(shot.success);
  EXPECT_EQ(shot.humanMessage, PreflightRules::kScreenshotMessage);
  ASSERT_NE(delegate->permissionPreflight(), nullptr);
  EXPECT_EQ(delegate->permissionPreflight()->check("screen_act")->message, PreflightRules::kNoX11Message);
  // The delegated agent asks the same check before its own screen steps.
  const auto agentRefusal = delegate->voiceAgent().permissionPreflight("screen_act");
  ASSERT_TRUE(agentRefusal.has_value());
  EXPECT_EQ(agentRefusal->message, PreflightRules::kNoX11Message);
}

TEST_F(DelegateTest, TheLaunchDecisionAppliesTheStoredSessionAndWarmsTheModelHost) {
  launch();
  EXPECT_TRUE(delegate->authenticationResolved());
  EXPECT_TRUE(delegate->appSettings().hasKestroSessionSaved());
  EXPECT_EQ(delegate->appSettings().kestroSignedInEmail(), std::optional<std::string>("ann@example.com"));
  // Walkthrough done, managed mode with a session: no prompt, no window.
  EXPECT_TRUE(rig.alerts->alerts.empty());
  EXPECT_TRUE(rig.alerts->trayMessages.empty());
}

// A highlight the menu was left with while closed (keys a busy program read after it closed) is
// gone when it opens again: the keys a user presses count from the first entry.
TEST_F(DelegateTest, TheMenuOpensWithNoEntryHighlighted) {
  launch();
  StatusMenu* status = delegate->statusMenu();
  ASSERT_NE(status, nullptr);
  QMenu* menu = status->menu();
  menu->setActiveAction(status->action("Transcript\u2026"));
  ASSERT_EQ(menu->activeAction(), status->action("Transcript\u2026"));
  menu->popup(QPoint(20, 20));
  EXPECT_EQ(menu->activeAction(), nullptr);
  menu->hide();
}

TEST_F(DelegateTest, TheMenuHasItsNineteenEntriesAndRetitlesShowAndHide) {
  launch();
  StatusMenu* menu = delegate->statusMenu();
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> titles;
  for (QAction* a : menu->menu()->actions()) titles.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  const std::vector<std::string> expected = {
      "Show panel", "-", "Settings\u2026", "Check for Updates\u2026", "Setup walkthrough\u2026", "Background tasks\u2026",
      "Morning drafts\u2026", "Transcript\u2026", "Smart Reader\u2026", "Test the assistant\u2019s connection\u2026",
      "Test web search\u2026", "-", "Start session", "Type to Kestro (double-tap Ctrl)", "End session", "-",
      "Open receipts folder", "-", "Quit"};
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(menu->action("Quit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
  EXPECT_EQ(menu->action("Settings\u2026")->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));

  auto open = [&] {
    emit menu->menu()->aboutToShow();
    const std::string title = menu->hudToggleItem()->text().toStdString();
    emit menu->menu()->aboutToHide();
    return title;
  };
  EXPECT_EQ(open(), "Show panel");
  menu->hudToggleItem()->trigger();  // Show panel: shown even without a session
  EXPECT_TRUE(session().hudVisible());
  EXPECT_EQ(open(), "Hide panel");
  menu->hudToggleItem()->trigger();
  EXPECT_TRUE(session().hudSuppressedByUser());
  EXPECT_EQ(open(), "Show panel");
  EXPECT_TRUE(delegate->appSettings().hudEnabled());

  // Start session from the menu: a menu session; End session ends it.
  menu->action("Start session")->trigger();
  EXPECT_TRUE(session().activeSession());
  EXPECT_EQ(session().lastSessionStart(), std::optional(SessionStartSource::menu));
  menu->action("End session")->trigger();
  EXPECT_FALSE(session().activeSession());

  // The settings window: made once, shown again (the same window) at every opening.
  menu->action("Settings\u2026")->trigger();
  SettingsWindowController* settingsWindow = delegate->settingsWindow();
  ASSERT_NE(settingsWindow, nullptr);
  EXPECT_TRUE(settingsWindow->isVisible());
  EXPECT_EQ(settingsWindow->windowTitle(), "Kestro Settings");
  // Integrations holds the MCP servers section over the application's own registry.
  auto* servers = settingsWindow->findChild<MCPServersView*>();
  ASSERT_NE(servers, nullptr);
  EXPECT_TRUE(testing::waitUntil([&] { return servers->model().loaded(); }));
  // With the connected-apps block over the application's own provisioning (the default file has
  // the connected-apps server).
  EXPECT_TRUE(servers->connectedAppsBlock()->findChild<QPushButton*>("limitApps"));
  settingsWindow->close();
  menu->action("Settings\u2026")->trigger();
  EXPECT_EQ(delegate->settingsWindow(), settingsWindow);
  EXPECT_TRUE(settingsWindow->isVisible());
  settingsWindow->close();
  // The background threads' list, from the program's thread manager.
  menu->action("Background tasks\u2026")->trigger();
  menu->action("Test web search\u2026")->trigger();
  ASSERT_EQ(rig.alerts->alerts.size(), 2u);
  // None yet: the window says so in a sentence, and how one starts.
  ASSERT_EQ(AgentThreadManager::shared().summaryList(), AgentThreads::noThreadsText);
  EXPECT_EQ(rig.alerts->alerts[0].message, "No background tasks are running.");
  EXPECT_EQ(rig.alerts->alerts[0].informative,
            "Start an ask with \u201cin the background\u201d and it shows up here while it runs.");
  EXPECT_EQ(rig.alerts->alerts[1].message, "Web search key missing");
  // The smart reader's summary opens its panel, loading, and says there what it could not read.
  menu->action("Smart Reader\u2026")->trigger();
  ArticleReaderPresentation& reader = delegate->readers()->presentation();
  EXPECT_TRUE(reader.isPresented());
  EXPECT_EQ(reader.title(), "Summary");
  ASSERT_TRUE(testing::waitUntil([&] { return !reader.isLoading(); }));
  EXPECT_TRUE(reader.errorMessage().has_value());
  EXPECT_EQ(rig.alerts->alerts.size(), 2u) << "the panel, not an alert";
  // Filled hooks are called instead.
  int settingsOpened = 0;
  delegate->windows().settings = [&] { ++settingsOpened; };
  menu->action("Settings\u2026")->trigger();
  EXPECT_EQ(settingsOpened, 1);

  menu->action("Quit")->trigger();
  EXPECT_EQ(rig.terminations, 1);
}

TEST_F(DelegateTest, TheVoiceGuardHoldsTheListenerWhileAnAnswerIsOnItsWay) {
  launch();
  SessionModel& s = session();
  s.beginSession(SessionStartSource::menu);
  s.setState(HUDState::thinking);
  EXPECT_TRUE(delegate->isVoiceOutputBlockingMic());
  delegate->appSettings().setVoiceEnabled(false);
  EXPECT_FALSE(delegate->isVoiceOutputBlockingMic());
  delegate->appSettings().setVoiceEnabled(true);
  s.setState(HUDState::speaking);
  EXPECT_FALSE(delegate->isVoiceOutputBlockingMic());
  // The narrator starting to speak reaches the listener's flag.
  s.narrator()->handle(ResponseNarrator::Say{"Hello there."});
  drainQueued();
  EXPECT_TRUE(delegate->wake()->isNarratorSpeaking());
}

TEST_F(DelegateTest, SoundCuesFollowTheSessionAndItsStates) {
  launch();
  SessionModel& s = session();
  const auto cues = [&] { return rig.cueOutput->enqueueCount(); };
  auto playedAfter = [&](const std::function<void()>& change) {
    const auto before = cues();
    change();
    drainQueued();
    delegate->voiceStack()->soundEffects().waitUntilQueued();
    return cues() > before;
  };
  EXPECT_TRUE(playedAfter([&] { s.beginSession(SessionStartSource::menu); }));  // wake
  EXPECT_TRUE(playedAfter([&] { s.setState(HUDState::thinking); }));
  EXPECT_FALSE(playedAfter([&] { s.setState(HUDState::executing); }));
  EXPECT_TRUE(playedAfter([&] { s.setState(HUDState::error); }));
  delegate->appSettings().setSoundEffectsEnabled(false);
  EXPECT_FALSE(playedAfter([&] { s.setState(HUDState::speaking); }));
}

TEST_F(DelegateTest, WakingTheMachineRestartsTheKeyMonitorAndStopsARealtimeSessionWithADeadEngine) {
  launch();
  FakeRealtimeLink* fake = startRealtime();
  fake->running = true;
  const std::size_t tapsBefore = rig.keys->tapsMade();
  rig.display->wakeScreens();  // no realtime check on a display wake
  EXPECT_EQ(fake->stops, 0);
  fake->engineRunning = false;
  rig.display->wake();
  EXPECT_EQ(fake->stops, 1);
  rig.scheduler.advance(3.0);
  EXPECT_GT(rig.keys->tapsMade(), tapsBefore);
}

// Cards planned overnight wait while a conversation runs; one that died with its audio engine in
// the sleep is stopped first, so the wake puts the cards up.
TEST_F(DelegateTest, AWakeStopsADeadConversationBeforeLookingAtTheMorningCards) {
  // Noon in the system's zone: past the morning hour.
  rig.clock.advance(std::chrono::hours((36 - text::localTime(rig.clock.now()).hour) % 24));
  MorningDraftItem card;
  card.id = "A";
  card.createdAt = rig.clock.now() - std::chrono::hours(5);
  card.title = "Pantry brief";
  card.taskPrompt = "Finish it.";
  card.status = MorningDraftItem::Status::ready;
  card.dedupeKey = "A";
  MorningDraftStore(rig.home.path() / MorningDraftStore::fileName, rig.clock.now()).replaceLatest({card}, rig.clock.now());
  launch();
  FakeRealtimeLink* fake = startRealtime();
  fake->running = true;
  settle();  // the look right after launch: a conversation is on
  DraftSatelliteController& drafts = delegate->screenShowing()->draftSatellites();
  EXPECT_EQ(drafts.panelCount(), 0u);
  EXPECT_TRUE(rig.receiptsOf("morning_drafts_auto").empty());

  rig.display->wakeScreens();  // a display wake leaves the conversation alone, and with it the cards
  EXPECT_EQ(drafts.panelCount(), 0u);
  fake->engineRunning = false;
  rig.display->wake();
  EXPECT_EQ(fake->stops, 1);
  EXPECT_EQ(drafts.panelCount(), 1u);
  const auto shown = rig.receiptsOf("morning_drafts_auto");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].detail.at("outcome"), "presented");
}

// KESTRO_DEBUG_PRESENT_SATELLITES=1 puts the live cards up 2 s after launch whatever the hour;
// any other value, or no live card, shows nothing.
TEST(DelegateLaunch, TheDebugSwitchPutsTheLiveCardsUpTwoSecondsAfterLaunch) {
  struct Case {
    const char* value;
    bool withCard;
    std::size_t panels;
  };
  for (const Case& c : {Case{"1", true, 1}, Case{"true", true, 0}, Case{"1", false, 0}}) {
    SCOPED_TRACE(std::string(c.value) + (c.withCard ? " with a card" : " without cards"));
    ShellRig rig;
    // Five in the morning in the system's zone: before the morning hour, the presenter shows nothing.
    rig.clock.advance(std::chrono::hours((29 - text::localTime(rig.clock.now()).hour) % 24));
    if (c.withCard) {
      MorningDraftItem card;
      card.id = "A";
      card.createdAt = rig.clock.now() - std::chrono::hours(1);
      card.title = "Pantry brief";
      card.taskPrompt = "Finish it.";
      card.dedupeKey = "A";
      MorningDraftStore(rig.home.path() / MorningDraftStore::fileName, rig.clock.now())
          .replaceLatest({card}, rig.clock.now());
    }
    setenv("KESTRO_DEBUG_PRESENT_SATELLITES", c.value, 1);
    auto delegate = rig.makeDelegate();
    delegate->applicationDidFinishLaunching();
    unsetenv("KESTRO_DEBUG_PRESENT_SATELLITES");
    drainQueued();
    DraftSatelliteController& drafts = delegate->screenShowing()->draftSatellites();
    rig.scheduler.advance(1.9);
    EXPECT_EQ(drafts.panelCount(), 0u);
    rig.scheduler.advance(0.1);
    EXPECT_EQ(drafts.panelCount(), c.panels);
    EXPECT_TRUE(rig.receiptsOf("morning_drafts_auto").empty());
  }
}

// No catalog tool of the launched program answers with an empty slot.
TEST_F(DelegateTest, EveryCatalogToolHasItsRoutineInTheLaunchedProgram) {
  launch();
  for (const ToolDefinition& definition : ToolCatalog::all())
    EXPECT_TRUE(delegate->toolRouter()->handlers().contains(definition.name)) << definition.name;
}

// The proactive services are built at launch over the session; the session's chips judge the
// user's presence by the same idle time.
TEST_F(DelegateTest, TheProactiveServicesRunOnTheLaunchedSessionAndItsIdleTime) {
  launch();
  ASSERT_NE(delegate->proactive(), nullptr);
  rig.idle->seconds = 85;
  session().presentProactiveSuggestion({"P1", "Pixel fix", 5, "proactive:project:P1", "You haven't touched Pixel fix."});
  ASSERT_TRUE(session().proactiveChip().has_value());
  rig.scheduler.advance(90);
  const auto chips = rig.receiptsOf("proactive_suggestion");
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[1].detail.at("outcome"), "expired_probably_unseen");
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

TEST_F(DelegateTest, ASignOutClosesEverySurfaceOfUseAndAsksForASignInAgain) {
  rig.defaults.setInteger("Kestro.onboardingVersion", 4);
  rig.storeSession();
  SessionPresence(rig.defaults).record(std::string("ann@example.com"), std::string("u1"), rig.clock.now());
  std::vector<SignInRequest> requests;
  int walkthroughCloses = 0, settingsCloses = 0;
  std::optional<bool> visibleFromSettings;  // the sign-in window on screen: none
  delegate = rig.makeDelegate();
  delegate->windows().signIn = [&](SignInRequest r) { requests.push_back(std::move(r)); };
  delegate->windows().visibleSignInOpenedFromSettings = [&] { return visibleFromSettings; };
  delegate->windows().closeSettings = [&] { ++settingsCloses; };
  delegate->windows().closeWalkthrough = [&] { ++walkthroughCloses; };
  delegate->applicationDidFinishLaunching();
  ASSERT_TRUE(testing::waitUntil([&] { return delegate->launchDecisionResolved(); }));
  ASSERT_TRUE(delegate->authenticationResolved());

  // A session written (a renewal, a sign-in) is no sign-out.
  emit AppEvents::instance().managedSessionDidChange();
  EXPECT_TRUE(delegate->authenticationResolved());
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(walkthroughCloses, 0);

  // In use: a typing session on the panel. Signing out locks it all and asks again.
  delegate->windows().closeWalkthrough = [&] { ++walkthroughCloses; };  // the launch installs its own
  SessionModel& s = session();
  s.beginSession(SessionStartSource::menu);
  s.setTypingMode(true);
  s.setHudVisible(true);
  drainQueued();  // the panel's typing row has caught up
  rig.store.clear();
  ASSERT_TRUE(testing::waitUntil([&] { return !delegate->authenticationResolved(); }));
  EXPECT_EQ(walkthroughCloses, 1);
  EXPECT_EQ(settingsCloses, 1);
  EXPECT_FALSE(s.isTypingMode());
  EXPECT_FALSE(s.activeSession());
  EXPECT_FALSE(s.hudVisible());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].prefillEmail, std::optional<std::string>("ann@example.com"));
  EXPECT_TRUE(requests[0].returning);
  EXPECT_FALSE(requests[0].openedFromSettings);
  // Signing in again unlocks use.
  rig.storeSession();
  requests[0].onFinished();
  EXPECT_TRUE(delegate->authenticationResolved());

  // The gate's own window still on screen stays the only one; one opened from the settings
  // gives way to a gating window.
  for (bool fromSettings : {false, true}) {
    visibleFromSettings = fromSettings;
    rig.store.clear();
    drainQueued();
    EXPECT_FALSE(delegate->authenticationResolved());
    EXPECT_EQ(requests.size(), fromSettings ? 2u : 1u) << fromSettings;
    rig.storeSession();
    drainQueued();
    if (fromSettings) requests.back().onFinished();
  }
  // The walkthrough and the settings closed at each sign-out.
  EXPECT_EQ(walkthroughCloses, 3);
}

}  // namespace
}  // namespace kestro
