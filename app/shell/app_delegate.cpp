// The start-up sequence: every long-lived service built once, in one fixed order, with the
// launch timing marks; and the orderly quit.

#include "app/shell/app_delegate.h"

#include "app/automation/guide_seams.h"
#include "app/hud/agent_satellite_presenter.h"
#include "app/hud/animation_visibility.h"
#include "app/shell/screen_showing.h"
#include "app/agent/voice_agent_runner.h"
#include "app/realtime/realtime_audio_graph.h"
#include "app/threads/agent_thread_manager.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdlib>
#include <string_view>

#include <unistd.h>

#include "app/account/managed_usage_model.h"
#include "app/account/managed_session_access.h"
#include "app/account/session_presence.h"
#include "app/account/settings_account_operations.h"
#include "app/account_ui/sign_in_window_controller.h"
#include "app/settings_window/settings_window_controller.h"
#include "app/automation/ax_controller.h"
#include "app/automation/browser_bridge.h"
#include "app/automation/cursor_trail_monitor.h"
#include "app/automation/doc_focus.h"
#include "app/automation/human_typing_engine.h"
#include "app/automation/input_engines.h"
#include "app/automation/screen_region_capture.h"
#include "app/automation/voice_turn_screenshot.h"
#include "app/base/app_events.h"
#include "app/base/serial_queue.h"
#include "app/base/user_defaults.h"
#include "app/guides/guide_overlay_controller.h"
#include "app/guides/mouse_guide.h"
#include "app/guides/point_tag_presenter.h"
#include "app/guides/pointer_overlay_controller.h"
#include "app/guides/sketch_overlay_controller.h"
#include "app/guides/user_step_waiter.h"
#include "app/hud/draft_satellite_controller.h"
#include "app/hud/floating_hud_controller.h"
#include "app/hud/kestro_palette.h"
#include "app/hud/notch_hud_view.h"
#include "app/llm/llm_completion_service.h"
#include "app/documents/cloud_document_saver.h"
#include "app/llm/managed_session_tokens.h"
#include "app/logs/debug_file_log.h"
#include "app/logs/launch_profiler.h"
#include "app/mcp/composio_knowledge.h"
#include "app/mcp/composio_session_healer.h"
#include "app/mcp/composio_session_provisioner.h"
#include "app/mcp/connected_apps.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_registry.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/memory/memory_extractor.h"
#include "app/memory/memory_maintenance.h"
#include "app/net/http_client.h"
#include "app/reader/highlight_overlay.h"
#include "app/reader/highlight_overlay_controller.h"
#include "app/onboarding/onboarding_window_controller.h"
#include "app/onboarding/permission_preflight.h"
#include "app/onboarding/permission_services.h"
#include "app/proactive/proactive_services.h"
#include "app/reader/reader_services.h"
#include "app/realtime/realtime_voice_service.h"
#include "app/session/session_connected_apps.h"
#include "app/session/session_desktop.h"
#include "app/session/session_memory_hand_off.h"
#include "app/session/session_microphone.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/shell/alert_presenter.h"
#include "app/shell/delegate_utilities.h"
#include "app/shell/hud_presentation.h"
#include "app/shell/orphan_reaping.h"
#include "app/shell/realtime_service_link.h"
#include "app/shell/response_hud_narrator.h"
#include "app/shell/run_sentinels.h"
#include "app/shell/status_menu.h"
#include "app/shell/transcript_window_controller.h"
#include "app/system/connection_warmer.h"
#include "app/system/install_location.h"
#include "app/system/location_provider.h"
#include "app/system/login_item.h"
#include "app/system/task_notifier.h"
#include "app/system/update_controller.h"
#include "app/tools/builtin_tools.h"
#include "app/tools/composio_integration_memory.h"
#include "app/tools/created_documents.h"
#include "app/tools/mcp_registry_invoker.h"
#include "app/tools/screen_tools.h"
#include "app/tools/tool_router.h"
#include "app/voice/mic_permission.h"
#include "app/voice/response_narrator.h"
#include "app/voice/tap_wake_monitor.h"
#include "app/voice/voice_stack.h"
#include "app/voice/wake_speech_coordinator.h"
#include "app/workspace/running_process.h"
#include "core/mcp/composio_session_error.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/memory/memory_store.h"
#include "core/memory/pending_extraction_store.h"
#include "platform/display_state.h"
#include "platform/pdf_reader.h"
#include "platform/idle.h"
#include "platform/process_tree.h"
#include "platform/window_system.h"
#include "platform/key_tap.h"
#include "platform/login_item.h"
#include "platform/notifier.h"

