#pragma once
// One live speech-to-speech conversation with the hosted realtime model over one web socket.
//
// Lifecycle: start() checks that a microphone exists, resolves a credential (the user's own key,
// read off the main thread, or a client secret the account mints), adopts a speculatively opened
// socket or connects cold, configures the session, waits for the socket's handshake and brings
// audio up before the conversation is live; a 20 s watchdog fails an attempt that is still
// connecting. stop() tears everything down in a fixed order and keeps a failed state visible.
// Every start() and stop() bumps the session epoch, and asynchronous work compares the epoch it
// captured after every await: late results of an older attempt change nothing.
//
// Upkeep: warmConnection() warms DNS and TLS with a HEAD request; preconnect() opens and
// configures a socket before the user speaks and closes it when no conversation adopts it within
// 20 s; a protocol ping goes out every 20 s; a dropped receive or the server's maximum duration
// replaces the socket without the user noticing and replays the recent turns into it.
//
// Pacing: the model is asked for one response at a time (requestResponseCreate defers while one
// is in flight), a 45 s watchdog unwedges a response that never finishes, held announcements are
// spoken one per finished response, and a quiet conversation ends itself.
//
// Spend: every finished response's tokens are counted; past the per-conversation cap the
// conversation stops at the next quiet moment; its usage receipt and spend report go out when it
// ends.
//
// Audio (realtime_voice_service_audio.cpp): the graph comes up off the main thread, one bring-up
// shared by every caller of a conversation and applied only in the conversation that asked for
// it; a device switch rebuilds it, a rebuild that fails moves the default input to the built-in
// microphone once (put back at stop), and a microphone silent for more than 3 s is rebuilt. The
// microphone path runs on the capture thread (RealtimeMicUplink). The model's audio plays through
// a jitter queue; a buffer counts as played once the player's processed frames pass its end, and
// the caption is revealed in step.
//
// Turns (realtime_voice_service_turns.cpp): the server's events, typed turns, push-to-talk,
// interruption; delegation to the agent with one queued follow-up, and spoken confirmation of the
// agent's gated steps (realtime_voice_service_delegation.cpp).
//
// Main thread, except the microphone path. Timers run on the given Scheduler. Every log line
// starts with "[Kestro][realtime] " and goes to the system log and the realtime debug file.

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent/voice_agent_runner.h"
#include "app/base/cancellation_token.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/net/http_client.h"
#include "app/net/web_socket_client.h"
#include "app/realtime/realtime_audio_graph.h"
#include "app/realtime/realtime_mic_uplink.h"
#include "core/account/realtime_client_secret.h"
#include "core/memory/session_transcript.h"
#include "core/realtime/assistant_transcript_pacer.h"
#include "core/realtime/realtime_client_events.h"
#include "core/realtime/realtime_replay.h"
#include "core/realtime/realtime_usage.h"
#include "core/tools/tool_call.h"
#include "core/tools/tool_definition.h"

namespace kestro {

namespace platform {
class Clipboard;
class SystemAudio;
}  // namespace platform
namespace guides {
class GuideOverlayController;
class PointerOverlayController;
class SketchOverlayController;
}  // namespace guides
class RealtimeServerEvent;

// The hosted realtime API's host: a build value, replaced only by tests.
inline constexpr std::string_view kRealtimeAPIHost = "api.openai.com";

class RealtimeVoiceService : public QObject {
  Q_OBJECT
  Q_PROPERTY(Phase phase READ phase NOTIFY stateChanged)
  Q_PROPERTY(QString failureMessage READ failureMessageText NOTIFY stateChanged)
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY stateChanged)
  Q_PROPERTY(bool isModelSpeaking READ isModelSpeaking NOTIFY isModelSpeakingChanged)
  Q_PROPERTY(double level READ level NOTIFY levelChanged)
  Q_PROPERTY(QString partialUserTranscript READ partialUserTranscriptText NOTIFY partialUserTranscriptChanged)
  Q_PROPERTY(QString assistantTranscript READ assistantTranscriptText NOTIFY assistantTranscriptChanged)
  Q_PROPERTY(QString transientAudioNotice READ transientAudioNoticeText NOTIFY transientAudioNoticeChanged)
  Q_PROPERTY(bool pttHolding READ pttHolding NOTIFY pttHoldingChanged)
  Q_PROPERTY(bool awaitingConfirmation READ awaitingConfirmation NOTIFY awaitingConfirmationChanged)
  Q_PROPERTY(bool executingConfirmedAction READ executingConfirmedAction NOTIFY executingConfirmedActionChanged)
  Q_PROPERTY(QString pendingConfirmationSummary READ pendingConfirmationSummaryText NOTIFY pendingConfirmationSummaryChanged)
  Q_PROPERTY(bool delegateInFlight READ delegateInFlight NOTIFY delegateInFlightChanged)

