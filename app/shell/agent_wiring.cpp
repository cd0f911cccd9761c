// The delegated agent as the program builds it: its model step on the program's model service,
// its tools, policy and context from the settings and the desktop, and where its progress and
// narration go; and the background threads' endings told to the user.

#include <QPointer>

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/agent/voice_agent_runner.h"
#include "app/automation/ax_controller.h"
#include "app/automation/browser_bridge.h"
#include "app/automation/cursor_trail_monitor.h"
#include "app/automation/voice_turn_screenshot.h"
#include "app/guides/point_tag_presenter.h"
#include "app/hud/agent_satellite_presenter.h"
#include "app/llm/llm_call_control.h"
#include "app/llm/llm_completion_service.h"
#include "app/mcp/composio_knowledge.h"
#include "app/realtime/realtime_voice_service.h"
#include "app/session/session_connected_apps.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/onboarding/permission_preflight.h"
#include "app/shell/app_delegate.h"
#include "app/shell/delegate_utilities.h"
#include "app/shell/screen_showing.h"
#include "app/system/location_provider.h"
#include "app/system/task_notifier.h"
#include "app/threads/agent_thread_manager.h"
#include "app/tools/screen_tools.h"
#include "app/tools/tool_router.h"
#include "app/tools/view_screen_memory.h"
#include "app/voice/response_narrator.h"
#include "app/voice/sound_effects.h"
#include "app/voice/voice_stack.h"
#include "app/workspace/coding_agent_engine.h"
#include "core/fs/atomic_file.h"
#include "core/fs/store_file.h"
#include "core/tools/offered_tools.h"
#include "core/tools/runtime_tool_registry.h"
#include "core/voice/spoken_text_trimmer.h"
#include "platform/workspace.h"