namespace kestro {

namespace {


// The remote MCP servers the next tool call may reach: enabled entries with an address.
std::vector<std::string> remoteMCPAddresses(MCPConfigStore* store) {
  std::vector<std::string> out;
  for (const auto& [id, entry] : store->loadConfig().mcpServers) {
    if (entry.enabled && entry.url && !entry.url->empty()) out.push_back(*entry.url);
  }
  return out;
}

}  // namespace

AppDelegate& AppDelegate::shared() {
  static AppDelegate* delegate = new AppDelegate(ShellServices::system());
  return *delegate;
}

AppDelegate::AppDelegate(ShellServices services, std::unique_ptr<AlertPresenter> alerts, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      alerts_(alerts ? std::move(alerts) : std::make_unique<WidgetAlertPresenter>()) {
  if (services_.launchBackgroundWork)
    orphans_ = std::make_unique<OrphanReaping>(services_.scheduler, services_.clock, platform::childSignalDescriptor());
  location_ = std::make_unique<LocationProvider>(*services_.platform.location, services_.defaults, services_.clock);
  settings_ = std::make_unique<AppSettings>(
      services_.defaults, services_.keychain, services_.clock,
      SettingsServices{.location = location_.get(), .mcpToolTimeout = &services_.mcpRegistry, .session = &services_.sessionAccess});
  connectedApps_ = std::make_unique<ConnectedApps>(ConnectedApps::Services{
      .defaults = services_.defaults,
      .accountBaseURL = [settings = settings_.get()] { return settings->kestroAPIBaseURL(); },
      .session = services_.sessionAccess,
      .registry = services_.mcpRegistry,
      .store = services_.mcpConfig,
      .secrets = services_.mcpSecrets,
      .clock = services_.clock,
      .resourcesFolder = services_.resourcesFolder,
      .build = ComposioBuildValues{},
  });
  accountOperations_ = std::make_unique<SettingsAccountOperations>(
      *settings_, services_.sessionAccess, services_.presence,
      ConnectedAppHooks{.configStore = &services_.mcpConfig,
                        .provisioner = &connectedApps_->provisioner(),
                        .registry = &services_.mcpRegistry,
                        .appResourcePath = services_.resourcesFolder});
  connectedApps_->install();
  loginItem_ = std::make_unique<LoginItem>(*services_.platform.loginItem, services_.defaults, services_.systemLog);
  updateStatus_ = std::make_unique<UpdateStatus>();
  taskNotifier_ = std::make_unique<TaskNotifier>(*services_.platform.notifier, services_.systemLog);
  installSignInWindow();
  installSettingsWindow();
}

AppDelegate::~AppDelegate() {
  launchWork_.waitForDone();
  signInWindow_.reset();
  settingsWindow_.reset();
  orphans_.reset();
  // The walkthrough first: its hooks reach the monitors and the session.
  onboarding_.reset();
  // Timers and monitors first: nothing may fire into a half-destroyed graph.
  hudTruthTimer_.cancel();
  hudScreenFollowTimer_.cancel();
  activationDebounce_.cancel();
  screensDebounce_.cancel();
  desktopDebounce_.cancel();
  tapWake_.reset();
  delegationSatelliteTimer_.cancel();
  executingDemoteTimer_.cancel();
  realtimeObservation_.reset();
  // The conversation goes before the agent and the audio it uses.
  realtimeVoice_.reset();
  presentation_.reset();
  statusMenu_.reset();
  hud_.reset();
  wake_.reset();
  // The voice goes before the session that speaks through it.
  if (session_) session_->setNarrator(nullptr);
}

void AppDelegate::step(int number) { launchSteps_.push_back(number); }

void AppDelegate::writeReceipt(std::string_view kind, const std::map<std::string, std::string>& detail, bool success) {
  if (services_.receipts) services_.receipts(kind, detail, success, std::nullopt);
}

// ---- The sequence ----------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
  if (launched_) return;
  launched_ = true;
  auto& p = services_.platform;
  QPointer<AppDelegate> self(this);

  // 1
  LaunchProfiler::mark("didFinishLaunching");
  step(1);
  // 2: Linux installs through the package manager; the guard never asks to move anything.
  step(2);
  if (InstallGuard::enforceIfNeeded()) {
    if (services_.terminate) services_.terminate();
    return;
  }
  // 3: and the application menu's entry beside the autostart one, which reaches the Kestro that
  // runs from then on.
  loginItem_->enableOnFirstRunIfPossible();
  loginItem_->installLauncher();
  step(3);
  // 4
  RunSentinels::checkUncleanExitAndArmSentinel(
      {services_.supportFolder / "run-sentinels", static_cast<long>(::getpid()), services_.receipts, services_.systemLog, {}},
      services_.clock.now());
  reportInterruptedThreads();
  step(4);
  // 5
  if (services_.installTerminationSignals) services_.installTerminationSignals();
  step(5);
  // 6
  KestroPalette::applyDarkAppearance();
  step(6);
  // 7
  DelegateUtilities::registerBundledFontsIfNeeded(services_.resourcesFolder);
  LaunchProfiler::mark("fonts");
  step(7);
  // 8: the first use of the session model.
  SessionModel& model = session();
  wake_ = std::make_unique<WakeSpeechCoordinator>(
      model, WakeSpeechCoordinator::Services{
                 services_.scheduler, services_.clock, *p.audioInput, *p.speechRecognizer, *p.systemAudio,
                 services_.defaults,
                 [mic = micPermission_.get()](std::function<void(bool)> answer) { mic->requestIfNeeded(std::move(answer)); },
                 WakeSpeechCoordinator::mainQueueOf(this), WakeSpeechCoordinator::audioQueue()});
  step(8);
  // 9
  wireVoiceStack();
  LaunchProfiler::mark("voice-stack");
  step(9);
  // 10
  cursorTrailMonitor().start();
  step(10);
  // 11
  if (settings_->shareLocationEnabled()) location_->start();
  step(11);
  // 12
  installSpatialAndRouterHooks();
  step(12);
  // 13
  FloatingHUDController::Services hudServices;
  hudServices.screens = p.screens.get();
  hudServices.pointer = p.pointer.get();
  hudServices.focusedWindowFrame = [ax = ax_.get()]() -> std::optional<Rect> {
    if (auto frame = ax->focusedWindowFrame()) return frame->frame;
    return std::nullopt;
  };
  hudServices.scheduler = &services_.scheduler;
  hudServices.backdropCapture = [capture = regionCapture_.get()](Rect region) -> QCoro::Task<std::optional<QImage>> {
    // Sampled unasked: never the first capture the desktop would ask the user about.
    if (!capture->capturesWithoutAsking()) co_return std::nullopt;
    std::optional<ScreenRegionCapture::Native> shot = capture->captureNative(region, true, false);
    if (!shot) co_return std::nullopt;
    co_return shot->image;
  };
  hudServices.contentFactory = makeNotchHUDContent;
  hudServices.hasCompositor = [windows = p.windowSystem.get()] { return !windows || windows->hasCompositor(); };
  hud_ = std::make_unique<FloatingHUDController>(&model, hudNarrator_.get(), std::move(hudServices));
  // The notch view lists the sources of a web search under the answer.
  model.searchSourcesListed = [self] { return self && self->settings_->hudEnabled(); };
  step(13);
  // 14
  screenShowing_->installGrainSource([self]() -> FloatingHUDController* { return self ? self->hud_.get() : nullptr; });
  step(14);
  // 15
  screenShowing_->scheduleSwarmSelfTest([self] {
    if (self) self->hud_->setPresented(true, false);
  });
  step(15);
  // 16: on a later turn, once this sequence has returned.
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self || !self->settings_->hudEnabled()) return;
        self->hud_->prewarm();
        LaunchProfiler::mark("hud-prewarmed");
      },
      Qt::QueuedConnection);
  step(16);
  // 17: the reader's panel came with the assistant's services (its presentation is the tools').
  if (readers_) LaunchProfiler::mark("reader-panel");
  step(17);
  // 18: with the devices of a live conversation, the program's realtime voice service.
  installRealtimeHooks();
  if (!realtimeFactory_ && p.realtimeInput && p.realtimePlayer) {
    installRealtimeFactory([self]() -> std::unique_ptr<RealtimeLink> {
      return self ? self->buildRealtimeService() : nullptr;
    });
  }
  step(18);
  // 19
  wireCommandListening();
  step(19);
  // 20
  wirePresentation();
  step(20);
  // 21
  wireHUDScreenFollow();
  step(21);
  // 22
  buildStatusMenu();
  LaunchProfiler::mark("status-menu");
  step(22);
  // 23
  wake_->start(services_.defaults.integerValue("Kestro.onboardingVersion").value_or(0) > 3);
  LaunchProfiler::mark("wake-start");
  step(23);
  // 24
  startTapWake();
  step(24);
  // 25
  writeWakeMonitorReceipt();
  step(25);
  // 26
  startReconciler();
  step(26);
  // 27: Linux has no trust prompt; trust is what the receipt of step 25 recorded.
  step(27);
  // 28
  installSettingsHook();
  if (!windows_.walkthrough) {
    windows_.walkthrough = [self] {
      if (self) self->openWalkthrough();
    };
    windows_.closeWalkthrough = [self] {
      if (self && self->onboarding_) self->onboarding_->closeWindow();
    };
  }
  step(28);
  // 29-34: the proactive assistant; its presenter also looks at the wakes of step 36
  buildProactiveServices();
  for (int number : {29, 30, 31, 32, 33, 34}) step(number);
  // 35
  scheduleDebugDraftCards();
  step(35);
  // 36
  observeWake();
  step(36);
  // 37
  AgentSatellitePresenter& satellites =
      screenShowing_->createSatellitePresenter(
          AgentThreadManager::shared(),
          [self](const std::string& seed) {
            if (self && self->session_) self->session_->startConversation(seed);
          },
          [self](const std::string& sentence) {
            if (self) self->alerts_->show({sentence, "", Alert::Style::informational});
          });
  // The realtime service runs one delegation at a time: a foreground satellite's Cancel ends it.
  satellites.onForegroundCancel = [self](const std::string&) {
    if (!self || !self->realtimeVoice_) return;
    RealtimeLink& voice = *self->realtimeVoice_;
    if (voice.delegateInFlight() || voice.hasQueuedDelegate()) voice.cancelActiveDelegation("marker cancel button");
  };
  step(37);
  // 38
  wireSoundEffects();
  step(38);
  // 39
  wireBackgroundThreads();
  step(39);
  // 40
  updateController_ = std::make_unique<UpdateController>(
      *p.updater, services_.defaults, *updateStatus_,
      [notifier = taskNotifier_.get()](const std::string& title, const std::string& body) { notifier->post(title, body); });
  step(40);
  // 41
  LaunchProfiler::mark("monitors-updater");
  step(41);
  // 42: a conversation the user may start soon connects faster when the host is warm (once the
  // saved-key flags say whether one can be had).
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        self->afterKeychainLoaded([self] {
          if (!self || !self->hasRealtimeVoiceAccess()) return;
          if (!self->realtimeVoice_) self->realtimeVoice_ = self->makeRealtimeService();
          if (self->realtimeVoice_) self->realtimeVoice_->warmConnection();
        });
      },
      Qt::QueuedConnection);
  step(42);
  // 43, 44
  if (services_.launchBackgroundWork) {
    QCoro::connect(runMCPBootstrap(), this, [] {});
    QCoro::connect(runMemoryMaintenance(), this, [] {});
  }
  step(43);
  step(44);
  // 45
  observeSignInRequests();
  step(45);
  watchForSignOut();
  step(46);
  // 47
  QCoro::connect(runSessionProbe(), this, [] {});
  step(47);
  // 48
  LaunchProfiler::mark("didFinishLaunching-end");
  LaunchProfiler::flushSoon(6.0, &services_.scheduler);
  step(48);
}