 public:
  enum class Phase { idle, connecting, live, failed };
  Q_ENUM(Phase)

  struct State {
    Phase phase = Phase::idle;
    std::string message;  // failed only
    friend bool operator==(const State&, const State&) = default;
    // "idle", "connecting", "live", "failed(<message>)"
    std::string written() const;
  };

  // The seven constructor arguments.
  struct Providers {
    // The user's own realtime key, read at each credential resolution (off the main thread).
    std::function<std::optional<std::string>()> apiKeyProvider;
    // Present only on the managed account: mints a client secret. Never throws.
    std::function<QCoro::Task<MintOutcome>()> managedCredentialProvider;
    std::string voice = "alloy";
    std::string instructions;
    std::function<QCoro::Task<std::vector<ToolDefinition>>()> toolsProvider;
    std::function<bool()> pushToTalkEnabled;
    std::function<double()> speechSpeed;
  };

  // The overlays a cancelled delegation clears; any may be absent.
  struct Overlays {
    guides::SketchOverlayController* sketch = nullptr;
    guides::GuideOverlayController* guide = nullptr;
    guides::PointerOverlayController* pointer = nullptr;
  };

  // What the conversation stands on here.
  struct Environment {
    Scheduler& scheduler;
    const Clock& clock;
    platform::SystemAudio& systemAudio;  // whether a microphone exists; the output's volume
    RealtimeAudioGraph& audio;
    std::string host = std::string(kRealtimeAPIHost);
    HttpClientOptions tls;
    // The debug file's writer; DebugFileLog::append when empty.
    std::function<void(const std::string&)> debugLog;
    // Where a reply goes when the sound is off; none: nowhere.
    platform::Clipboard* clipboard = nullptr;
    Overlays overlays;
  };

  struct DelegateResult {
    std::string summary;
    double costUSD = 0;
    bool succeeded = false;
    std::string outcome;
  };

  using ConfirmationVerdict = VoiceAgentRunner::ConfirmationVerdict;

  // No input or output: no permission asked, no socket, no audio.
  RealtimeVoiceService(Providers providers, Environment environment, QObject* parent = nullptr);
  // Takes the capture off the microphone path before anything of the service goes.
  ~RealtimeVoiceService() override;

