#pragma once
// The classic conversation session behind the notch display (HudSession) and the command
// listener (CommandSession): typed asks and spoken commands
// become model turns whose replies stream into the caption, are spoken, priced and logged, and
// the microphone reopens for a follow-up. It opens and closes sessions, keeps the chat history
// and the transcript that long-term memory learns from, runs every session timer, and mirrors a
// live realtime voice conversation for the display.
//
// One instance, created by the application delegate and kept for the life of the process. Main
// thread only: every field is read and written there, and every published value's setter emits
// its change signal on every assignment (also when the value stays the same) and then runs the
// value's observer.
//
// Each model step runs as a coroutine that holds the model weakly. A new step cancels the
// previous one (its HTTP exchange is aborted); after every suspension the step checks that the
// model still exists, that it was not cancelled and that no newer ask began (`turnGeneration`),
// and otherwise drops its result without a trace.

#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/cancellation_token.h"
#include "app/base/scheduler.h"
#include "app/hud/hud_session.h"
#include "app/session/session_services.h"
#include "app/session/session_timers.h"
#include "app/voice/command_session.h"
#include "app/voice/completion.h"
#include "core/llm/chat_turn.h"
#include "core/mcp/mcp_catalog.h"
#include "core/memory/session_transcript.h"
#include "core/session/suggestion_chips.h"
#include "core/session/tool_call_batch.h"
#include "core/tools/approved_action_sequence.h"
#include "core/tools/tool_call.h"
#include "core/tools/tool_definition.h"
#include "core/tools/tool_execution_result.h"

namespace kestro {

class LLMCallControl;
class ResponseNarrator;
class RunProfiler;
class SerialQueue;

// A running piece of asynchronous session work (a model step, a tool execution): cancel() marks
// it, aborts its model call and cancels its token, which a running tool honours.
class SessionTask {
 public:
  explicit SessionTask(std::shared_ptr<LLMCallControl> control = nullptr) : control_(std::move(control)) {}
  void cancel();
  bool isCancelled() const { return cancelled_; }
  const std::shared_ptr<LLMCallControl>& control() const { return control_; }
  const CancellationToken& token() const { return token_; }

 private:
  bool cancelled_ = false;
  std::shared_ptr<LLMCallControl> control_;
  CancellationToken token_;
};

// What the pointer trail shows for a spatial ask: a description and maybe a PNG of the region.
struct SpatialContext {
  std::string text;
  std::optional<std::string> imagePNG;
};

class SessionModel : public HudSession, public CommandSession {
  Q_OBJECT

 public:
  static constexpr int kAudioBinCount = 32;
  static constexpr double kAudioBinRest = 0.06;
  static constexpr double kSessionIdleEndSeconds = 30.0;
  static constexpr double kFirstSilenceSeconds = 12.0;
  static constexpr double kSilenceSeconds = 5.0;
  static constexpr double kTypingIdleSeconds = 30.0;
  static constexpr double kHudLingerSeconds = 2.5;
  static constexpr double kErrorRecoverySeconds = 2.5;
  static constexpr double kNarrationPollSeconds = 0.1;
  static constexpr double kBrowserTabBoundSeconds = 2.5;

  SessionModel(SessionServices services, ResponseNarrator* narrator, QObject* parent = nullptr);
  ~SessionModel() override;

