// The live voice conversation as the program builds it: its credentials, the two tools it offers
// the realtime model, the delegation of spoken tasks to the agent or a background thread, the
// spoken confirmations of the agent's gated calls, the transcript and caption hooks, spend; and
// its start with the display mirroring it.

#include <QPointer>

#include <algorithm>
#include <cmath>

#include "app/account/account_service_endpoint.h"
#include "app/account/managed_realtime_voice.h"
#include "app/account/managed_voice_usage.h"
#include "app/agent/voice_agent_runner.h"
#include "app/hud/agent_satellite_presenter.h"
#include "app/hud/floating_hud_controller.h"
#include "app/hud/keyable_panel.h"
#include "app/logs/debug_file_log.h"
#include "app/logs/run_profiler.h"
#include "app/mcp/composio_connection_watcher.h"
#include "app/mcp/composio_knowledge.h"
#include "app/proactive/proactive_services.h"
#include "app/realtime/realtime_audio_graph.h"
#include "app/realtime/realtime_voice_service.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/shell/app_delegate.h"
#include "core/hud/hud_state.h"
#include "app/shell/realtime_service_link.h"
#include "app/shell/screen_showing.h"
#include "app/system/connection_warmer.h"
#include "app/system/task_notifier.h"
#include "app/threads/agent_thread_manager.h"
#include "app/voice/wake_speech_coordinator.h"
#include "core/guides/teach_intent.h"
#include "core/intents/background_intent.h"
#include "core/intents/delegation_intent.h"
#include "core/intents/session_prompt.h"
#include "core/intents/task_title.h"
#include "core/session/session_texts.h"
#include "core/text/text.h"
#include "core/tools/tool_catalog.h"
#include "core/voice/hud_voice_command.h"
#include "core/voice/voice_credential_routing.h"

