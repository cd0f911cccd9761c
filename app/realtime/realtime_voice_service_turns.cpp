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
#include "core/intents/delegation_cancel_intent.h"
#include "core/realtime/realtime_session_rules.h"
#include "core/session/session_texts.h"
#include "core/text/text.h"
#include "core/tools/tool_catalog.h"
#include "core/tools/tool_output_budget.h"

namespace kestro {
namespace {

// Turns what the realtime server sends into state, published properties and follow-up requests,
// and carries typed text, app announcements and agent results the other way. Outgoing words are
// sent as conversation items, then requestResponseCreate asks for a reply or, while
// responseInFlight_ is set, leaves that to handleResponseDone, which releases one held thing per
// finished response. Separate timers watch for a response that never ends, a user turn left
// without an answer, and plain silence. Usage is added up as responses finish, and a session over
// its cap is stopped only at a quiet moment. Scheduled callbacks hold a QPointer and test it,
// because the service may be gone when they fire.
constexpr double kResponseWatchdogSeconds = 45;
constexpr std::size_t kMaxHeldAnnouncements = 3;

std::string flag(bool value) { return value ? "true" : "false"; }

// Matching is case-sensitive, so the caller lowers the text first and needles are written in lower
// case.
bool mentions(const std::string& lowered, std::string_view what) { return lowered.find(what) != std::string::npos; }

}  // namespace

// ---- Server events -----------------------------------------------------------------------------
// Tested in this order; the first type that matches is handled and nothing else.

void RealtimeVoiceService::handleMessage(const QByteArray& payload, bool binary) {
  // The size is passed along because the payload may be binary and hold zero bytes; it is not read
  // as a C string.
  const std::optional<RealtimeServerEvent> event =
      RealtimeServerEvent::read(std::string_view(payload.constData(), static_cast<std::size_t>(payload.size())), binary);
  if (!event) return;
  const std::string& type = event->type();
  if (type == "session.created") {
    // A new server session has no response running, so whatever waited on the old one is dropped.
    // The flag is cleared before updateResponseWatchdog, which reads it and then only cancels the
    // timer.
    responseInFlight_ = false;
    updateResponseWatchdog();
    pendingResponseCreate_ = false;
    queuedAnnouncements_.clear();
    RealtimeProfiler::mark("ws-open");
    log("event: " + type);
  } else if (type == "session.updated") {
    RealtimeProfiler::mark("session-ready");
    log("event: " + type);
  } else if (type == "response.output_audio.delta") {
    noteReplyArrived();
    handleAudioDelta(*event);
  } else if (type == "response.output_audio.done" || type == "response.done") {
    // What the jitter queue gathered is counted as playing before the reply stops counting.
    releaseJitterQueue();
    uplink_->modelSpeaking.store(false);
    // The next response's audio is gathered in the jitter queue again.
    jitterBuffering_ = true;
    refreshSpeakingFlag();
    // Both events end the playing state, but only response.done ends the response itself, so a
    // deferred request keeps waiting after the audio is complete.
    if (type == "response.done") handleResponseDone(*event);
  } else if (type == "input_audio_buffer.speech_started") {
    log("speech_started (user turn)");
    // The silence countdown must not run out while the user is talking.
    idleWork_.cancel();
    publish(partialUserTranscript_, std::string(), &RealtimeVoiceService::partialUserTranscriptChanged);
  } else if (type == "input_audio_buffer.speech_stopped") {
    // The server found the end of the speech by itself, so the scheduled backstop commit is no
    // longer wanted.
    turnHasUncommittedAudio_ = false;
    backstopCommitWork_.cancel();
    if (!responseInFlight_) armIdleTimer(30);
  } else if (type == "response.created") {
    keepAlive();
    // Ends the muting that handleAudioDelta obeys: chunks arriving before this event were dropped,
    // those of the new response are played.
    suppressPlaybackUntilNextResponse_ = false;
    publish(partialUserTranscript_, std::string(), &RealtimeVoiceService::partialUserTranscriptChanged);
    ++pacerTurn_;
    // The pacer is reset at the first transcript delta and not here, so the previous reply's text
    // stays in place until there is new text, and a response that only calls a function leaves it
    // alone.
    pendingPacerReset_ = true;
    responseInFlight_ = true;
    updateResponseWatchdog();
    // The response now starting covers a request deferred earlier; left set, the flag would ask
    // for a second reply at response.done.
    pendingResponseCreate_ = false;
    turnHasUncommittedAudio_ = false;
    standDownBackstop();
    log("response.created");
  } else if (type == "conversation.item.input_audio_transcription.delta") {
    keepAlive();
    // Deltas are appended: "turn" followed by " on" publishes "turn on". The completed event later
    // replaces the whole text.
    if (const std::optional<std::string> delta = event->text("delta"))
      publish(partialUserTranscript_, partialUserTranscript_ + *delta, &RealtimeVoiceService::partialUserTranscriptChanged);
  } else if (type == "conversation.item.input_audio_transcription.failed") {
    log("transcription.failed");
    // Left set, this would make the next ordinary transcript pass for the backstop's, with its
    // echo test and its own response request.
    awaitingBackstopTranscription_ = false;
    if (!responseInFlight_) armIdleTimer(30);
  } else if (type == "conversation.item.input_audio_transcription.completed") {
    handleUserTranscript(*event);
  } else if (type == "response.output_audio_transcript.delta" || type == "response.audio_transcript.delta") {
    if (pendingPacerReset_) {
      pendingPacerReset_ = false;
      transcriptPacer_.reset();
    }
    noteReplyArrived();
    if (const std::optional<std::string> delta = event->text("delta")) {
      transcriptPacer_.appendTranscriptDelta(*delta);
      publishPacedTranscript();
    }
  } else if (type == "response.output_audio_transcript.done" || type == "response.audio_transcript.done") {
    const std::optional<std::string> transcript = event->text("transcript");
    // An empty transcript leaves lastAssistantReplyText_ at the last reply that had words, which
    // is what the echo test compares against.
    if (!transcript || transcript->empty()) return;
    transcriptPacer_.finalizeTranscript(*transcript);
    publishPacedTranscript();
    lastAssistantReplyText_ = *transcript;
    if (onTurnCaptured) onTurnCaptured(SessionTranscript::Turn::Role::assistant, *transcript);
    recordForReplay(RealtimeReplay::Turn::Role::assistant, *transcript);
    rescueReplyFromSilentOutput(QPointer<RealtimeVoiceService>(this), *transcript);
  } else if (type == "response.output_item.done") {
    const nlohmann::json* item = event->object("item");
    if (!item) return;
    // Reads a string member; one that is absent or of another type gives nullopt, where a direct
    // get would throw on the wrong type.
    const auto field = [item](const char* name) -> std::optional<std::string> {
      const auto it = item->find(name);
      if (it == item->end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    const std::optional<std::string> itemType = field("type");
    const std::optional<std::string> name = field("name");
    const std::optional<std::string> callID = field("call_id");
    // Other kinds of item end with this event too. A call needs both its name and its call_id,
    // since the output is sent back under that id; absent arguments become an empty object.
    if (itemType != "function_call" || !name || !callID) return;
    // A function call counts as an answer to the user's turn, even when no audio comes with it.
    noteReplyArrived();
    handleFunctionCall(*name, *callID, field("arguments").value_or("{}"));
  } else if (type == "error") {
    handleError(quoted(event->errorMessage()));
  }
}

// Plays one chunk of the model's voice, after telling the uplink that the model is speaking.
// Chunks that are suppressed or carry no audio return before any state changes, so
// audioDeltaCount_ counts only those handed to playback.
void RealtimeVoiceService::handleAudioDelta(const RealtimeServerEvent& event) {
  if (suppressPlaybackUntilNextResponse_) return;
  const std::optional<std::string> pcm = event.audioDelta();
  if (!pcm) return;
  ++audioDeltaCount_;
  if (!loggedFirstDelta_) {
    loggedFirstDelta_ = true;
    RealtimeProfiler::mark("first-delta");
    RealtimeProfiler::end("first-audio");
    log("first audio delta received (model is speaking back)");
  }
  uplink_->modelSpeaking.store(true);
  uplink_->setLastModelAudioNow();
  publish(isModelSpeaking_, true, &RealtimeVoiceService::isModelSpeakingChanged);
  // The model's own voice never keeps the gate open, nor fills the pre-roll.
  uplink_->requestGateReset();
  uplink_->preRoll.clear();
  keepAlive();
  playPCM16(*pcm);
}

// Takes a finished transcript of the user's speech through its stages: empty text and echoes are
// discarded, the rest is recorded, then offered to an open confirmation and to the stop phrase
// test. Only a backstop transcript goes on to request a response.
void RealtimeVoiceService::handleUserTranscript(const RealtimeServerEvent& event) {
  const std::string text = text::trimmed(event.text("transcript").value_or(""));
  // Read and cleared before the early returns, so that none of them leaves the flag set for a
  // later transcript.
  const bool backstop = awaitingBackstopTranscription_;
  awaitingBackstopTranscription_ = false;
  if (text.empty()) {
    log("transcription.completed (empty)");
    if (!responseInFlight_) armIdleTimer(30);
    return;
  }
  // Only backstop transcripts are tested for echo, and before anything is recorded. An ordinary
  // transcript that happens to resemble the last reply still counts as the user's words.
  if (backstop && isLikelyEcho(text, lastAssistantReplyText_)) {
    log("backstop transcript is self-echo \u2014 not answering or recording");
    if (!responseInFlight_) armIdleTimer(30);
    return;
  }
  log("transcription.completed: " + text::prefix(text, 80));
  armIdleTimer(45);
  publish(partialUserTranscript_, text, &RealtimeVoiceService::partialUserTranscriptChanged);
  lastUserTurnText_ = text;
  lastUserTurnAt_ = env_.clock.now();
  captionOnlySummaryChars_.reset();
  connectWaitPending_ = false;
  if (onTurnCaptured) onTurnCaptured(SessionTranscript::Turn::Role::user, text);
  recordForReplay(RealtimeReplay::Turn::Role::user, text);
  refreshToolCatalogForTurn(QPointer<RealtimeVoiceService>(this), text);
  if (pendingConfirmCall_) handleConfirmationUtterance(text);
  // Tested after the confirmation had its chance at the words. While a question is still open, a
  // word such as "cancel" belongs to that question and must not also stop the delegation.
  if ((delegateInFlight_ || queuedDelegate_) && !pendingConfirmCall_ && !pendingAgentContinuation_ &&
      DelegationCancelIntent::isCancelAsk(text)) {
    log("stop phrase heard \u2014 cancelling delegation");
    cancelActiveDelegation("spoken stop phrase");
    injectSystemMessageAndRespond(
        "The app has stopped the agent's task at the user's request. Briefly confirm you've stopped, then wait for "
        "what they want next.");
  }
  if (!backstop) return;
  // These flows send a result of their own, and sendFunctionCallOutput requests a response along
  // with it; a request here would be one too many.
  if (pendingConfirmCall_ || awaitingConfirmation_ || toolInFlight_) {
    log("backstop transcript handled by confirm/tool flow \u2014 no create");
  } else if (delegateInFlight_ || queuedDelegate_) {
    log("mid-task speech \u2014 requesting response");
    requestResponseCreate();
    awaitReplyToUserTurn();
  } else {
    log("backstop transcript OK \u2014 requesting response");
    requestResponseCreate();
    awaitReplyToUserTurn();
  }
}

// Closes the books on a response, then lets at most one waiting thing go out. The in-flight flag
// is cleared first because requestResponseCreate reads it: still set, a held announcement would
// only defer its own request again.
void RealtimeVoiceService::handleResponseDone(const RealtimeServerEvent& event) {
  responseInFlight_ = false;
  updateResponseWatchdog();
  if (const nlohmann::json* response = event.object("response")) {
    accumulateUsage(*response);
    const auto status = response->find("status");
    // A missing or non-string status becomes "?", which is not "completed" and so gets logged
    // below.
    const std::string statusText = status != response->end() && status->is_string() ? status->get<std::string>() : "?";
    // A response that ended without a word for a waiting turn (failed, cut off) will not come.
    if (statusText == "failed" && replyWaitWork_.isActive()) {
      // Reached only if a user turn is still waiting for its answer; a failed response nobody
      // waits for falls through to the held work. After tellNoReply the session is stopped, hence
      // the return.
      tellNoReply("response failed");
      return;
    }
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
    // The announcement's own request stands in for the deferred one. With two announcements held
    // and a request deferred, this response.done sends the first announcement and drops the
    // request, and the next one sends the second.
    pendingResponseCreate_ = false;
    const std::string announcement = std::move(queuedAnnouncements_.front());
    queuedAnnouncements_.erase(queuedAnnouncements_.begin());
    log("speaking a held announcement (" + std::to_string(queuedAnnouncements_.size()) + " still queued)");
    injectSystemMessageAndRespond(announcement);
  } else if (pendingResponseCreate_) {
    pendingResponseCreate_ = false;
    log("flushing deferred response.create after response.done");
    // Sent directly, because requestResponseCreate already dealt with the clock when it deferred
    // the request.
    sendJSON(RealtimeClientEvents::typeOnly("response.create"));
  } else {
    // Reached only when nothing is held, so a spend stop never cuts off an announcement or a
    // deferred reply.
    enforceBudgetStopIfDue();
  }
}

// Sorts errors by the words of their message, ignoring case. The recognized kinds are absorbed or
// lead to a reconnect; anything else fails the conversation and stops it.
void RealtimeVoiceService::handleError(const std::string& message) {
  log("error event: " + message);
  const std::string lowered = text::lowercased(message);
  // In this order: "no active response" also contains "active response".
  if (mentions(lowered, "maximum duration")) {
    reconnectSocketTransparently("max session duration");
  } else if (mentions(lowered, "no active response")) {
    log("cancel race \u2014 no active response server-side; ignoring");
  } else if (mentions(lowered, "active response")) {
    // The server knows of a response this side did not count. Its word is taken: the watchdog
    // starts, and the refused request is kept for response.done or, if that never comes, for the
    // watchdog to send.
    responseInFlight_ = true;
    updateResponseWatchdog();
    pendingResponseCreate_ = true;
    log("active-response race \u2014 deferring create until response.done");
  } else if (mentions(lowered, "buffer too small") || mentions(lowered, "buffer is empty") ||
             mentions(lowered, "commit_empty")) {
    log("ignoring empty-commit error: " + message);
  } else if (mentions(lowered, "'session.") || mentions(lowered, "session.reasoning") ||
             (mentions(lowered, "unknown parameter") && mentions(lowered, "session"))) {
    // "Unknown parameter" alone is not enough to land here: "unknown parameter: 'item.x'" names no
    // session and ends in the fatal branch.
    log("non-fatal session.update rejection (session stays live): " + message);
    // During a response the speaking flag is left alone, since its audio may still be arriving.
    if (!responseInFlight_) {
      uplink_->modelSpeaking.store(false);
      refreshSpeakingFlag();
    }
  } else {
    uplink_->modelSpeaking.store(false);
    refreshSpeakingFlag();
    tearDownDelegation("fatal server error");
    clearPendingConfirmation();
    // The failure and its message are set before stop(), the same order tellNoReply keeps.
    setState({Phase::failed, message});
    stop();
  }
}

// ---- Typed turns, announcements and what goes to the model --------------------------------------

void RealtimeVoiceService::submitUserText(std::string_view input) {
  const std::string text = text::trimmed(input);
  if (text.empty()) return;
  if (state_.phase == Phase::live) {
    deliverUserText(text);
  } else if (state_.phase == Phase::connecting) {
    // One slot, not a queue: a second text typed while connecting replaces the first.
    pendingTypedText_ = text;
    publish(partialUserTranscript_, text, &RealtimeVoiceService::partialUserTranscriptChanged);
    log("typed turn queued (" + std::to_string(text::characterCount(text)) + " chars, still connecting)");
  } else {
    log("typed turn ignored \u2014 session not live (state=" + state_.written() + ")");
  }
}

// A typed turn: recorded first; then it answers a pending confirmation, or stops a delegation,
// or goes to the model as the user's message.
void RealtimeVoiceService::deliverUserText(const std::string& text) {
  // Typed text is logged by its length only.
  log("typed turn submitted to realtime (" + std::to_string(text::characterCount(text)) + " chars)");
  keepAlive();
  if (onTurnCaptured) onTurnCaptured(SessionTranscript::Turn::Role::user, text);
  recordForReplay(RealtimeReplay::Turn::Role::user, text);
  lastUserTurnAt_ = env_.clock.now();
  captionOnlySummaryChars_.reset();
  connectWaitPending_ = false;
  // Neither yes nor no: the question stays open and the words go on as a turn.
  if (pendingConfirmCall_ && answerConfirmation(text)) return;
  if ((delegateInFlight_ || queuedDelegate_) && !pendingAgentContinuation_ && DelegationCancelIntent::isCancelAsk(text)) {
    log("typed stop phrase \u2014 cancelling delegation");
    cancelActiveDelegation("typed stop phrase");
    injectSystemMessageAndRespond(
        "The app has stopped the agent's task at the user's request. Briefly confirm you've stopped, then wait for "
        "what they want next.");
    // The stop phrase ends here and is not sent on as a user message, which would have the model
    // answer it a second time.
    return;
  }
  refreshToolCatalogForTurn(QPointer<RealtimeVoiceService>(this), text);
  // The running reply is interrupted before the new message goes out, so the model does not talk
  // over the typed turn.
  if (isModelSpeaking_) interruptCurrentResponse();
  publish(partialUserTranscript_, text, &RealtimeVoiceService::partialUserTranscriptChanged);
  lastUserTurnText_ = text;
  sendJSON(RealtimeClientEvents::userMessage(text));
  requestResponseCreate();
  awaitReplyToUserTurn();
}

// Fits the session's tools to this turn. Callers do not await it, so the update may reach the
// server after the request for the reply. The text is taken by value because the coroutine
// outlives the caller's string, and the service through a QPointer because it may be destroyed
// during the wait.
QCoro::Task<> RealtimeVoiceService::refreshToolCatalogForTurn(QPointer<RealtimeVoiceService> self, std::string userText) {
  if (!self->isRunning()) co_return;
  const int epoch = self->sessionEpoch_;
  std::optional<std::string> frontmost;
  if (self->frontmostAppProvider) frontmost = self->frontmostAppProvider();
  // Set before the listing starts, so a provider that consults the shared context finds this turn
  // and not the one before.
  TurnRoutingContext::shared().set(userText, frontmost);
  QCoro::Task<std::vector<ToolDefinition>> listing = self->providers_.toolsProvider();
  std::vector<ToolDefinition> tools = co_await std::move(listing);
  // The pointer is tested first, then the epoch: tools listed for one session must not be sent
  // into the next.
  if (!self || self->sessionEpoch_ != epoch) co_return;
  const std::vector<ToolDefinition> offered = CloudAppRouting::filterTools(tools, userText, frontmost);
  self->sendSessionUpdate(offered, userText);
}

// Returns whether the announcement was accepted, not whether it was spoken: one held during a
// response can still be pushed out by later ones.
bool RealtimeVoiceService::announceAppEvent(std::string_view input) {
  if (!isRunning()) return false;
  std::string text = ToolOutputBudget::clip(input, ToolOutputBudget::realtimeInjectionLimit);
  if (responseInFlight_) {
    // With three held, a fourth removes the first, so the newest three remain.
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

// The item goes out before the request, since a response is made from the conversation as it
// stands. During a running response only the request is deferred; the message is sent at once.
void RealtimeVoiceService::injectSystemMessageAndRespond(std::string_view text) {
  sendJSON(RealtimeClientEvents::systemMessage(text));
  requestResponseCreate();
}

void RealtimeVoiceService::sendFunctionCallOutput(std::string_view callID, std::string_view output) {
  sendJSON(RealtimeClientEvents::functionCallOutput(callID, output));
  requestResponseCreate();
}

// An open delegate call must be answered under its call id, and once only, so the first event
// becomes that call's output and later ones go in as system messages.
void RealtimeVoiceService::deliverAgentEvent(std::string_view text) {
  if (!isRunning()) {
    log("agent event dropped \u2014 session not running");
    return;
  }
  if (delegateCallID_) {
    const std::string callID = std::move(*delegateCallID_);
    // Moving the string out leaves the optional engaged, so without the reset the next event would
    // be sent under an empty call id.
    delegateCallID_.reset();
    sendFunctionCallOutput(callID, text);
    return;
  }
  injectSystemMessageAndRespond(text);
}

void RealtimeVoiceService::injectTurnClockIfStale() {
  const WallTime now = env_.clock.now();
  // Told at 10:00:00, the clock is skipped for a request at 10:00:40 and sent again for one at
  // 10:01:00, because exactly 60 seconds no longer counts as fresh.
  if (lastClockInjection_ && now - *lastClockInjection_ < std::chrono::seconds(60)) return;
  // Recorded only when a socket takes it: a clock that reached no conversation was never told.
  if (socket_.current() == 0) return;
  lastClockInjection_ = now;
  sendJSON(RealtimeClientEvents::systemMessage(
      SessionPrompt::turnContext(now, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt)));
}

// Cancels the running delegation and forgets both the held call and the queued follow-up. What
// existed is noted before the resets, because the log line and the receipt report it afterwards.
void RealtimeVoiceService::tearDownDelegation(std::string_view reason) {
  const bool inFlight = delegateTask_.has_value();
  const bool heldCall = delegateCallID_.has_value();
  const std::optional<std::pair<std::string, std::string>> queued = queuedDelegate_;
  if (delegateTask_) delegateTask_->cancel();
  delegateTask_.reset();
  publish(delegateInFlight_, false, &RealtimeVoiceService::delegateInFlightChanged);
  delegateCallID_.reset();
  queuedDelegate_.reset();
  // With nothing to tear down no receipt is written, so repeated calls do no harm.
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
  // Callers with a verdict of their own took the agent out before.
  resumeAgent(ConfirmationVerdict::noAnswer);
  // Left running, this timeout could fire into a later question.
  confirmTimeoutWork_.cancel();
  pendingConfirmCall_.reset();
  pendingConfirmName_.reset();
  publish(awaitingConfirmation_, false, &RealtimeVoiceService::awaitingConfirmationChanged);
  publish(executingConfirmedAction_, false, &RealtimeVoiceService::executingConfirmedActionChanged);
  publish(pendingConfirmationSummary_, std::string(), &RealtimeVoiceService::pendingConfirmationSummaryChanged);
}

// Only the change from on to off does anything more. The exchange gives the old value in one
// atomic step, and the zero delay arms the idle timer after the current work has finished, with
// the session tested again by then.
void RealtimeVoiceService::setTypingMode(bool on) {
  const bool was = uplink_->typingMode.exchange(on);
  if (!was || on) return;
  QPointer<RealtimeVoiceService> self(this);
  env_.scheduler.after(0, [self] {
    if (self && self->isRunning()) self->armIdleTimer(35);
  });
}

// ---- Pacing and the idle end ---------------------------------------------------------------------

void RealtimeVoiceService::requestResponseCreate() {
  if (!isRunning()) return;
  // Placed ahead of the in-flight test, so the clock is in the conversation before the reply is
  // made even when the request itself is deferred.
  injectTurnClockIfStale();
  if (responseInFlight_) {
    // A flag, not a count: several requests during one response end in a single response.create.
    pendingResponseCreate_ = true;
    log("deferring response.create \u2014 a response is already in flight");
    return;
  }
  sendJSON(RealtimeClientEvents::typeOnly("response.create"));
}

// To be called after each change of responseInFlight_. It cancels the old timer and starts a new
// full 45 seconds only if a response is running.
void RealtimeVoiceService::updateResponseWatchdog() {
  responseWatchdogTimer_.cancel();
  if (!responseInFlight_) return;
  QPointer<RealtimeVoiceService> self(this);
  responseWatchdogTimer_ = env_.scheduler.after(kResponseWatchdogSeconds, [self] {
    if (self) self->onResponseWatchdog();
  });
}

// Starts two timers for a user turn: one shows a notice that the reply is slow, the other gives up
// after 45 seconds. A newer turn restarts both.
void RealtimeVoiceService::awaitReplyToUserTurn() {
  replyWaitWork_.cancel();
  replyWaitNoticeWork_.cancel();
  if (!isRunning()) return;
  QPointer<RealtimeVoiceService> self(this);
  replyWaitWork_ = env_.scheduler.after(kResponseWatchdogSeconds, [self] {
    if (self && self->isRunning()) self->tellNoReply("no reply after 45s");
  });
  // Shown until the answer comes or the wait is given up (it is not said: this conversation's
  // voice is the model's, and the microphone would send Kestro's own voice up as the user's).
  replyWaitNoticeWork_ = env_.scheduler.after(SessionTexts::slowReplyNoticeSeconds, [self] {
    // The notice gets the full 45 seconds as its upper limit; clearReplyWaitNotice takes it down
    // earlier when the answer comes.
    if (self && self->isRunning() && self->replyWaitWork_.isActive())
      self->showTransientAudioNotice(std::string(SessionTexts::slowReplyNotice), kResponseWatchdogSeconds);
  });
}

// Called for audio, transcript text or a function call, but not for response.created, which
// promises an answer without giving one.
void RealtimeVoiceService::noteReplyArrived() {
  replyWaitWork_.cancel();
  clearReplyWaitNotice();
}

void RealtimeVoiceService::clearReplyWaitNotice() {
  replyWaitNoticeWork_.cancel();
  // Another notice may have taken this one's place and must stay. The clearing task is cancelled
  // only together with our own text, because otherwise it belongs to that other notice.
  if (transientAudioNotice_ != SessionTexts::slowReplyNotice) return;
  transientNoticeClearTask_.cancel();
  publish(transientAudioNotice_, std::optional<std::string>(), &RealtimeVoiceService::transientAudioNoticeChanged);
}

void RealtimeVoiceService::tellNoReply(std::string_view why) {
  replyWaitWork_.cancel();
  clearReplyWaitNotice();
  // A model that stopped answering ends the conversation as every failure does: the state says
  // why, and the application tells it and puts the conversation away.
  log("user turn unanswered (" + std::string(why) + ") \u2014 ending the conversation");
  setState({Phase::failed, std::string(RealtimeSessionRules::noReply)});
  stop();
}

void RealtimeVoiceService::onResponseWatchdog() {
  if (!responseInFlight_ || !isRunning()) return;
  log("response watchdog: no response.done after 45s \u2014 unwedging");
  // Cleared before the retry, or requestResponseCreate would defer the request again and nothing
  // would be left to send it.
  responseInFlight_ = false;
  updateResponseWatchdog();
  if (pendingResponseCreate_) {
    pendingResponseCreate_ = false;
    requestResponseCreate();
  }
  armIdleTimer(30);
}

// Only cancels the countdown; a later event has to arm it again.
void RealtimeVoiceService::keepAlive() { idleWork_.cancel(); }

void RealtimeVoiceService::armIdleTimer(double seconds) {
  const RealtimeSessionRules::IdleGuards guards{typingMode(),     pendingConfirmCall_ || pendingAgentContinuation_,
                                                toolInFlight_,    delegateInFlight_,
                                                responseInFlight_, replyWaitWork_.isActive()};
  // A skip returns before the cancel below, so it neither starts a countdown nor touches one
  // already running.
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
      // Called through a copy: if the callback deletes the service, the member goes with it, and a
      // std::function must not be destroyed while it runs.
      const std::function<void()> ended = self->onIdleStop;
      ended();
    }
  });
}

// Cancels the scheduled commit and also the expectation of its transcript, so one that still
// arrives is treated as ordinary speech and requests no response.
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
  // Without a provider the cap is 1 dollar; zero or a negative amount means no cap. At a cap of
  // 1.00 a cost of 0.99 passes and 1.00 marks the stop, which enforceBudgetStopIfDue carries out
  // later.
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
  // The pending flag stays set here, so the stop is tried again at the next response.done that has
  // nothing held.
  if (delegateInFlight_ || pendingConfirmCall_ || queuedDelegate_ || pttHolding_) return;
  const double cap = sessionBudgetUSDProvider ? sessionBudgetUSDProvider() : 1.0;
  const double cost = usage_.estimatedCostUSD(brainCostUSD_);
  // The cap is read again because it may have changed since: marked at 1.00 and raised to 2.00, a
  // cost of 1.10 withdraws the stop, and checkSpendCap can mark it anew later.
  if (cap <= 0 || cost < cap) {
    budgetStopPending_ = false;
    return;
  }
  log("stopping session \u2014 spend cap");
  ReceiptLog::append("realtime_budget_stop", {{"estimated_cost_usd", text::fixedDecimals(cost, 2)}}, true);
  budgetStopPending_ = false;
  // stop() may lead to the service's destruction, so the pointer is tested before onIdleStop is
  // touched.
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
  // The totals are cleared only after the receipt and the callback have used them, so the next
  // session does not report this one's spend again.
  usage_ = {};
  brainCostUSD_ = 0;
  captionOnlySummaryChars_.reset();
  connectWaitPending_ = false;
}

}  // namespace kestro