  // ---- HudSession: published values
  HUDState state() const override { return state_; }
  bool activeSession() const override { return activeSession_; }
  bool hudVisible() const override { return hudVisible_; }
  void setHudVisible(bool visible) override;
  bool hudSuppressedByUser() const override { return hudSuppressedByUser_; }
  void setHudSuppressedByUser(bool suppressed) override;
  bool hudLingering() const override { return hudLingering_; }
  bool realtimeSessionLive() const override { return realtimeSessionLive_; }
  bool isTypingMode() const override { return isTypingMode_; }
  void setTypingMode(bool typing) override;
  const std::string& typingDraft() const override { return typingDraft_; }
  void setTypingDraft(std::string draft) override;
  const std::string& liveTranscript() const override { return liveTranscript_; }
  const std::string& lastAssistantText() const override { return lastAssistantText_; }
  const std::vector<double>& audioBins() const override { return audioBins_; }
  const std::optional<std::string>& transientAudioNotice() const override { return transientAudioNotice_; }
  const std::string& pendingSummary() const override { return pendingSummary_; }
  const std::vector<std::string>& pendingDetails() const override { return pendingDetails_; }
  const std::optional<std::string>& agentProgress() const override { return agentProgress_; }
  const std::optional<std::string>& lastError() const override { return lastError_; }
  bool realtimeMicHeld() const override { return realtimeMicHeld_; }
  bool micHeldOnceThisSession() const override { return micHeldOnceThisSession_; }
  const std::optional<ProactiveSuggestion>& proactiveSuggestion() const override { return proactiveSuggestion_; }
  const std::vector<std::string>& availableShortcuts() const override { return availableShortcuts_; }
  const std::vector<WebSearchResult>& lastSearchSources() const override { return lastSearchSources_; }
  AppSettings& appSettings() const override { return services_.settings; }

  // ---- HudSession: operations
  void beginSession(SessionStartSource source) override;
  void submitTypedText(const std::string& text) override;
  void endSession(bool stopRealtime) override;
  void cancelHudLinger() override;
  void confirmPendingTool() override;
  void denyPendingTool(const std::string& reason) override;
  void acceptProactiveSuggestion() override;
  // ---- CommandSession (its reads are HudSession's)
  void setLastError(std::string message) override;
  void setLiveTranscript(std::string text) override;
  void setAudioBins(std::vector<double> bins) override;
  void failListening(std::string sentence) override;
  // The listening side judged the spoken command in liveTranscript complete.
  void submitTranscriptToLLM() override;
  void userTalkedOverVoice() override;
  [[nodiscard]] std::shared_ptr<void> observeListeningPair(std::function<void()> onChange) override;

  void dismissProactiveSuggestion(bool suppress) override;

  // ---- A failed turn
  // The one ending of every turn that fails, spoken or typed, on the on-device voice or in a
  // live conversation: the sentence is shown until the session ends, said in Kestro's own voice
  // (without its status codes), and once it is said the session listens a few quiet seconds for
  // what the user says next, keeping the sentence on view, and then ends. Works with no session
  // open (a conversation that failed): the display then goes once it is said and quiet.
  void tellFailedAsk(const std::string& sentence);
  // Why the on-device voice answers (a realtime voice refused or paused): shown as a passing
  // notice and said once, while the session goes on.
  void tellInPassing(const std::string& sentence);
  static constexpr double kPassingNoticeSeconds = 10.0;

  // ---- Values the voice side and the application delegate write
  void setState(HUDState state);
  void setTransientAudioNotice(std::optional<std::string> notice);
  void setAgentProgress(std::optional<std::string> progress);
  void setLastAssistantText(std::string text);
  void setPendingSummary(std::string summary);
  void assignLastError(std::optional<std::string> error);
  void setRealtimeSessionLive(bool live);
  void setRealtimeMicHeld(bool held);
  bool isReadModeExpanded() const { return isReadModeExpanded_; }
  void setReadModeExpanded(bool expanded);
  const std::optional<SessionStartSource>& lastSessionStart() const { return lastSessionStart_; }
  const std::optional<std::string>& lastAttemptedUserText() const { return lastAttemptedUserText_; }
  const std::string& lastHeardUtterance() const { return lastHeardUtterance_; }
  const std::optional<ToolCall>& pendingTool() const { return pendingTool_; }

  ResponseNarrator* narrator() const { return narrator_; }
  void setNarrator(ResponseNarrator* narrator) { narrator_ = narrator; }
  const std::optional<std::string>& memoryBlockForSession() const { return memoryBlockForSession_; }
  void setMemoryBlockForSession(std::optional<std::string> block) { memoryBlockForSession_ = std::move(block); }