void AppDelegate::applicationWillTerminate() {
  if (terminated_) return;
  terminated_ = true;
  RunSentinels::clearRunSentinel(services_.supportFolder / "run-sentinels", static_cast<long>(::getpid()));
  // Work in progress does not vanish: the delegated run is kept for a "continue" and left where
  // it waits (the conversation's end below does not cancel it), the threads are told at the next
  // start.
  if (voiceAgent_) voiceAgent_->noteUnfinishedAtQuit();
  if (RealtimeVoiceService* service = RealtimeServiceLink::serviceOf(realtimeVoice_.get()))
    service->leaveDelegationAtQuit();
  // The delegate is never destroyed, but a live conversation's microphone must stop before the
  // process exits: the audio thread would go on delivering buffers to a service whose clock
  // and hooks are torn down with the program's statics. The service's end stops it for good.
  realtimeObservation_.reset();
  realtimeVoice_.reset();
  // The same holds for the on-device voice's microphone, which runs while a session lasts: the
  // command listener's end stops it, and buffers still queued find it gone.
  wake_.reset();
  // With nobody left to listen, the speech recogniser's threads end too: one still loading the
  // model would otherwise hand its result to a program being torn down.
  if (services_.platform.speechRecognizer) services_.platform.speechRecognizer->endAtQuit();
  recordUnfinishedThreads();
  if (session_) session_->flushPendingExtractionForTermination();
  services_.mcpRegistry.stopAllAtQuit();
  // So do the workspace commands, document scripts and coding runs still running: the quit
  // resumes none of the runs that wait for them.
  RunningProcess::endAll();
  if (services_.drainReceipts) services_.drainReceipts();
  // The last amounts spent reach the ledger file before the process goes.
  services_.spend.flush();
  // The delegate outlives the application object; its windows must not.
  settingsWindow_.reset();
  // The logs' last lines (the conversation's final turn among them) reach their files before
  // the exit handlers run: a writer still busy then would lose the line, and use what the exit
  // handlers are freeing.
  SerialQueue::barrierAll();
}