namespace kestro {

namespace {

// The delegated agent's tool calls run under this loop id (its pending screenshots are its own).
constexpr std::string_view kAgentLoopId = "agent";

// Read word for word by the realtime model before the quoted sentence.
constexpr std::string_view kNarrationInstruction =
    "Read this sentence to the user out loud, EXACTLY as written, word for word. Do not reword it, shorten it, "
    "expand it, correct it, or add anything before or after it \u2014 the wording was chosen by reading the user's "
    "actual screen, so any rewrite makes it wrong. No questions, no tool calls, and do not claim the task is "
    "finished. The sentence: ";

// The waits of the narration's settling, in seconds.
constexpr double kSettlePoll = 0.08;
// Seconds allowed for the live voice session to move on from the turn noted when the sentence was
// injected.
constexpr double kTurnChangeLimit = 26;
// Seconds allowed, once the turn has changed, for the model to be heard speaking.
constexpr double kSpeechStartLimit = 4;
// Seconds the last phase may last, counted from the moment speech was seen, so it covers the
// sentence and the pause after it.
constexpr double kSilenceLimit = 22;
// A shorter gap counts as a pause within the speech and starts the count again.
constexpr double kSilenceNeeded = 0.7;
// The longest the settling can take: each phase to its limit and one poll past it. The run loop
// waits this long and no less, so a slow turn change and a long sentence are waited out whole.
constexpr double kSettleBound = kTurnChangeLimit + kSpeechStartLimit + kSilenceLimit + 3 * kSettlePoll;

// Copies the picture's bytes into the string that ScreenContext carries. A missing picture leaves
// imagePNG unset, which differs from an empty string.
std::optional<ScreenContext> screenContextOf(std::string text, const std::optional<QByteArray>& image) {
  ScreenContext out{std::move(text), std::nullopt};
  if (image) out.imagePNG = image->toStdString();
  return out;
}

}  // namespace

// The instruction ends with "The sentence: ", so the quotation marks added here show the model
// where the words to be read begin and end.
std::string narrationEventText(std::string_view sentence) {
  std::string out(kNarrationInstruction);
  out += '"';
  out += SpokenTextTrimmer::speakableIdentifiers(sentence);
  out += '"';
  return out;
}

// Builds the runner on first use. The reference stays owned by the delegate.
VoiceAgentRunner& AppDelegate::voiceAgent() {
  if (!voiceAgent_) makeVoiceAgentRunner();
  return *voiceAgent_;
}

// Makes the runner once and returns the same one afterwards. The services are built first because
// the code below takes the screen controller's pointer by value and uses the router without a
// check. Most hooks hold the delegate through a QPointer and give a neutral answer once it is
// gone, so a run still in progress can wind down without touching it.
VoiceAgentRunner* AppDelegate::makeVoiceAgentRunner() {
  if (voiceAgent_) return voiceAgent_.get();
  buildAssistantServices();
  QPointer<AppDelegate> self(this);
  // A model step supplied with the services wins, and the default through the completion service
  // is made only when there is none.
  VoiceAgentRunner::LLMStep step = services_.agentModelStep;
  if (!step) {
    // The common entry chooses the own key or the managed account and lets the on-device model
    // answer a spent allowance where there is one (never on Linux).
    step = [self](VoiceAgentRunner::StepInput input,
                  std::shared_ptr<LLMCallControl> control) -> QCoro::Task<LLMResult<LLMReply>> {
      // The check holds up to the await, as nothing suspends in between. After an await self may
      // be null, so a hook that touches the delegate again has to check again.
      if (!self) co_return LLMResult<LLMReply>(LLMCompletionError::decode("Settings unavailable."));
      LLMCompletionService* llm = self->llm_.get();
      LLMCallOptions options{std::move(control), {}};
      co_return co_await llm->sendUserMessage(std::move(input), std::move(options));
    };
  }
  VoiceAgentRunner::ExecuteTool execute = [self](ToolCall call, CancellationToken cancel) -> QCoro::Task<ToolExecutionResult> {
    // The call travels back inside the failed result, so the runner gets an ordinary answer for
    // that call instead of an exception.
    if (!self || !self->router_) co_return ToolExecutionResult::failed(std::move(call), "The agent isn\u2019t available right now.");
    ToolRouter* router = self->router_.get();
    // The loop id ties the call to this runner. The pending image hook below asks with the same
    // id, and if the two differed, a picture kept for one of these calls would not be found.
    ToolCallContext context{std::string(kAgentLoopId), std::move(cancel)};
    co_return co_await router->execute(std::move(call), std::move(context));
  };
  voiceAgent_ = std::make_unique<VoiceAgentRunner>(std::move(step), std::move(execute), services_.scheduler,
                                                   services_.clock);
  VoiceAgentRunner& r = *voiceAgent_;
  // The same tools as the live session offers: none that this machine cannot run now.
  r.toolsProvider = [self]() -> QCoro::Task<std::vector<ToolDefinition>> {
    // Filled from the settings on each request, so a search key saved between two requests counts
    // at the next one. With the delegate gone it keeps its default values.
    ToolAvailability availability;
    if (self) {
      const AppSettings& s = *self->settings_;
      availability = {s.hasSearchAPIKeySaved(), CodingAgentEngine::shared().isAvailable(s.effectiveLLMAccessMode())};
    }
    co_return offeredTools(availability, RuntimeToolRegistry::shared());
  };
  r.policyProvider = [self] {
    // The fields are the step cap, whether every action is confirmed, and whether calls may run
    // eagerly. Without a delegate the cap is 8 and eager running is off.
    if (!self) return VoiceAgentRunner::Policy{8, false, false};
    const AppSettings& s = *self->settings_;
    // Nobody is awake to see what an eagerly run call sends during the night.
    return VoiceAgentRunner::Policy{s.mcpStepCap(), s.alwaysConfirmActions(), s.eagerActions() && !self->nightRunActive_};
  };
  // The day's confirmations are asked aloud in the newest conversation; none: no answer.
  r.confirmationHandler = [self](ToolCall call, ToolDefinition def,
                                 std::string summary) -> QCoro::Task<VoiceAgentRunner::ConfirmationVerdict> {
    // With no conversation to ask in, the verdict is noAnswer, distinct from a yes or a no that
    // the user spoke.
    if (!self || !self->confirmingConversation_) co_return VoiceAgentRunner::ConfirmationVerdict::noAnswer;
    RealtimeVoiceService* service = self->confirmingConversation_.data();
    co_return co_await service->requestSpokenConfirmation(std::move(call), std::move(def), std::move(summary));
  };
  r.availableShortcutsProvider = [self] {
    return self && self->session_ ? self->session_->availableShortcuts() : std::vector<std::string>{};
  };
  r.memoryProvider = [self](std::string task) -> QCoro::Task<std::string> {
    if (!self) co_return std::string();
    SessionModel& session = self->session();
    co_return co_await session.sessionMemoryBlockAsync(std::move(task));
  };
  r.frontmostAppProvider = [workspace = services_.platform.workspace.get()]() -> std::optional<std::string> {
    std::optional<platform::RunningApplication> app = workspace->frontmostApplication();
    // An application without a name is reported as none, so the runner does not get an empty
    // string as a name.
    if (!app || app->name.empty()) return std::nullopt;
    return app->name;
  };
  r.locationProvider = [self]() -> std::optional<std::string> { return self ? self->location_->cityLine() : std::nullopt; };
  r.focusedWindowTitleProvider = [self]() -> std::optional<std::string> {
    return self && self->ax_ ? self->ax_->focusedWindowTitle() : std::nullopt;
  };
  r.browserTabProvider = [self]() -> QCoro::Task<std::optional<std::string>> {
    if (!self) co_return std::nullopt;
    BrowserBridge* browser = self->browser_.get();
    co_return co_await browser->currentTabURLStringBounded(2.5);
  };
  r.permissionPreflight = [self](std::string_view tool) -> std::optional<PermissionRefusal> {
    // An empty result means no refusal, so a tool goes ahead when there is no preflight to ask.
    if (!self || !self->preflight_) return std::nullopt;
    return self->preflight_->check(tool);
  };
  r.composioMemory = &ComposioKnowledge::memory();
  // This hook and the next hold the controller itself and do not look at self, so the controller
  // must stay alive for as long as the runner can call them.
  r.screenElementLabel = [ax = ax_.get()](long long snapshot, long long index) { return ax->label(snapshot, index); };
  r.labelAtPoint = [ax = ax_.get()](double x, double y) { return ax->elementLabel(x, y); };
  r.integrationServerIDs = SessionConnectedApps::sharedIntegrationServerIDs();
  r.confirmationSummary = [self](const ToolCall& call, const ToolDefinition& def) {
    // Without a delegate to describe the call, the bare tool name serves as the summary.
    return self ? self->session().describe(call, def) : call.name;
  };
  // The night run works while the user is away: nothing of the screen goes with it.
  r.spatialContextProvider = [self](bool allowRecalledCircle) -> QCoro::Task<std::optional<ScreenContext>> {
    if (!self || self->nightRunActive_) co_return std::nullopt;
    std::optional<CursorTrailMonitor::SpatialContext> context = self->cursorTrailMonitor().spatialContext(allowRecalledCircle);
    if (!context) co_return std::nullopt;
    co_return screenContextOf(context->text, context->imagePNG);
  };
  r.turnScreenshotProvider = [self]() -> QCoro::Task<std::optional<ScreenContext>> {
    // Three conditions must hold before the screen is captured: the delegate exists, no night run
    // is active, and the user's setting allows it. They are tested before capture, so a refused
    // request takes no picture.
    if (!self || self->nightRunActive_ || !self->settings_->voiceTurnScreenshotEnabled()) co_return std::nullopt;
    std::optional<VoiceTurnScreenshot::Result> shot = self->voiceTurnScreenshot_->capture();
    if (!shot) co_return std::nullopt;
    co_return screenContextOf(shot->text, shot->imagePNG);
  };
  r.onPointTag = [self](Point point, std::optional<std::string> label) {
    if (self) self->pointTags_->present(point, std::move(label));
  };
  r.activeSpatialGesture = [self] { return self && self->cursorTrailMonitor().activeSpatialGesture(); };
  r.modelRouteProvider = [self](std::string_view task) {
    // The route is chosen for each task from the settings. The fixed pair serves only when the
    // delegate is gone.
    return self ? self->settings_->brainRoute(task) : BrainRoute{"claude-haiku-4-5", "low"};
  };
  // The budget is in US dollars, and a run that has lost its delegate gets 1.0 rather than no
  // limit.
  r.runBudgetUSDProvider = [self] { return self ? self->settings_->runBudgetUSD() : 1.0; };
  r.autoContinueProvider = [self] { return self && self->settings_->autoContinueSequences(); };
  r.pendingImageProvider = [self]() -> std::optional<std::string> {
    // The screen tools may not exist, and then there is simply no picture to add.
    if (!self || !self->screenTools_) return std::nullopt;
    std::optional<QByteArray> image = self->screenTools_->viewScreenMemory().takePendingImage(kAgentLoopId);
    if (!image) return std::nullopt;
    return image->toStdString();
  };
  installAgentProgressHooks(r);
  return voiceAgent_.get();
}

// ---- Progress and narration ------------------------------------------------------------------

void AppDelegate::installAgentProgressHooks(VoiceAgentRunner& runner) {
  // Two weak pointers are needed because the hooks live in different places: the runner's own
  // hooks reach back to the delegate, while the router's hook reaches the runner, which may be
  // gone when a tool reports.
  QPointer<AppDelegate> self(this);
  QPointer<VoiceAgentRunner> weakRunner(&runner);
  runner.onProgress = [self](std::optional<std::string> label) {
    if (self) self->agentProgress(std::move(label));
  };
  // The result tells the runner whether the sentence was accepted for speaking. A missing delegate
  // counts as not spoken.
  runner.narrationHandler = [self](std::string sentence) { return self && self->narrate(sentence); };
  // This lambda is no coroutine itself. It passes the pointer by value, so the waiting task keeps
  // its own copy and does not depend on the lambda staying alive.
  runner.narrationSettled = [self]() -> QCoro::Task<> { return narrationSettled(self); };
  // Comes to 26 + 4 + 22 + 0.24 = 52.24 seconds. A phase limit raised above raises this too, as
  // long as it stays part of the sum.
  runner.narrationSettleTimeoutSeconds = kSettleBound;
  // A tool's live label goes through the runner's onProgress, so it reaches agentProgress by the
  // same path as the runner's own labels.
  router_->hooks().liveProgress = [weakRunner](const std::string& label) {
    if (weakRunner && weakRunner->onProgress) weakRunner->onProgress(label);
  };
}

// A label means work is going on, and no label means it has ended. Either way the session model is
// told first. A label then goes to one place: the foreground satellite if the delegation has one,
// otherwise the pending summary.
void AppDelegate::agentProgress(std::optional<std::string> label) {
  SessionModel& s = session();
  s.setAgentProgress(label);
  if (label) {
    if (delegationSatelliteID_) {
      if (AgentSatellitePresenter* satellites = screenShowing_->satellitePresenter())
        satellites->updateForegroundProgress(*delegationSatelliteID_, *label);
      // Returns even when there is no presenter, so a delegation with a satellite id does not
      // write to the pending summary.
      return;
    }
    // In any other state the pending summary is left alone, as it may hold text that did not come
    // from here. What is written is remembered for the clean-up below.
    if (s.state() == HUDState::executing) {
      s.setPendingSummary(*label);
      lastProgressSummary_ = *label;
    }
    return;
  }
  if (!lastProgressSummary_.empty()) {
    // Clears only its own text. If "Opening the file" was written here and the summary has since
    // become something else, the newer text stays and only the memory of the old one is dropped.
    if (s.pendingSummary() == lastProgressSummary_) s.setPendingSummary("");
    lastProgressSummary_.clear();
  }
}

// Returns true only when a running voice session accepted the sentence. A false result leaves the
// noted turn as it was.
bool AppDelegate::narrate(const std::string& sentence) {
  if (!realtimeVoice_ || !realtimeVoice_->isRunning()) return false;
  if (!realtimeVoice_->announceAppEvent(narrationEventText(sentence))) return false;
  // Noted here as the baseline for narrationSettled, which takes a different turn number as the
  // sign that the narration's turn has begun.
  narrationTurnIDAtInject_ = realtimeVoice_->pacerTurn();
  return true;
}

// Waits in three phases, each with its own limit: the turn changes, speech starts, then speech
// stops for long enough. It takes the delegate as a weak pointer because the delegate may be
// destroyed during any of the sleeps.
QCoro::Task<> AppDelegate::narrationSettled(QPointer<AppDelegate> self) {
  if (!self) co_return;
  Scheduler* scheduler = &self->services_.scheduler;
  const Clock* clock = &self->services_.clock;
  // Asked afresh at each use, since the session can stop or be replaced during a sleep. The
  // pointer it gives must not be kept across one.
  auto running = [self]() -> RealtimeLink* {
    return self && self->realtimeVoice_ && self->realtimeVoice_->isRunning() ? self->realtimeVoice_.get() : nullptr;
  };
  auto elapsedSince = [clock](MonoTime start) {
    return std::chrono::duration<double>(clock->monotonicNow() - start).count();
  };
  // The model begins the turn that carries the narration.
  const MonoTime turnStart = clock->monotonicNow();
  while (elapsedSince(turnStart) < kTurnChangeLimit) {
    RealtimeLink* rt = running();
    // A stopped session also leaves this loop. It then passes the next test, finds no speech in
    // the second phase and ends there, at most about 4 seconds later.
    if (!rt || rt->pacerTurn() != self->narrationTurnIDAtInject_) break;
    // The delegate is checked after the sleep and not before, because the sleep is where it can
    // disappear. A sleep that reports false ends the wait too.
    if (!co_await LLMCallControl::sleep(*scheduler, kSettlePoll, nullptr) || !self) co_return;
  }
  // The limit ran out with the turn unchanged, so the narration's turn did not begin. Going on
  // could mistake speech from the old turn for it.
  if (RealtimeLink* rt = running(); rt && rt->pacerTurn() == self->narrationTurnIDAtInject_) co_return;
  // It starts speaking.
  const MonoTime speechStart = clock->monotonicNow();
  while (elapsedSince(speechStart) < kSpeechStartLimit) {
    RealtimeLink* rt = running();
    if (rt && rt->isModelSpeaking()) break;
    if (!co_await LLMCallControl::sleep(*scheduler, kSettlePoll, nullptr) || !self) co_return;
  }
  // No speech came within the limit, so there is no end of speech to wait for.
  if (RealtimeLink* rt = running(); !rt || !rt->isModelSpeaking()) co_return;
  // It has been silent for a moment without a break.
  const MonoTime silenceStart = clock->monotonicNow();
  // Start of the current stretch of silence, empty while the model speaks. With polls 0.08 apart,
  // the ninth after the start is the first to reach 0.7, at about 0.72 seconds.
  std::optional<MonoTime> silentSince;
  while (elapsedSince(silenceStart) < kSilenceLimit) {
    RealtimeLink* rt = running();
    if (rt && rt->isModelSpeaking()) {
      // Any speech throws away the silence counted so far, so two short pauses do not add up to
      // one long one.
      silentSince.reset();
    } else {
      // A stopped session counts as silence as well, so the wait ends soon after the session does.
      if (!silentSince) silentSince = clock->monotonicNow();
      if (elapsedSince(*silentSince) >= kSilenceNeeded) co_return;
    }
    if (!co_await LLMCallControl::sleep(*scheduler, kSettlePoll, nullptr) || !self) co_return;
  }
}

// ---- Background threads ----------------------------------------------------------------------

void AppDelegate::wireBackgroundThreads() {
  // Installs the hooks on the shared manager. Its threads can call them after this delegate is
  // gone, so each hook that needs the delegate checks for it first.
  QPointer<AppDelegate> self(this);
  AgentThreadManager& manager = AgentThreadManager::shared();
  // The program's model service and tool router, held weakly: the manager outlives any delegate.
  manager.llmStep = [self](BackgroundSettings settings, BackgroundStep step,
                           std::shared_ptr<LLMCallControl> control) -> QCoro::Task<LLMResult<LLMReply>> {
    if (!self) co_return LLMResult<LLMReply>(LLMCompletionError::decode("Settings unavailable."));
    // The step is made from the current service for each call, and the named local keeps it alive
    // until the awaited task is done.
    BackgroundServices::LLMStep send = BackgroundServices::modelStep(*self->llm_);
    co_return co_await send(std::move(settings), std::move(step), std::move(control));
  };
  manager.watchEvaluate = [self](BackgroundSettings settings, std::string condition, QByteArray image,
                                 std::shared_ptr<LLMCallControl> control) -> QCoro::Task<LLMResult<WatchAnswer>> {
    if (!self) co_return LLMResult<WatchAnswer>(LLMCompletionError::decode("Settings unavailable."));
    BackgroundServices::WatchEvaluate check = BackgroundServices::watchChecker(*self->llm_);
    co_return co_await check(std::move(settings), std::move(condition), std::move(image), std::move(control));
  };
  manager.codingAPIKeyProvider = [self]() -> QCoro::Task<std::optional<std::string>> {
    if (!self) co_return std::nullopt;
    BackgroundServices::CodingKeyProvider key = BackgroundServices::claudeKey(*self->llm_);
    co_return co_await key();
  };
  manager.executeTool = [self](ToolCall call, ToolCallContext context) -> QCoro::Task<ToolExecutionResult> {
    // The failed result lets a background thread take the shutdown as a tool failure and carry on
    // to its own end.
    if (!self || !self->router_) co_return ToolExecutionResult::failed(std::move(call), "Kestro is shutting down.");
    ToolRouter* router = self->router_.get();
    co_return co_await router->execute(std::move(call), std::move(context));
  };
  // The three stores are captured as pointers of their own because the fallback needs them exactly
  // when self can no longer lead to them. They must outlive the manager's threads.
  manager.settingsProvider = [self, defaults = &services_.defaults, keychain = &services_.keychain,
                              clock = &services_.clock] {
    if (self) return BackgroundSettings::from(*self->settings_);
    // A thread still running after the delegate went reads the stored settings afresh.
    const AppSettings stored(*defaults, *keychain, *clock);
    return BackgroundSettings::from(stored);
  };
  manager.onThreadFinished = [self](const AgentThread& thread) {
    if (self) self->backgroundThreadFinished(thread);
  };
  // After the quit the record stays as the quit left it, whatever the threads still do.
  connect(&manager, &AgentThreadManager::threadsChanged, this, [this] {
    if (!terminated_) recordUnfinishedThreads();
  });
  // "Background tasks…" lists the manager's threads.
  if (!windows_.backgroundSummary) windows_.backgroundSummary = [&manager] { return manager.summaryList(); };
}

// Tells the user up to three ways: a sound cue, a spoken line for a finished thread, and a
// notification unless the thread's satellite is on screen. The sound and the speech do not depend
// on the satellite.
void AppDelegate::backgroundThreadFinished(const AgentThread& thread) {
  const bool finished = thread.status == AgentThread::Status::finished;
  // Only a finished thread gets the done cue. A cancelled or stopped one gets the error cue, like
  // a failed one.
  if (voiceStack_) voiceStack_->soundEffects().play(finished ? SoundEffects::Cue::done : SoundEffects::Cue::error);
  if (finished) {
    const std::string announcement =
        DelegateUtilities::finishAnnouncement({thread.title, thread.result, thread.artifactURL});
    // The live conversation is tried first, and the narrator speaks only if it did not take the
    // announcement. This keeps two voices from telling the same news.
    const bool spoken = realtimeVoice_ && realtimeVoice_->announceAppEvent(announcement);
    if (!spoken && settings_->voiceEnabled() && voiceStack_)
      voiceStack_->narrator().handle(ResponseNarrator::Say{"Your background task \u201c" + thread.title + "\u201d is done."});
  }
  // A visible satellite already stands for the thread on screen, so a notification would tell the
  // user twice.
  if (AgentSatellitePresenter* satellites = screenShowing_ ? screenShowing_->satellitePresenter() : nullptr;
      satellites && satellites->isSatelliteVisible(thread.id))
    return;
  std::string ending;
  switch (thread.status) {
    case AgentThread::Status::finished: ending = "is done."; break;
    case AgentThread::Status::cancelled: ending = "was cancelled."; break;
    case AgentThread::Status::stopped: ending = "stopped before finishing \u2014 open Kestro for the reason."; break;
    // Takes every other status, so a status added later would be announced as a problem until it
    // has its own case.
    default: ending = "hit a problem."; break;
  }
  // The heading has two forms, so a cancelled thread named Report reads "Kestro needs a look"
  // above "Background task “Report” was cancelled."
  taskNotifier_->post(finished ? "Kestro finished your task" : "Kestro needs a look",
                      "Background task \u201c" + thread.title + "\u201d " + ending);
}


// ---- Threads cut short by a quit or a crash ----------------------------------------------------

namespace {

// The writer and the reader below share this name. Changing it would leave a record written under
// the old name unread at the next start.
constexpr const char* kInterruptedThreadsFile = "interrupted-threads.json";

}  // namespace

// The record is kept as threads start and end, not written at the quit alone: a crash or a
// kill gives the program no moment to write it, and the next start still tells what was cut.
void AppDelegate::recordUnfinishedThreads() {
  // Paused and queued threads count along with running ones, since a quit cuts them off too.
  // Titles are not made unique: two threads with the same title give two entries, and later two
  // notifications.
  std::vector<std::string> titles;
  for (const AgentThread& thread : AgentThreadManager::shared().threads()) {
    const bool unfinished = thread.status == AgentThread::Status::running ||
                            thread.status == AgentThread::Status::paused ||
                            thread.status == AgentThread::Status::queued;
    if (unfinished) titles.push_back(thread.title);
  }
  // The member holds the list last recorded, so an unchanged list costs no write. While it is
  // unset, the first call goes on to the file and replaces or removes what an earlier run left, so
  // reportInterruptedThreads has to read the file before that.
  if (recordedThreadTitles_ && *recordedThreadTitles_ == titles) return;
  const std::filesystem::path file = services_.supportFolder / kInterruptedThreadsFile;
  if (titles.empty()) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  } else {
    // The titles are the user's words: private to them.
    if (fs::writeAtomically(file, nlohmann::json(titles).dump(), fs::FileMode::Private)) return;  // tried again next time
  }
  // A failed write returns above and leaves the old list here. If A and B were recorded and
  // writing B alone fails, the next call still sees a difference and writes again.
  recordedThreadTitles_ = std::move(titles);
}