  // ---- Closures the application delegate installs. Absent ones answer false or do nothing.
  std::function<bool()> isTTSOutputActive = [] { return false; };
  std::function<QCoro::Task<std::optional<SpatialContext>>()> spatialContextProvider;
  std::function<void()> onCancelVoiceIdleTimer;
  std::function<void(bool)> onTypingModeChanged;
  std::function<void(const std::string&)> routeTypedTextToRealtime;
  std::function<bool()> confirmViaRealtime;
  std::function<bool()> denyViaRealtime;
  std::function<void()> onUserStop;
  std::function<void(const std::string&)> onProactiveExpiredUnseen;
  // Opens the settings window (the application's settings command).
  std::function<void()> requestOpenSettings;
  // A view lists lastSearchSources under the answer (the notch display does); absent: none
  // does, and the spoken answer does not point at a list nobody sees.
  std::function<bool()> searchSourcesListed;
  // A view presents the integration suggestion; absent: none does, so it is published without
  // bringing up the panel and not reported as shown.
  std::function<bool()> integrationSuggestionPresented;

  // ---- Suggestion chips
  void presentProactiveSuggestion(const ProactiveChip& chip);
  // True when shown (the caller then notes the time against the trigger key).
  bool presentIntegrationSuggestion(const IntegrationSuggestion& suggestion);
  const std::optional<ProactiveChip>& proactiveChip() const { return proactiveChip_; }
  const std::optional<IntegrationSuggestion>& integrationSuggestion() const { return integrationSuggestion_; }
  const std::optional<MCPCatalogServer>& suggestedServer() const { return suggestedServer_; }
  const std::optional<ComposioAppSuggestion>& suggestedComposioApp() const { return suggestedComposioApp_; }

  // ---- Asks, answers and history
  // A prepared ask (a side panel, a draft, an accepted suggestion): shows the display and sends it.
  void startConversation(const std::string& seedText);
  // The user speaks while the typed-input row is open.
  void exitTypingForSpeech();
  void appendHistory(std::string user, std::string assistant);
  void captureRealtimeTurn(SessionTranscript::Turn::Role role, const std::string& text);
  void noteRealtimeSessionBegan();
  // While quitting: writes this session's pending extraction before it returns.
  void flushPendingExtractionForTermination();
  std::string sessionMemoryBlock(const std::string& userText);
  QCoro::Task<std::string> sessionMemoryBlockAsync(std::string userText);
  std::string sessionShortcutsContext();
  void refreshAvailableShortcuts();

  const std::vector<ChatTurn>& chatHistory() const { return chatHistory_; }
  const SessionTranscript& sessionTranscript() const { return sessionTranscript_; }
  const std::string& extractionSessionID() const { return extractionSessionID_; }
  const std::optional<WallTime>& sessionStartedAt() const { return sessionStartedAt_; }
  // Whether the last Shortcuts listing answered (the tool gate trusts the names only then).
  bool shortcutsListed() const { return shortcutsListed_; }
  int turnGeneration() const { return turnGeneration_; }
  int mcpStepCount() const { return mcpStepCount_; }
  const std::optional<std::string>& currentLoopUserText() const { return currentLoopUserText_; }
  const std::string& turnSpatialText() const { return turn_.spatialText; }
  const std::optional<std::set<std::string>>& turnPrunedToolNames() const { return turn_.prunedToolNames; }

  // ---- Listening and timers
  void setListening(bool on);
  void reconcileSessionIdleTimer();
  void schedulePostReplySilenceWatchdog(double seconds);
  void suspendSilenceTimersForTyping();
  void scheduleTypingIdleTimer();
  void syncListeningWithTypingMode();
  void startHudLinger();
  void cueFollowUpListen();
  void pollUntilNarrationFullyDone();
  void openFollowUpListenWindow();
  void cancelFollowUpListen();
  const SessionTimers& timers() const { return timers_; }
  // Returns when every transcript-log line queued so far is written.
  void waitForTranscriptWrites();

