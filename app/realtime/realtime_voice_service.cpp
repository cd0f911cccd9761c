#include "app/realtime/realtime_voice_service.h"

#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

#include "app/logs/debug_file_log.h"
#include "app/logs/receipt_log.h"
#include "app/logs/run_profiler.h"
#include "core/realtime/realtime_echo_check.h"
#include "core/realtime/realtime_session_rules.h"
#include "core/redaction/request_secret_masking.h"
#include "core/realtime/spoken_completion_directive.h"
#include "core/session/session_texts.h"
#include "core/text/text.h"
#include "platform/system_audio.h"

Q_LOGGING_CATEGORY(realtimeLog, "kestro.realtime")

namespace kestro {
namespace {

constexpr std::string_view kPrefix = "[Kestro][realtime] ";
constexpr double kConnectWatchdogSeconds = 20;
constexpr double kPreconnectTeardownSeconds = 20;
constexpr double kKeepAliveSeconds = 20;
constexpr auto kRescueSpacing = std::chrono::seconds(60);

std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string RealtimeVoiceService::State::written() const {
  switch (phase) {
    case Phase::idle:
      return "idle";
    case Phase::connecting:
      return "connecting";
    case Phase::live:
      return "live";
    case Phase::failed:
      return "failed(" + message + ")";
  }
  return "idle";
}

RealtimeVoiceService::RealtimeVoiceService(Providers providers, Environment environment, QObject* parent)
    : QObject(parent),
      providers_(std::move(providers)),
      env_(std::move(environment)),
      socket_(env_.scheduler, {.tls = env_.tls}, this) {
  if (!env_.debugLog) env_.debugLog = [](const std::string& line) { DebugFileLog::append(line); };
  connect(&socket_, &WebSocketClient::messageReceived, this, &RealtimeVoiceService::onSocketMessage);
  connect(&socket_, &WebSocketClient::receiveFailed, this, &RealtimeVoiceService::onSocketFailure);
  connect(&socket_, &WebSocketClient::connectionChanged, this, [this] {
    if (socket_.isOpen()) openedGeneration_ = socket_.current();
  });

  // The capture thread's hooks: sends go straight into the ordered outbox, everything else is
  // handed to the main thread. The destructor stops the capture before any of this goes.
  RealtimeMicUplink::Hooks hooks;
  hooks.send = [this](std::string frame) { socket_.send(std::move(frame)); };
  hooks.level = [this](double rms, bool evenWhileModelSpeaks) {
    postToMain([this, rms, evenWhileModelSpeaks] { onMicLevel(rms, evenWhileModelSpeaks); });
  };
  hooks.gateOpened = [this] { postToMain([this] { onUplinkGateOpened(); }); };
  hooks.gateClosed = [this] { postToMain([this] { handleUplinkGateClosed(); }); };
  hooks.speechWhileTyping = [this] {
    postToMain([this] {
      if (onSpeechWhileTyping) onSpeechWhileTyping();
    });
  };
  hooks.log = [this](std::string line) { postToMain([this, line = std::move(line)] { log(line); }); };
  hooks.mark = [](std::string_view label) { RealtimeProfiler::mark(label); };
  uplink_ = std::make_shared<RealtimeMicUplink>(env_.clock, std::move(hooks));

  // The player reports progress on its own thread: one hop to the main thread at a time.
  std::shared_ptr<std::atomic<bool>> posted = progressPosted_;
  progressListener_ = env_.audio.player().addProgressListener([this, posted] {
    if (posted->exchange(true)) return;
    postToMain([this, posted] {
      posted->store(false);
      onPlaybackProgress();
    });
  });
  connect(&env_.audio, &RealtimeAudioGraph::configurationChanged, this, [this] {
    if (engineConfigObserved_) handleEngineConfigurationChange();
  }, Qt::QueuedConnection);
}

RealtimeVoiceService::~RealtimeVoiceService() {
  for (ScheduledWork* work : {&preconnectTeardownTimer_, &socketKeepAliveTimer_, &connectWatchdogTimer_,
                              &backstopCommitWork_, &responseWatchdogTimer_, &replyWaitWork_, &replyWaitNoticeWork_,
                              &idleWork_, &confirmTimeoutWork_, &micLivenessTimer_, &transientNoticeClearTask_,
                              &jitterStaleTimer_}) {
    work->cancel();
  }
  if (preconnectTask_) *preconnectTask_ = true;
  if (delegateTask_) delegateTask_->cancel();
  // The waiting agent is answered, never left hanging on a service that is gone.
  resumeAgent(ConfirmationVerdict::noAnswer);
  env_.audio.player().remove(progressListener_);
  // No capture buffer may reach this service once it is gone.
  env_.audio.tearDown(env_.audio.nextTicket(), voiceProcessingActive_,
                      voiceProcessingActive_ ? systemVolumeBeforeVoiceProcessing_ : std::nullopt);
  env_.audio.barrier();
  for (QFuture<bool>& lookup : microphoneLookups_) lookup.waitForFinished();
}

void RealtimeVoiceService::postToMain(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

std::string RealtimeVoiceService::quoted(std::string_view serverText) const {
  return maskRequestSecrets(serverText, {socketToken_});
}

void RealtimeVoiceService::log(std::string_view line) {
  const std::string full = std::string(kPrefix) + std::string(line);
  qCInfo(realtimeLog, "%s", full.c_str());
  env_.debugLog(full);
}

std::optional<std::string> RealtimeVoiceService::takeDroppedTypedText() {
  std::optional<std::string> text = std::move(droppedTypedText_);
  droppedTypedText_.reset();
  return text;
}

void RealtimeVoiceService::setMicMuted(bool muted) { uplink_->micMuted.store(muted); }

bool RealtimeVoiceService::isLikelyEcho(std::string_view userText, std::string_view assistantText) {
  return RealtimeEchoCheck::isLikelyEcho(userText, assistantText);
}

std::string RealtimeVoiceService::spokenCompletionDirective(std::string_view summary, std::string_view task,
                                                            bool conversationMovedOn, bool succeeded,
                                                            bool pendingConnection) {
  return kestro::spokenCompletionDirective(summary, task, conversationMovedOn, succeeded, pendingConnection);
}

// ---- State and the connect watchdog --------------------------------------------------------------

void RealtimeVoiceService::setState(State state) {
  if (!(state_ == state)) {
    state_ = std::move(state);
    emit stateChanged();
  }
  updateConnectWatchdog();
}

void RealtimeVoiceService::updateConnectWatchdog() {
  if (state_.phase != Phase::connecting) {
    connectWatchdogTimer_.cancel();
    return;
  }
  // The 20 s run from the first entry into connecting: re-entering it does not restart them.
  if (connectWatchdogTimer_.isActive()) return;
  QPointer<RealtimeVoiceService> self(this);
  connectWatchdogTimer_ = env_.scheduler.after(kConnectWatchdogSeconds, [self] {
    if (self) self->onConnectWatchdog();
  });
}

void RealtimeVoiceService::onConnectWatchdog() {
  if (state_.phase != Phase::connecting) return;
  log("connect watchdog: still connecting after 20s \u2014 failing so the next start gets a fresh session");
  setState({Phase::failed, std::string(RealtimeSessionRules::couldNotConnect)});
  stop();
}

// ---- start() and the connection sequence ---------------------------------------------------------

QFuture<bool> RealtimeVoiceService::microphonePresent() {
  // The sound server is asked: never on the main thread.
  platform::SystemAudio* audio = &env_.systemAudio;
  std::erase_if(microphoneLookups_, [](const QFuture<bool>& lookup) { return lookup.isFinished(); });
  QFuture<bool> lookup = QtConcurrent::run([audio] { return audio->hasInputDevice(); });
  microphoneLookups_.push_back(lookup);
  return lookup;
}

void RealtimeVoiceService::start() {
  log("start() called (state=" + state_.written() + ")");
  if (isRunning()) {
    log("start() ignored \u2014 already running");
    return;
  }
  if (RealtimeProfiler::profiler().isOpen()) {
    RealtimeProfiler::mark("start");
  } else {
    RealtimeProfiler::begin("cold");
  }
  ++sessionEpoch_;
  // A typed turn dropped by an earlier attempt belongs to that attempt, not to this one's failure.
  droppedTypedText_.reset();
  // Linux asks no one for the microphone: access is a capture device to record from, looked up
  // while the attempt already counts as connecting.
  setState({Phase::connecting, {}});
  awaitMicrophone(QPointer<RealtimeVoiceService>(this), sessionEpoch_);
}

QCoro::Task<> RealtimeVoiceService::awaitMicrophone(QPointer<RealtimeVoiceService> self, int epoch) {
  QFuture<bool> asking = self->microphonePresent();
  const bool present = co_await asking;
  if (self) self->onMicrophoneAnswer(present, epoch);
}

void RealtimeVoiceService::onMicrophoneAnswer(bool granted, int epoch) {
  if (state_.phase != Phase::connecting || sessionEpoch_ != epoch) {
    log("mic permission resolved after stop \u2014 not connecting");
    return;
  }
  if (granted) {
    connectAndStart(QPointer<RealtimeVoiceService>(this));
    return;
  }
  setState({Phase::failed, std::string(SessionTexts::microphoneUnavailable)});
  log("mic denied");
  RealtimeProfiler::end("mic-denied");
}

QCoro::Task<> RealtimeVoiceService::connectAndStart(QPointer<RealtimeVoiceService> self) {
  const int epoch = self->sessionEpoch_;
  auto stale = [&self, epoch] { return !self || self->sessionEpoch_ != epoch; };

  while (self && self->preconnectTask_) co_await qCoro(self.data(), &RealtimeVoiceService::preconnectSettled);
  if (stale()) co_return;

  bool adopted = false;
  if (self->isPreconnected_ && self->socket_.current() != 0) {
    self->preconnectTeardownTimer_.cancel();
    self->isPreconnected_ = false;
    self->resetPerSessionState();
    self->setState({Phase::connecting, {}});
    self->log("adopting preconnected socket");
    RealtimeProfiler::mark("adopt");
    QCoro::Task<std::vector<ToolDefinition>> asking = self->providers_.toolsProvider();
    const std::vector<ToolDefinition> tools = co_await std::move(asking);
    if (stale()) co_return;
    if (self->socket_.current() != 0) {
      self->sendSessionUpdate(tools, "");
      if (self->socket_.current() != 0) self->deliverPendingTypedText();
      adopted = true;
    } else {
      self->log("preconnect socket died during adoption \u2014 falling back to cold connect");
    }
  }

  if (!adopted) {
    self->cancelPreconnect("socket unusable \u2014 connecting cold");
    QCoro::Task<std::optional<Credential>> resolving = resolveConnectionCredential(self);
    const std::optional<Credential> credential = co_await std::move(resolving);
    if (!self) co_return;
    if (!credential) {
      if (stale()) co_return;
      self->setState({Phase::failed, self->missingCredentialMessage()});
      self->log("start aborted: no realtime credentials");
      RealtimeProfiler::end("no-credentials");
      co_return;
    }
    if (stale()) {
      self->log("connect aborted \u2014 session stopped during credential mint");
      co_return;
    }
    RealtimeProfiler::mark("token");
    self->resetPerSessionState();
    self->setState({Phase::connecting, {}});
    self->log("starting (connecting)");
    const Generation opened = self->openWebSocket(*credential);
    if (opened == 0) co_return;
    QCoro::Task<std::vector<ToolDefinition>> asking = self->providers_.toolsProvider();
    const std::vector<ToolDefinition> tools = co_await std::move(asking);
    if (stale() || self->socket_.current() != opened) co_return;
    self->sendSessionUpdate(tools, "");
    self->receiveLoop();
    if (self->socket_.current() != 0) self->deliverPendingTypedText();
  }

  // The socket's handshake belongs to connecting: a conversation is live only on an open socket
  // (a failed handshake is rescued or fails through the receive path meanwhile).
  QCoro::Task<bool> opening = self->socket_.waitUntilOpen();
  const bool open = co_await std::move(opening);
  if (stale() || !open) co_return;

  QCoro::Task<AudioStart> bringingUp = startAudioCoalesced(self);
  const AudioStart audio = co_await std::move(bringingUp);
  if (!self) co_return;
  if (audio.error) {
    if (self->sessionEpoch_ != epoch) {
      // A newer attempt may be running: this one's failure is only told to the log.
      self->log("audio start failed: " + *audio.error + " (attempt already stopped)");
      co_return;
    }
    self->setState({Phase::failed, std::string(RealtimeSessionRules::audioEngineFailedPrefix) + *audio.error});
    self->log("audio start failed: " + *audio.error);
    RealtimeProfiler::end("audio-failed");
    self->stop();
    co_return;
  }
  if (!audio.running || stale()) co_return;
  self->typedBeforeLive_.reset();
  self->setState({Phase::live, {}});
  self->log("live");
  self->armMicLivenessWatchdog();
  RealtimeProfiler::mark("audio-live");
  self->deliverPendingTypedText();
  self->flushHeldPTT();
  self->armIdleTimer(35);
}

QCoro::Task<std::optional<RealtimeVoiceService::Credential>> RealtimeVoiceService::resolveConnectionCredential(
    QPointer<RealtimeVoiceService> self) {
  if (self->providers_.managedCredentialProvider) {
    QCoro::Task<MintOutcome> minting = self->providers_.managedCredentialProvider();
    const MintOutcome outcome = co_await std::move(minting);
    if (!self) co_return std::nullopt;
    if (outcome.kind == MintOutcome::Kind::secret) {
      self->lastMintFailure_.reset();
      co_return Credential{outcome.secret.token, outcome.secret.model};
    }
    self->lastMintFailure_ = outcome;
    co_return std::nullopt;
  }
  // The key store may block (a locked keyring): read it off the main thread.
  std::function<std::optional<std::string>()> provider = self->providers_.apiKeyProvider;
  QFuture<std::optional<std::string>> reading =
      QtConcurrent::run([provider] { return provider ? provider() : std::optional<std::string>(); });
  const std::optional<std::string> key = co_await reading;
  if (!self || !key) co_return std::nullopt;
  std::string trimmed = text::trimmed(*key);
  if (trimmed.empty()) co_return std::nullopt;
  co_return Credential{std::move(trimmed), std::string(RealtimeClientEvents::defaultModel)};
}

void RealtimeVoiceService::deliverPendingTypedText() {
  if (!pendingTypedText_) return;
  const std::string typed = std::move(*pendingTypedText_);
  pendingTypedText_.reset();
  if (state_.phase != Phase::live) typedBeforeLive_ = typed;
  deliverUserText(typed);
}

std::string RealtimeVoiceService::missingCredentialMessage() const {
  return RealtimeSessionRules::missingCredentialMessage(static_cast<bool>(providers_.managedCredentialProvider),
                                                        lastMintFailure_);
}

void RealtimeVoiceService::resetPerSessionState() {
  uplink_->loggedFirstSend.store(false);
  loggedFirstDelta_ = false;
  audioDeltaCount_ = 0;
  uplink_->modelSpeaking.store(false);
  uplink_->lastModelAudioAt.store(RealtimeMicUplink::never);
  lastPlayerAudioAt_.reset();
  setPendingPlaybackBuffers(0);
  clearJitterQueue();
  publish(isModelSpeaking_, false, &RealtimeVoiceService::isModelSpeakingChanged);
  publish(level_, 0.0, &RealtimeVoiceService::levelChanged);
  publish(partialUserTranscript_, std::string(), &RealtimeVoiceService::partialUserTranscriptChanged);
  publish(assistantTranscript_, std::string(), &RealtimeVoiceService::assistantTranscriptChanged);
  ++pacerTurn_;
  pendingPacerReset_ = false;
  transcriptPacer_.reset();
  turnHasUncommittedAudio_ = false;
  lastAssistantReplyText_.clear();
  standDownBackstop();
  // The gate closes with its streaks cleared; the room's level it learned carries over.
  uplink_->requestGateReset();
  uplink_->preRoll.clear();
  preGraphPlayback_.clear();
  resendCache_.lastSentToolNames.reset();
  lastClockInjection_.reset();
  replayLog_.clear();
}

// ---- stop() ------------------------------------------------------------------------------------

void RealtimeVoiceService::stop() {
  log("stop() called (state=" + state_.written() + ", running=" + flag(isRunning()) + ")");
  micLivenessTimer_.cancel();
  ++sessionEpoch_;
  RealtimeProfiler::end("stopped");
  preconnectTeardownTimer_.cancel();
  if (preconnectTask_) {
    *preconnectTask_ = true;
    preconnectTask_.reset();
    emit preconnectSettled();
  }
  isPreconnected_ = false;
  idleWork_.cancel();
  replyWaitWork_.cancel();
  clearReplyWaitNotice();
  standDownBackstop();
  turnHasUncommittedAudio_ = false;
  tearDownDelegation("session stopped");
  clearPendingConfirmation();
  tearDownAudio();
  socketKeepAliveTimer_.cancel();
  socket_.close(QWebSocketProtocol::CloseCodeGoingAway);
  setPendingPlaybackBuffers(0);
  clearJitterQueue();
  playbackGraphReady_ = false;
  preGraphPlayback_.clear();
  uplink_->modelSpeaking.store(false);
  publish(isModelSpeaking_, false, &RealtimeVoiceService::isModelSpeakingChanged);
  suppressPlaybackUntilNextResponse_ = false;
  setPttHolding(false);
  uplink_->pttDidCapture.store(false);
  uplink_->heldPTT.clear();
  pendingHeldCommit_ = false;
  // The bring-up still running is forgotten, not cancelled: it finds its session gone.
  audioBringUpTask_.reset();
  responseInFlight_ = false;
  updateResponseWatchdog();
  pendingResponseCreate_ = false;
  queuedAnnouncements_.clear();
  uplink_->pttModeActive.store(false);
  publish(level_, 0.0, &RealtimeVoiceService::levelChanged);
  publish(partialUserTranscript_, std::string(), &RealtimeVoiceService::partialUserTranscriptChanged);
  publish(assistantTranscript_, std::string(), &RealtimeVoiceService::assistantTranscriptChanged);
  replayLog_.clear();
  ++pacerTurn_;
  pendingPacerReset_ = false;
  transcriptPacer_.reset();
  if (pendingTypedText_) {
    droppedTypedText_ = std::move(pendingTypedText_);
    pendingTypedText_.reset();
  } else if (typedBeforeLive_) {
    droppedTypedText_ = std::move(typedBeforeLive_);
  }
  typedBeforeLive_.reset();
  engineConfigObserved_ = false;
  engineRebuildInFlight_ = false;
  budgetStopPending_ = false;
  flushUsageReceipt();
  brainCostUSD_ = 0;
  log("stopped (audio deltas received this session: " + std::to_string(audioDeltaCount_) + ")");
  if (state_.phase == Phase::failed) {
    updateConnectWatchdog();
  } else {
    setState({Phase::idle, {}});
  }
}

// ---- The wire ----------------------------------------------------------------------------------

RealtimeVoiceService::Generation RealtimeVoiceService::openWebSocket(const Credential& credential) {
  // The model goes into the query as it came.
  const QUrl url(QString::fromStdString("wss://" + env_.host + "/v1/realtime?model=" + credential.model));
  const Generation opened = url.isValid() && !url.host().isEmpty() ? socket_.open(url, credential.token) : 0;
  if (opened == 0) {
    setState({Phase::failed, std::string(RealtimeSessionRules::badURL)});
    return 0;
  }
  activeRealtimeModel_ = credential.model;
  socketToken_ = credential.token;
  startSocketKeepAlive();
  return opened;
}

void RealtimeVoiceService::sendJSON(const nlohmann::json& event) {
  if (socket_.current() == 0) return;
  socket_.send(RealtimeClientEvents::frame(event));
}

void RealtimeVoiceService::sendSessionUpdate(const std::vector<ToolDefinition>& tools, std::string_view userText) {
  std::vector<std::string> names;
  names.reserve(tools.size());
  for (const ToolDefinition& tool : tools) names.push_back(tool.name);
  const std::string memory = memoryContextProvider ? memoryContextProvider(std::string(userText)) : std::string();
  std::string instructions = RealtimeClientEvents::instructionsWithToolGuidance(providers_.instructions, names, memory);
  if (!resendCache_.shouldSend(names, instructions)) return;
  const bool pushToTalk = providers_.pushToTalkEnabled ? providers_.pushToTalkEnabled() : false;
  uplink_->pttModeActive.store(pushToTalk);
  const double speed = providers_.speechSpeed ? providers_.speechSpeed() : 1.0;
  sendJSON(RealtimeClientEvents::sessionUpdate(
      {activeRealtimeModel_, providers_.voice, std::move(instructions), speed, pushToTalk, tools}));
}

// ---- Warm-up, the speculative socket and keep-alive -----------------------------------------------

void RealtimeVoiceService::warmConnection() {
  if (!warmUpClient_) warmUpClient_ = std::make_unique<HttpClient>(HttpClientOptions{env_.tls}, this);
  HttpRequest request;
  request.url = QUrl(QString::fromStdString("https://" + env_.host + "/v1/realtime"));
  request.method = "HEAD";
  request.timeout = std::chrono::seconds(10);
  request.deadline = std::chrono::seconds(10);
  // The answer does not matter: the name look-up and the TLS session are what is kept. Nobody
  // awaits it, so one still running when the service goes is simply aborted.
  warmUp_ = warmUpClient_->open(std::move(request));
  log("warming DNS + TLS to " + env_.host);
}

void RealtimeVoiceService::preconnect() {
  if (state_.phase != Phase::idle || preconnectTask_ || isPreconnected_) return;
  preconnectTask_ = std::make_shared<bool>(false);
  runPreconnect(QPointer<RealtimeVoiceService>(this), preconnectTask_);
}

void RealtimeVoiceService::finishPreconnectTask(const std::shared_ptr<bool>& task) {
  if (preconnectTask_ != task) return;
  preconnectTask_.reset();
  emit preconnectSettled();
}

QCoro::Task<> RealtimeVoiceService::runPreconnect(QPointer<RealtimeVoiceService> self, std::shared_ptr<bool> cancelled) {
  // Only with a microphone already there: a speculative socket never leads to asking anything.
  QFuture<bool> asking = self->microphonePresent();
  const bool present = co_await asking;
  if (!self || *cancelled) co_return;
  if (!present || self->state_.phase != Phase::idle) {
    self->finishPreconnectTask(cancelled);
    co_return;
  }
  RealtimeProfiler::begin("preconnect");
  self->log("preconnect: opening speculative socket");
  QCoro::Task<std::optional<Credential>> resolving = resolveConnectionCredential(self);
  const std::optional<Credential> credential = co_await std::move(resolving);
  if (!self || *cancelled) co_return;
  if (!credential) {
    self->log("preconnect: no credentials \u2014 skipped");
    RealtimeProfiler::end("no-credentials");
    self->finishPreconnectTask(cancelled);
    co_return;
  }
  RealtimeProfiler::mark("token");
  if (self->state_.phase != Phase::idle || self->socket_.current() != 0) {
    self->finishPreconnectTask(cancelled);
    co_return;
  }
  self->resendCache_.lastSentToolNames.reset();
  const Generation opened = self->openWebSocket(*credential);
  if (opened == 0) {
    self->finishPreconnectTask(cancelled);
    co_return;
  }
  // The socket's life counts from here: one whose configuration never comes is closed as well.
  self->armPreconnectTeardown();
  QCoro::Task<std::vector<ToolDefinition>> listing = self->providers_.toolsProvider();
  const std::vector<ToolDefinition> tools = co_await std::move(listing);
  if (!self || *cancelled) co_return;
  if (self->socket_.current() != opened || self->state_.phase != Phase::idle) {
    self->finishPreconnectTask(cancelled);
    co_return;
  }
  self->sendSessionUpdate(tools, "");
  self->receiveLoop();
  self->isPreconnected_ = true;
  self->armPreconnectTeardown();
  self->log("preconnect: socket open and session configured");
  self->finishPreconnectTask(cancelled);
}

void RealtimeVoiceService::cancelPreconnect(std::string_view reason) {
  preconnectTeardownTimer_.cancel();
  if (preconnectTask_) {
    *preconnectTask_ = true;
    preconnectTask_.reset();
    emit preconnectSettled();
  }
  const bool configured = isPreconnected_;
  isPreconnected_ = false;
  if (!isRunning()) uplink_->pttModeActive.store(false);
  if (state_.phase == Phase::live || socket_.current() == 0) return;
  socketKeepAliveTimer_.cancel();
  socket_.close(QWebSocketProtocol::CloseCodeGoingAway);
  resendCache_.lastSentToolNames.reset();
  log("preconnect: " + std::string(reason) + " \u2014 closed " + (configured ? "speculative" : "orphaned mid-flight") +
      " socket");
}

void RealtimeVoiceService::armPreconnectTeardown() {
  preconnectTeardownTimer_.cancel();
  QPointer<RealtimeVoiceService> self(this);
  preconnectTeardownTimer_ = env_.scheduler.after(kPreconnectTeardownSeconds, [self] {
    if (!self) return;
    self->cancelPreconnect("unused after 20s");
    RealtimeProfiler::end("unused");
  });
}

void RealtimeVoiceService::startSocketKeepAlive() {
  socketKeepAliveTimer_.cancel();
  QPointer<RealtimeVoiceService> self(this);
  socketKeepAliveTimer_ = env_.scheduler.every(kKeepAliveSeconds, [self] {
    if (self && self->socket_.current() != 0) self->socket_.ping();
  });
}

// ---- Receiving and the transparent reconnect -------------------------------------------------------

void RealtimeVoiceService::receiveLoop() {
  if (socket_.current() != 0) socket_.startReceiving();
}

void RealtimeVoiceService::onSocketMessage(quint64 generation, const QByteArray& payload, bool binary) {
  if (generation != socket_.current()) return;
  handleMessage(payload, binary);
}

void RealtimeVoiceService::onSocketFailure(quint64 generation, const QString& description) {
  if (generation != socket_.current()) return;
  const WallTime now = env_.clock.now();
  const std::string why = quoted(description.toStdString());
  if (isRunning() && (!lastTransportRescueAt_ || now - *lastTransportRescueAt_ > kRescueSpacing)) {
    lastTransportRescueAt_ = now;
    log("socket receive failed (" + why + ") \u2014 attempting transparent rescue");
    reconnectSocketTransparently("transport dropped");
    return;
  }
  // Also while idle: a dead speculative socket is dropped and the next start connects cold.
  if (isRunning()) {
    // "Lost" only for a connection that was there; the transport's own words go to the log.
    const bool wasOpen = openedGeneration_ == generation;
    log("socket receive failed (" + why + ") \u2014 ending the conversation");
    setState({Phase::failed, std::string(wasOpen ? RealtimeSessionRules::connectionLost
                                                 : RealtimeSessionRules::couldNotReachVoiceService)});
  }
  stop();
}

void RealtimeVoiceService::reconnectSocketTransparently(std::string_view reason) {
  if (!isRunning()) return;
  log(std::string(reason) + " \u2014 reconnecting socket transparently (audio stays up)");
  socket_.close(QWebSocketProtocol::CloseCodeGoingAway);
  suppressPlaybackUntilNextResponse_ = false;
  setPttHolding(false);
  uplink_->pttDidCapture.store(false);
  responseInFlight_ = false;
  updateResponseWatchdog();
  pendingResponseCreate_ = false;
  queuedAnnouncements_.clear();
  uplink_->modelSpeaking.store(false);
  setPendingPlaybackBuffers(0);
  clearJitterQueue();
  ++pacerTurn_;
  pendingPacerReset_ = false;
  transcriptPacer_.reset();
  publish(partialUserTranscript_, std::string(), &RealtimeVoiceService::partialUserTranscriptChanged);
  uplink_->loggedFirstSend.store(false);
  loggedFirstDelta_ = false;
  turnHasUncommittedAudio_ = false;
  standDownBackstop();
  uplink_->requestGateReset();
  uplink_->preRoll.clear();
  resendCache_.lastSentToolNames.reset();
  delegateCallID_.reset();
  // The new server conversation has not been told the time yet.
  lastClockInjection_.reset();
  refreshSpeakingFlag();
  interruptPlayback();
  runReconnect(QPointer<RealtimeVoiceService>(this), sessionEpoch_);
}

QCoro::Task<> RealtimeVoiceService::runReconnect(QPointer<RealtimeVoiceService> self, int epoch) {
  QCoro::Task<std::optional<Credential>> resolving = resolveConnectionCredential(self);
  const std::optional<Credential> credential = co_await std::move(resolving);
  if (!self) co_return;
  // A conversation stopped (or started again) meanwhile is none of this reconnect's business.
  if (self->sessionEpoch_ != epoch || !self->isRunning()) {
    self->log("reconnect dropped \u2014 the session ended during the credential fetch");
    co_return;
  }
  const Generation opened = credential ? self->openWebSocket(*credential) : 0;
  if (opened == 0) {
    self->setState({Phase::failed, self->missingCredentialMessage()});
    self->stop();
    co_return;
  }
  QCoro::Task<std::vector<ToolDefinition>> listing = self->providers_.toolsProvider();
  const std::vector<ToolDefinition> tools = co_await std::move(listing);
  if (!self) co_return;
  if (self->sessionEpoch_ != epoch || self->socket_.current() != opened || !self->isRunning()) {
    // Closes what it opened, when that is still the socket; changes nothing else.
    if (self->sessionEpoch_ != epoch && self->socket_.current() == opened) {
      self->socketKeepAliveTimer_.cancel();
      self->socket_.close(QWebSocketProtocol::CloseCodeGoingAway);
    }
    co_return;
  }
  self->sendSessionUpdate(tools, "");
  if (const std::optional<std::string> replay = RealtimeReplay::contextMessage(self->replayLog_)) {
    self->sendJSON(RealtimeClientEvents::systemMessage(*replay));
    self->log("replayed " + std::to_string(self->replayLog_.size()) + " turns into the fresh conversation");
  }
  self->receiveLoop();
  self->log("socket reconnected (session continues)");
  // The old socket took the user's turn with it before any answer came: the fresh conversation,
  // which has the turn in its replay, is asked for that answer, and the wait starts again.
  if (self->replyWaitWork_.isActive()) {
    self->log("asking again for the answer to the replayed turn");
    self->requestResponseCreate();
    self->awaitReplyToUserTurn();
  }
}

void RealtimeVoiceService::recordForReplay(RealtimeReplay::Turn::Role role, std::string_view text) {
  std::string trimmed = text::trimmed(text);
  if (trimmed.empty()) return;
  replayLog_ = RealtimeReplay::appending({role, std::move(trimmed)}, std::move(replayLog_));
}

}  // namespace kestro
