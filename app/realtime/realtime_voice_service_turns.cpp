// The conversation's turns: server events, typed turns and announcements, response pacing, the
// idle end and the spend cap.

#include <QLoggingCategory>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/logs/receipt_log.h"
#include "app/logs/run_profiler.h"
#include "app/realtime/realtime_voice_service.h"
#include "core/intents/session_prompt.h"
#include "core/intents/turn_routing_context.h"
#include "core/mcp/cloud_app_routing.h"
#include "core/realtime/realtime_server_event.h"
#include "core/realtime/realtime_session_rules.h"
#include "core/text/text.h"
#include "core/tools/tool_catalog.h"
#include "core/tools/tool_output_budget.h"

namespace kestro {
namespace {

constexpr double kResponseWatchdogSeconds = 45;
constexpr std::size_t kMaxHeldAnnouncements = 3;

std::string flag(bool value) { return value ? "true" : "false"; }

bool mentions(const std::string& lowered, std::string_view what) { return lowered.find(what) != std::string::npos; }

}  // namespace

// ---- Server events -----------------------------------------------------------------------------
// The audio, user-speech, function-call and playback rows of the event table come with the
// conversation's audio and delegation.

void RealtimeVoiceService::handleMessage(const QByteArray& payload, bool binary) {
  const std::optional<RealtimeServerEvent> event =
      RealtimeServerEvent::read(std::string_view(payload.constData(), static_cast<std::size_t>(payload.size())), binary);
  if (!event) return;
  const std::string& type = event->type();
  if (type == "session.created") {
    responseInFlight_ = false;
    updateResponseWatchdog();
    pendingResponseCreate_ = false;
    queuedAnnouncements_.clear();
    RealtimeProfiler::mark("ws-open");
    log("event: " + type);
  } else if (type == "session.updated") {
    RealtimeProfiler::mark("session-ready");
    log("event: " + type);
  } else if (type == "response.output_audio.done" || type == "response.done") {
    modelSpeaking_ = false;
    refreshSpeakingFlag();
    if (type == "response.done") handleResponseDone(*event);
  } else if (type == "response.created") {
    keepAlive();
    suppressPlaybackUntilNextResponse_ = false;
    publish(partialUserTranscript_, std::string(), &RealtimeVoiceService::partialUserTranscriptChanged);
    ++pacerTurn_;
    pendingPacerReset_ = true;
    responseInFlight_ = true;
    updateResponseWatchdog();
    pendingResponseCreate_ = false;
    turnHasUncommittedAudio_ = false;
    standDownBackstop();
    log("response.created");
  } else if (type == "response.output_audio_transcript.delta" || type == "response.audio_transcript.delta") {
    if (pendingPacerReset_) {
      pendingPacerReset_ = false;
      transcriptPacer_.reset();
    }
    if (const std::optional<std::string> delta = event->text("delta")) {
      transcriptPacer_.appendTranscriptDelta(*delta);
      publishPacedTranscript();
    }
  } else if (type == "response.output_audio_transcript.done" || type == "response.audio_transcript.done") {
    const std::optional<std::string> transcript = event->text("transcript");
    if (!transcript || transcript->empty()) return;
    transcriptPacer_.finalizeTranscript(*transcript);
    publishPacedTranscript();
    lastAssistantReplyText_ = *transcript;
    if (onTurnCaptured) onTurnCaptured(SessionTranscript::Turn::Role::assistant, *transcript);
    recordForReplay(RealtimeReplay::Turn::Role::assistant, *transcript);
  } else if (type == "error") {
    handleError(quoted(event->errorMessage()));
  }
}

void RealtimeVoiceService::handleResponseDone(const RealtimeServerEvent& event) {
  responseInFlight_ = false;
  updateResponseWatchdog();
  if (const nlohmann::json* response = event.object("response")) {
    accumulateUsage(*response);
    const auto status = response->find("status");
    const std::string statusText = status != response->end() && status->is_string() ? status->get<std::string>() : "?";
    std::int64_t outputTokens = 0;
    const auto usage = response->find("usage");
    if (usage != response->end() && usage->is_object()) {
      const auto tokens = usage->find("output_tokens");
      if (tokens != usage->end() && tokens->is_number_integer()) outputTokens = tokens->get<std::int64_t>();
    }
    if (statusText != "completed" || outputTokens == 0) {
      log("response.done status=" + statusText + " output_tokens=" + std::to_string(outputTokens));
    }
  }
  // Exactly one of: the oldest held announcement, the deferred request, the quiet moment.
  if (!queuedAnnouncements_.empty()) {
    pendingResponseCreate_ = false;
    const std::string announcement = std::move(queuedAnnouncements_.front());
    queuedAnnouncements_.erase(queuedAnnouncements_.begin());
    log("speaking a held announcement (" + std::to_string(queuedAnnouncements_.size()) + " still queued)");
    injectSystemMessageAndRespond(announcement);
  } else if (pendingResponseCreate_) {
    pendingResponseCreate_ = false;
    log("flushing deferred response.create after response.done");
    sendJSON(RealtimeClientEvents::typeOnly("response.create"));
  } else {
    enforceBudgetStopIfDue();
  }
}

void RealtimeVoiceService::handleError(const std::string& message) {
  log("error event: " + message);
  const std::string lowered = text::lowercased(message);
  // In this order: "no active response" also contains "active response".
  if (mentions(lowered, "maximum duration")) {
    reconnectSocketTransparently("max session duration");
  } else if (mentions(lowered, "no active response")) {
    log("cancel race \u2014 no active response server-side; ignoring");
  } else if (mentions(lowered, "active response")) {
    responseInFlight_ = true;
    updateResponseWatchdog();
    pendingResponseCreate_ = true;
    log("active-response race \u2014 deferring create until response.done");
  } else if (mentions(lowered, "buffer too small") || mentions(lowered, "buffer is empty") ||
             mentions(lowered, "commit_empty")) {
    log("ignoring empty-commit error: " + message);
  } else if (mentions(lowered, "'session.") || mentions(lowered, "session.reasoning") ||
             (mentions(lowered, "unknown parameter") && mentions(lowered, "session"))) {
    log("non-fatal session.update rejection (session stays live): " + message);
    if (!responseInFlight_) {
      modelSpeaking_ = false;
      refreshSpeakingFlag();
    }
  } else {
    modelSpeaking_ = false;
    refreshSpeakingFlag();
    tearDownDelegation("fatal server error");
    clearPendingConfirmation();
    setState({Phase::failed, message});
    stop();
  }
}

void RealtimeVoiceService::refreshSpeakingFlag() {
  publish(isModelSpeaking_, modelSpeaking_ || pendingPlaybackBuffers_ >= 1, &RealtimeVoiceService::isModelSpeakingChanged);
}

void RealtimeVoiceService::publishPacedTranscript() {
  const bool drained = !modelSpeaking_ && pendingPlaybackBuffers_ == 0;
  std::string text = transcriptPacer_.currentText(drained);
  // The previous reply's caption stays until the new one has something to show.
  if (text.empty() && !assistantTranscript_.empty()) return;
  publish(assistantTranscript_, std::move(text), &RealtimeVoiceService::assistantTranscriptChanged);
}

// ---- Typed turns, announcements and what goes to the model --------------------------------------

void RealtimeVoiceService::submitUserText(std::string_view input) {
  const std::string text = text::trimmed(input);
  if (text.empty()) return;
  if (state_.phase == Phase::live) {
    deliverUserText(text);
  } else if (state_.phase == Phase::connecting) {
    pendingTypedText_ = text;
    publish(partialUserTranscript_, text, &RealtimeVoiceService::partialUserTranscriptChanged);
    log("typed turn queued (" + std::to_string(text::characterCount(text)) + " chars, still connecting)");
  } else {
    log("typed turn ignored \u2014 session not live (state=" + state_.written() + ")");
  }
}

// A typed turn as a normal turn. Answering a pending confirmation and stopping a delegation with
// typed words come with the confirmation and delegation flows.
void RealtimeVoiceService::deliverUserText(const std::string& text) {
  log("typed turn submitted to realtime (" + std::to_string(text::characterCount(text)) + " chars)");
  keepAlive();
  if (onTurnCaptured) onTurnCaptured(SessionTranscript::Turn::Role::user, text);
  recordForReplay(RealtimeReplay::Turn::Role::user, text);
  lastUserTurnAt_ = env_.clock.now();
  captionOnlySummaryChars_.reset();
  connectWaitPending_ = false;
  refreshToolCatalogForTurn(QPointer<RealtimeVoiceService>(this), text);
  publish(partialUserTranscript_, text, &RealtimeVoiceService::partialUserTranscriptChanged);
  lastUserTurnText_ = text;
  sendJSON(RealtimeClientEvents::userMessage(text));
  requestResponseCreate();
}

QCoro::Task<> RealtimeVoiceService::refreshToolCatalogForTurn(QPointer<RealtimeVoiceService> self, std::string userText) {
  if (!self->isRunning()) co_return;
  const int epoch = self->sessionEpoch_;
  std::optional<std::string> frontmost;
  if (self->frontmostAppProvider) frontmost = self->frontmostAppProvider();
  TurnRoutingContext::shared().set(userText, frontmost);
  QCoro::Task<std::vector<ToolDefinition>> listing = self->providers_.toolsProvider();
  std::vector<ToolDefinition> tools = co_await std::move(listing);
  if (!self || self->sessionEpoch_ != epoch) co_return;
  const std::vector<ToolDefinition> offered = CloudAppRouting::filterTools(tools, userText, frontmost);
  self->sendSessionUpdate(offered, userText);
}

bool RealtimeVoiceService::announceAppEvent(std::string_view input) {
  if (!isRunning()) return false;
  std::string text = ToolOutputBudget::clip(input, ToolOutputBudget::realtimeInjectionLimit);
  if (responseInFlight_) {
    if (queuedAnnouncements_.size() >= kMaxHeldAnnouncements) {
      queuedAnnouncements_.erase(queuedAnnouncements_.begin());
      log("announcement queue full \u2014 dropped the oldest");
    }
    queuedAnnouncements_.push_back(std::move(text));
  } else {
    injectSystemMessageAndRespond(text);
  }
  return true;
}

void RealtimeVoiceService::injectSystemMessageAndRespond(std::string_view text) {
  sendJSON(RealtimeClientEvents::systemMessage(text));
  requestResponseCreate();
}

void RealtimeVoiceService::sendFunctionCallOutput(std::string_view callID, std::string_view output) {
  sendJSON(RealtimeClientEvents::functionCallOutput(callID, output));
  requestResponseCreate();
}

void RealtimeVoiceService::deliverAgentEvent(std::string_view text) {
  if (!isRunning()) {
    log("agent event dropped \u2014 session not running");
    return;
  }
  if (delegateCallID_) {
    const std::string callID = std::move(*delegateCallID_);
    delegateCallID_.reset();
    sendFunctionCallOutput(callID, text);
    return;
  }
  injectSystemMessageAndRespond(text);
}

void RealtimeVoiceService::injectTurnClockIfStale() {
  const WallTime now = env_.clock.now();
  if (lastClockInjection_ && now - *lastClockInjection_ < std::chrono::seconds(60)) return;
  // Recorded only when a socket takes it: a clock that reached no conversation was never told.
  if (socket_.current() == 0) return;
  lastClockInjection_ = now;
  sendJSON(RealtimeClientEvents::systemMessage(
      SessionPrompt::turnContext(now, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt)));
}

void RealtimeVoiceService::tearDownDelegation(std::string_view reason) {
  const bool inFlight = delegateTask_ != nullptr;
  const bool heldCall = delegateCallID_.has_value();
  const std::optional<std::pair<std::string, std::string>> queued = queuedDelegate_;
  if (delegateTask_) *delegateTask_ = true;
  delegateTask_.reset();
  publish(delegateInFlight_, false, &RealtimeVoiceService::delegateInFlightChanged);
  delegateCallID_.reset();
  queuedDelegate_.reset();
  if (!inFlight && !heldCall && !queued) return;
  log("delegation torn down (" + std::string(reason) + ") \u2014 inFlight=" + flag(inFlight) +
      " heldCall=" + flag(heldCall) + " queuedDropped=" + flag(queued.has_value()));
  ReceiptDetail detail = {{"tool", ToolCatalog::delegateToAgent().name},
                          {"outcome", "delegation_torn_down"},
                          {"reason", std::string(reason)},
                          {"dropped_queued_follow_up", queued ? "yes" : "no"},
                          {"via", "realtime"}};
  if (queued) detail["queued_task"] = text::prefix(queued->second, 120);
  ReceiptLog::append("tool_call", detail, false, std::string(reason));
  ReceiptLog::flush();
}

void RealtimeVoiceService::clearPendingConfirmation() {
  confirmTimeoutWork_.cancel();
  pendingConfirmCall_.reset();
  pendingConfirmName_.reset();
  publish(awaitingConfirmation_, false, &RealtimeVoiceService::awaitingConfirmationChanged);
  publish(executingConfirmedAction_, false, &RealtimeVoiceService::executingConfirmedActionChanged);
  publish(pendingConfirmationSummary_, std::string(), &RealtimeVoiceService::pendingConfirmationSummaryChanged);
}

void RealtimeVoiceService::setTypingMode(bool on) {
  bool was = false;
  {
    std::lock_guard lock(typingModeLock_);
    was = typingModeStorage_;
    typingModeStorage_ = on;
  }
  if (!was || on) return;
  QPointer<RealtimeVoiceService> self(this);
  env_.scheduler.after(0, [self] {
    if (self && self->isRunning()) self->armIdleTimer(35);
  });
}

bool RealtimeVoiceService::typingMode() {
  std::lock_guard lock(typingModeLock_);
  return typingModeStorage_;
}

// ---- Pacing and the idle end ---------------------------------------------------------------------

void RealtimeVoiceService::requestResponseCreate() {
  if (!isRunning()) return;
  injectTurnClockIfStale();
  if (responseInFlight_) {
    pendingResponseCreate_ = true;
    log("deferring response.create \u2014 a response is already in flight");
    return;
  }
  sendJSON(RealtimeClientEvents::typeOnly("response.create"));
}

void RealtimeVoiceService::updateResponseWatchdog() {
  responseWatchdogTimer_.cancel();
  if (!responseInFlight_) return;
  QPointer<RealtimeVoiceService> self(this);
  responseWatchdogTimer_ = env_.scheduler.after(kResponseWatchdogSeconds, [self] {
    if (self) self->onResponseWatchdog();
  });
}

void RealtimeVoiceService::onResponseWatchdog() {
  if (!responseInFlight_ || !isRunning()) return;
  log("response watchdog: no response.done after 45s \u2014 unwedging");
  responseInFlight_ = false;
  updateResponseWatchdog();
  if (pendingResponseCreate_) {
    pendingResponseCreate_ = false;
    requestResponseCreate();
  }
  armIdleTimer(30);
}

void RealtimeVoiceService::keepAlive() { idleWork_.cancel(); }

void RealtimeVoiceService::armIdleTimer(double seconds) {
  const RealtimeSessionRules::IdleGuards guards{typingMode(), pendingConfirmCall_.has_value(), toolInFlight_,
                                                delegateInFlight_, responseInFlight_};
  if (const std::optional<std::string_view> skipped = RealtimeSessionRules::idleTimerSkipLine(guards)) {
    log(*skipped);
    return;
  }
  idleWork_.cancel();
  QPointer<RealtimeVoiceService> self(this);
  idleWork_ = env_.scheduler.after(seconds, [self, seconds] {
    if (!self || !self->isRunning()) return;
    self->log("idle timeout (" + std::to_string(static_cast<long long>(seconds)) + "s of silence) \u2014 ending session");
    self->stop();
    // The application may replace this service from its callback.
    if (self && self->onIdleStop) {
      const std::function<void()> ended = self->onIdleStop;
      ended();
    }
  });
}

void RealtimeVoiceService::standDownBackstop() {
  backstopCommitWork_.cancel();
  awaitingBackstopTranscription_ = false;
}

// ---- Spend ---------------------------------------------------------------------------------------

void RealtimeVoiceService::accumulateUsage(const nlohmann::json& response) {
  const std::optional<RealtimeResponseUsage> usage = RealtimeResponseUsage::read(response);
  if (!usage) return;
  usage_.add(*usage);
  checkSpendCap();
}

void RealtimeVoiceService::checkSpendCap() {
  const double cap = sessionBudgetUSDProvider ? sessionBudgetUSDProvider() : 1.0;
  if (cap <= 0 || budgetStopPending_) return;
  const double cost = usage_.estimatedCostUSD(brainCostUSD_);
  if (cost < cap) return;
  budgetStopPending_ = true;
  log("session spend cap reached (~$" + text::fixedDecimals(cost, 2) + " of $" + text::fixedDecimals(cap, 2) +
      ") \u2014 will stop at the next quiet moment");
}

void RealtimeVoiceService::enforceBudgetStopIfDue() {
  if (!budgetStopPending_ || !isRunning()) return;
  if (delegateInFlight_ || pendingConfirmCall_ || queuedDelegate_ || pttHolding_) return;
  const double cap = sessionBudgetUSDProvider ? sessionBudgetUSDProvider() : 1.0;
  const double cost = usage_.estimatedCostUSD(brainCostUSD_);
  if (cap <= 0 || cost < cap) {
    budgetStopPending_ = false;
    return;
  }
  log("stopping session \u2014 spend cap");
  ReceiptLog::append("realtime_budget_stop", {{"estimated_cost_usd", text::fixedDecimals(cost, 2)}}, true);
  budgetStopPending_ = false;
  QPointer<RealtimeVoiceService> self(this);
  stop();
  if (self && onIdleStop) {
    const std::function<void()> ended = onIdleStop;
    ended();
  }
}

void RealtimeVoiceService::flushUsageReceipt() {
  if (usage_.responseCount < 1) return;
  log("realtime usage: " + usage_.logFields());
  ReceiptLog::append("realtime_usage", usage_.receiptDetail(brainCostUSD_), true);
  if (onSessionSpend) {
    const RealtimeSpend spend = usage_.spend(brainCostUSD_);
    onSessionSpend(spend.voiceUSD, spend.transcriptionUSD);
  }
  usage_ = {};
  brainCostUSD_ = 0;
  captionOnlySummaryChars_.reset();
  connectWaitPending_ = false;
}

}  // namespace kestro