namespace kestro {

namespace {

// How long a delegated run may stay on the main display before a satellite takes over showing it.
constexpr double kDelegationSatelliteSeconds = 20;
constexpr std::size_t kSatelliteTitleLength = 60;
constexpr const char* kSessionBudgetSentence =
    "I\u2019ve hit today\u2019s spending budget, so I\u2019m pausing new tasks until tomorrow \u2014 you can raise the "
    "daily budget in Settings if you\u2019d like me to keep going.";

}  // namespace


// The message of a conversation refused for today's spent budget: the on-device voice's own.
std::string dailyBudgetUsedUpMessage(double cap) { return SessionTexts::budgetRefusal(cap); }

// Goes through the installed factory, so the kind of link is the installer's choice. A null
// result, from no factory or from the factory itself, is a normal answer that activateRealtime
// handles.
std::unique_ptr<RealtimeLink> AppDelegate::makeRealtimeService() {
  if (!realtimeFactory_) return nullptr;
  return realtimeFactory_();
}

// Builds a service in three steps: the providers it asks for credentials and settings, the
// environment it runs in, then the hooks through which it reports back. The hooks hold guarded
// pointers, since a callback may come after the delegate or the service has gone. Returns null
// when the platform lacks an audio input or player.
std::unique_ptr<RealtimeLink> AppDelegate::buildRealtimeService() {
  buildAssistantServices();
  auto& p = services_.platform;
  if (!p.realtimeInput || !p.realtimePlayer) return nullptr;
  // The audio graph belongs to the delegate and is made once, so successive services share it and
  // each one must be given a reference that outlives it.
  if (!realtimeAudio_) {
    realtimeAudio_ = std::make_unique<RealtimeAudioGraph>(
        RealtimeAudioGraph::Devices{*p.realtimeInput, *p.realtimePlayer, *p.systemAudio, services_.defaults,
                                    services_.clock},
        // From the audio worker: the debug file takes lines from any thread.
        [](std::string line) { DebugFileLog::append("[Kestro][realtime] " + line); });
  }
  QPointer<AppDelegate> self(this);
  AppSettings& settings = *settings_;
  const VoiceCredentialSource source = VoiceCredentialRouting::source(
      settings.effectiveLLMAccessMode(), settings.hasKestroSessionSaved(), settings.hasAPIKeySaved());
  // Settled once for this service and captured by value below. A later change of access mode or
  // saved key changes the route of the next service built, not of this one.
  const bool managed = source == VoiceCredentialSource::kestroManagedMint;
  AccountServiceContext account{[self] { return self ? self->settings_->kestroAPIBaseURL() : std::string(); },
                                &services_.sessionAccess, http_.get(), {}};

  RealtimeVoiceService::Providers providers;
  KeychainStore* keychain = &services_.keychain;
  // The key is read from the store at each request, so a replaced key is picked up without a
  // rebuild. With managed credentials it answers nothing, which leaves the minted secret as the
  // credential.
  providers.apiKeyProvider = [managed, keychain]() -> std::optional<std::string> {
    if (managed) return std::nullopt;
    const KeychainReadResult key = keychain->loadResult(KeychainStore::Slot::brain);
    if (!key.isValue()) return std::nullopt;
    return key.value;
  };
  if (managed) {
    providers.managedCredentialProvider = [account]() -> QCoro::Task<MintOutcome> {
      // Held in the coroutine's own frame, so it lives until the mint it awaits has finished.
      const ManagedRealtimeVoice voice(account);
      co_return co_await voice.mintClientSecret();
    };
  }
  providers.voice = "alloy";
  providers.instructions = std::string(SessionPrompt::realtimeVoiceDelegateBase);
  providers.toolsProvider = []() -> QCoro::Task<std::vector<ToolDefinition>> {
    std::vector<ToolDefinition> tools{ToolCatalog::delegateToAgent(), ToolCatalog::cancelAgentTask()};
    co_return tools;
  };
  providers.pushToTalkEnabled = [] { return true; };
  providers.speechSpeed = [self] { return self ? self->settings_->speechSpeed() : 1.0; };

  RealtimeVoiceService::Environment environment{services_.scheduler, services_.clock, *p.systemAudio, *realtimeAudio_,
                                                services_.endpoints.realtimeHost,
                                                HttpClientOptions{services_.endpoints.testCaCertificates}};
  environment.overlays = {sketchOverlay_.get(), guideOverlay_.get(), pointerOverlay_.get()};
  auto service = std::make_unique<RealtimeVoiceService>(std::move(providers), std::move(environment));
  // Ownership passes to the link at the end, but the object doesn't move, so this pointer stays
  // good for setting the hooks. Callbacks that may outlive the service use weakService instead.
  RealtimeVoiceService* raw = service.get();
  QPointer<RealtimeVoiceService> weakService(raw);

  // The agent, and the hooks through which it reaches this conversation (the newest service's).
  VoiceAgentRunner& runner = voiceAgent();
  // Task and token are taken by value so that they live in the coroutine while handleDelegation is
  // awaited. With the delegate gone, the model still gets an answer to speak, at no cost and
  // marked as failed.
  raw->delegateHandler = [self](std::string task, CancellationToken cancel) -> QCoro::Task<RealtimeVoiceService::DelegateResult> {
    if (!self) co_return RealtimeVoiceService::DelegateResult{"The agent isn\u2019t available right now.", 0, false, "failed"};
    DelegationResult result = co_await self->handleDelegation(std::move(task), std::move(cancel));
    co_return RealtimeVoiceService::DelegateResult{result.summary, result.costUSD, result.succeeded, result.outcome};
  };
  // The agent's confirmations are asked in this conversation from now on (see makeVoiceAgentRunner).
  confirmingConversation_ = raw;
  // First half of a pair: a task that stops for want of a connection is handed to the watcher,
  // whose onConnected hook below starts a conversation that takes the task up again.
  runner.onPendingConnection = [](std::string task, std::optional<std::string> toolkit) {
    ComposioConnectionWatcher::shared().begin(std::move(task), std::move(toolkit));
  };
  // Today's plan: the cards planned overnight (none without the proactive services).
  if (proactive_) proactive_->todayPlan().install(runner);
  ComposioConnectionWatcher::shared().onConnected = [self](const std::string&) {
    if (self) self->session().startConversation("Connection finished \u2014 continue my earlier task now.");
  };

  // Each captured turn is recorded first, so the words that dismiss the display are still in the
  // transcript when the session ends. After a spoken dismissal the display is also marked as
  // suppressed by the user, and its linger is cancelled so that it doesn't stay on.
  raw->onTurnCaptured = [self](SessionTranscript::Turn::Role role, const std::string& text) {
    if (!self) return;
    SessionModel& s = self->session();
    s.captureRealtimeTurn(role, text);
    if (role == SessionTranscript::Turn::Role::user && HUDVoiceCommand::isDismiss(text)) {
      s.endSession(true);
      s.setHudVisible(false);
      s.setHudSuppressedByUser(true);
      s.cancelHudLinger();
    }
  };
  raw->onAgentSummaryText = [self](const std::string& text, bool spoken) {
    if (!self) return;
    SessionModel& s = self->session();
    s.captureRealtimeTurn(SessionTranscript::Turn::Role::assistant, text);
    // A summary that isn't spoken has no caption of its own, so it is put on the display here and
    // locked there. Otherwise the next change of the assistant's transcript would overwrite it.
    // The lock opens when the user's next words arrive or a new observation starts.
    if (!spoken) {
      s.setLastAssistantText(text);
      self->realtimeSummaryLocked_ = true;
    }
  };
  raw->memoryContextProvider = [self](const std::string& userText) {
    return self ? self->session().sessionMemoryBlock(userText) : std::string();
  };
  raw->onIdleStop = [self, weakService] {
    // A service that has been replaced may still report its idle end. Comparing it with the
    // service behind the current link keeps it from ending the session of its successor.
    if (!self || !weakService || RealtimeServiceLink::serviceOf(self->realtimeVoice_.get()) != weakService.data()) return;
    SessionModel& s = self->session();
    s.endSession(true);
    s.setHudVisible(false);
  };
  raw->sessionBudgetUSDProvider = [self] { return self ? self->settings_->sessionBudgetUSD() : 1.5; };
  // The managed flag travels with the hook, so spend is reported by the credentials this service
  // was built with, even if the settings have changed since.
  raw->onSessionSpend = [self, managed](double voiceUSD, double transcriptionUSD) {
    if (self) self->recordSessionSpend(voiceUSD, transcriptionUSD, managed);
  };
  raw->frontmostAppProvider = voiceAgent().frontmostAppProvider;
  raw->clearSwarmOverlay = screenShowing_->clearGuideOverlays();
  // The session has one such hook, so each new service takes it over from the one before. The
  // guarded pointer turns it into a no-op once this service is gone.
  session().onTypingModeChanged = [weakService](bool typing) {
    if (weakService) weakService->setTypingMode(typing);
  };
  // The opposite direction of the hook above: speech heard while typing takes the session out of
  // typing mode, which in turn reaches the service through onTypingModeChanged.
  raw->onSpeechWhileTyping = [self] {
    if (self) self->session().exitTypingForSpeech();
  };
  // Mute and typing mode are handed over as they stand now, since a service made while either is
  // on would otherwise not learn of it until the next change.
  raw->setMicMuted(settings.micMuted());
  raw->setTypingMode(session().isTypingMode());
  return std::make_unique<RealtimeServiceLink>(std::move(service));
}

// Enters voice and transcription under their own categories in the local ledger, and for managed
// credentials also reports their sum to the account service. Each amount is tested on its own:
// with 0.12 for voice and 0 for transcription, one entry of 0.12 is added. Amounts that are zero,
// negative or not finite are left out of the ledger.
void AppDelegate::recordSessionSpend(double voiceUSD, double transcriptionUSD, bool managed) {
  if (std::isfinite(voiceUSD) && voiceUSD > 0) services_.spend.add(voiceUSD, SpendLedger::Category::voice);
  if (std::isfinite(transcriptionUSD) && transcriptionUSD > 0)
    services_.spend.add(transcriptionUSD, SpendLedger::Category::transcription);
  if (!managed) return;
  QPointer<AppDelegate> self(this);
  AccountServiceContext account{[self] { return self ? self->settings_->kestroAPIBaseURL() : std::string(); },
                                &services_.sessionAccess, http_.get(), {}};
  const ManagedVoiceUsage usage(account);
  // Sent without waiting: the empty callback discards the outcome, so the local entries above
  // don't depend on the report.
  QCoro::connect(usage.report(voiceUSD + transcriptionUSD), this, [] {});
}

// ---- Delegation -----------------------------------------------------------------------------

QCoro::Task<AppDelegate::DelegationResult> AppDelegate::handleDelegation(std::string task, CancellationToken cancel) {
  // Both are guarded because the run below may take long, and the delegate can be destroyed while
  // this coroutine is suspended. After the await, members may be touched only behind a test of
  // self.
  QPointer<AppDelegate> self(this);
  QPointer<VoiceAgentRunner> runner(&voiceAgent());
  if (!runner) co_return DelegationResult{"The agent isn\u2019t available right now.", 0, false, "failed"};
  // Tested before anything is started, background threads included, so a task refused for the
  // budget costs nothing. The sentence becomes the summary that the voice model receives.
  if (services_.spend.dailyVerdict(settings_->dailyBudgetUSD()).kind == SpendVerdict::Kind::capped)
    co_return DelegationResult{kSessionBudgetSentence, 0, false, "budget_capped"};
  // If no background thread could be started, the task isn't lost: it falls through to the
  // foreground run below.
  if (BackgroundIntent::shouldAutoBackground(task)) {
    if (std::optional<AgentThread> thread =
            AgentThreadManager::shared().start(task, std::nullopt, AgentRunPolicy::assist, true, nullptr)) {
      co_return DelegationResult{"Started in the background \u2014 a little cloud beside Kestro\u2019s panel at the top "
                                 "of the screen is tracking \u201c" +
                                     thread->title + "\u201d. I\u2019ll let you know when it\u2019s done.",
                                 0, true, "backgrounded"};
    }
  }
  if (warmer_) warmer_->warm(*settings_);
  AskProfiler::begin("delegate");
  // Read once before the run, so the satellite is begun and finished under the same id.
  // finishDelegation relies on that match.
  const std::string id = foregroundRunID();
  const bool maySatellite = !DelegationIntent::isScreenTourTask(task) && !DelegationIntent::isCursorDriveTask(task) &&
                            !TeachIntent::isScreenTeachAsk(task);
  // Must come before the run, which takes the task's text by move. Screen tours, cursor-driving
  // tasks and on-screen teaching get no satellite and stay on the display however long they last.
  if (maySatellite) armDelegationSatellite(id, task);
  VoiceAgentRunner::Outcome outcome = co_await runner->run(std::move(task), std::move(cancel));
  // A run that ends before the timer fires gets no satellite: one of 12 seconds, against the limit
  // of 20, is shown on the main display throughout.
  if (self) self->delegationSatelliteTimer_.cancel();
  AskProfiler::end(outcome.success ? "answered" : outcome.outcome);
  ComposioKnowledge::save();
  // With the delegate alive, finishDelegation enters the cost and shows the result. Without it,
  // the cost still has to be counted, so it goes to the shared ledger store. The two branches
  // exclude each other, which keeps a run from being charged twice.
  if (self) {
    self->finishDelegation(id, outcome.costUSD, outcome.summary, outcome.success, outcome.artifactURL);
  } else if (std::isfinite(outcome.costUSD) && outcome.costUSD > 0) {
    SpendLedgerStore::shared().add(outcome.costUSD, SpendLedger::Category::brain);
  }
  co_return DelegationResult{outcome.summary, outcome.costUSD, outcome.success, outcome.outcome};
}

// Arms the timer that moves a long foreground run off the main display. The id and the task are
// copied into the callback because the caller moves the task away right after.
void AppDelegate::armDelegationSatellite(const std::string& id, const std::string& task) {
  QPointer<AppDelegate> self(this);
  delegationSatelliteTimer_ = services_.scheduler.after(kDelegationSatelliteSeconds, [self, id, task] {
    // The agent may have finished, or been torn down, between arming and firing. A satellite begun
    // then would have no run to follow.
    if (!self || !self->voiceAgent_ || !self->voiceAgent_->isBusy()) return;
    // Setting the id also tells mirrorRealtimeState to stop counting the run as working, so later
    // updates don't put the display back to executing while the satellite shows the run.
    self->delegationSatelliteID_ = id;
    SessionModel& s = self->session();
    if (AgentSatellitePresenter* satellites = self->screenShowing_->satellitePresenter())
      satellites->beginForegroundTracking(id, TaskTitle::derive(task, kSatelliteTitleLength), s.agentProgress());
    // Changed only from the working state: a display that is speaking or waiting for a
    // confirmation keeps what it shows.
    if (s.state() == HUDState::executing) {
      // The satellite carries the run: the display leaves its working state.
      s.setPendingSummary("");
      self->lastProgressSummary_.clear();
      s.setState(HUDState::listening);
      s.reconcileSessionIdleTimer();
    }
  });
}

void AppDelegate::finishDelegation(const std::string& id, double costUSD, const std::string& summary, bool succeeded,
                                   const std::optional<std::string>& artifactURL) {
  if (std::isfinite(costUSD) && costUSD > 0) services_.spend.add(costUSD, SpendLedger::Category::brain);
  // Closes the satellite only if this run is the one it follows. For a run that never got one, or
  // whose id has since been replaced, the stored id is left alone. Clearing it lets the next
  // delegation show as working again.
  if (delegationSatelliteID_ == id) {
    delegationSatelliteID_.reset();
    if (AgentSatellitePresenter* satellites = screenShowing_->satellitePresenter())
      satellites->finishForegroundTracking(id, ForegroundOutcome{summary, succeeded, artifactURL});
  }
  presentDelegationResult(summary, succeeded);
}

void AppDelegate::presentDelegationResult(const std::string& summary, bool succeeded) {
  // A run with exactly this summary ends silently: no overlay clearing, no display, no
  // notification.
  if (summary == "(cancelled)") return;
  scheduleOverlayClearAfterRun();
  // During a running conversation the result needs no notification. The display is brought back if
  // it was hidden or suppressed, and left untouched if it is already showing. With no conversation
  // running, the result goes out as a notification instead.
  if (realtimeVoice_ && realtimeVoice_->isRunning()) {
    SessionModel& s = session();
    if (!s.hudSuppressedByUser() && s.hudVisible()) return;
    s.setHudSuppressedByUser(false);
    s.setHudVisible(true);
    return;
  }
  taskNotifier_->post(succeeded ? "Kestro finished your task" : "Kestro needs a look", summary);
}

// ---- Starting a conversation and mirroring it on the display --------------------------------

namespace {

// Idle time given to a conversation that is already running when it is activated again.
constexpr double kRealtimeReattachIdleSeconds = 35;
constexpr double kCaptionStillSeconds = 1.2;
// Longer than kCaptionStillSeconds on purpose of the check: a caption that doesn't move after the
// timer is armed is 1.4 seconds old or more when it fires, which already counts as still.
constexpr double kDemoteRecheckSeconds = 1.4;
constexpr int kLevelBars = 32;  // as many as realtimeLevelBars makes

}  // namespace

// Starts a conversation, or brings back the display of one already running. The flag says whether
// the on-device voice stands in when no service can be made or the conversation fails before going
// live.
void AppDelegate::activateRealtime(bool fallbackToClassicOnFailure) {
  // The conversation's credential (the user's own key, or the account's) follows the saved-key
  // flags: a start before they have arrived from the secret store waits for them.
  if (!settings_->isKeychainLoaded()) {
    QPointer<AppDelegate> self(this);
    // Runs the whole activation again once the flags are in, rather than resuming midway, so every
    // check below sees loaded settings.
    afterKeychainLoaded([self, fallbackToClassicOnFailure] {
      if (self) self->activateRealtime(fallbackToClassicOnFailure);
    });
    return;
  }
  if (!settings_->hudEnabled()) settings_->setHudEnabled(true);
  SessionModel& s = session();
  // The daily budget bars a new conversation but doesn't cut off one that is running; there,
  // handleDelegation refuses new tasks instead. A refusal leaves a receipt with both amounts,
  // posts a notification and shows the message on the display.
  if (!realtimeVoice_ || !realtimeVoice_->isRunning()) {
    const SpendVerdict verdict = services_.spend.dailyVerdict(settings_->dailyBudgetUSD());
    if (verdict.kind == SpendVerdict::Kind::capped) {
      writeReceipt("daily_budget_stop",
                   {{"spent_usd", text::fixedDecimals(verdict.spent, 2)}, {"cap_usd", text::fixedDecimals(verdict.cap, 2)}},
                   true);
      const std::string message = dailyBudgetUsedUpMessage(verdict.cap);
      taskNotifier_->post("Kestro needs a look", message);
      s.setHudSuppressedByUser(false);
      s.setHudVisible(true);
      s.tellFailedAsk(message);
      return;
    }
  }
  RealtimeLink* current = realtimeVoice_.get();
  // A link that is connecting ahead or already preconnected is kept, so the work done to warm it
  // isn't thrown away. One that is neither running nor warm is replaced.
  if (!current || (!current->isRunning() && !current->hasPreconnectTask() && !current->isPreconnected())) {
    std::unique_ptr<RealtimeLink> fresh = makeRealtimeService();
    // If nothing could be made, the former link stays in place, so the test below fails only when
    // there has never been one to use.
    if (fresh) realtimeVoice_ = std::move(fresh);
  }
  if (!realtimeVoice_) {
    if (fallbackToClassicOnFailure) activateClassic();
    return;
  }
  // Null when the link is of another kind. The steps that need the real service are then skipped,
  // and the rest goes through the link.
  RealtimeVoiceService* service = RealtimeServiceLink::serviceOf(realtimeVoice_.get());
  if (!realtimeVoice_->isRunning()) {
    // An earlier session is closed before the new one is noted, and the agent is reset so that the
    // conversation starts without the state of the last.
    if (s.activeSession()) s.endSession(false);
    s.noteRealtimeSessionBegan();
    voiceAgent().reset();
    // Observing comes before start(), so that changes made while starting are caught, a failure
    // among them. The display is also set to thinking first, so it doesn't wait for the first
    // signal.
    if (service) observeRealtime(*service, fallbackToClassicOnFailure);
    beginRealtimeHUD();
    if (service) service->start();
    // Read right after the start, since it can fail at once. In that case the wake listener isn't
    // told that a narrator is speaking.
    if (realtimeVoice_->state() != RealtimeLink::State::failed && wake_) wake_->setNarratorSpeaking(true);
    return;
  }
  s.setHudSuppressedByUser(false);
  s.setHudVisible(true);
  s.setTypingMode(false);
  if (service) {
    // The order matters: keepAlive() drops the pending idle end, so the new timer has to be armed
    // after it or it would be dropped as well.
    service->keepAlive();
    service->armIdleTimer(kRealtimeReattachIdleSeconds);
  }
  s.setRealtimeSessionLive(true);
  s.setState(realtimeVoice_->state() == RealtimeLink::State::live ? HUDState::listening : HUDState::thinking);
  s.reconcileSessionIdleTimer();
  s.assignLastError(std::nullopt);
  // A conversation can be running with no observation attached; without a new one its changes
  // would no longer reach the display.
  if (service && !realtimeObservation_) observeRealtime(*service, fallbackToClassicOnFailure);
  if (wake_) wake_->setNarratorSpeaking(true);
}

void AppDelegate::beginRealtimeHUD() {
  SessionModel& s = session();
  s.setHudSuppressedByUser(false);
  s.setHudVisible(true);
  s.setRealtimeSessionLive(true);
  s.assignLastError(std::nullopt);
  s.setLiveTranscript("");
  s.setLastAssistantText("");
  s.setReadModeExpanded(false);
  s.setState(HUDState::thinking);
  s.reconcileSessionIdleTimer();
}

void AppDelegate::endRealtimeHUD() {
  // Deleted from the event loop rather than here, because this method is also reached from
  // mirrorRealtimeState, in a slot whose context is this very object.
  if (realtimeObservation_) realtimeObservation_.release()->deleteLater();
  SessionModel& s = session();
  s.setRealtimeSessionLive(false);
  // If another session is active, the display belongs to it, and its state, transcript and
  // captions are left as they are.
  if (!s.activeSession()) {
    s.setState(HUDState::idle);
    s.reconcileSessionIdleTimer();
    s.setAudioBins(std::vector<double>(kLevelBars, 0.06));
    s.setLiveTranscript("");
    s.setLastAssistantText("");
  }
  refreshNarratorFlag();
}

// Ties the service's signals to the display for one conversation. All connections use one context
// object, so destroying it cuts them together; replacing it here likewise ends any earlier
// observation.
void AppDelegate::observeRealtime(RealtimeVoiceService& service, bool fallbackToClassicOnFailure) {
  realtimeObservation_ = std::make_unique<QObject>();
  realtimeSummaryLocked_ = false;
  QObject* context = realtimeObservation_.get();
  QPointer<AppDelegate> self(this);
  QPointer<RealtimeVoiceService> weak(&service);
  // One record for each observation, shared by the copies of mirror that the connections hold. It
  // remembers whether the conversation has started and whether it went live, which the service's
  // current phase alone can't tell.
  auto progress = std::make_shared<RealtimeProgress>();
  auto mirror = [self, weak, progress, fallbackToClassicOnFailure] {
    if (self && weak) self->mirrorRealtimeState(*weak, fallbackToClassicOnFailure, *progress);
  };
  // Queued, so mirror runs after the service has finished its change. It reads the present state
  // instead of a value carried by the signal, so several changes at once, in whatever order, end
  // in the same display.
  for (auto signal : {&RealtimeVoiceService::stateChanged, &RealtimeVoiceService::isModelSpeakingChanged,
                      &RealtimeVoiceService::awaitingConfirmationChanged,
                      &RealtimeVoiceService::executingConfirmedActionChanged,
                      &RealtimeVoiceService::delegateInFlightChanged})
    connect(&service, signal, context, mirror, Qt::QueuedConnection);
  connect(&service, &RealtimeVoiceService::pttHoldingChanged, context, [self, weak] {
    if (self && weak) self->session().setRealtimeMicHeld(weak->pttHolding());
  });
  connect(&service, &RealtimeVoiceService::transientAudioNoticeChanged, context, [self, weak] {
    if (self && weak) self->session().setTransientAudioNotice(weak->transientAudioNotice());
  });
  connect(&service, &RealtimeVoiceService::levelChanged, context, [self, weak] {
    if (!self || !weak || !weak->isRunning()) return;
    // The phase moves on with each level report, so the bars keep moving even at a steady level.
    self->realtimeWavePhase_ += 0.42;
    self->session().setAudioBins(realtimeLevelBars(weak->level(), self->realtimeWavePhase_));
  });
  connect(&service, &RealtimeVoiceService::partialUserTranscriptChanged, context, [self, weak] {
    if (!self || !weak || !weak->isRunning()) return;
    const std::string& text = weak->partialUserTranscript();
    self->session().setLiveTranscript(text);
    // New words from the user open a new exchange, so the locked summary may now be replaced by
    // captions. An empty transcript is a reset, not speech, and leaves the lock.
    if (!text.empty()) self->realtimeSummaryLocked_ = false;
  });
  connect(&service, &RealtimeVoiceService::assistantTranscriptChanged, context, [self, weak] {
    if (!self || !weak || !weak->isRunning()) return;
    const std::string& text = weak->assistantTranscript();
    // Noted before the lock is tested: a caption kept off the display still counts as moving for
    // the choice between speaking and executing. Clearing the caption doesn't count.
    if (!text.empty()) self->lastAssistantCaptionChangeAt_ = self->services_.clock.monotonicNow();
    if (!self->realtimeSummaryLocked_) self->session().setLastAssistantText(text);
  });
  // Run once directly, since signals report later changes only. This gives the right display to a
  // conversation that was already under way when observed.
  mirror();
}

// Sets the display from the service's phase and, while live, from its flags. Safe to repeat with
// an unchanged service, except that a failure ends the observation.
void AppDelegate::mirrorRealtimeState(RealtimeVoiceService& service, bool fallbackToClassicOnFailure,
                                      RealtimeProgress& progress) {
  SessionModel& s = session();
  bool& started = progress.started;
  switch (service.phase()) {
    case RealtimeVoiceService::Phase::idle:
      // Idle before any connecting or live phase means not yet started, as when observeRealtime
      // runs mirror ahead of start(). Treating it as an end would tear down the display just as
      // the conversation begins.
      if (!started) return;
      s.setRealtimeSessionLive(false);
      endRealtimeHUD();
      if (!s.activeSession() && s.hudVisible()) {
        s.setHudVisible(false);
        s.startHudLinger();
      }
      return;
    case RealtimeVoiceService::Phase::connecting:
      started = true;
      s.setRealtimeSessionLive(true);
      s.setState(HUDState::thinking);
      break;
    case RealtimeVoiceService::Phase::live: {
      started = true;
      progress.wentLive = true;
      s.setRealtimeSessionLive(true);
      // A run carried by a satellite no longer counts, so the display goes back to listening
      // although the agent is still busy.
      const bool delegating = service.delegateInFlight() && !delegationSatelliteID_;
      const bool captionMoving =
          lastAssistantCaptionChangeAt_ &&
          std::chrono::duration<double>(services_.clock.monotonicNow() - *lastAssistantCaptionChangeAt_).count() <
              kCaptionStillSeconds;
      // The order is the priority: a confirmed action being carried out, then a question awaiting
      // an answer, then speech, then delegated work. With a delegation in flight and a
      // confirmation pending, the display shows the confirmation.
      if (service.executingConfirmedAction()) {
        s.setPendingSummary(service.pendingConfirmationSummary());
        s.setState(HUDState::executing);
      } else if (service.awaitingConfirmation()) {
        s.setPendingSummary(service.pendingConfirmationSummary());
        s.setState(HUDState::awaitingConfirm);
      } else if (service.isModelSpeaking()) {
        s.setState(HUDState::speaking);
      } else if (delegating && captionMoving) {
        s.setState(HUDState::speaking);
        // The caption coming to rest raises none of the signals that run mirror, so without this
        // timer the display would stay on speaking while the agent works.
        armExecutingDemoteRecheck();
      } else if (delegating) {
        s.setPendingSummary(s.agentProgress().value_or("Working on it\u2026"));
        s.setState(HUDState::executing);
      } else {
        s.setState(HUDState::listening);
      }
      break;
    }
    case RealtimeVoiceService::Phase::failed: {
      s.setRealtimeSessionLive(false);
      s.setLiveTranscript("");
      const std::string message = service.state().message;
      const std::optional<MintOutcome>& mint = service.lastMintFailure();
      // The account refused the voice (used up, or not for this account): not a failure of the
      // user's turn, which the on-device voice takes instead.
      const bool refused = mint && mint->kind == MintOutcome::Kind::refused;
      // Two of the refusal codes mean a spent allowance. These also pause the realtime voice
      // below; any other refusal only hands this session over.
      const bool usedUp = refused && (mint->code == "quota_exceeded" || mint->code == "voice_quota_exceeded");
      const std::string refusalCode = refused ? mint->code : std::string();
      // Taken out of the service here, so that both ways of ending below can give the user's typed
      // line back.
      std::optional<std::string> dropped = service.takeDroppedTypedText();
      // Copied while the record is still certain to exist: it belongs to the observation that the
      // next line gives up.
      const bool wentLive = progress.wentLive;
      if (realtimeObservation_) realtimeObservation_.release()->deleteLater();  // ends this observation: nothing below may use its captures
      refreshNarratorFlag();
      const bool typedWords = dropped && !dropped->empty();
      // Settled before the on-device voice is started, and used after it to restore typing. A
      // dropped line counts as typing even if the mode has been left since.
      const bool wasTyping = s.isTypingMode() || typedWords;
      // Asking again at every gesture and every typed line would only be refused again.
      if (usedUp) pauseRealtimeVoice(refusalCode);
      // Handed over: a refusal, or a conversation that never came up where the on-device voice
      // was asked to stand in. The on-device voice says why and takes the user's words, spoken or
      // typed, for the rest of the session: a live voice asked again would fail the same way.
      if (refused || (fallbackToClassicOnFailure && !wentLive)) {
        activateClassic();
        onDeviceVoiceTookOver_ = true;
        s.tellInPassing(message);
        // Asked to type, the user goes on typing; a line typed meanwhile is asked now.
        if (wasTyping) s.setTypingMode(true);
        if (typedWords) {
          // The draft is emptied before the line is submitted, so the same words aren't both asked
          // and left in the field.
          s.setTypingDraft("");
          s.submitTypedText(*dropped);
        }
        return;
      }
      // Every other failure ends the user's turn, told like any failed ask.
      if (typedWords) {
        // Here the line isn't sent anywhere: it returns to the field as a draft, in typing mode,
        // for the user to send again.
        s.setTypingDraft(*dropped);
        s.setTypingMode(true);
      }
      s.tellFailedAsk(message);
      return;
    }
  }
  // Reached from the connecting and live phases; idle and failed return earlier.
  s.reconcileSessionIdleTimer();
}

// Checks later whether the caption has come to rest, and if so moves the display from speaking to
// executing. Cancelling first leaves one check pending however often mirrorRealtimeState asks for
// it.
void AppDelegate::armExecutingDemoteRecheck() {
  executingDemoteTimer_.cancel();
  QPointer<AppDelegate> self(this);
  executingDemoteTimer_ = services_.scheduler.after(kDemoteRecheckSeconds, [self] {
    if (!self) return;
    RealtimeVoiceService* service = RealtimeServiceLink::serviceOf(self->realtimeVoice_.get());
    // Everything is tested afresh, because the conversation may have ended, been replaced or
    // changed while the timer ran. In the cases listed, mirrorRealtimeState has already chosen
    // another display.
    if (!service || service->phase() != RealtimeVoiceService::Phase::live || !service->delegateInFlight() ||
        self->delegationSatelliteID_ || service->isModelSpeaking() || service->awaitingConfirmation() ||
        service->executingConfirmedAction())
      return;
    SessionModel& s = self->session();
    // Still moving, so look again later. If the caption last changes 1.0 second after arming, the
    // check at 1.4 finds it 0.4 old and arms another; at 2.8 it is 1.8 old, past the 1.2 limit,
    // and the display turns to executing.
    if (self->lastAssistantCaptionChangeAt_ &&
        std::chrono::duration<double>(self->services_.clock.monotonicNow() - *self->lastAssistantCaptionChangeAt_)
                .count() < kCaptionStillSeconds) {
      self->armExecutingDemoteRecheck();
      return;
    }
    s.setPendingSummary(s.agentProgress().value_or("Working on it\u2026"));
    s.setState(HUDState::executing);
    s.reconcileSessionIdleTimer();
  });
}

}  // namespace kestro