// ---- The assistant's services ------------------------------------------------------------------

void AppDelegate::buildAssistantServices() {
  if (router_) return;
  auto& p = services_.platform;
  QPointer<AppDelegate> self(this);
  ReceiptSink receipts = services_.receipts;

  http_ = std::make_unique<HttpClient>(this);
  llmHttp_ = std::make_unique<HttpClient>(HttpClient::Options{services_.endpoints.testCaCertificates}, this);
  voiceHttp_ = std::make_unique<HttpClient>(this);
  sessionTokens_ = std::make_unique<AccountSessionTokens>(services_.sessionAccess);
  // Documents the model builds in its code container land on the Desktop, as Kestro's own.
  cloudDocuments_ = std::make_unique<CloudDocumentSaver>(CloudDocumentSaver::Services{
      *llmHttp_, [] { return ToolEnvironment::current().desktopFolder(); },
      [](const std::string& path) { CreatedDocuments::shared().markCreated(path); }});
  llm_ = std::make_unique<LLMCompletionService>(LLMCompletionService::Dependencies{
      *settings_, services_.keychain, *llmHttp_, *sessionTokens_, *p.onDeviceModel, services_.scheduler, services_.clock,
      services_.endpoints.anthropicBaseURL, cloudDocuments_.get(), {}});
  memoryExtractor_ = std::make_unique<MemoryExtractor>(
      MemoryExtractor::Dependencies{*llm_, services_.scheduler, services_.defaults, MemoryStore::defaultDatabaseURL(),
                                    PendingExtractionStore::defaultDirectory(), {}, {}});
  memoryHandOff_ = std::make_unique<SessionMemoryHandOff>(services_.defaults, *memoryExtractor_);
  warmer_ = std::make_unique<ConnectionWarmer>(
      // Over the model's client: the warm-up's first host is the model API (which a test may
      // serve with a CA of its own).
      ConnectionWarmer::Services{*llmHttp_, services_.clock, services_.endpoints.anthropicBaseURL,
                                 [store = &services_.mcpConfig] { return remoteMCPAddresses(store); }},
      this);

  // The desktop: reading and working the application in front.
  ax_ = std::make_unique<AXController>(*p.accessibility, *p.workspace);
  regionCapture_ = std::make_unique<ScreenRegionCapture>(*p.screenCapture, *p.screens);
  clicks_ = std::make_unique<ClickEngine>(*p.input, *p.pointer, services_.scheduler);
  scrolls_ = std::make_unique<ScrollEngine>(*p.input, *p.pointer, services_.scheduler);
  keys_ = std::make_unique<KeyPressEngine>(*p.input);
  zooms_ = std::make_unique<ZoomEngine>(*p.input);
  browser_ = std::make_unique<BrowserBridge>(*p.workspace, *http_, services_.scheduler, [self] {
    return self ? self->settings_->browserDevToolsPort() : 0;
  });
  typing_ = std::make_unique<HumanTypingEngine>(
      HumanTypingEngine::Services{*p.input, *p.accessibility, *p.workspace, services_.scheduler, {}, 0});
  caret_ = std::make_unique<CaretPlacement>(CaretPlacement::Services{
      *p.accessibility, *p.workspace, *typing_, *ax_, *clicks_, services_.scheduler,
      [self] {
        if (self) self->releaseTypingFocus();
      },
      [browser = browser_.get()](double within) { return browser->currentTabURLStringBounded(within); }, 0});
  voiceTurnScreenshot_ = std::make_unique<VoiceTurnScreenshot>(*regionCapture_, *p.screens, *p.pointer, receipts);

  // Screen guides.
  pointerOverlay_ = std::make_unique<guides::PointerOverlayController>(services_.scheduler, *p.screens, p.windowSystem.get());
  guideOverlay_ = std::make_unique<guides::GuideOverlayController>(services_.scheduler, *p.screens, p.windowSystem.get());
  sketchOverlay_ = std::make_unique<guides::SketchOverlayController>(services_.scheduler, services_.clock, *p.screens,
                                                                     p.workspace.get(), p.windowSystem.get());
  mouseGuide_ = std::make_unique<guides::MouseGuide>(services_.scheduler, *p.pointer);
  stepWaiter_ = std::make_unique<guides::UserStepWaiter>(services_.scheduler, services_.clock, *p.inputMonitor);
  pointTags_ = std::make_unique<guides::PointTagPresenter>(*p.screens, *pointerOverlay_, *mouseGuide_, [self] {
    return self && self->settings_->overlayPointerEnabled();
  });

  // The smart reader, whose summary and panel the tools use: the panel's model and window, and
  // what reads the page, the window or the document in front.
  readers_ = std::make_unique<ReaderServices>(
      ReaderServices::PanelServices{*p.screens, services_.scheduler, p.windowSystem.get()}, this);
  pdfReader_ = platform::makeSystemPdfReader();
  readers_->attachDesktop({*settings_, *llm_, services_.spend, *http_, *browser_, *ax_, *regionCapture_, *p.workspace,
                           *p.accessibility, *p.screenCapture, nullptr, pdfReader_.get()});
  if (p.textRecognizer && !highlightOverlay_) {
    highlightOverlay_ = std::make_unique<HighlightOverlayController>(HighlightOverlayController::Services{
        *ax_, *p.workspace, *regionCapture_, *p.textRecognizer, *p.screens, services_.scheduler, p.inputMonitor.get(),
        p.windowSystem.get()});
    readers_->setHighlightOverlay(highlightOverlay_.get());
  }
  if (!windows_.reader) {
    windows_.reader = [self] {
      if (self) QCoro::connect(self->readers_->summarizeIntoPanel(), self.data(), [] {});
    };
  }

  // Tools.
  integrationMemory_ = std::make_unique<ComposioIntegrationMemory>();
  mcpInvoker_ = std::make_unique<MCPRegistryInvoker>(services_.mcpRegistry);
  connectedAppCalls_ = std::make_unique<ConnectedAppCalls>(*mcpInvoker_, *integrationMemory_);
  router_ = std::make_unique<ToolRouter>(*connectedAppCalls_);
  preflight_ = std::make_unique<PermissionPreflight>(*p.permissions, *p.workspace, services_.clock);
  screenshots_ = makeDesktopScreenshotSource(*regionCapture_, *p.screens);
  builtinTools_ = std::make_unique<BuiltinTools>(
      BuiltinTools::Shared{
          .workspace = *p.workspace,
          .scheduler = services_.scheduler,
          .keychain = services_.keychain,
          .highlightFlow = readers_->highlightFlow(),
          .clearHighlightOverlay =
              [self] {
                if (HighlightOverlay* overlay = self ? self->readers_->highlightOverlay() : nullptr) overlay->clear();
              },
          .summarizer = readers_->summarizer(),
          .readerPanel = &readers_->readerPanel(),
          .pdfReader = pdfReader_.get(),
          .mcpInvoker = mcpInvoker_.get(),
          .integrationKey = [secrets = &services_.mcpSecrets](const std::string& id) { return secrets->token(id); },
          .preflight = preflight_->sentenceHook(),
          .screenshots = screenshots_.get(),
          .messagesDatabasePath = [self] { return self ? self->settings_->messagesDatabasePath() : std::string(); },
          .defaults = services_.defaults,
          .typing = typing_.get(),
          .docFocus = caret_.get(),
          .humanizerEndpoint = [self] { return self ? self->settings_->humanizerEndpoint() : std::string(); },
          .llm = llm_.get(),
          .settings = settings_.get(),
          .spend = &services_.spend,
          .currentTabURL = [browser = browser_.get()](double within) { return browser->currentTabURLStringBounded(within); },
      },
      ToolEnvironment::current());
  builtinTools_->registerInto(*router_);
  screenShowing_ = std::make_unique<ScreenShowing>(ScreenShowing::Services{
      *p.screens, p.windowSystem.get(), *p.displayState, *p.workspace, services_.scheduler, services_.clock,
      *mouseGuide_});
  frameChain_ = std::make_unique<FrameChainForGuides>(*ax_);
  ScreenToolHooks screenHooks;
  screenHooks.clearGuideOverlays = [sketch = sketchOverlay_.get(), pointer = pointerOverlay_.get(),
                                    swarm = screenShowing_->clearGuideOverlays()] {
    sketch->clearAll();
    pointer->dismiss();
    swarm();
  };
  if (HighlightOverlayController* overlay = highlightOverlay_.get()) {
    screenHooks.highlightShown = [overlay] { return overlay->hasSession(); };
    screenHooks.highlightScheduleRefresh = [overlay] { overlay->scheduleRefresh(); };
    screenHooks.highlightNoteScrolled = [overlay] { overlay->noteScrolled(); };
  }
  screenTools_ = std::make_unique<ScreenTools>(ScreenTools::Services{
      *ax_, *clicks_, *scrolls_, *keys_, *zooms_, *regionCapture_, *p.workspace, *p.pointer, *p.screens,
      services_.scheduler, services_.clock,
      [browser = browser_.get()](double within) { return browser->currentTabURLStringBounded(within); },
      TurnRoutingContext::shared(), receipts, std::move(screenHooks)});
  screenTools_->registerInto(router_->handlers());
  screenShowing_->registerGuideTools(
      router_->handlers(),
      ScreenShowing::ToolInputs{*ax_, *regionCapture_, *stepWaiter_, screenTools_->viewScreenMemory(), frameChain_.get(),
                                nullptr,
                                [router = router_.get()] { return router->hooks().sketchTraceEnabledProvider(); },
                                [sketch = sketchOverlay_.get()] { sketch->clearAll(); }, receipts});
  micPermission_ = std::make_unique<MicPermission>(*p.systemAudio);
  permissionServices_ = std::make_unique<PermissionServices>(PermissionServices{
      *p.permissions, services_.defaults, *p.workspace, location_.get(), micPermission_.get(), p.speechRecognizer.get(),
      [self] {
        if (self) self->openSettings();
      }});
}