  // ---- Tools
  // The one-line summary of a call awaiting confirmation (or running), with the labels of what
  // a press or click would hit read from the desktop.
  std::string describe(const ToolCall& call, const ToolDefinition& def);
  const ToolCallBatch& batch() const { return batch_; }
  const ApprovedActionSequence& verifySequence() const { return verifySequence_; }
  bool pendingFastDraftTurn() const { return pendingFastDraftTurn_; }

 signals:
  void lastSessionStartChanged();
  void lastAttemptedUserTextChanged();
  void lastHeardUtteranceChanged();
  void pendingToolChanged();
  void isReadModeExpandedChanged();
  void availableShortcutsLoaded();
  void integrationSuggestionChanged();
  void suggestedServerChanged();
  void suggestedComposioAppChanged();

 private:
  friend struct SessionModelTestAccess;

  // What the first step of an ask decides and its continuation steps reuse.
  struct TurnSurface {
    std::string spatialText;
    std::optional<std::set<std::string>> prunedToolNames;
    std::string composioKnowledgeBlock;
    std::optional<std::string> pendingContinuationImagePNG;
  };
  // What one step hands to the model.
  struct TurnInputs {
    std::string cacheableContext;
    std::string turnContext;
    std::string volatileContext;
    std::optional<std::string> image;
    std::vector<ToolDefinition> tools;
    LLMToolChoice toolChoice;
  };
  struct StepStart {
    bool isContinuation = false;
    std::string userText;
    std::string shortcutsContext;
    std::vector<ChatTurn> history;
    std::optional<std::string> modelOverride;
    std::optional<std::string> effort;
    int generation = 0;
  };

  // setListening; `keepFailure` keeps a failure told on view while the session listens after it.
  void listen(bool on, bool keepFailure);

  // ---- Turn loop
  void sendToLLM(std::string userText, bool isContinuation);
  static QCoro::Task<> runStep(QPointer<SessionModel> self, std::shared_ptr<SessionTask> task, StepStart start);
  static QCoro::Task<TurnInputs> gatherTurnContext(QPointer<SessionModel> self, std::shared_ptr<SessionTask> task,
                                                   StepStart start);
  static QCoro::Task<std::string> memoryBlockFor(QPointer<SessionModel> self, std::string userText);
  void handleReply(const LLMReply& reply, const std::string& stepUserText, const std::optional<std::string>& modelOverride);
  void handleStepError(const LLMCompletionError& error);
  // tellFailedAsk; `listenAfter` false when listening itself is what failed; a failed tool is
  // said the way every tool's ending is (`tool`, its message the sentence); `said`, when given, is
  // what the voice says instead of what the panel shows.
  void tellFailure(const std::string& sentence, bool listenAfter, const ToolExecutionResult* tool = nullptr,
                   const std::optional<std::string>& said = std::nullopt);
  // A failed tool is told in the user's words: its message, or the one sentence for a message
  // written for the model (the history keeps the model's).
  void tellToolFailure(const ToolExecutionResult& result);
  // The narrator has a sentence in hand or queued, or the voice output still sounds: the
  // microphone would take it for the user's words.
  bool stillSaying() const;
  // The first silence watchdog of a session, counted again from when the narrator fell silent
  // and the session listens.
  void restartFirstSilenceOnceSaid();
  void scheduleErrorRecoveryIfNeeded();
  void recoverFromErrorOnceQuiet();
  // A step that says nothing for a while gets the waiting notice, shown and said; its words, its
  // end or the next step take the notice away (and the voice's line, when it is still saying it).
  void awaitModelWords(const std::shared_ptr<SessionTask>& task);
  void clearSlowReplyNotice();
  void startSpeakingPhase(const std::string& text);
  void continueAfterMCPSuccess(const std::string& toolName);
  void recordBrainSpend(const std::optional<LLMUsage>& usage, const std::string& model);
  void resetMCPLoopState();
  std::string stepModel(const std::optional<std::string>& modelOverride) const;
  std::string providerLabel() const;
  bool stepIsCurrent(const std::shared_ptr<SessionTask>& task, int generation) const;