  // ---- Entry points
  void start();
  void stop();
  void warmConnection();
  void preconnect();
  // Typed words for the conversation: delivered while live, held while connecting.
  void submitUserText(std::string_view text);
  // Speaks an application event through the model; false when no conversation runs.
  bool announceAppEvent(std::string_view text);
  void setTypingMode(bool on);
  // Cancels the pending idle end.
  void keepAlive();
  // Arms the idle end `seconds` from now unless something keeps it away (logged).
  void armIdleTimer(double seconds);
  // The display's yes and no for a pending confirmation.
  void confirmFromUI();
  void denyFromUI();
  // The interrupt key: the reply being spoken stops, what is queued is dropped.
  void interruptCurrentResponse();
  // Stops a running or queued delegation and has the model acknowledge it; false when none.
  bool stopWalkthroughNow(std::string_view reason);
  // Stops the running and queued delegation and clears what it put on the screen.
  void cancelActiveDelegation(std::string_view reason);
  // At an orderly quit, before the service goes: the running delegation is left where it waits,
  // uncancelled, as the quit keeps it for a "continue". Cancelled, it would end on an event-loop
  // turn that never comes, and what it holds would be left to the process's end held by nothing.
  void leaveDelegationAtQuit();
  // The push-to-talk key: a hold begins, is released, is abandoned.
  void pttBegin();
  void pttEnd();
  void pttCancel();
  // Asks the user aloud whether the agent's gated call may run. Answers exactly once: approved
  // or declined by the user's spoken, typed or clicked answer; noAnswer after 25 s without one,
  // for a second request while one is pending, or when the conversation or the delegation ends.
  QCoro::Task<ConfirmationVerdict> requestSpokenConfirmation(ToolCall call, ToolDefinition def, std::string summary);
  // Is a transcribed user turn only the assistant's own reply heard by the microphone?
  static bool isLikelyEcho(std::string_view userText, std::string_view assistantText);

  // ---- State read by the application
  const State& state() const { return state_; }
  Phase phase() const { return state_.phase; }
  bool isRunning() const { return state_.phase == Phase::connecting || state_.phase == Phase::live; }
  bool isModelSpeaking() const { return isModelSpeaking_; }
  double level() const { return level_; }
  const std::string& partialUserTranscript() const { return partialUserTranscript_; }
  const std::string& assistantTranscript() const { return assistantTranscript_; }
  const std::optional<std::string>& transientAudioNotice() const { return transientAudioNotice_; }
  bool pttHolding() const { return pttHolding_; }
  bool awaitingConfirmation() const { return awaitingConfirmation_; }
  bool executingConfirmedAction() const { return executingConfirmedAction_; }
  const std::string& pendingConfirmationSummary() const { return pendingConfirmationSummary_; }
  bool delegateInFlight() const { return delegateInFlight_; }
  bool isPreconnected() const { return isPreconnected_; }
  bool hasPreconnectTask() const { return preconnectTask_ != nullptr; }
  bool pttModeActive() const { return uplink_->pttModeActive.load(); }
  bool hasPendingIdleEnd() const { return idleWork_.isActive(); }
  // The caption pacer's turn: it moves when the model begins a new spoken reply.
  int pacerTurn() const { return pacerTurn_; }
  // The conversation's audio came up and was not torn down since.
  bool audioEngineRunning() const { return engineRunning_; }
  const std::optional<MintOutcome>& lastMintFailure() const { return lastMintFailure_; }
  const std::optional<std::string>& droppedTypedText() const { return droppedTypedText_; }
  // Hands the dropped typed turn over, clearing it.
  std::optional<std::string> takeDroppedTypedText();
  void setMicMuted(bool muted);

  // ---- For diagnostics and tests
  bool voiceProcessingActive() const { return voiceProcessingActive_; }
  bool fullDuplex() const { return uplink_->fullDuplex.load(); }
  bool playbackGraphReady() const { return playbackGraphReady_; }
  int pendingPlaybackBuffers() const { return uplink_->pendingPlaybackBuffers.load(); }
  std::size_t jitterQueuedFrames() const { return jitterQueuedFrames_; }
  bool jitterBuffering() const { return jitterBuffering_; }
  std::size_t preGraphPlaybackCount() const { return preGraphPlayback_.size(); }
  bool hasPendingConfirmation() const { return pendingConfirmCall_.has_value(); }
  bool hasQueuedDelegate() const { return queuedDelegate_.has_value(); }
  double brainCostUSD() const { return brainCostUSD_; }
  const std::optional<int>& captionOnlySummaryChars() const { return captionOnlySummaryChars_; }
  bool connectWaitPending() const { return connectWaitPending_; }
  const std::optional<float>& savedSystemVolume() const { return systemVolumeBeforeVoiceProcessing_; }
  bool turnHasUncommittedAudio() const { return turnHasUncommittedAudio_; }
  // The microphone path (its gate is the capture thread's; tests deliver on their own thread).
  RealtimeMicUplink& uplink() { return *uplink_; }