SessionModel& AppDelegate::session() {
  if (session_) return *session_;
  buildAssistantServices();
  auto& p = services_.platform;
  QPointer<AppDelegate> self(this);
  SessionServices s{*settings_, services_.scheduler, services_.clock,
                    [llm = llm_.get()](LLMRequest request, LLMCallOptions options) {
                      return llm->sendUserMessage(std::move(request), std::move(options));
                    }};
  s.spend = &services_.spend;
  s.transcriptLog = &services_.transcript;
  s.receipts = services_.receipts;
  s.memory = memoryHandOff_.get();
  s.desktop = sessionDesktopContext({p.workspace.get(), ax_.get(), browser_.get(), &screenTools_->viewScreenMemory()});
  s.desktop.cityLine = [self]() -> std::optional<std::string> {
    return self ? self->location_->cityLine() : std::nullopt;
  };
  s.desktop.screenElementLabel = [ax = ax_.get()](long long snapshot, long long index) { return ax->label(snapshot, index); };
  s.desktop.labelAtPoint = [ax = ax_.get()](double x, double y) { return ax->elementLabel(x, y); };
  s.desktop.secondsSinceLastInput = [idle = p.idle.get()] { return idle ? idle->secondsSinceLastInput() : 0.0; };
  s.requestMicPermission = sessionMicPermission(*micPermission_);
  s.permissionPreflight = preflight_->hook();
  s.executeTool = [router = router_.get()](ToolCall call, CancellationToken cancel) {
    return router->execute(std::move(call), ToolCallContext{std::string(kSessionLoopId), std::move(cancel)});
  };
  s.integrationServerIDs = SessionConnectedApps::sharedIntegrationServerIDs();
  s.suggestions = SessionConnectedApps::sharedLookups(connectedApps_->environment());
  session_ = std::make_unique<SessionModel>(std::move(s), nullptr);
  return *session_;
}