  // ---- Tool calls: gate and confirmation, execution, batches
  void beginToolCallBatch(const std::vector<ToolCall>& calls);
  void handleIncomingToolCall(const ToolCall& call);
  void processResolvedToolCall(const ToolCall& call, const std::optional<ToolDefinition>& def);
  void startConfirmationTimeout();
  void executeToolCall(ToolCall call, std::string outcomeLabel);
  static QCoro::Task<> runToolExecution(QPointer<SessionModel> self, std::shared_ptr<SessionTask> task, ToolCall call,
                                        std::string outcomeLabel, MonoTime started, int generation,
                                        Completion<bool> previousStopped, Completion<bool> stopped);
  void applyToolResult(const ToolCall& call, const ToolExecutionResult& result, const std::string& outcomeLabel,
                       std::int64_t durationMs);
  void handleBatchToolOutcome(const ToolCall& call, const ToolExecutionResult& result);
  void advanceBatchOrFlush(const std::string& lastToolName);
  void appendBatchHistory(const std::string& text);
  void writeToolReceipt(const ToolCall& call, const std::string& outcome, bool success,
                        std::optional<std::string> errorMessage,
                        const std::map<std::string, std::string>& extra = {});
  void observeConnectedAppResult(const ToolCall& call, const std::string& message);
  std::string homeFolder() const;
  std::string frontmostAppName() const;

  // ---- Web-search follow-up and fast drafts
  void continueAfterWebSearch(const std::string& userText, const WebSearchResponse& response);
  static QCoro::Task<> runWebSearchFollowUp(QPointer<SessionModel> self, std::shared_ptr<SessionTask> task,
                                            LLMRequest request, WebSearchResponse response, std::string pricedModel);
  void startFastDraft(const std::string& userText, const std::vector<ChatTurn>& history);
  static QCoro::Task<> runFastDraft(QPointer<SessionModel> self, std::shared_ptr<SessionTask> task, LLMRequest request,
                                    std::string fastModel, int generation, ReceiptWriter receipts, std::string provider);
  void supersedeFastDraft();
  static std::string fastModelName(const AppSettings& settings);

  // ---- Suggestions
  void clearProactiveSuggestion(bool retractHUD);
  void clearIntegrationSuggestion();
  void retractPanelIfUnused();
  void maybeSuggestServer(const std::string& userText, const std::string& replyText);
  void maybeSuggestComposioApp(const std::string& userText, const std::string& replyText);
  static QCoro::Task<> lookUpServerSuggestion(QPointer<SessionModel> self, std::string userText, int generation);
  static QCoro::Task<> lookUpComposioApp(QPointer<SessionModel> self, std::string serverID, std::string userText,
                                         std::string matchText, std::vector<std::string> enabled,
                                         std::optional<std::string> token, int generation);
  void setProactiveChip(std::optional<ProactiveChip> chip);
  void setIntegrationSuggestion(std::optional<IntegrationSuggestion> suggestion);
  void setSuggestedServer(std::optional<MCPCatalogServer> server);
  void setSuggestedComposioApp(std::optional<ComposioAppSuggestion> app);

  // ---- Lifecycle helpers
  void dismissDisplay();
  void savePendingSnapshot(bool synchronously);
  void narrate(const std::string& text);
  void writeReceipt(std::string_view kind, const std::map<std::string, std::string>& detail, bool success,
                    std::optional<std::string> errorMessage = std::nullopt);
  static QCoro::Task<> requestMicrophone(QPointer<SessionModel> self, std::uint64_t stateSerial);
  static QCoro::Task<> loadShortcuts(QPointer<SessionModel> self, std::shared_ptr<SessionTask> task);

  // ---- Published setters not open to the outside
  void setActiveSession(bool active);
  void setHudLingering(bool lingering);
  void setPendingTool(std::optional<ToolCall> call);
  void setPendingDetails(std::vector<std::string> details);
  void setLastSessionStart(std::optional<SessionStartSource> source);
  void setLastAttemptedUserText(std::optional<std::string> text);
  void setLastHeardUtterance(std::string text);
  void setLastSearchSources(std::vector<WebSearchResult> sources);
  void setAvailableShortcuts(std::vector<std::string> names);
  void setMicHeldOnceThisSession(bool held);