  // ---- Installed by the application after construction
  std::function<void(SessionTranscript::Turn::Role, const std::string&)> onTurnCaptured;
  std::function<void(const std::string&, bool spoken)> onAgentSummaryText;
  std::function<std::string(const std::string&)> memoryContextProvider;
  std::function<void()> onSpeechWhileTyping;
  std::function<void()> onIdleStop;
  // Runs one delegated task to its end; `cancel` is cancelled when the conversation stops the task
  // (a late result is then ignored).
  std::function<QCoro::Task<DelegateResult>(std::string task, CancellationToken cancel)> delegateHandler;
  std::function<void(double voiceUSD, double transcriptionUSD)> onSessionSpend;
  std::function<double()> sessionBudgetUSDProvider = [] { return 1.0; };
  // The frontmost application's name for the turn's routing, when the desktop tells it.
  std::function<std::optional<std::string>()> frontmostAppProvider;
  // Clears the pointing swarm's overlay when a delegation is cancelled.
  std::function<void()> clearSwarmOverlay;

  // The instruction for speaking a finished delegated task's result.
  static std::string spokenCompletionDirective(std::string_view summary, std::string_view task,
                                               bool conversationMovedOn, bool succeeded, bool pendingConnection);

 signals:
  void stateChanged();
  void isModelSpeakingChanged();
  void levelChanged();
  void partialUserTranscriptChanged();
  void assistantTranscriptChanged();
  void transientAudioNoticeChanged();
  void pttHoldingChanged();
  void awaitingConfirmationChanged();
  void executingConfirmedActionChanged();
  void pendingConfirmationSummaryChanged();
  void delegateInFlightChanged();
  // Internal: the speculative connection finished or was cancelled.
  void preconnectSettled();

 private:
  friend struct RealtimeVoiceServiceProbe;  // the benchmark

  struct Credential {
    std::string token;
    std::string model;
  };
  using Generation = WebSocketClient::Generation;

  // Lifecycle
  void setState(State state);
  void updateConnectWatchdog();
  void onConnectWatchdog();
  static QCoro::Task<> connectAndStart(QPointer<RealtimeVoiceService> self);
  static QCoro::Task<std::optional<Credential>> resolveConnectionCredential(QPointer<RealtimeVoiceService> self);
  std::string missingCredentialMessage() const;
  void resetPerSessionState();
  static QCoro::Task<> awaitMicrophone(QPointer<RealtimeVoiceService> self, int epoch);
  void onMicrophoneAnswer(bool granted, int epoch);
  QFuture<bool> microphonePresent();
  void finishPreconnectTask(const std::shared_ptr<bool>& task);

  // Wire
  Generation openWebSocket(const Credential& credential);
  void sendSessionUpdate(const std::vector<ToolDefinition>& tools, std::string_view userText);
  void sendJSON(const nlohmann::json& event);
  static QCoro::Task<> refreshToolCatalogForTurn(QPointer<RealtimeVoiceService> self, std::string userText);

  // Upkeep
  static QCoro::Task<> runPreconnect(QPointer<RealtimeVoiceService> self, std::shared_ptr<bool> cancelled);
  void cancelPreconnect(std::string_view reason);
  void armPreconnectTeardown();
  void startSocketKeepAlive();
  void receiveLoop();
  void onSocketMessage(quint64 generation, const QByteArray& payload, bool binary);
  void onSocketFailure(quint64 generation, const QString& description);
  void reconnectSocketTransparently(std::string_view reason);
  static QCoro::Task<> runReconnect(QPointer<RealtimeVoiceService> self, int epoch);
  void recordForReplay(RealtimeReplay::Turn::Role role, std::string_view text);