CursorTrailMonitor& AppDelegate::cursorTrailMonitor() {
  if (cursorTrail_) return *cursorTrail_;
  buildAssistantServices();
  auto& p = services_.platform;
  cursorTrail_ = std::make_unique<CursorTrailMonitor>(CursorTrailMonitor::Services{
      *p.inputMonitor, *p.pointer, *p.screens, *p.workspace, *ax_, *regionCapture_, services_.clock,
      services_.receipts,
      [sketch = sketchOverlay_.get()](const std::vector<SketchPlan::Shape>& shapes, double stepSeconds, bool clearFirst) {
        sketch->draw(shapes, stepSeconds, clearFirst);
      },
      {}});
  return *cursorTrail_;
}

// ---- The proactive assistant (steps 29 to 34) -------------------------------------------------

void AppDelegate::buildProactiveServices() {
  auto& p = services_.platform;
  if (!p.idle) p.idle = platform::makeSystemIdle();
  SessionModel& model = session();
  proactive_ = ProactiveServices::create({
      .session = model,
      .settings = *settings_,
      .scheduler = services_.scheduler,
      .clock = services_.clock,
      .idle = *p.idle,
      .display = *p.displayState,
      .workspace = *p.workspace,
      .spend = services_.spend,
      .planner = ProactiveServices::plannerOf(*llm_),
      .receipts = services_.receipts,
      .supportFolder = services_.supportFolder,
      .timeZone = {},
      .lookups = ProactiveServices::desktopLookups(services_.mcpRegistry, browser_.get(), ax_.get()),
      // The display's draft side panels; the screen showing outlives these services.
      .satellites = &screenShowing_->draftSatellites(),
      .knownToolkits = [] { return ComposioKnowledge::memory().knownToolkits(); },
      .createdByAssistant = [](const std::string& path) { return CreatedDocuments::shared().isCreated(path); },
      .workspaceRoot = services_.supportFolder / projectsFolderName,
      .ownPid = 0,
      // The wake handler stops a conversation that died in the sleep before the cards are looked at.
      .presentOnWakes = false,
  });
  QPointer<AppDelegate> self(this);
  proactive_->presenter().runDirectly = [self](const MorningDraftItem& item) {
    if (self) self->runMorningDraft(item);
  };
  proactive_->presenter().tell = [self](const std::string& sentence) {
    if (self) self->alerts_->show({sentence, "", Alert::Style::informational});
  };
  proactive_->runner().nightShiftExecutor = [self](MorningDraftItem item) -> QCoro::Task<std::optional<MorningDraftItem>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->executeNightShift(std::move(item));
  };
  proactive_->start();
}