  SpendLedgerStore& spend() const;
  TranscriptLog& transcriptLog() const;
  RunProfiler& askProfiler() const;
  std::string newExtractionID() const;

  SessionServices services_;
  ResponseNarrator* narrator_ = nullptr;
  SessionTimers timers_;
  TurnSurface turn_;

  // Session and memory hand-off
  std::vector<ChatTurn> chatHistory_;
  SessionTranscript sessionTranscript_;
  std::optional<WallTime> sessionStartedAt_;
  std::string extractionSessionID_;
  std::optional<std::string> memoryBlockForSession_;
  std::set<std::string> memoryAskTokens_;
  std::optional<std::string> shortcutsBlockForSession_;
  std::shared_ptr<SessionTask> shortcutsLoadTask_;
  bool shortcutsListed_ = false;

  // Turn loop
  std::shared_ptr<SessionTask> llmTask_;
  std::shared_ptr<SessionTask> toolExecutionTask_;
  // Completes when the last tool the loop started has returned (cancelled or not): the next one
  // starts only after that, so two tools never drive the desktop at once.
  Completion<bool> toolStopped_;
  std::shared_ptr<SessionTask> fastDraftTask_;
  bool pendingFastDraftTurn_ = false;
  int mcpStepCount_ = 0;
  int mcpMaxTokensHits_ = 0;
  std::optional<std::string> currentLoopUserText_;
  std::optional<std::string> turnBrainModelOverride_;
  std::optional<std::string> turnBrainEffort_;
  ApprovedActionSequence verifySequence_;
  int turnGeneration_ = 0;
  ToolCallBatch batch_;
  // The main model's text reached this ask's caption (a fast draft may show until then).
  bool mainTextInCaption_ = false;

  // Suggestions
  std::optional<ProactiveChip> proactiveChip_;
  std::optional<IntegrationSuggestion> integrationSuggestion_;
  bool integrationRaisedPanel_ = false;
  std::optional<MCPCatalogServer> suggestedServer_;
  std::optional<ComposioAppSuggestion> suggestedComposioApp_;
  ScheduledWork proactiveSuggestionDismiss_;
  ScheduledWork integrationSuggestionDismiss_;

  // Published
  HUDState state_ = HUDState::idle;
  std::uint64_t stateSerial_ = 0;  // counts changes of state_
  bool activeSession_ = false;
  std::optional<SessionStartSource> lastSessionStart_;
  bool hudVisible_ = false;
  bool hudSuppressedByUser_ = false;
  bool hudLingering_ = false;
  bool realtimeSessionLive_ = false;
  bool realtimeMicHeld_ = false;
  bool micHeldOnceThisSession_ = false;
  std::optional<std::string> transientAudioNotice_;
  std::optional<std::string> lastError_;
  std::vector<double> audioBins_;
  std::optional<ToolCall> pendingTool_;
  std::string pendingSummary_;
  std::vector<std::string> pendingDetails_;
  std::optional<std::string> agentProgress_;
  std::optional<ProactiveSuggestion> proactiveSuggestion_;
  std::string liveTranscript_;
  std::string lastAssistantText_;
  std::string lastHeardUtterance_;
  std::vector<WebSearchResult> lastSearchSources_;
  std::optional<std::string> lastAttemptedUserText_;
  std::vector<std::string> availableShortcuts_;
  bool isReadModeExpanded_ = false;
  bool isTypingMode_ = false;
  std::string typingDraft_;
  std::string watchdogTranscriptSnapshot_;
  // The failure told listens again once said (false when listening is what failed), and while
  // it listens the failure stays on view.
  bool listenAfterFailure_ = true;
  bool listeningAfterFailure_ = false;

  // Transcript-log lines, in order, off the main thread; drained first when the model goes.
  std::unique_ptr<SerialQueue> transcriptWrites_;
};

}  // namespace kestro