  // Server events
  void handleMessage(const QByteArray& payload, bool binary);
  void handleAudioDelta(const RealtimeServerEvent& event);
  void handleUserTranscript(const RealtimeServerEvent& event);
  void handleResponseDone(const RealtimeServerEvent& event);
  void handleError(const std::string& message);

  // Turns and announcements
  void deliverUserText(const std::string& text);
  // The typed turn held while connecting, taken out and delivered.
  void deliverPendingTypedText();
  void injectSystemMessageAndRespond(std::string_view text);
  void sendFunctionCallOutput(std::string_view callID, std::string_view output);
  void deliverAgentEvent(std::string_view text);
  void injectTurnClockIfStale();
  void tearDownDelegation(std::string_view reason);
  void clearPendingConfirmation();

  // Pacing
  void requestResponseCreate();
  void updateResponseWatchdog();
  void onResponseWatchdog();
  void awaitReplyToUserTurn();
  void noteReplyArrived();
  void clearReplyWaitNotice();
  void tellNoReply(std::string_view why);
  void standDownBackstop();
  bool typingMode() const { return uplink_->typingMode.load(); }

  // Spend
  void accumulateUsage(const nlohmann::json& response);
  void checkSpendCap();
  void enforceBudgetStopIfDue();
  void flushUsageReceipt();

  // Audio bring-up, device changes and liveness
  struct AudioStart {
    bool running = false;
    std::optional<std::string> error;
  };
  static QCoro::Task<AudioStart> startAudioCoalesced(QPointer<RealtimeVoiceService> self);
  static QCoro::Task<AudioStart> startAudioOffMain(QPointer<RealtimeVoiceService> self, int epoch);
  void applyBringUp(RealtimeAudioGraph::Ticket ticket, const RealtimeAudioGraph::Result& result);
  void releasePreGraphPlayback();
  void handleEngineConfigurationChange();
  static QCoro::Task<> rebuildAudio(QPointer<RealtimeVoiceService> self, int epoch);
  void failAudioRebuild();
  // The default input before the failover and the built-in microphone it chose.
  struct DefaultInputMove {
    std::string before;
    std::string chosen;
  };
  // Puts the default input back where the failover found it, on the audio worker.
  void putDefaultInputBack(const DefaultInputMove& moved);
  void armMicLivenessWatchdog();
  void checkMicLiveness();
  void showTransientAudioNotice(std::string text, double seconds);
  void tearDownAudio();
  // Runs `work` on the main thread later; callable from any thread.
  void postToMain(std::function<void()> work);

  // The microphone path's main-thread side
  void onMicLevel(double rms, bool evenWhileModelSpeaks);
  void onUplinkGateOpened();
  void handleUplinkGateClosed();
  void fireBackstopCommit();

  // Playback
  void playPCM16(std::string_view pcm);
  void schedulePlayback(std::vector<float> samples, float rms);
  void scheduleBluetoothPreRollIfNeeded();
  void releaseJitterQueue();
  void clearJitterQueue();
  void armJitterStaleTimer();
  void onPlaybackProgress();
  void interruptPlayback();
  void publishPacedTranscript();
  void refreshSpeakingFlag();
  static QCoro::Task<> rescueReplyFromSilentOutput(QPointer<RealtimeVoiceService> self, std::string text);
  void setPendingPlaybackBuffers(int count);

  // Push-to-talk
  static QCoro::Task<> kickEarlyAudioForHeldPTT(QPointer<RealtimeVoiceService> self);
  void flushHeldPTT();
  void setPttHolding(bool holding);