void AppDelegate::scheduleDebugDraftCards() {
  const char* flag = std::getenv("KESTRO_DEBUG_PRESENT_SATELLITES");
  if (!flag || std::string_view(flag) != "1") return;
  QPointer<AppDelegate> self(this);
  debugDraftCards_ = services_.scheduler.after(2.0, [self] {
    if (!self || !self->proactive_) return;
    const std::vector<MorningDraftItem> live = self->proactive_->store().liveItems();
    if (!live.empty()) self->screenShowing_->draftSatellites().present(live, false);
  });
}

// ---- Wake observers (step 36) -------------------------------------------------------------------

void AppDelegate::observeWake() {
  platform::DisplayState* display = services_.platform.displayState.get();
  connect(display, &platform::DisplayState::didWake, this, [this] { onWake(true); });
  connect(display, &platform::DisplayState::screensDidWake, this, [this] { onWake(false); });
  connect(display, &platform::DisplayState::screenUnlocked, this, [this] { onWake(false); });
  // No frame is drawn for dark displays; every animation stops until they wake.
  connect(display, &platform::DisplayState::screensDidSleep, this, [] { AnimationVisibility::setDisplaysAsleep(true); });
  for (auto woke : {&platform::DisplayState::didWake, &platform::DisplayState::screensDidWake,
                    &platform::DisplayState::screenUnlocked})
    connect(display, woke, this, [] { AnimationVisibility::setDisplaysAsleep(false); });
}

