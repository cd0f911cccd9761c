#include "app/session/session_model.h"

#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include "app/base/serial_queue.h"
#include "app/llm/llm_call_control.h"
#include "app/memory/memory_feature_flags.h"
#include "app/session/memory_hand_off.h"
#include "app/settings/app_settings.h"
#include "app/settings/spend_ledger_store.h"
#include "app/logs/receipt_log.h"
#include "app/logs/run_profiler.h"
#include "app/logs/transcript_log.h"
#include "app/tools/action_history.h"
#include "app/voice/response_narrator.h"
#include "core/intents/session_prompt.h"
#include "core/intents/turn_routing_context.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/memory/memory_context_builder.h"
#include "core/memory/memory_store.h"
#include "core/session/chat_history.h"
#include "core/session/receipt_details.h"
#include "core/skills/skill_catalog.h"
#include "core/text/text.h"
#include "core/tools/runtime_tool_registry.h"
#include "core/voice/hud_voice_command.h"
#include "core/voice/wake_word_filter.h"
#include "platform/shortcuts.h"

namespace kestro {

void SessionTask::cancel() {
  cancelled_ = true;
  if (control_) control_->cancel();
  token_.cancel();
}

namespace {

std::string memoryBlockFromDatabase(const std::filesystem::path& database, const std::string& key) {
  MemoryStore::Result<MemoryStore> store = MemoryStore::open(database);
  if (!store) return {};
  return MemoryContextBuilder::memoryBlock(*store, key);
}

std::string joinedTokens(const std::set<std::string>& tokens) {
  return text::join(std::vector<std::string>(tokens.begin(), tokens.end()), " ");
}

bool containsAll(const std::set<std::string>& have, const std::set<std::string>& wanted) {
  return std::includes(have.begin(), have.end(), wanted.begin(), wanted.end());
}

QCoro::Task<bool> microphoneAssumedPresent() { co_return true; }

}  // namespace

SessionModel::SessionModel(SessionServices services, ResponseNarrator* narrator, QObject* parent)
    : HudSession(parent),
      services_(std::move(services)),
      narrator_(narrator),
      audioBins_(kAudioBinCount, kAudioBinRest),
      transcriptWrites_(std::make_unique<SerialQueue>("com.kestro.session.transcript")) {
  toolStopped_.complete(true);  // no tool has run yet
  if (!services_.receipts) {
    services_.receipts = [](std::string_view kind, const std::map<std::string, std::string>& detail, bool success,
                            std::optional<std::string> errorMessage) {
      ReceiptLog::append(kind, detail, success, std::move(errorMessage));
    };
  }
  if (!services_.skills) services_.skills = [] { return SkillCatalog::shared().all(); };
  if (!services_.memoryInjectionEnabled) {
    UserDefaults* defaults = &services_.settings.defaults();
    services_.memoryInjectionEnabled = [defaults] { return MemoryFeatureFlags::injectionEnabled(*defaults); };
  }
  if (!services_.memoryBlock) {
    services_.memoryBlock = [](std::string key) {
      return memoryBlockFromDatabase(MemoryStore::defaultDatabaseURL(), key);
    };
  }
  if (!services_.requestMicPermission) services_.requestMicPermission = microphoneAssumedPresent;
  if (!services_.spoken.stripWakeWord)
    services_.spoken.stripWakeWord = [](std::string_view text) { return WakeWordFilter::strip(text); };
  if (!services_.spoken.isDismiss)
    services_.spoken.isDismiss = [](std::string_view text) { return HUDVoiceCommand::isDismiss(text); };
  if (!services_.listShortcuts) {
    auto shortcuts = std::make_shared<platform::Shortcuts>();
    services_.listShortcuts = [shortcuts] { return SessionContextProvider::loadShortcutsList(shortcuts); };
  }
  extractionSessionID_ = newExtractionID();
  refreshAvailableShortcuts();
}

SessionModel::~SessionModel() {
  // Armed work and running steps hold the model weakly; stopping them here also aborts a model
  // call that nobody would read.
  for (TimerSlot* slot : {&timers_.sessionIdleEnd, &timers_.postReplySilenceWatchdog, &timers_.typingIdle,
                          &timers_.confirmationTimeout, &timers_.followUpListen, &timers_.speakingHold,
                          &timers_.errorRecovery, &timers_.slowReply, &timers_.passingNotice,
                          &timers_.hudLinger})
    slot->cancel();
  proactiveSuggestionDismiss_.cancel();
  integrationSuggestionDismiss_.cancel();
  for (const std::shared_ptr<SessionTask>& task : {llmTask_, toolExecutionTask_, fastDraftTask_, shortcutsLoadTask_})
    if (task) task->cancel();
}

// ---- Services -------------------------------------------------------------------------------

SpendLedgerStore& SessionModel::spend() const {
  return services_.spend ? *services_.spend : SpendLedgerStore::shared();
}
TranscriptLog& SessionModel::transcriptLog() const {
  return services_.transcriptLog ? *services_.transcriptLog : TranscriptLog::shared();
}
RunProfiler& SessionModel::askProfiler() const {
  return services_.askProfiler ? *services_.askProfiler : AskProfiler::profiler();
}
std::string SessionModel::newExtractionID() const {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

void SessionModel::writeReceipt(std::string_view kind, const std::map<std::string, std::string>& detail,
                                bool success, std::optional<std::string> errorMessage) {
  services_.receipts(kind, detail, success, std::move(errorMessage));
}

void SessionModel::narrate(const std::string& text) {
  if (narrator_) narrator_->handle(ResponseNarrator::Say{text});
}

void SessionModel::waitForTranscriptWrites() { transcriptWrites_->barrier(); }

// ---- Published setters: assign, announce, then the value's observer ------------------------

void SessionModel::setState(HUDState state) {
  if (state != state_) ++stateSerial_;
  state_ = state;
  emit stateChanged();
  reconcileSessionIdleTimer();
}

void SessionModel::setActiveSession(bool active) {
  activeSession_ = active;
  emit activeSessionChanged();
  reconcileSessionIdleTimer();
}

void SessionModel::setHudVisible(bool visible) {
  hudVisible_ = visible;
  emit hudVisibleChanged();
}

void SessionModel::setHudSuppressedByUser(bool suppressed) {
  hudSuppressedByUser_ = suppressed;
  emit hudSuppressedByUserChanged();
}

void SessionModel::setHudLingering(bool lingering) {
  hudLingering_ = lingering;
  emit hudLingeringChanged();
}

void SessionModel::setRealtimeSessionLive(bool live) {
  const bool wasLive = realtimeSessionLive_;
  realtimeSessionLive_ = live;
  emit realtimeSessionLiveChanged();
  if (!wasLive && live) setMicHeldOnceThisSession(false);
}

void SessionModel::setRealtimeMicHeld(bool held) {
  realtimeMicHeld_ = held;
  emit realtimeMicHeldChanged();
  if (held) setMicHeldOnceThisSession(true);
}

void SessionModel::setMicHeldOnceThisSession(bool held) {
  micHeldOnceThisSession_ = held;
  emit micHeldOnceThisSessionChanged();
}

void SessionModel::setTypingMode(bool typing) {
  isTypingMode_ = typing;
  emit isTypingModeChanged();
  if (typing) {
    suspendSilenceTimersForTyping();
    scheduleTypingIdleTimer();
  } else {
    timers_.typingIdle.cancel();
  }
  syncListeningWithTypingMode();
  if (onTypingModeChanged) onTypingModeChanged(typing);
}

void SessionModel::setTypingDraft(std::string draft) {
  typingDraft_ = std::move(draft);
  emit typingDraftChanged();
  if (isTypingMode_) scheduleTypingIdleTimer();
}

void SessionModel::setLiveTranscript(std::string text) {
  liveTranscript_ = std::move(text);
  emit liveTranscriptChanged();
  // The user is still talking: give the silence watchdog another 5 s.
  if (activeSession_ && state_ == HUDState::listening && timers_.postReplySilenceWatchdog.isHeld() &&
      !text::trimmed(liveTranscript_).empty())
    schedulePostReplySilenceWatchdog(kSilenceSeconds);
}

void SessionModel::setLastAssistantText(std::string text) {
  lastAssistantText_ = std::move(text);
  emit lastAssistantTextChanged();
}

void SessionModel::setAudioBins(std::vector<double> bins) {
  audioBins_ = std::move(bins);
  emit audioBinsChanged();
}

void SessionModel::setTransientAudioNotice(std::optional<std::string> notice) {
  transientAudioNotice_ = std::move(notice);
  emit transientAudioNoticeChanged();
}

void SessionModel::setAgentProgress(std::optional<std::string> progress) {
  agentProgress_ = std::move(progress);
  emit agentProgressChanged();
}

void SessionModel::assignLastError(std::optional<std::string> error) {
  lastError_ = std::move(error);
  emit lastErrorChanged();
}

void SessionModel::setLastError(std::string message) { assignLastError(std::move(message)); }

void SessionModel::failListening(std::string sentence) {
  // Nothing listens without a session: the sentence waits for one, as a note.
  if (!activeSession_) {
    assignLastError(std::move(sentence));
    return;
  }
  tellFailure(sentence, false);
}

std::shared_ptr<void> SessionModel::observeListeningPair(std::function<void()> onChange) {
  // Called after each assignment that changed the pair (activeSession, state).
  auto last = std::make_shared<std::pair<bool, HUDState>>(activeSession_, state_);
  auto notify = [this, last, onChange = std::move(onChange)] {
    const std::pair<bool, HUDState> now{activeSession_, state_};
    if (now == *last) return;
    *last = now;
    if (onChange) onChange();
  };
  auto connections = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>(
      connect(this, &HudSession::stateChanged, this, notify),
      connect(this, &HudSession::activeSessionChanged, this, notify));
  return std::shared_ptr<void>(nullptr, [connections](void*) {
    QObject::disconnect(connections->first);
    QObject::disconnect(connections->second);
  });
}

void SessionModel::setPendingSummary(std::string summary) {
  pendingSummary_ = std::move(summary);
  emit pendingSummaryChanged();
}

void SessionModel::setPendingTool(std::optional<ToolCall> call) {
  pendingTool_ = std::move(call);
  emit pendingToolChanged();
}

void SessionModel::setPendingDetails(std::vector<std::string> details) {
  pendingDetails_ = std::move(details);
  emit pendingDetailsChanged();
}

void SessionModel::setLastSessionStart(std::optional<SessionStartSource> source) {
  lastSessionStart_ = source;
  emit lastSessionStartChanged();
}

void SessionModel::setLastAttemptedUserText(std::optional<std::string> text) {
  lastAttemptedUserText_ = std::move(text);
  emit lastAttemptedUserTextChanged();
}

void SessionModel::setLastHeardUtterance(std::string text) {
  lastHeardUtterance_ = std::move(text);
  emit lastHeardUtteranceChanged();
}

void SessionModel::setLastSearchSources(std::vector<WebSearchResult> sources) {
  lastSearchSources_ = std::move(sources);
  emit lastSearchSourcesChanged();
}

void SessionModel::setAvailableShortcuts(std::vector<std::string> names) {
  availableShortcuts_ = std::move(names);
  emit availableShortcutsChanged();
}

void SessionModel::setReadModeExpanded(bool expanded) {
  isReadModeExpanded_ = expanded;
  emit isReadModeExpandedChanged();
}

// ---- Opening and closing ----------------------------------------------------------------------

void SessionModel::beginSession(SessionStartSource source) {
  // A live realtime conversation owns the display.
  if (isRealtimeActive && isRealtimeActive()) return;
  setHudSuppressedByUser(false);
  setHudVisible(true);
  cancelHudLinger();
  cancelFollowUpListen();
  setActiveSession(true);
  setLastSessionStart(source);

  sessionStartedAt_ = services_.clock.now();
  sessionTranscript_.clear();
  extractionSessionID_ = newExtractionID();
  memoryBlockForSession_.reset();
  memoryAskTokens_.clear();
  shortcutsBlockForSession_.reset();

  setState(HUDState::idle);
  assignLastError(std::nullopt);
  setLiveTranscript("");
  watchdogTranscriptSnapshot_.clear();
  setLastAssistantText("");
  setLastSearchSources({});

  refreshAvailableShortcuts();
  reconcileSessionIdleTimer();
  setListening(true);
  schedulePostReplySilenceWatchdog(kFirstSilenceSeconds);
}

void SessionModel::endSession(bool stopRealtime) {
  if (stopRealtime && onUserStop) onUserStop();
  if (narrator_) narrator_->endSession();

  timers_.sessionIdleEnd.cancel();
  timers_.postReplySilenceWatchdog.cancel();
  timers_.typingIdle.cancel();
  timers_.confirmationTimeout.cancel();
  cancelFollowUpListen();
  timers_.speakingHold.cancel();
  timers_.errorRecovery.cancel();
  clearSlowReplyNotice();
  listeningAfterFailure_ = false;

  verifySequence_.reset();
  if (llmTask_) llmTask_->cancel();
  llmTask_.reset();
  (services_.turnRouting ? *services_.turnRouting : TurnRoutingContext::shared()).clear();

  // A tool cut off while it runs leaves a failed receipt, on disk before anything is torn down.
  if (pendingTool_ && toolExecutionTask_) {
    std::map<std::string, std::string> detail{{"tool", pendingTool_->name}, {"outcome", "cancelled_session_end"}};
    for (auto& [key, value] : ReceiptDetails::argDetail(pendingTool_->arguments))
      detail.emplace(key, value);  // keys already there win
    writeReceipt("tool_call", detail, false, std::string("session_ended_during_execution"));
  }
  if (toolExecutionTask_) toolExecutionTask_->cancel();
  toolExecutionTask_.reset();

  // Memory hand-off: the extractor takes over this session's pending snapshot (same id).
  if (services_.memory) {
    if (services_.memory->extractionEnabled() && !sessionTranscript_.isEmpty()) {
      services_.memory->extractAndCommit(
          PendingExtraction{extractionSessionID_, sessionStartedAt_, services_.clock.now(), sessionTranscript_, {}});
    } else {
      services_.memory->removeAsync(extractionSessionID_);
    }
  }
  extractionSessionID_ = newExtractionID();
  sessionTranscript_.clear();
  sessionStartedAt_.reset();
  memoryBlockForSession_.reset();
  memoryAskTokens_.clear();
  shortcutsBlockForSession_.reset();

  setActiveSession(false);
  setState(HUDState::idle);

  setPendingTool(std::nullopt);
  setPendingSummary("");
  setPendingDetails({});
  setLiveTranscript("");
  setLastAssistantText("");
  setLastHeardUtterance("");
  setLastSearchSources({});
  chatHistory_.clear();
  setLastAttemptedUserText(std::nullopt);
  resetMCPLoopState();

  // Undo reaches back only within one session.
  (services_.actions ? *services_.actions : ActionHistory::shared()).clear();

  setReadModeExpanded(false);
  setTypingDraft("");
  if (isTypingMode_) setTypingMode(false);
  setHudVisible(false);
  startHudLinger();
}

void SessionModel::noteRealtimeSessionBegan() {
  sessionTranscript_.clear();
  sessionStartedAt_ = services_.clock.now();
  extractionSessionID_ = newExtractionID();
  memoryBlockForSession_.reset();
  memoryAskTokens_.clear();
  shortcutsBlockForSession_.reset();
}

void SessionModel::flushPendingExtractionForTermination() { savePendingSnapshot(true); }

void SessionModel::savePendingSnapshot(bool synchronously) {
  if (!services_.memory || !services_.memory->extractionEnabled() || sessionTranscript_.isEmpty()) return;
  PendingExtraction pending{extractionSessionID_, sessionStartedAt_, services_.clock.now(), sessionTranscript_, {}};
  if (synchronously) services_.memory->saveNow(std::move(pending));
  else services_.memory->saveAsync(std::move(pending));
}

void SessionModel::resetMCPLoopState() {
  mcpStepCount_ = 0;
  mcpMaxTokensHits_ = 0;
  currentLoopUserText_.reset();
  batch_.clear();
  turn_.pendingContinuationImagePNG.reset();
}

// ---- Asks ---------------------------------------------------------------------------------------

void SessionModel::dismissDisplay() {
  endSession(true);
  setHudVisible(false);
  setHudSuppressedByUser(true);
  cancelHudLinger();
}

void SessionModel::submitTranscriptToLLM() {
  timers_.postReplySilenceWatchdog.cancel();
  if (!activeSession_ || state_ != HUDState::listening) return;
  const std::string words = text::trimmed(services_.spoken.stripWakeWord(text::trimmed(liveTranscript_)));
  if (words.empty()) {
    setLiveTranscript("");
    return;
  }
  if (services_.spoken.isDismiss(words)) {
    dismissDisplay();
    return;
  }
  cancelFollowUpListen();
  sendToLLM(words, false);
}

void SessionModel::userTalkedOverVoice() {
  // Only a sentence said while the session listens (why the on-device voice answers) gives way:
  // an answer or a failure is said in a state of its own, with nothing listened for.
  if (!activeSession_ || state_ != HUDState::listening || !narrator_) return;
  narrator_->interrupt();
}

void SessionModel::submitTypedText(const std::string& typed) {
  const std::string trimmed = text::trimmed(typed);
  if (trimmed.empty()) return;
  const std::string words = text::trimmed(services_.spoken.stripWakeWord(trimmed));
  if (words.empty()) return;
  if (services_.spoken.isDismiss(words)) {
    dismissDisplay();
    return;
  }
  if (prefersRealtimeInput && prefersRealtimeInput()) {
    if (ensureRealtimeSession) ensureRealtimeSession();
    if (isRealtimeActive && isRealtimeActive()) {
      if (isTypingMode_) setTypingMode(false);
      setTypingDraft("");
      if (routeTypedTextToRealtime) routeTypedTextToRealtime(words);
      return;
    }
  }
  if (!activeSession_) beginSession(SessionStartSource::globalKeyTap);
  // No session opens while a realtime conversation that typed input does not go to is running.
  if (!activeSession_) return;
  setLiveTranscript("");
  if (isTypingMode_) setTypingMode(false);
  setTypingDraft("");
  sendToLLM(words, false);
}

void SessionModel::startConversation(const std::string& seedText) {
  const std::string seed = text::trimmed(seedText);
  if (seed.empty()) return;
  setHudSuppressedByUser(false);
  setHudVisible(true);
  if (ensureRealtimeSession) ensureRealtimeSession();
  if (!(prefersRealtimeInput && prefersRealtimeInput()) && !activeSession_) beginSession(SessionStartSource::menu);
  submitTypedText(seed);
}

void SessionModel::exitTypingForSpeech() {
  if (!isTypingMode_) return;
  setTypingDraft("");
  setTypingMode(false);
  if (!services_.settings.micMuted() && !(isRealtimeActive && isRealtimeActive())) setListening(true);
}

// ---- History, transcript, memory and Shortcuts blocks ---------------------------------------

void SessionModel::appendHistory(std::string user, std::string assistant) {
  std::optional<std::string_view> loopAsk;
  if (lastAttemptedUserText_) loopAsk = *lastAttemptedUserText_;
  ChatHistory::appendExchange(chatHistory_, user, assistant, loopAsk);
  sessionTranscript_.append(user, assistant);
  savePendingSnapshot(false);
  TranscriptLog* log = &transcriptLog();
  transcriptWrites_->async([log, user = std::move(user), assistant = std::move(assistant)] {
    log->append("user", user);
    log->append("assistant", assistant);
  });
}

void SessionModel::captureRealtimeTurn(SessionTranscript::Turn::Role role, const std::string& text) {
  sessionTranscript_.append(role, text);
  savePendingSnapshot(false);
  const bool isUser = role == SessionTranscript::Turn::Role::user;
  TranscriptLog* log = &transcriptLog();
  transcriptWrites_->async([log, isUser, text] { log->append(isUser ? "user" : "assistant", text); });
  if (isUser) setLastHeardUtterance(text::trimmed(text));
}

std::string SessionModel::sessionMemoryBlock(const std::string& userText) {
  const std::set<std::string> tokens = MemoryContextBuilder::exactMatchTokens(userText);
  if (memoryBlockForSession_ && containsAll(memoryAskTokens_, tokens)) return *memoryBlockForSession_;
  memoryAskTokens_.insert(tokens.begin(), tokens.end());
  const std::string key = joinedTokens(memoryAskTokens_);
  std::string block = services_.memoryInjectionEnabled() ? services_.memoryBlock(key) : std::string();
  memoryBlockForSession_ = block;
  return block;
}

QCoro::Task<std::string> SessionModel::sessionMemoryBlockAsync(std::string userText) {
  return memoryBlockFor(QPointer<SessionModel>(this), std::move(userText));
}

QCoro::Task<std::string> SessionModel::memoryBlockFor(QPointer<SessionModel> self, std::string userText) {
  const std::set<std::string> tokens = MemoryContextBuilder::exactMatchTokens(userText);
  if (!self) co_return std::string();
  if (self->memoryBlockForSession_ && containsAll(self->memoryAskTokens_, tokens))
    co_return *self->memoryBlockForSession_;
  self->memoryAskTokens_.insert(tokens.begin(), tokens.end());
  const std::string key = joinedTokens(self->memoryAskTokens_);
  const bool enabled = self->services_.memoryInjectionEnabled();
  std::function<std::string(std::string)> build = self->services_.memoryBlock;
  QFuture<std::string> building = QtConcurrent::run([enabled, build, key] { return enabled ? build(key) : std::string(); });
  std::string block = co_await building;
  // A later ask that added words meanwhile keeps its own, newer cache.
  if (self && joinedTokens(self->memoryAskTokens_) == key) self->memoryBlockForSession_ = block;
  co_return block;
}

std::string SessionModel::sessionShortcutsContext() {
  if (shortcutsBlockForSession_) return *shortcutsBlockForSession_;
  std::string block = SessionPrompt::cacheableContext(availableShortcuts_);
  // Not cached while no Shortcuts are known, so the first turn after the list arrives sees them.
  if (!availableShortcuts_.empty()) shortcutsBlockForSession_ = block;
  return block;
}

void SessionModel::refreshAvailableShortcuts() {
  if (shortcutsLoadTask_) shortcutsLoadTask_->cancel();
  shortcutsLoadTask_ = std::make_shared<SessionTask>();
  loadShortcuts(QPointer<SessionModel>(this), shortcutsLoadTask_);
}

QCoro::Task<> SessionModel::loadShortcuts(QPointer<SessionModel> self, std::shared_ptr<SessionTask> task) {
  QCoro::Task<ShortcutsList> listing = self->services_.listShortcuts();
  ShortcutsList list = co_await std::move(listing);
  if (!self) co_return;
  // A superseded listing still stores what it found.
  self->shortcutsListed_ = list.listed;
  self->setAvailableShortcuts(std::move(list.names));
  if (self->shortcutsLoadTask_ == task) self->shortcutsLoadTask_.reset();
  emit self->availableShortcutsLoaded();
}

}  // namespace kestro
