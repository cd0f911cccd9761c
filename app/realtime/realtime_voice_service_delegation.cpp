// The realtime model's two tools: handing a task to the delegated agent (one follow-up may wait
// behind a running one) and cancelling it; and the spoken confirmation of the agent's gated steps,
// whose waiting agent is resumed exactly once.

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include <cmath>

#include "app/guides/guide_overlay_controller.h"
#include "app/guides/pointer_overlay_controller.h"
#include "app/guides/sketch_overlay_controller.h"
#include "app/logs/receipt_log.h"
#include "app/realtime/realtime_voice_service.h"
#include "core/intents/delegated_task_text.h"
#include "core/intents/delegation_intent.h"
#include "core/realtime/realtime_client_events.h"
#include "core/text/text.h"
#include "core/tools/tool_call_parser.h"
#include "core/tools/tool_catalog.h"
#include "core/tools/tool_output_budget.h"
#include "core/voice/voice_confirmation.h"

namespace kestro {
namespace {

constexpr double kConfirmTimeoutSeconds = 25;
// Counted with text::characterCount: a summary of exactly 4000 is shown whole, while one of 4001
// is cut to 4000 and gets an ellipsis.
constexpr std::size_t kCaptionLimit = 4000;

// These texts are read by the model, as the output of a function call or as a system message, so
// their wording steers what it says next and whether it calls a tool again.
constexpr std::string_view kStillWaiting =
    "Still waiting for the user's yes or no on the previous action. Don't call tools until they answer.";
constexpr std::string_view kUnknownTool =
    "Unknown tool. The only tools are delegate_to_agent (hand work to the agent) and cancel_agent_task (stop it).";
constexpr std::string_view kAgentUnavailable =
    "The agent isn't available right now. Tell the user you can't do that at the moment.";
constexpr std::string_view kNoTask = "No task was provided. Ask the user what they need, then delegate again.";
constexpr std::string_view kQueued =
    "Queued \u2014 the agent will start this right after the current task and the result will follow. Tell the "
    "user in a few words (e.g. \"I'll do that next\"). Do NOT call delegate_to_agent again for this request.";
constexpr std::string_view kStillWorking =
    "Still working on the previous request \u2014 tell the user you're on it and will have the result shortly. Do "
    "not call delegate_to_agent again for the same request.";
constexpr std::string_view kNothingRunning =
    "Nothing is running \u2014 the task already finished or was never started. Briefly tell the user there's "
    "nothing in progress.";
constexpr std::string_view kStopped =
    "Stopped \u2014 the agent's task was cancelled and nothing more will run. Briefly confirm to the user that "
    "you've stopped.";
// Answers the delegate_to_agent call that was still open, while kStopped answers the
// cancel_agent_task call itself; one cancellation by tool can send both, under different call ids.
constexpr std::string_view kCancelledOutput =
    "(The user cancelled this task before it finished. Its work was stopped; do not present any result for it.)";
constexpr std::string_view kWalkthroughStopped =
    "The app just stopped the running walkthrough/task because the user pressed the interrupt. Acknowledge in two "
    "or three words (like \"Okay, stopped.\") and wait for what they want next. Do not call any tool.";
constexpr std::string_view kDeclinedNote =
    "The user declined, so the action was not run. Acknowledge briefly and don't retry unless asked.";

}  // namespace

// ---- Function calls -----------------------------------------------------------------------------

void RealtimeVoiceService::handleFunctionCall(const std::string& name, const std::string& callID,
                                              const std::string& argumentsJSON) {
  // A pending confirmation blocks both tools, cancel_agent_task included. The call still gets an
  // output under its own id, so the model isn't left with an open call.
  if (pendingConfirmCall_) {
    log("function_call for '" + name + "' ignored \u2014 awaiting spoken confirmation");
    sendFunctionCallOutput(callID, kStillWaiting);
    return;
  }
  if (name == ToolCatalog::delegateToAgent().name) {
    handleDelegateCall(callID, argumentsJSON);
  } else if (name == ToolCatalog::cancelAgentTask().name) {
    handleCancelAgentTask(callID);
  } else {
    log("function_call for '" + name +
        "' rejected \u2014 brain-split session only has delegate_to_agent/cancel_agent_task");
    sendFunctionCallOutput(callID, kUnknownTool);
  }
}

void RealtimeVoiceService::handleDelegateCall(const std::string& callID, const std::string& argumentsJSON) {
  if (!delegateHandler) {
    sendFunctionCallOutput(callID, kAgentUnavailable);
    return;
  }
  const ToolCall call = ToolCallParser::parseRealtimeFunctionCall(callID, ToolCatalog::delegateToAgent().name,
                                                                  argumentsJSON);
  const auto argument = call.arguments.find("task");
  const std::string task = text::trimmed(argument == call.arguments.end() ? std::string() : argument->second);
  if (task.empty()) {
    sendFunctionCallOutput(callID, kNoTask);
    return;
  }
  std::string words = text::trimmed(partialUserTranscript_);
  if (words.empty()) words = text::trimmed(lastUserTurnText_);
  std::string handed = DelegatedTaskText::appendingExactWords(task, words);
  // Say calls A, B and C arrive in turn while A is still running. A starts and its call stays
  // open, B takes the single waiting slot and is answered kQueued at once, and C is answered
  // kStillWorking and its text is dropped.
  if (!delegateInFlight_) {
    dispatchDelegate(callID, std::move(handed));
  } else if (!queuedDelegate_) {
    log("delegation busy \u2014 queued follow-up task: " + text::prefix(handed, 80));
    queuedDelegate_ = std::pair(callID, std::move(handed));
    sendFunctionCallOutput(callID, kQueued);
  } else {
    log("delegation busy and queue full \u2014 answering busy");
    sendFunctionCallOutput(callID, kStillWorking);
  }
}

// Marks the agent busy and starts it. The caller must know that nothing is in flight, as the
// stored call id and token are overwritten without a look. A null callID means the task has no
// open call left to answer.
void RealtimeVoiceService::dispatchDelegate(std::optional<std::string> callID, std::string task) {
  if (!delegateHandler) return;
  log("delegating to agent: " + text::prefix(task, 120));
  ReceiptLog::append("tool_call",
                     {{"tool", ToolCatalog::delegateToAgent().name}, {"outcome", "delegated"}, {"via", "realtime"}},
                     true);
  // Set before runDelegate is called: a QCoro task starts running at once, and a handler that
  // finishes without suspending would clear the flag inside that call. Setting it afterwards would
  // leave the service busy for good.
  publish(delegateInFlight_, true, &RealtimeVoiceService::delegateInFlightChanged);
  delegateCallID_ = std::move(callID);
  idleWork_.cancel();
  CancellationToken cancel;
  delegateTask_ = cancel;
  runDelegate(QPointer<RealtimeVoiceService>(this), cancel, std::move(task), env_.clock.now());
}

QCoro::Task<> RealtimeVoiceService::runDelegate(QPointer<RealtimeVoiceService> self, CancellationToken cancel,
                                                std::string task, WallTime startedAt) {
  // Copied into the coroutine frame: if the handler is a coroutine lambda, its captures live in
  // the function object, which must outlast the await even when the service and its
  // delegateHandler are gone.
  std::function<QCoro::Task<DelegateResult>(std::string, CancellationToken)> handler = self->delegateHandler;
  QCoro::Task<DelegateResult> running = handler(task, cancel);
  const DelegateResult result = co_await std::move(running);
  // A cancelled task has been answered by its cancellation: its result, cost and caption go.
  if (!self || cancel.isCancelled()) co_return;
  self->publish(self->delegateInFlight_, false, &RealtimeVoiceService::delegateInFlightChanged);
  self->delegateTask_.reset();
  // NaN, infinite, zero and negative costs are skipped. A single NaN added to brainCostUSD_ would
  // make each later sum NaN too.
  if (std::isfinite(result.costUSD) && result.costUSD > 0) {
    self->brainCostUSD_ += result.costUSD;
    self->checkSpendCap();
  }
  const std::string forModel = ToolOutputBudget::clip(result.summary, ToolOutputBudget::realtimeInjectionLimit);
  const std::string caption = text::characterCount(result.summary) > kCaptionLimit
                                  ? text::prefix(result.summary, kCaptionLimit) + "\u2026"
                                  : result.summary;
  const bool spoken = DelegationIntent::wantsSpokenAnswer(task);
  if (spoken) {
    self->captionOnlySummaryChars_.reset();
  } else {
    self->captionOnlySummaryChars_ = static_cast<int>(text::characterCount(caption));
  }
  const bool pendingConnection = result.outcome == "pending_connection";
  self->connectWaitPending_ = pendingConnection;
  if (self->onAgentSummaryText) self->onAgentSummaryText(caption, spoken);
  if (!self) co_return;
  // True when the user's last turn came more than five seconds after the task started: with a
  // start at 10:00:00, a turn at 10:00:05 does not count and one at 10:00:06 does.
  const bool movedOn = self->lastUserTurnAt_ > startedAt + std::chrono::seconds(5);
  self->deliverAgentEvent(
      spokenCompletionDirective(forModel, task, movedOn, result.succeeded, pendingConnection));
  // Dropped after delivery and before the queued task starts. Left in place, it would let a later
  // cancelActiveDelegation send kCancelledOutput for a call that has already ended.
  self->delegateCallID_.reset();
  if (self->queuedDelegate_) {
    // The slot is emptied before the dispatch, so a new follow-up can wait behind this task, and a
    // task that ends inside dispatchDelegate doesn't find itself queued and start again.
    std::string next = std::move(self->queuedDelegate_->second);
    self->queuedDelegate_.reset();
    // Its call was answered when it was queued: its result comes as a system message.
    self->dispatchDelegate(std::nullopt, std::move(next));
  }
}

void RealtimeVoiceService::handleCancelAgentTask(const std::string& callID) {
  if (!delegateInFlight_ && !queuedDelegate_) {
    log("cancel_agent_task \u2014 nothing in flight");
    sendFunctionCallOutput(callID, kNothingRunning);
    return;
  }
  cancelActiveDelegation("cancel_agent_task tool");
  sendFunctionCallOutput(callID, kStopped);
}

// Lets go of the token without cancelling it, so the agent isn't told to stop. The busy flag, the
// open call id and the waiting task stay as they are.
void RealtimeVoiceService::leaveDelegationAtQuit() { delegateTask_.reset(); }

// Does not check whether a task exists; handleCancelAgentTask and stopWalkthroughNow do that
// first. Once the token is cancelled, runDelegate returns right after its await, so no result,
// cost or queued task follows from it.
void RealtimeVoiceService::cancelActiveDelegation(std::string_view reason) {
  log("cancelling delegation (" + std::string(reason) + ")");
  ReceiptLog::append("tool_call",
                     {{"tool", ToolCatalog::cancelAgentTask().name}, {"outcome", "delegation_cancelled"}, {"via", "realtime"}},
                     true);
  if (delegateTask_) delegateTask_->cancel();
  delegateTask_.reset();
  publish(delegateInFlight_, false, &RealtimeVoiceService::delegateInFlightChanged);
  queuedDelegate_.reset();
  queuedAnnouncements_.clear();
  pendingResponseCreate_ = false;
  if (isModelSpeaking_ || uplink_->pendingPlaybackBuffers.load() > 0) interruptCurrentResponse();
  clearOverlays();
  // The delayed commit is cancelled before the buffer is cleared, so a half-spoken turn isn't
  // committed after the stop. The clear event makes the server discard the audio it holds
  // uncommitted.
  backstopCommitWork_.cancel();
  if (turnHasUncommittedAudio_) {
    turnHasUncommittedAudio_ = false;
    sendJSON(RealtimeClientEvents::typeOnly("input_audio_buffer.clear"));
  }
  idleWork_.cancel();
  clearPendingConfirmation();
  if (delegateCallID_) {
    // Moved to a local and then reset, as a moved-from optional still counts as set; the open call
    // gets one output and no second.
    const std::string callID = std::move(*delegateCallID_);
    delegateCallID_.reset();
    sendFunctionCallOutput(callID, kCancelledOutput);
  }
}

void RealtimeVoiceService::clearOverlays() {
  if (env_.overlays.sketch) env_.overlays.sketch->clearAll();
  if (env_.overlays.guide) env_.overlays.guide->dismiss();
  if (env_.overlays.pointer) env_.overlays.pointer->dismiss();
  if (clearSwarmOverlay) clearSwarmOverlay();
}

// Returns true when something was stopped. The system message goes after the cancellation because
// that step clears pendingResponseCreate_ and interrupts speech, which could otherwise hit the
// acknowledgement asked for here.
bool RealtimeVoiceService::stopWalkthroughNow(std::string_view reason) {
  if (!isRunning()) return false;
  if (!delegateInFlight_ && !queuedDelegate_) return false;
  log("full walkthrough stop (" + std::string(reason) + ")");
  cancelActiveDelegation(reason);
  injectSystemMessageAndRespond(kWalkthroughStopped);
  return true;
}

// ---- Spoken confirmation ------------------------------------------------------------------------

QCoro::Task<RealtimeVoiceService::ConfirmationVerdict> RealtimeVoiceService::requestSpokenConfirmation(
    ToolCall call, ToolDefinition def, std::string summary) {
  (void)def;  // carried for the caller's sake; the summary says what the call does
  // Suspends the agent until the user answers or time runs out. With no session running it returns
  // noAnswer at once, as nobody could be asked.
  if (!isRunning()) co_return ConfirmationVerdict::noAnswer;
  // One confirmation at a time: the pending call, promise, summary and timer are single fields.
  // Both are tested because denyConfirmedCall also allows for a pending call with no agent behind
  // it.
  if (pendingConfirmCall_ || pendingAgentContinuation_) {
    log("agent confirmation requested while another is pending \u2014 answering no-answer");
    co_return ConfirmationVerdict::noAnswer;
  }
  idleWork_.cancel();
  log("agent tool '" + call.name + "' needs confirmation \u2014 requesting spoken yes/no");
  ReceiptLog::append("tool_call",
                     {{"tool", call.name}, {"outcome", "awaiting_voice_confirm"}, {"via", "voice_agent"}}, false,
                     std::string("awaiting_voice_confirm"));
  pendingConfirmName_ = call.name;
  pendingConfirmCall_ = std::move(call);
  // Set in the same turn as the pending call: no answer can find one without the other.
  auto promise = std::make_shared<QPromise<ConfirmationVerdict>>();
  promise->start();
  QFuture<ConfirmationVerdict> verdict = promise->future();
  pendingAgentContinuation_ = promise;
  publish(pendingConfirmationSummary_, summary, &RealtimeVoiceService::pendingConfirmationSummaryChanged);
  publish(awaitingConfirmation_, true, &RealtimeVoiceService::awaitingConfirmationChanged);
  // The 25 seconds start before the prompt is delivered, so the time the model takes to ask counts
  // against them.
  armConfirmTimeout();
  const std::string prompt = ToolOutputBudget::clip(
      "NOT DONE YET \u2014 this needs the user's explicit spoken approval: " + summary + " " +
          "In one short sentence, tell the user exactly what's about to happen and ask them " +
          "to say yes or no. Then stop and wait \u2014 do NOT call any tool.",
      ToolOutputBudget::realtimeInjectionLimit);
  deliverAgentEvent(prompt);
  // The service may be gone when this resumes: nothing of it is touched after the await.
  const ConfirmationVerdict answered = co_await verdict;
  co_return answered;
}

void RealtimeVoiceService::armConfirmTimeout() {
  confirmTimeoutWork_.cancel();
  QPointer<RealtimeVoiceService> self(this);
  confirmTimeoutWork_ = env_.scheduler.after(kConfirmTimeoutSeconds, [self] {
    if (self && self->pendingConfirmCall_) self->denyConfirmedCall("confirm_timeout");
  });
}

void RealtimeVoiceService::resumeAgent(ConfirmationVerdict verdict) {
  if (!pendingAgentContinuation_) return;
  const std::shared_ptr<QPromise<ConfirmationVerdict>> agent = std::move(pendingAgentContinuation_);
  pendingAgentContinuation_.reset();
  agent->addResult(verdict);
  agent->finish();
}

// True means the text settled the question. An ambiguous reply returns false and leaves the
// pending call and its running timer untouched, so the user can answer again until the timeout.
bool RealtimeVoiceService::answerConfirmation(const std::string& text) {
  switch (VoiceConfirmation::decide(text, false)) {
    case VoiceConfirmation::Decision::affirm:
      executeConfirmedCall();
      return true;
    case VoiceConfirmation::Decision::deny:
      denyConfirmedCall("user_denied");
      return true;
    case VoiceConfirmation::Decision::ambiguous:
      break;
  }
  return false;
}

void RealtimeVoiceService::handleConfirmationUtterance(const std::string& text) {
  if (!answerConfirmation(text)) log("confirmation reply ambiguous \u2014 still waiting");
}

// Runs no tool itself: it hands approved to the suspended agent, whose own loop then goes on with
// the step.
void RealtimeVoiceService::executeConfirmedCall() {
  if (!pendingConfirmCall_) return;
  const std::string name = pendingConfirmName_.value_or(pendingConfirmCall_->name);
  // Taken out of the member before clearPendingConfirmation, so that nothing done there can reach
  // this promise and give the agent a different verdict.
  std::shared_ptr<QPromise<ConfirmationVerdict>> agent = std::move(pendingAgentContinuation_);
  pendingAgentContinuation_.reset();
  log("agent confirmation approved \u2014 resuming agent loop for '" + name + "'");
  clearPendingConfirmation();
  if (!agent) return;
  agent->addResult(ConfirmationVerdict::approved);
  agent->finish();
}

void RealtimeVoiceService::denyConfirmedCall(std::string_view reason) {
  if (!pendingConfirmCall_) return;
  const std::string name = pendingConfirmName_.value_or(pendingConfirmCall_->name);
  std::shared_ptr<QPromise<ConfirmationVerdict>> agent = std::move(pendingAgentContinuation_);
  pendingAgentContinuation_.reset();
  if (agent) {
    log("agent confirmation " + std::string(reason) + " \u2014 resuming agent loop without running '" + name + "'");
  } else {
    log("spoken confirmation: " + std::string(reason) + " \u2014 dropping '" + name + "'");
  }
  ReceiptLog::append("tool_call", {{"tool", name}, {"outcome", std::string(reason)}, {"via", "voice_agent"}}, false,
                     std::string(reason));
  clearPendingConfirmation();
  if (!agent) {
    injectSystemMessageAndRespond(kDeclinedNote);
    return;
  }
  // Must match the string armConfirmTimeout passes, letter for letter; otherwise silence would
  // reach the agent as a refusal.
  agent->addResult(reason == "confirm_timeout" ? ConfirmationVerdict::noAnswer : ConfirmationVerdict::declined);
  agent->finish();
}

void RealtimeVoiceService::confirmFromUI() {
  // A click that comes after a spoken answer or the timeout finds no pending call and does
  // nothing.
  if (!pendingConfirmCall_) return;
  log("confirmation via HUD button: yes");
  executeConfirmedCall();
}

void RealtimeVoiceService::denyFromUI() {
  if (!pendingConfirmCall_) return;
  log("confirmation via HUD button: no");
  denyConfirmedCall("user_denied");
}

}  // namespace kestro