void AppDelegate::onWake(bool checkRealtime) {
  // The keyboard tap may not have survived the sleep.
  if (tapWake_) tapWake_->restart(std::nullopt);
  if (checkRealtime && realtimeVoice_ && realtimeVoice_->isRunning() && !realtimeVoice_->audioEngineRunning()) {
    if (services_.systemLog)
      services_.systemLog("[Kestro][wake] session survived sleep with a dead audio engine \u2014 stopping cleanly");
    realtimeVoice_->stop();
  }
  // After the stop: a conversation that died in the sleep no longer keeps the cards away.
  if (proactive_) proactive_->presenter().presentIfDue(services_.clock.now());
}

// ---- Launch work off the main thread -----------------------------------------------------------

QCoro::Task<> AppDelegate::runMCPBootstrap() {
  QPointer<AppDelegate> self(this);
  const double timeout = settings_->mcpToolTimeoutSeconds();
  co_await DelegateUtilities::bootstrapMCP(services_.mcpRegistry, services_.mcpConfig, timeout, services_.resourcesFolder,
                                           &connectedApps_->provisioner(), &connectedApps_->healer());
  if (self) LaunchProfiler::mark("mcp-bootstrap-done");
}

QCoro::Task<> AppDelegate::runMemoryMaintenance() {
  QPointer<AppDelegate> self(this);
  UserDefaults* defaults = &services_.defaults;
  const WallTime now = services_.clock.now();
  QFuture<void> housekeeping = QtConcurrent::run(
      &launchWork_, [defaults, now] { MemoryMaintenance::runAtLaunch(now, *defaults, MemoryStore::defaultDatabaseURL()); });
  co_await housekeeping;
  if (!self) co_return;
  co_await memoryExtractor_->drainPendingAtLaunch();
  if (self) LaunchProfiler::mark("memory-maintenance-done");
}

}  // namespace kestro