  // Delegation and confirmation
  void handleFunctionCall(const std::string& name, const std::string& callID, const std::string& argumentsJSON);
  void handleDelegateCall(const std::string& callID, const std::string& argumentsJSON);
  void handleCancelAgentTask(const std::string& callID);
  void dispatchDelegate(std::optional<std::string> callID, std::string task);
  static QCoro::Task<> runDelegate(QPointer<RealtimeVoiceService> self, CancellationToken cancel, std::string task,
                                   WallTime startedAt);
  void clearOverlays();
  void handleConfirmationUtterance(const std::string& text);
  // Approves or refuses the pending call when the words say yes or no; false when neither.
  bool answerConfirmation(const std::string& text);
  void armConfirmTimeout();
  void executeConfirmedCall();
  void denyConfirmedCall(std::string_view reason);
  // Takes the waiting agent out and resumes it; nothing when none waits.
  void resumeAgent(ConfirmationVerdict verdict);

  void log(std::string_view line);
  // A text the server made, with the current socket's credential masked by value.
  std::string quoted(std::string_view serverText) const;
  // Writes a published field and announces the change (nothing when it is unchanged).
  template <class T, class Signal>
  void publish(T& field, T value, Signal signal) {
    if (field == value) return;
    field = std::move(value);
    emit(this->*signal)();
  }

  // Published
  State state_;
  bool isModelSpeaking_ = false;
  double level_ = 0;
  std::string partialUserTranscript_;
  std::string assistantTranscript_;
  std::optional<std::string> transientAudioNotice_;
  bool pttHolding_ = false;
  bool awaitingConfirmation_ = false;
  bool executingConfirmedAction_ = false;
  std::string pendingConfirmationSummary_;
  bool delegateInFlight_ = false;
  QString failureMessageText() const { return QString::fromStdString(state_.message); }
  QString partialUserTranscriptText() const { return QString::fromStdString(partialUserTranscript_); }
  QString assistantTranscriptText() const { return QString::fromStdString(assistantTranscript_); }
  QString transientAudioNoticeText() const { return QString::fromStdString(transientAudioNotice_.value_or("")); }
  QString pendingConfirmationSummaryText() const { return QString::fromStdString(pendingConfirmationSummary_); }

  Providers providers_;
  Environment env_;
  std::unique_ptr<HttpClient> warmUpClient_;
  std::unique_ptr<HttpStream> warmUp_;  // the warm-up request, once made
  WebSocketClient socket_;
  // The capture thread's half: the flags it reads, the gate, the pre-roll, the held audio.
  std::shared_ptr<RealtimeMicUplink> uplink_;

  // Connection
  bool isPreconnected_ = false;
  std::shared_ptr<bool> preconnectTask_;  // the speculative connection's cancel flag while it runs
  // The sound-server look-ups still running on worker threads: the service waits for them when it
  // goes, since they use the system audio it was given, which need not outlive it.
  std::vector<QFuture<bool>> microphoneLookups_;
  ScheduledWork preconnectTeardownTimer_;
  ScheduledWork socketKeepAliveTimer_;
  ScheduledWork connectWatchdogTimer_;
  std::optional<WallTime> lastTransportRescueAt_;  // none: the distant past
  std::string activeRealtimeModel_ = std::string(RealtimeClientEvents::defaultModel);
  std::string socketToken_;  // the bearer secret of the current socket
  std::optional<MintOutcome> lastMintFailure_;
  int sessionEpoch_ = 0;
  RealtimeClientEvents::SessionUpdateResendCache resendCache_;
  std::optional<WallTime> lastClockInjection_;
  std::vector<RealtimeReplay::Turn> replayLog_;
  bool loggedFirstDelta_ = false;

  // Audio graph
  bool voiceProcessingActive_ = false;
  std::optional<float> systemVolumeBeforeVoiceProcessing_;
  bool outputIsolatedFromMic_ = false;  // the default output was Bluetooth at the last bring-up
  bool engineRunning_ = false;          // a bring-up was applied and not torn down since
  bool engineConfigObserved_ = false;
  bool engineRebuildInFlight_ = false;
  std::shared_ptr<QFuture<AudioStart>> audioBringUpTask_;  // the conversation's bring-up in flight
  ScheduledWork micLivenessTimer_;
  std::optional<MonoTime> lastWatchdogRebuildAt_;
  ScheduledWork transientNoticeClearTask_;
  // The failover's move of the default input, put back at stop.
  std::optional<DefaultInputMove> failedOverFrom_;

