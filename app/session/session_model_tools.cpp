// The tool pipeline of the classic session: each call of a model reply is resolved, checked
// (permissions, the gate), confirmed by the user when the gate asks for it, run through the tool
// executor, logged, narrated and routed back into the loop; several calls of one reply run as
// a batch that ends in one history turn.
//
// What the user approves must be what runs: the call on the card is the resolved call that
// executes, a yes only counts while that call is pending, and every result is applied only
// while the session, the ask and the execution that asked for it are all still current.

#include "app/session/session_model.h"

#include <QDir>

#include "app/mcp/composio_knowledge.h"
#include "app/settings/app_settings.h"
#include "app/voice/response_narrator.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/session/receipt_details.h"
#include "core/session/session_texts.h"
#include "core/session/tool_call_summary.h"
#include "core/tools/tool_failure_wording.h"
#include "core/text/text.h"
#include "core/tools/runtime_tool_registry.h"
#include "core/tools/tool_catalog.h"
#include "core/tools/tool_execution_gate.h"
#include "core/tools/tool_output_budget.h"

namespace kestro {

namespace {

// How long a confirmation card may stay unanswered before startConfirmationTimeout denies the call
// with the reason "timeout".
constexpr double kConfirmationTimeoutSeconds = 25.0;
// Handed to verifySequence_ when an approved screenAct call opens a sequence. A later approval
// inside a sequence that is still active does not hand it over again.
constexpr std::int64_t kApprovedPressBudget = 8;

bool isNamed(const ToolCall& call, const ToolDefinition& def) { return call.name == def.name; }

// Fallback for when services_.executeTool is empty. It returns an ordinary failed result, so the
// call still passes through applyToolResult and gets its receipt, its history turn and a spoken
// failure.
QCoro::Task<ToolExecutionResult> toolsUnavailable(ToolCall call, CancellationToken) {
  co_return ToolExecutionResult::failed(std::move(call), "Tools aren't available right now.");
}

// Bounds what a tool result adds to the chat history, which is sent along with each later model
// step. Batch texts, final answers and the results of continuing calls pass through here.
std::string clipForHistory(std::string_view text) {
  return ToolOutputBudget::clip(text, ToolOutputBudget::agentHistoryLimit);
}

}  // namespace

std::string SessionModel::homeFolder() const {
  if (!services_.desktop.homeFolder.empty()) return services_.desktop.homeFolder;
  return QDir::homePath().toStdString();
}

// A missing hook and a hook that finds no app both come back as an empty string, so callers have
// one "unknown" case to handle.
std::string SessionModel::frontmostAppName() const {
  if (!services_.desktop.frontmostApp) return {};
  return services_.desktop.frontmostApp().value_or(std::string());
}

// Looks up a label for the two screen tools, because their arguments alone do not tell the user
// what would be pressed. If the hook is missing or the arguments yield no target, the label stays
// empty and the summary is built without it. processResolvedToolCall builds the same labels itself
// because the gate needs them too.
std::string SessionModel::describe(const ToolCall& call, const ToolDefinition& def) {
  ToolCallSummary::Labels labels;
  if (call.name == ToolCatalog::screenAct().name && services_.desktop.screenElementLabel) {
    if (auto target = ToolCallSummary::screenActTarget(call))
      labels.screenElement = services_.desktop.screenElementLabel(target->first, target->second);
  } else if (call.name == ToolCatalog::screenClickAt().name && services_.desktop.labelAtPoint) {
    if (auto point = ToolCallSummary::clickPoint(call)) labels.atPoint = services_.desktop.labelAtPoint(point->first, point->second);
  }
  return ToolCallSummary::describe(call, def, labels, homeFolder());
}

// Builds one flat map for the receipt. Since emplace keeps a key that is already there, the order
// is the precedence: tool and outcome first, then extra, then the call's arguments. An argument
// that arrives under the key "outcome" therefore cannot replace the real outcome.
void SessionModel::writeToolReceipt(const ToolCall& call, const std::string& outcome, bool success,
                                    std::optional<std::string> errorMessage,
                                    const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> detail{{"tool", call.name}, {"outcome", outcome}};
  for (const auto& [key, value] : extra) detail.emplace(key, value);
  for (auto& [key, value] : ReceiptDetails::argDetail(call.arguments)) detail.emplace(key, std::move(value));
  writeReceipt("tool_call", detail, success, std::move(errorMessage));
}

// Feeds a successful result into the tool memory whose knowledge block goes into later prompts.
// There is no check of the call's origin here, so built-in tools that reach this point are
// observed as well.
void SessionModel::observeConnectedAppResult(const ToolCall& call, const std::string& message) {
  ComposioToolMemory& memory = services_.composio ? *services_.composio : ComposioKnowledge::memory();
  std::optional<std::string> url;
  if (auto it = call.arguments.find("url"); it != call.arguments.end()) url = it->second;
  memory.observe(call.name, url, message, true);
  // The save hook has priority. The shared store is saved only when the shared memory was the one
  // used: with a memory supplied through services_ and no hook, the observation stays in memory.
  if (services_.saveComposioKnowledge) services_.saveComposioKnowledge();
  else if (!services_.composio) ComposioKnowledge::save();
}

// ---- Batches ----------------------------------------------------------------------------------

void SessionModel::beginToolCallBatch(const std::vector<ToolCall>& calls) {
  // batch_ keeps the calls that have to wait and hands back the one to start. Calls run one after
  // the other: the next is taken in advanceBatchOrFlush once the one before it has succeeded.
  std::optional<ToolCall> first = batch_.begin(calls);
  if (first) handleIncomingToolCall(*first);
}

void SessionModel::handleIncomingToolCall(const ToolCall& call) {
  // Both look-ups answer at once, so a lookup can never outlive its ask. Were the registry ever
  // to be awaited, the result would have to pass the same session, ask and generation checks as
  // a tool result before it is used.
  std::optional<ToolDefinition> def = ToolCatalog::find(call.name);
  // The built-in catalog is asked first, so a registered tool with the same name as a built-in one
  // is not reached here. A name found in neither place leaves def empty, which
  // processResolvedToolCall ends as unknown_tool.
  if (!def) {
    const RuntimeToolRegistry& registry = services_.toolRegistry ? *services_.toolRegistry : RuntimeToolRegistry::shared();
    def = registry.find(call.name);
  }
  processResolvedToolCall(call, def);
}

void SessionModel::handleBatchToolOutcome(const ToolCall& call, const ToolExecutionResult& result) {
  // One failure ends the whole batch. The history text is written before the ask is cleared,
  // because appendBatchHistory files it under that ask and silently drops it when there is none.
  if (!result.success) {
    appendBatchHistory(batch_.stopText("I tried " + call.name + " but it failed: " + result.humanMessage));
    setLastAttemptedUserText(std::nullopt);
    resetMCPLoopState();
    verifySequence_.reset();
    tellToolFailure(result);
    return;
  }
  observeConnectedAppResult(call, result.humanMessage);
  if (call.name == ToolCatalog::webSearch().name) {
    if (auto response = WebSearchResponse::parseJSON(result.humanMessage)) setLastSearchSources(response->results);
  }
  batch_.addResult(call.name, result.humanMessage);
  setLastAssistantText("");
  assignLastError(std::nullopt);
  // A successful press may have changed the screen the queued calls were chosen for, so they are
  // dropped. The batch can then be flushed, and the model picks its next step knowing what
  // happened.
  if (ToolExecutionGate::screenPressTools().contains(call.name))
    batch_.dropQueued(ToolCallBatch::DropReason::screenChanged);
  advanceBatchOrFlush(call.name);
}

// Starts the next queued call or, when none is left, closes the batch as one history turn and one
// loop step. Three calls in one reply thus raise mcpStepCount_ by one, not by three.
void SessionModel::advanceBatchOrFlush(const std::string& lastToolName) {
  if (std::optional<ToolCall> next = batch_.takeNext()) {
    handleIncomingToolCall(*next);
    return;
  }
  // The history has to be written first: continueAfterMCPSuccess leads to sendToLLM, which copies
  // chatHistory_ at once, so a turn appended afterwards would be missing from the very step that
  // needs the results.
  appendBatchHistory(batch_.flushText(std::nullopt));
  continueAfterMCPSuccess(lastToolName);
}

void SessionModel::appendBatchHistory(const std::string& text) {
  if (text.empty()) return;
  // Prefers the text of the current step. On a continuation step that is the continuation
  // sentence, not the user's original words, so the results sit beside the message that led to
  // them. With neither text set there is nothing to file under and the turn is skipped.
  const std::optional<std::string>& user = currentLoopUserText_ ? currentLoopUserText_ : lastAttemptedUserText_;
  if (!user) return;
  appendHistory(*user, clipForHistory(text));
}

// ---- Gate and confirmation --------------------------------------------------------------------

void SessionModel::processResolvedToolCall(const ToolCall& call, const std::optional<ToolDefinition>& def) {
  const std::string& name = call.name;
  if (!def) {
    writeToolReceipt(call, "unknown_tool", false, std::string("unknown_tool"));
    if (batch_.isActive()) appendBatchHistory(batch_.stopText("(tool " + name + " is not available and was not run)"));
    resetMCPLoopState();
    tellFailedAsk(std::string(ToolFailureWording::unknownTool));
    return;
  }

  // What runs is the call as resolved: its origin from the definition, no raw text beside the
  // arguments the user is shown.
  const ToolCall resolved(call.id, call.name, call.arguments, def->origin, std::nullopt);

  bool pressAuthorized = false;
  // A press that follows an approved one may go ahead without a new question, but only while the
  // sequence answers "proceed" for the app that is in front now. Any other answer leaves the flag
  // false, and the gate judges the press without that approval.
  if (isNamed(resolved, ToolCatalog::screenAct()) && verifySequence_.isActive) {
    pressAuthorized = verifySequence_.evaluate(frontmostAppName()).kind == ApprovedActionSequence::Step::Kind::proceed;
  }

  // Runs before the gate, so the user is not asked to approve a call that lacks a permission it
  // needs. A refusal ends the ask as a tool failure would, with a failed result built here
  // although no tool ran.
  if (services_.permissionPreflight) {
    if (std::optional<PermissionRefusal> refusal = services_.permissionPreflight(name)) {
      writeToolReceipt(resolved, refusal->outcome, false, refusal->outcome);
      const std::string note = "I couldn't run " + name + ": " + refusal->message;
      if (batch_.isActive()) appendBatchHistory(batch_.stopText(note));
      else if (lastAttemptedUserText_) appendHistory(*lastAttemptedUserText_, note);
      setLastAttemptedUserText(std::nullopt);
      resetMCPLoopState();
      verifySequence_.reset();
      tellToolFailure(ToolExecutionResult::failed(resolved, refusal->message));
      return;
    }
  }

  ToolCallSummary::Labels labels;
  if (isNamed(resolved, ToolCatalog::screenAct()) && services_.desktop.screenElementLabel) {
    if (auto target = ToolCallSummary::screenActTarget(resolved))
      labels.screenElement = services_.desktop.screenElementLabel(target->first, target->second);
  } else if (isNamed(resolved, ToolCatalog::screenClickAt()) && services_.desktop.labelAtPoint) {
    if (auto point = ToolCallSummary::clickPoint(resolved))
      labels.atPoint = services_.desktop.labelAtPoint(point->first, point->second);
  }

  ToolGateContext gate;
  gate.availableShortcuts = availableShortcuts_;
  gate.shortcutsListed = shortcutsListed_;
  gate.alwaysConfirm = services_.settings.alwaysConfirmActions();
  gate.eager = services_.settings.eagerActions();
  gate.screenActAuthorized = pressAuthorized;
  gate.missionAuthorized = false;
  // The gate sees the same label that the user reads in the summary. For tools other than the two
  // screen tools both labels are empty, and so is this one.
  gate.screenTargetLabel = isNamed(resolved, ToolCatalog::screenAct()) ? labels.screenElement : labels.atPoint;
  if (services_.integrationServerIDs) gate.integrationServerIDs = services_.integrationServerIDs();
  const ToolGateDecision decision = ToolExecutionGate::decide(resolved, *def, gate);

  // "confirm" parks the call and returns; it goes on in confirmPendingTool or denyPendingTool.
  // "autoRun" starts it right away, and "blocked" ends the ask without running it.
  switch (decision.kind) {
    case ToolGateDecision::Kind::confirm: {
      // The calls still queued are dropped before the question is put, so a yes covers the one
      // call on the card and does not set off others the user has not seen.
      if (batch_.isActive()) batch_.dropQueued(ToolCallBatch::DropReason::confirmationPause);
      const std::string summary = ToolCallSummary::describe(resolved, *def, labels, homeFolder());
      // The call, its summary and its details are filled in before the state changes. Confirming
      // and denying both require awaitingConfirm together with a pending call, so the state must
      // not be entered without one.
      setPendingTool(resolved);
      setPendingSummary(summary);
      setPendingDetails(ToolCallSummary::details(resolved));
      setState(HUDState::awaitingConfirm);
      reconcileSessionIdleTimer();
      if (narrator_) narrator_->handle(ResponseNarrator::AwaitingConfirmation{resolved, summary});
      startConfirmationTimeout();
      return;
    }
    case ToolGateDecision::Kind::autoRun: {
      // The pending fields are filled although nothing is asked, which lets the display show what
      // is running. As the state is executing, confirmPendingTool and denyPendingTool do not act
      // on this call; applyToolResult clears the fields.
      setPendingTool(resolved);
      setPendingSummary(ToolCallSummary::describe(resolved, *def, labels, homeFolder()));
      setPendingDetails(ToolCallSummary::details(resolved));
      setState(HUDState::executing);
      reconcileSessionIdleTimer();
      if (narrator_) narrator_->handle(ResponseNarrator::ToolStarted{resolved});
      executeToolCall(resolved, "auto_run");
      return;
    }
    case ToolGateDecision::Kind::blocked: {
      // The gate's own message goes into the batch history for the model, while the user gets the
      // wording of ToolFailureWording::forUser.
      writeToolReceipt(resolved, decision.outcome, false, decision.outcome);
      if (batch_.isActive())
        appendBatchHistory(batch_.stopText("(" + name + " blocked: " + decision.message + " It was not run.)"));
      if (decision.outcome == ToolExecutionGate::appActionNotInAllowlistOutcome) resetMCPLoopState();
      tellFailedAsk(ToolFailureWording::forUser(resolved, decision.message));
      return;
    }
  }
}

// The model may be destroyed before the timer fires, hence the QPointer. The state is tested again
// on firing, so a card that was answered or superseded meanwhile is not denied.
void SessionModel::startConfirmationTimeout() {
  QPointer<SessionModel> self(this);
  timers_.confirmationTimeout.arm(services_.scheduler, kConfirmationTimeoutSeconds, [self] {
    if (!self) return;
    self->timers_.confirmationTimeout.clear();
    if (self->state_ == HUDState::awaitingConfirm) self->denyPendingTool("timeout");
  });
}

// When the realtime hook returns true it has taken the answer and nothing more happens here.
// Otherwise both tests must hold, which makes a repeated yes harmless: the first one moves the
// state to executing, and the second returns early.
void SessionModel::confirmPendingTool() {
  if (confirmViaRealtime && confirmViaRealtime()) return;
  if (state_ != HUDState::awaitingConfirm || !pendingTool_) return;
  timers_.confirmationTimeout.cancel();
  const ToolCall call = *pendingTool_;
  // An explicit yes to a press opens the sequence that later presses are checked against. It is
  // tied to the app in front at this moment. If a sequence is already active, this approval does
  // not restart it.
  if (call.name == ToolCatalog::screenAct().name && !verifySequence_.isActive)
    verifySequence_.begin(frontmostAppName(), kApprovedPressBudget);
  setState(HUDState::executing);
  reconcileSessionIdleTimer();
  if (narrator_) narrator_->handle(ResponseNarrator::ToolStarted{call});
  executeToolCall(call, "approved");
}

// The reason serves as receipt outcome and as error text, and it also picks the ending: "timeout"
// is told as a failed ask, while any other reason returns to idle and listens for what the user
// wants instead.
void SessionModel::denyPendingTool(const std::string& reason) {
  if (denyViaRealtime && denyViaRealtime()) return;
  if (state_ != HUDState::awaitingConfirm || !pendingTool_) return;
  timers_.confirmationTimeout.cancel();
  verifySequence_.reset();
  // Call and summary are copied before the pending fields are cleared, since the notes and the
  // receipt below still need them.
  const ToolCall call = *pendingTool_;
  const std::string summary = pendingSummary_;
  setPendingTool(std::nullopt);
  setPendingSummary("");
  setPendingDetails({});

  // A declined message keeps its draft in the history. Without it, a follow-up such as "make it
  // friendlier" would leave the model no record of the text to rework.
  const bool draftedMessage = reason == "user_denied" && call.name == ToolCatalog::sendIMessage().name &&
                              !summary.empty() && lastAttemptedUserText_ && !lastAttemptedUserText_->empty();
  const std::string draftNote = "I drafted: " + summary +
                                ". The user said no. Wait for their refinement (e.g. tone change, content swap) and "
                                "try again with the same tool.";
  // Read before the batch is stopped and the loop reset, either of which may change the answer. It
  // is used again further down, so that the draft note is not filed a second time outside the
  // batch.
  const bool inBatch = batch_.isActive();
  if (inBatch) {
    std::string note;
    if (draftedMessage) note = draftNote;
    else if (reason == "user_denied") note = "(the user declined " + call.name + " \u2014 it was not run)";
    else
      note = "(no clear answer came back for " + call.name +
             " in time \u2014 it was NOT run; this step still needs the user's go-ahead)";
    appendBatchHistory(batch_.stopText(note));
  }
  // The history turn outside a batch files under the ask, which the loop reset keeps.
  const std::optional<std::string> ask = lastAttemptedUserText_;
  resetMCPLoopState();
  writeToolReceipt(call, reason, false, reason);
  if (!inBatch && draftedMessage && ask) appendHistory(*ask, draftNote);
  // The user's no is an answer: the session listens for what to do instead. No answer at all
  // leaves the ask undone and unexplained, and is told like every failed ask.
  if (reason == "timeout") {
    tellFailedAsk(std::string(SessionTexts::confirmationUnanswered));
    return;
  }
  setState(HUDState::idle);
  reconcileSessionIdleTimer();
  cueFollowUpListen();
}

// ---- Execution and result routing -----------------------------------------------------------

void SessionModel::tellToolFailure(const ToolExecutionResult& result) {
  tellFailure(ToolFailureWording::forUser(result.call, result.humanMessage), true, &result);
}

// Starts a tool and links it behind the one before. Say A is running when B starts, then C: A is
// cancelled and B waits for A; then B is cancelled and C waits for B. When A returns, B wakes,
// sees that it is cancelled and ends without running, which lets C start. Two tools therefore do
// not overlap, even when a cancelled one is slow to stop.
void SessionModel::executeToolCall(ToolCall call, std::string outcomeLabel) {
  // Taken before the wait for the previous tool, so the duration_ms in the receipt includes that
  // wait.
  const MonoTime started = services_.clock.monotonicNow();
  const int generation = turnGeneration_;
  if (toolExecutionTask_) toolExecutionTask_->cancel();
  auto task = std::make_shared<SessionTask>();
  toolExecutionTask_ = task;
  // The new tool waits for the one before it to return; that one was cancelled by whatever
  // superseded it (a new ask, the end of the session, this call).
  Completion<bool> previous = toolStopped_;
  Completion<bool> stopped;
  toolStopped_ = stopped;
  runToolExecution(QPointer<SessionModel>(this), task, std::move(call), std::move(outcomeLabel), started, generation,
                   std::move(previous), std::move(stopped));
}

// The arguments are taken by value because the caller returns at the first suspension, and
// references would then dangle. The model can be destroyed during any wait, so self is tested
// again after each one.
QCoro::Task<> SessionModel::runToolExecution(QPointer<SessionModel> self, std::shared_ptr<SessionTask> task,
                                             ToolCall call, std::string outcomeLabel, MonoTime started,
                                             int generation, Completion<bool> previousStopped,
                                             Completion<bool> stopped) {
  // However this ends, the next tool may start once it has.
  struct SignalStopped {
    Completion<bool> stopped;
    ~SignalStopped() { stopped.complete(true); }
  } signal{stopped};
  if (!previousStopped.isDone()) co_await previousStopped;
  if (task->isCancelled() || !self) co_return;

  // Copied into the coroutine so that the callable stays alive until the tool returns, even if the
  // model is destroyed in the meantime.
  ToolExecutor executor = self->services_.executeTool ? self->services_.executeTool : ToolExecutor(toolsUnavailable);
  const Clock* clock = &self->services_.clock;
  QCoro::Task<ToolExecutionResult> running = executor(call, task->token());
  ToolExecutionResult result = co_await std::move(running);
  // The tool has returned: a call its result starts (the next of a batch, say) may run at once.
  signal.stopped.complete(true);
  if (task->isCancelled() || !self) co_return;
  const auto elapsed = clock->monotonicNow() - started;
  const std::int64_t durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // Cancelling does not stop a tool from returning a full result. The generation catches a newer
  // ask, and the task comparison catches a newer call within the same ask. A result dropped here
  // changes no state and writes no receipt.
  if (!self->activeSession_ || task->isCancelled() || self->turnGeneration_ != generation ||
      self->toolExecutionTask_ != task)
    co_return;
  self->applyToolResult(call, result, outcomeLabel, durationMs);
}

void SessionModel::applyToolResult(const ToolCall& call, const ToolExecutionResult& result,
                                   const std::string& outcomeLabel, std::int64_t durationMs) {
  // Cleared first, because the routing below can start the next tool. Clearing it later would drop
  // the new task, and that tool's result would then be rejected as outdated.
  toolExecutionTask_.reset();
  setPendingTool(std::nullopt);
  setPendingSummary("");
  setPendingDetails({});

  const bool isSearch = call.name == ToolCatalog::webSearch().name;
  std::optional<WebSearchResponse> search;
  if (isSearch && result.success) search = WebSearchResponse::parseJSON(result.humanMessage);
  std::map<std::string, std::string> extra{{"duration_ms", std::to_string(durationMs)}};
  // Two hits labelled a.org and b.org give resultCount "2" and sites "a.org,b.org". A search reply
  // that cannot be parsed gets neither entry and is routed below like an ordinary result.
  if (search) {
    extra["resultCount"] = std::to_string(search->results.size());
    std::vector<std::string> sites;
    for (const WebSearchResult& hit : search->results) sites.push_back(hit.siteLabel);
    extra["sites"] = text::join(sites, ",");
  }
  writeToolReceipt(call, result.success ? outcomeLabel : std::string("failed"), result.success,
                   result.success ? std::nullopt : std::optional<std::string>(result.humanMessage), extra);

  // Collected after failures as well as successes. The image waits in turn_ until
  // gatherTurnContext attaches it to the next continuation step.
  if (services_.desktop.takePendingImage) {
    if (std::optional<std::string> image = services_.desktop.takePendingImage())
      turn_.pendingContinuationImagePNG = std::move(image);
  }

  const bool isPress = call.name == ToolCatalog::screenAct().name;
  if (isPress && !result.success) verifySequence_.reset();

  // Decides whether the result goes back to the model or is itself the answer. MCP results, the
  // listed built-in tools and successful presses go back; other built-in results end the ask.
  const bool continues = ToolCatalog::builtinContinuationTools().contains(call.name) || (isPress && result.success) ||
                         call.origin.isMcp();
  // A failure is said by its ending, below.
  const bool narrateSuccess = call.origin.isBuiltin() && !continues && !isSearch && !batch_.isActive();
  if (narrator_ && result.success && narrateSuccess) narrator_->handle(ResponseNarrator::ToolFinished{result});

  // Comes after the receipt and the image, so each call of a batch gets both. What follows is for
  // calls outside a batch.
  if (batch_.isActive()) {
    handleBatchToolOutcome(call, result);
    return;
  }

  const std::string& message = result.humanMessage;
  if (!result.success) {
    if (lastAttemptedUserText_ && !message.empty())
      appendHistory(*lastAttemptedUserText_, "I tried " + call.name + " but it failed: " + message);
    setLastAttemptedUserText(std::nullopt);
    resetMCPLoopState();
    verifySequence_.reset();
    tellToolFailure(result);
    return;
  }

  if (search && lastAttemptedUserText_) {
    continueAfterWebSearch(*lastAttemptedUserText_, *search);
    return;
  }

  if (!continues) {
    // A tool that succeeds without a message falls back on the text the model wrote along with the
    // call, which handleReply stored in lastAssistantText_.
    const std::string answer = message.empty() ? lastAssistantText_ : message;
    setLastAssistantText(answer);
    assignLastError(std::nullopt);
    if (lastAttemptedUserText_ && !answer.empty()) appendHistory(*lastAttemptedUserText_, clipForHistory(answer));
    setLastAttemptedUserText(std::nullopt);
    startSpeakingPhase(answer);
    return;
  }

  // With nothing to hand back to the model, the loop ends here instead of spending another step on
  // an empty result.
  if (message.empty()) {
    setLastAssistantText("(no result from " + call.name + ")");
    assignLastError(std::nullopt);
    resetMCPLoopState();
    setLastAttemptedUserText(std::nullopt);
    setState(HUDState::idle);
    reconcileSessionIdleTimer();
    cueFollowUpListen();
    return;
  }

  observeConnectedAppResult(call, message);
  // Results of tools that are not built in are kept out of the caption: their text is material for
  // the model, which gets it through the history turn below.
  setLastAssistantText(call.origin.isBuiltin() ? message : std::string());
  assignLastError(std::nullopt);
  if (currentLoopUserText_)
    appendHistory(*currentLoopUserText_, clipForHistory("(" + call.name + " returned)\n" + message));
  continueAfterMCPSuccess(call.name);
}

}  // namespace kestro