// Reads what the last run left, removes it and posts one notification for each title. It must run
// before the first recording of this run, which would overwrite the file.
void AppDelegate::reportInterruptedThreads() {
  const std::filesystem::path file = services_.supportFolder / kInterruptedThreadsFile;
  const fs::StoreLoad load = fs::loadStoreFile(file, "interrupted threads");
  if (load.status != fs::StoreLoad::Status::content) return;
  // Parsing with exceptions off turns broken text into a discarded value. That is not an array, so
  // damaged text and valid JSON of the wrong shape both go to the branch below.
  const nlohmann::json titles = nlohmann::json::parse(load.bytes, nullptr, false);
  if (!titles.is_array()) {
    // Set aside under the store's own handling, and no notification is posted from it.
    fs::setAsideDamaged(file, "interrupted threads", "not a list of titles");
    return;
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);  // told once, whatever follows
  // An empty list matches the removed file, so a later recording with no unfinished threads
  // returns at its comparison.
  recordedThreadTitles_ = std::vector<std::string>();
  for (const nlohmann::json& title : titles) {
    // An entry that is not a string is skipped, since get would throw on it and the remaining
    // titles would go untold.
    if (!title.is_string()) continue;
    taskNotifier_->post("Kestro needs a look", "Background task \u201c" + title.get<std::string>() +
                                                  "\u201d stopped before finishing \u2014 open Kestro for the reason.");
  }
}

}  // namespace kestro