  // Microphone path and push-to-talk (the flags the capture thread reads live in the uplink)
  bool turnHasUncommittedAudio_ = false;
  ScheduledWork backstopCommitWork_;
  bool awaitingBackstopTranscription_ = false;
  bool pendingHeldCommit_ = false;

  // Responses and turns
  bool responseInFlight_ = false;
  ScheduledWork responseWatchdogTimer_;
  // The last socket that finished its handshake (0: none yet).
  WebSocketClient::Generation openedGeneration_ = 0;
  // A user turn still waiting for the model's first words, audio or call; after a while the
  // wait is told on the display, as the on-device voice tells it.
  ScheduledWork replyWaitWork_;
  ScheduledWork replyWaitNoticeWork_;
  bool pendingResponseCreate_ = false;
  std::vector<std::string> queuedAnnouncements_;
  std::optional<std::string> pendingTypedText_;
  std::optional<std::string> droppedTypedText_;
  // A typed turn sent while the conversation was still coming up: delivered only once it is
  // live, and handed back as dropped by an attempt that never got there (a socket never opened
  // takes what was written to it nowhere).
  std::optional<std::string> typedBeforeLive_;
  bool toolInFlight_ = false;
  std::string lastUserTurnText_;
  WallTime lastUserTurnAt_ = WallTime::min();
  std::string lastAssistantReplyText_;
  ScheduledWork idleWork_;

  // Confirmation and delegation
  std::optional<ToolCall> pendingConfirmCall_;
  std::optional<std::string> pendingConfirmName_;
  ScheduledWork confirmTimeoutWork_;
  // The agent waiting for a verdict; taken out before it is resumed, so resumed once.
  std::shared_ptr<QPromise<ConfirmationVerdict>> pendingAgentContinuation_;
  std::optional<CancellationToken> delegateTask_;  // the running delegation's
  std::optional<std::string> delegateCallID_;
  std::optional<std::pair<std::string, std::string>> queuedDelegate_;
  std::optional<int> captionOnlySummaryChars_;
  bool connectWaitPending_ = false;

  // Usage and spend
  RealtimeSessionUsage usage_;
  double brainCostUSD_ = 0;
  bool budgetStopPending_ = false;

  // Playback and the caption's pacing (whether the model speaks, the count of buffers still to
  // play and when the model's audio last came live in the uplink, which the capture thread reads)
  struct QueuedAudio {
    std::vector<float> samples;
    float rms = 0;
  };
  struct ScheduledAudio {
    std::uint64_t endsAt = 0;  // the player's position once it has played
    std::size_t frames = 0;
    int pacerTurn = 0;
  };
  int audioDeltaCount_ = 0;
  // When the player last had the model's audio (scheduled or drained): a Bluetooth link idle for
  // 1.5 s is cold. (Not the time the audio arrived: every reply's first buffer arrives now.)
  std::optional<MonoTime> lastPlayerAudioAt_;
  bool suppressPlaybackUntilNextResponse_ = false;
  std::vector<QueuedAudio> jitterQueue_;
  std::size_t jitterQueuedFrames_ = 0;
  bool jitterBuffering_ = true;
  ScheduledWork jitterStaleTimer_;
  std::vector<QueuedAudio> preGraphPlayback_;
  bool playbackGraphReady_ = false;
  std::deque<ScheduledAudio> scheduled_;
  platform::AudioOutput::ListenerId progressListener_ = 0;
  std::shared_ptr<std::atomic<bool>> progressPosted_ = std::make_shared<std::atomic<bool>>(false);
  AssistantTranscriptPacer transcriptPacer_{6000};
  int pacerTurn_ = 0;
  bool pendingPacerReset_ = false;
};

}  // namespace kestro
