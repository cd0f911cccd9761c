/*
 * Drives an agent run from its first model answer to its outcome: each reply's tool calls are
 * handled one at a time, their result lines are recorded as the step's history, and the next model
 * step is asked for. A call passes admission, the permission pre-flight and the gate, perhaps a
 * confirmation, then execution and its follow-ups for sign-in links and narration. The coroutines
 * share the run's state, and the CallEnd they return tells the loop to go on, leave as cancelled,
 * or stop because the runner is gone. The runner handle is tested again after waits, before it is
 * used.
 */
#include "app/agent/agent_run_loop.h"

#include <span>

#include "app/agent/agent_run.h"
#include "app/llm/llm_call_control.h"
#include "app/mcp/mcp_completion.h"
#include "core/agent/agent_text_rules.h"
#include "core/agent/agent_tool_sets.h"
#include "core/agent/final_text_rules.h"
#include "core/agent/run_history.h"
#include "core/agent/run_loop_rules.h"
#include "core/agent/unfinished_run_store.h"
#include "core/guides/point_tag.h"
#include "core/intents/delegation_intent.h"
#include "core/mcp/composio_connection_watch.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/mcp/pending_connection_task_store.h"
#include "core/session/tool_call_summary.h"
#include "core/text/text.h"
#include "core/tools/runtime_tool_registry.h"
#include "core/tools/tool_catalog.h"
#include "core/tools/tool_execution_gate.h"

namespace kestro {

namespace Rules = RunLoopRules;

namespace {

constexpr std::string_view kStoppedBeforeFinishing = "That run was stopped before it finished.";
constexpr std::string_view kWaitingForSignIn = "Waiting for you to approve the sign-in…";
constexpr std::string_view kSignInSentence = "I opened the sign-in in your browser — approve it and I'll keep going.";
constexpr std::string_view kConnectedLabel = "Connected — picking the task back up…";
// Counts errors in a row: a readable status in between sets the count back to zero.
constexpr int kWaitErrorsThatEnd = 3;
// Caps the error text in the wait's receipt.
constexpr std::size_t kWaitErrorLength = 120;

// Whole milliseconds, rounded toward zero: 1.9 ms counts as 1.
std::int64_t millisecondsSince(WallTime from, WallTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// A missing key gives nullopt, while a key with an empty value gives an empty string, so callers
// can tell the two apart.
std::optional<std::string> argument(const ToolCall& call, const std::string& key) {
  const auto found = call.arguments.find(key);
  if (found == call.arguments.end()) return std::nullopt;
  return found->second;
}

// Feeds the work's answer into the shared completion. It holds its own reference to that
// completion, so the work can still finish after the waiter has gone on.
template <typename T>
QCoro::Task<> deliver(QCoro::Task<T> work, std::shared_ptr<MCPCompletion<T>> answer) {
  T value = co_await std::move(work);
  answer->finish(std::move(value));
}

// `work`'s answer, or `fallback` once `seconds` have passed or the run is cancelled; a late
// answer is dropped. The work goes on by itself: a hook that never answers holds nothing up.
template <typename T>
QCoro::Task<T> boundedWait(Scheduler& scheduler, double seconds, CancellationToken cancel, QCoro::Task<T> work,
                           T fallback) {
  // Shared by the work, the timer and the waiter; whichever finishes it first decides the value.
  auto answer = std::make_shared<MCPCompletion<T>>();
  deliver(std::move(work), answer);
  ScheduledWork timer;
  // The work starts when it is called and may have answered already; then neither the timer nor
  // the cancel hook is needed.
  if (!answer->isFinished()) {
    // A negative timeout is raised to zero, so it means "fall back on the next turn of the
    // scheduler".
    timer = scheduler.after(std::max(seconds, 0.0), [answer, fallback] { answer->finish(fallback); });
    // The hook holds a weak reference, so a token that lives as long as the run does not keep the
    // answers of past waits alive.
    cancel.onCancel([weak = std::weak_ptr<MCPCompletion<T>>(answer), fallback] {
      if (auto pending = weak.lock()) pending->finish(fallback);
    });
  }
  auto waiting = answer->wait();
  T value = co_await waiting;
  // Drops the timer when the work or a cancel came first; otherwise its closure would keep the
  // completion alive until the timeout.
  timer.cancel();
  co_return value;
}

// Turns a task without a value into one that boundedWait can carry. The function is taken by
// value, so the callable lives in this coroutine's frame while it is awaited.
QCoro::Task<bool> settled(std::function<QCoro::Task<>()> narrationSettled) {
  auto settling = narrationSettled();
  co_await std::move(settling);
  co_return true;
}

// Needs narrationSettled to be set, since it is called at once; both callers test it first. False
// means the timeout or a cancel came before the narration settled, and the callers go on either
// way.
QCoro::Task<bool> settleNarration(VoiceAgentRunner& runner, Scheduler& scheduler, const CancellationToken& cancel) {
  return boundedWait(scheduler, runner.narrationSettleTimeoutSeconds, cancel, settled(runner.narrationSettled), false);
}

// The accessible label of what a press would hit, for the gate.
std::optional<std::string> pressTargetLabel(const VoiceAgentRunner& runner, const ToolCall& call) {
  if (call.name == ToolCatalog::screenAct().name) {
    const auto target = ToolCallSummary::screenActTarget(call);
    if (!target) return std::nullopt;
    // For this tool a set override has the last word, even when it finds no label.
    if (runner.screenActLabelOverride) return runner.screenActLabelOverride(target->first, target->second);
    return runner.screenElementLabel ? runner.screenElementLabel(target->first, target->second) : std::nullopt;
  }
  if (call.name == ToolCatalog::screenClickAt().name) {
    const auto point = ToolCallSummary::clickPoint(call);
    if (!point) return std::nullopt;
    // Here an override without an answer falls through to labelAtPoint, unlike the element case
    // above.
    if (runner.pixelClickLabelOverride) {
      if (auto label = runner.pixelClickLabelOverride(point->first, point->second)) return label;
    }
    return runner.labelAtPoint ? runner.labelAtPoint(point->first, point->second) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// The call in hand, from its admission to its entry in the step's result lines.
struct AgentRunLoop::CallInHand {
  std::string name;  // as the model sent it
  // The same call with its origin taken from the definition found for it; the gate and the
  // executor get this one.
  ToolCall resolved;
  ToolDefinition definition;
  // Set again just before execution, so tool time leaves out the gate's work and the wait for a
  // confirmation.
  WallTime startedAt{};
  std::string front;  // the frontmost application, "" when unknown
  bool isScreenPress = false;
  // True when an already approved press sequence let this press proceed.
  bool screenActAuthorized = false;
  // True when a mission run has its own application in front.
  bool missionAuthorized = false;
  // Filled in by execute before connectLinks and pointingNotes read it.
  std::optional<ToolExecutionResult> result;
  // The line for the model. Follow-ups append notes to it, so it joins the step's lines after they
  // are done.
  std::string resultText;
};

// ---- The loop

QCoro::Task<VoiceAgentRunner::Outcome> AgentRunLoop::afterFirstStep(Self runner, Run run,
                                                                     LLMResult<LLMReply> firstStep) {
  if (!runner) co_return VoiceAgentRunner::cancelledOutcome();
  AgentRunState& s = run->state;
  // A run counts as successful until one of the stops below, or the verdict in exitAfterLoop, says
  // otherwise.
  s.runSucceeded = true;
  LLMResult<LLMReply> step = std::move(firstStep);
  while (true) {
    // ---- The model step's answer.
    const WallTime answered = runner->clock().now();
    // A cancelled request adds nothing to the model time; a failed one does.
    if (step.ok() || !step.error().isCancelled()) s.totals.llmMs += millisecondsSince(s.stepStartedAt, answered);
    if (!step.ok()) {
      // The step count differs by moment. Cancelled while the model is answering the step with
      // index 2, the run reports 2 steps; cancelled during that step's tools, it reports 3.
      if (step.error().isCancelled() || run->cancel.isCancelled()) co_return cancelledExit(*runner, *run, s.stepIndex);
      co_return errorExit(*runner, *run, step.error().errorDescription());
    }
    // The reply is kept in the run's state because handleCall reads its calls from there. It is
    // replaced only by the next model answer, so references into it hold for the whole batch.
    s.reply = std::move(step.value());
    const LLMReply& reply = *s.reply;
    // Comes before the cancel test, so a reply that did arrive is accounted for even when the run
    // ends right here.
    Rules::accountReply(s, reply, runner->modelName);
    if (run->cancel.isCancelled()) co_return cancelledExit(*runner, *run, s.stepIndex);

    std::optional<std::string> nextImage;
    if (!reply.toolCalls.empty() && reply.hitMaxTokens) {
      // Cut-off arguments are never run: one more step to emit less, then the run stops.
      run->stepTicker.cancel();
      // The loop does not set this count back, so the two cut-off replies need not follow each
      // other: the first earns a retry, the second ends the run.
      if (s.outputCapRetries >= 1) {
        s.summary = std::string(Rules::outputCappedSummary);
        s.outcomeLabel = "output_capped";
        s.runSucceeded = false;
        auto leaving = exitAfterLoop(runner, run, s.stepIndex + 1);
        co_return co_await std::move(leaving);
      }
      Rules::recordStepWith(s, Rules::outputLimitNote);
      s.outputCapRetries = 1;
      // The index starts at zero, so with a limit of 10 the step with index 9 is the last. This
      // test comes before the cap below, so no continuation is asked for once it matches.
      if (s.stepIndex + 1 == s.initialStepLimit) {
        auto leaving = exitAfterLoop(runner, run, s.initialStepLimit);
        co_return co_await std::move(leaving);
      }
    } else if (reply.toolCalls.empty()) {
      run->stepTicker.cancel();
      // A first reply of plain text may be answered with a nudge instead of ending the run: the
      // text goes into the history and the nudge becomes the next user message.
      if (const std::optional<std::string_view> nudge = Rules::firstStepNudge(s, reply)) {
        Rules::recordStepWith(s, reply.text);
        s.pendingUserMessage = std::string(*nudge);
        s.lookNudgeGiven = true;
        if (s.stepIndex + 1 == s.initialStepLimit) {
          auto leaving = exitAfterLoop(runner, run, s.initialStepLimit);
          co_return co_await std::move(leaving);
        }
      } else {
        // The tag is taken out before the summary is built, so the pointing markup is not part of
        // what the user gets as the answer.
        const PointTag::Extraction tagged = PointTag::extract(reply.text);
        if (tagged.point && runner->onPointTag) runner->onPointTag(*tagged.point, tagged.label);
        s.summary = FinalTextRules::stripNarrationStageDirections(text::trimmed(tagged.text));
        // Unlike cut-off tool calls, cut-off text is kept with a suffix, but the run does not
        // count as a success.
        if (reply.hitMaxTokens) {
          s.summary += Rules::cutOffSuffix;
          s.outcomeLabel = "output_capped";
          s.runSucceeded = false;
        }
        auto leaving = exitAfterLoop(runner, run, s.stepIndex + 1);
        co_return co_await std::move(leaving);
      }
    } else {
      // ---- The batch: the calls one at a time, in the reply's order.
      s.resultLines.clear();
      // Both flags belong to one batch; a skipRest left over from the step before would skip every
      // call of this one.
      s.skipRest = false;
      s.screenChanged = false;
      for (std::size_t position = 0; position < reply.toolCalls.size(); ++position) {
        auto handling = handleCall(runner, run, position);
        const CallEnd end = co_await std::move(handling);
        // Without a runner there is no history or receipt to write to, so this leaves with the
        // bare cancelled outcome.
        if (end == CallEnd::gone || !runner) co_return VoiceAgentRunner::cancelledOutcome();
        if (end == CallEnd::cancelled) co_return cancelledExit(*runner, *run, s.stepIndex + 1);
      }

      // ---- The step's end.
      if (runner->profilerMark) runner->profilerMark("tools");
      // Has to run before the lines are cleared. The clearing matters too: cancelledExit records
      // whatever lines it still finds, so lines left here would enter the history twice.
      Rules::recordStep(s);
      s.resultLines.clear();
      if (runner->pendingImageProvider) nextImage = runner->pendingImageProvider();
      // The state gets a copy, because nextImage itself is moved into the next step's input
      // further down.
      s.nextStepImage = nextImage;
      // Asked after the step is recorded, so the history holds this step's results even when the
      // rule ends the run.
      if (std::optional<Rules::Stop> stop = Rules::stepEndStop(s)) {
        run->stepTicker.cancel();
        s.summary = std::move(stop->summary);
        s.outcomeLabel = std::move(stop->label);
        s.runSucceeded = false;
        auto leaving = exitAfterLoop(runner, run, s.stepIndex + 1);
        co_return co_await std::move(leaving);
      }
      run->stepTicker.cancel();
      if (s.stepIndex + 1 == s.initialStepLimit) {
        auto leaving = exitAfterLoop(runner, run, s.initialStepLimit);
        co_return co_await std::move(leaving);
      }
    }

    // ---- The next step: its number, the cap with its continuations, the budget with its grace.
    ++s.stepIndex;
    if (run->cancel.isCancelled()) co_return cancelledExit(*runner, *run, s.stepIndex);
    if (s.stepIndex >= s.stepCap) {
      // When no continuation is granted, the run leaves with the summary and label as they stand,
      // and exitAfterLoop gives the verdict.
      if (!Rules::grantContinuation(s)) {
        auto leaving = exitAfterLoop(runner, run, s.stepIndex);
        co_return co_await std::move(leaving);
      }
      runner->showProgress(std::string(Rules::continuationLabel));
    }
    // Checked on every further step, also right after a continuation was granted: extra steps do
    // not bring extra budget past this test.
    Rules::BudgetCheck budget = Rules::checkBudget(s);
    if (budget.graceAnnounced) runner->showProgress(std::string(Rules::graceLabel));
    if (budget.stop) {
      s.summary = std::move(budget.stop->summary);
      s.outcomeLabel = std::move(budget.stop->label);
      s.runSucceeded = false;
      auto leaving = exitAfterLoop(runner, run, s.stepIndex);
      co_return co_await std::move(leaving);
    }

    // Looks at nextImage before stepInput takes it by move; the other way round the value would
    // already be moved from.
    runner->beginStep(*run, s.stepIndex, nextImage.has_value());
    s.isFirstStepReply = false;
    s.stepTools = s.runTools;
    VoiceAgentRunner::StepInput input = runner->stepInput(*run, s.pendingUserMessage, s.pendingTurnContext,
                                                          std::move(nextImage), LLMToolChoice::automatic());
    auto sending = VoiceAgentRunner::attemptLLMStep(runner, run, std::move(input));
    // The answer, good or failed, is judged at the top of the loop, the same place that judges the
    // first step's.
    step = co_await std::move(sending);
    if (!runner) co_return VoiceAgentRunner::cancelledOutcome();
  }
}

// ---- One call: admission, the gate

QCoro::Task<AgentRunLoop::CallEnd> AgentRunLoop::handleCall(Self runner, Run run, std::size_t position) {
  // Admits one call of the reply and carries it through the gate. Ways out that end in
  // CallEnd::next leave a result line, so the model learns what became of each call, refused ones
  // included.
  AgentRunState& s = run->state;
  const ToolCall& call = s.reply->toolCalls[position];
  const std::string name = call.name;
  // Tested before anything else, so a skipped call shows no progress, spends no look and writes no
  // receipt.
  if (s.skipRest) {
    s.resultLines.push_back(Rules::skippedNote(name, s.screenChanged));
    co_return CallEnd::next;
  }
  if (run->cancel.isCancelled()) co_return CallEnd::cancelled;
  // The count goes up before it is compared: with a limit of 3, looks one to three pass and the
  // fourth is refused.
  if (s.flags.showAndTell() && AgentToolSets::lookTools().contains(name)) {
    // Refused looks count too: once the budget is spent every later look of the run is refused.
    if (++s.lookCount > Rules::lookLimit(s.flags.wholeDocument)) {
      runner->stepReceipt(name, Rules::lookBudgetOutcome, false, std::string(Rules::lookBudgetError));
      s.resultLines.push_back(Rules::lookBudgetNote(name));
      co_return CallEnd::next;
    }
  }
  runner->showProgress(AgentTextRules::progressLabel(name));
  // Narration has its own path and needs no definition or gate decision.
  if (name == ToolCatalog::speakToUser().name) {
    auto speaking = speak(runner, run, position);
    co_return co_await std::move(speaking);
  }

  // The fixed catalog is asked first, so a runtime tool with the same name does not replace a
  // built-in one.
  std::optional<ToolDefinition> definition = ToolCatalog::find(name);
  if (!definition) definition = RuntimeToolRegistry::shared().find(name);
  const bool withheld = definition && s.withheldToolNames.contains(name);
  // Dropping the definition sends a withheld tool down the same path as an unknown one; only the
  // note to the model differs.
  if (withheld) definition.reset();
  if (run->cancel.isCancelled()) co_return CallEnd::cancelled;

  CallInHand c;
  c.name = name;
  c.startedAt = runner->clock().now();
  if (!definition) {
    s.resultLines.push_back(withheld ? Rules::withheldNote(name, s.stepTools) : Rules::notFoundNote(name));
    // The two flags say whether the call ran and whether it succeeded. Refusals pass false for
    // both; execute passes true and the tool's own result.
    Rules::applyBatchRule(s, name, false, false);
    co_return CallEnd::next;
  }
  c.definition = std::move(*definition);
  c.resolved = ToolCall(call.id, call.name, call.arguments, c.definition.origin, std::nullopt);

  // The gate's inputs, first half: the approved press sequence spends a step here, before the
  // pre-flight, so a press the pre-flight then refuses has still used one.
  const VoiceAgentRunner::Policy policy = runner->policyProvider ? runner->policyProvider() : VoiceAgentRunner::Policy{};
  c.front = runner->frontmostAppProvider ? runner->frontmostAppProvider().value_or("") : "";
  c.isScreenPress = ToolExecutionGate::screenPressTools().contains(name);
  ApprovedActionSequence& sequence = runner->screenSequence();
  if (c.isScreenPress && sequence.isActive) {
    c.screenActAuthorized = sequence.evaluate(c.front).kind == ApprovedActionSequence::Step::Kind::proceed;
  }
  // The test for an empty context matters: an unknown front application is "" too, and the two
  // would otherwise match and authorize the call.
  c.missionAuthorized = s.isMission && !s.missionContext.empty() && c.front == s.missionContext;

  if (runner->permissionPreflight) {
    if (const std::optional<PermissionRefusal> refusal = runner->permissionPreflight(name)) {
      runner->stepReceipt(name, refusal->outcome, false, refusal->outcome);
      s.resultLines.push_back(Rules::preflightNote(name, refusal->message));
      Rules::applyBatchRule(s, name, false, false);
      co_return CallEnd::next;
    }
  }

  // Starts from the defaults; a provider that is not set leaves its field as it is.
  ToolGateContext gate;
  if (runner->availableShortcutsProvider) gate.availableShortcuts = runner->availableShortcutsProvider();
  gate.alwaysConfirm = policy.alwaysConfirm;
  gate.eager = policy.eager;
  gate.screenActAuthorized = c.screenActAuthorized;
  gate.missionAuthorized = c.missionAuthorized;
  // Null for tools other than the two presses, and when no label can be found.
  gate.screenTargetLabel = pressTargetLabel(*runner, c.resolved);
  if (runner->integrationServerIDs) gate.integrationServerIDs = runner->integrationServerIDs();
  const ToolGateDecision decision = ToolExecutionGate::decide(c.resolved, c.definition, gate);
  switch (decision.kind) {
    case ToolGateDecision::Kind::blocked:
      runner->stepReceipt(name, decision.outcome, false, decision.message);
      s.resultLines.push_back(Rules::blockedNote(name, decision.message));
      Rules::applyBatchRule(s, name, false, false);
      co_return CallEnd::next;
    case ToolGateDecision::Kind::autoRun: {
      c.startedAt = runner->clock().now();
      auto executing = execute(runner, run, c, false);
      co_return co_await std::move(executing);
    }
    case ToolGateDecision::Kind::confirm:
      break;
  }
  // c lives in this coroutine's frame, which stays in place while the callee is awaited, so
  // passing it by reference holds.
  auto confirming = confirmAndRun(runner, run, c);
  co_return co_await std::move(confirming);
}

// ---- Confirmation

QCoro::Task<AgentRunLoop::CallEnd> AgentRunLoop::confirmAndRun(Self runner, Run run, CallInHand& c) {
  AgentRunState& s = run->state;
  const std::string& name = c.name;
  // A refusal sticks to the tool's name for the rest of the run, whatever the arguments. Screen
  // presses are exempt, so refusing one does not rule out the next.
  if (s.declinedTools.contains(name) && !c.isScreenPress) {
    runner->stepReceipt(name, "user_denied_sticky", false, "user_denied_sticky");
    s.resultLines.push_back(Rules::stickyDenialNote(name));
    Rules::applyBatchRule(s, name, false, false);
    co_return CallEnd::next;
  }
  // Only calls that were confirmed and then succeeded are in this set. Repeating one is answered
  // as done, without asking or running it again, and the rest of the batch goes on.
  if (s.succeededCallSignatures.contains(Rules::confirmedCallSignature(c.resolved))) {
    runner->stepReceipt(name, "already_done", true, std::nullopt);
    s.resultLines.push_back(Rules::alreadyDoneNote(name));
    co_return CallEnd::next;
  }

  const std::string summary = runner->confirmationSummary ? runner->confirmationSummary(c.resolved, c.definition)
                                                          : c.definition.description;
  if (runner->profilerMark) runner->profilerMark("confirm-wait");
  using Verdict = VoiceAgentRunner::ConfirmationVerdict;
  // Stays as it is when no confirmation handler is set, so a tool that needs a confirmation does
  // not run without one.
  Verdict verdict = Verdict::noAnswer;
  if (runner->confirmationHandler) {
    auto asking = boundedWait(runner->scheduler(), runner->confirmationTimeoutSeconds, run->cancel,
                              runner->confirmationHandler(c.resolved, c.definition, summary), Verdict::noAnswer);
    verdict = co_await std::move(asking);
    if (!runner) co_return CallEnd::gone;
  }
  if (runner->profilerMark) runner->profilerMark("confirm-answered");
  // Must come before the switch: a cancel also ends the bounded wait with noAnswer, and the call
  // would be written down as a confirmation timeout.
  if (run->cancel.isCancelled()) co_return CallEnd::cancelled;

  switch (verdict) {
    case Verdict::approved: {
      ApprovedActionSequence& sequence = runner->screenSequence();
      // The first approved press opens a sequence for the application in front. Later presses are
      // checked against it in handleCall; one that is already active keeps its budget.
      if (c.isScreenPress && !sequence.isActive) sequence.begin(c.front, ApprovedActionSequence::defaultBudget);
      c.startedAt = runner->clock().now();
      auto executing = execute(runner, run, c, true);
      co_return co_await std::move(executing);
    }
    case Verdict::declined:
      // Only a spoken-out refusal is remembered. After a timeout the same tool may ask again.
      s.declinedTools.insert(name);
      runner->stepReceipt(name, "user_denied", false, "user_denied");
      s.resultLines.push_back(Rules::declinedNote(name));
      break;
    case Verdict::noAnswer:
      runner->stepReceipt(name, "confirm_timeout", false, "confirm_timeout");
      s.resultLines.push_back(Rules::noAnswerNote(name));
      break;
  }
  Rules::applyBatchRule(s, name, false, false);
  co_return CallEnd::next;
}

// ---- Execution and the result

QCoro::Task<AgentRunLoop::CallEnd> AgentRunLoop::execute(Self runner, Run run, CallInHand& c, bool approved) {
  AgentRunState& s = run->state;
  // Kept in this frame, so the callable outlives the wait even when the runner does not.
  VoiceAgentRunner::ExecuteTool executeTool = runner->executeTool();
  auto running = executeTool(c.resolved, run->cancel);
  ToolExecutionResult result = co_await std::move(running);
  if (!runner) co_return CallEnd::gone;
  const std::string& name = c.name;
  // Refers into result, so it holds only until result is moved into c below; the lines after that
  // read c.result instead.
  const std::string& message = result.humanMessage;

  // Whatever the tool did is recorded, even when the run was stopped meanwhile: its receipt,
  // time and line must tell a later "continue" that it happened.
  if (approved ? c.isScreenPress : c.isScreenPress && c.screenActAuthorized) {
    // Reached by presses the user just approved and by automatic ones the sequence let through. A
    // press that ran for another reason does not touch the sequence.
    runner->screenSequence().recordOutcome(result.success);
  }
  if (result.success) {
    runner->stepReceipt(name, approved ? "voice_confirmed" : "auto_run", true, std::nullopt);
    // Automatic calls are not remembered, so the "already done" answer does not apply to them.
    if (approved) s.succeededCallSignatures.insert(Rules::confirmedCallSignature(c.resolved));
    c.resultText = Rules::returnedText(name, message);
  } else {
    runner->stepReceipt(name, "failed", false, message);
    c.resultText = Rules::failedText(name, message);
  }
  s.totals.toolMs += millisecondsSince(c.startedAt, runner->clock().now());
  if (runner->composioMemory != nullptr) {
    runner->composioMemory->observe(name, argument(c.resolved, "url"), message, result.success);
  }
  Rules::countExecuted(s, name, result.success);
  c.result = std::move(result);
  // The line is stored without the follow-ups, so no sign-in page opens and nothing is spoken
  // after a cancel; cancelledExit then records it.
  if (run->cancel.isCancelled()) {
    s.resultLines.push_back(c.resultText);
    co_return CallEnd::cancelled;
  }

  if (std::optional<std::string> failure = Rules::recordResult(s, c.resolved, *c.result)) {
    runner->showProgress(std::move(failure));
  }
  if (Rules::needsAccountMismatchNote(name, c.result->success, c.result->humanMessage)) {
    c.resultText += Rules::accountMismatchNote;
  }
  auto linking = connectLinks(runner, run, c);
  CallEnd end = co_await std::move(linking);
  if (end == CallEnd::next) {
    auto pointing = pointingNotes(runner, run, c);
    end = co_await std::move(pointing);
  }
  // A cancel during the follow-ups still stores the line below, notes included, but skips the
  // batch rule because no further call will run.
  if (end == CallEnd::gone) co_return end;
  s.resultLines.push_back(c.resultText);
  if (end == CallEnd::next) Rules::applyBatchRule(s, name, true, c.result->success);
  co_return end;
}

// ---- Connected apps: sign-in links, the mint and the in-run wait

QCoro::Task<AgentRunLoop::CallEnd> AgentRunLoop::connectLinks(Self runner, Run run, CallInHand& c) {
  // Two ways lead to a sign-in: the tool's own message carries a link, or the message shows a
  // stalled connection and a link is minted for it. Both open a link at most once per run.
  AgentRunState& s = run->state;
  const std::string& name = c.name;
  const bool succeeded = c.result->success;
  const std::string message = c.result->humanMessage;
  // Stored as a step number counted from one: the step with index 4 is stored as 5.
  if (Rules::startsSignIn(c.resolved, succeeded)) s.connectLinkStep = s.stepIndex + 1;
  if (succeeded && name == ToolCatalog::openURL().name) {
    // exitAfterLoop looks here, so a page the agent opened itself is not opened again at the end.
    if (std::optional<std::string> url = argument(c.resolved, "url")) s.openedURLs.insert(*url);
  }

  if (std::optional<std::string> link = Rules::signInLink(name, message, runner->connectLinkDomain)) {
    const std::optional<std::string> toolkit = Rules::stalledToolkit(message, s.trimmedTask);
    // Names the app for the pending task, should the run end waiting for this connection.
    s.pendingToolkit = toolkit;
    if (s.openedConnectLinks.contains(*link)) {
      c.resultText += Rules::linkAlreadyOpenNote;
      s.connectLinkStep = s.stepIndex + 1;
      co_return CallEnd::next;
    }
    // Entered before the opener is awaited, so the link counts as opened even if the opener fails,
    // and is not tried again.
    s.openedConnectLinks.insert(*link);
    bool opened = false;
    if (runner->connectLinkOpener) {
      auto opening = runner->connectLinkOpener(*link);
      opened = co_await std::move(opening);
      if (!runner) co_return CallEnd::gone;
    }
    // With connectAttempts at 0 or 1 the run waits for the approval. At 2 the link still opens,
    // but a stop note takes the place of another wait.
    if (opened && s.connectAttempts < 2) {
      auto waiting = awaitConnectionInRun(runner, run, toolkit);
      const bool connected = co_await std::move(waiting);
      if (!runner) co_return CallEnd::gone;
      // A cancelled wait also returns false, so this test keeps it from being taken for a
      // connection that failed.
      if (run->cancel.isCancelled()) co_return CallEnd::cancelled;
      Rules::applyWaitAnswer(s, connected, c.resultText);
    } else if (opened) {
      c.resultText += Rules::connectStopNote;
      s.connectAttempts = 2;
      s.connectLinkStep = s.stepIndex + 1;
    } else {
      s.connectLinkStep = s.stepIndex + 1;
    }
    co_return CallEnd::next;
  }

  if (!Rules::mayMintLink(name, succeeded, message, s.connectAttempts)) co_return CallEnd::next;
  const std::optional<std::string> toolkit = Rules::stalledToolkit(message, s.trimmedTask);
  auto minting = mintConnectLink(runner, run, toolkit);
  const std::optional<std::string> minted = co_await std::move(minting);
  if (!runner) co_return CallEnd::gone;
  // No link, or one that was opened before, leaves the tool's own result text unchanged.
  if (!minted || s.openedConnectLinks.contains(*minted)) co_return CallEnd::next;
  if (run->cancel.isCancelled()) co_return CallEnd::cancelled;
  s.openedConnectLinks.insert(*minted);
  if (runner->receiptSink) {
    runner->receiptSink("connect_link_minted", {{"toolkit", toolkit.value_or("unknown")}, {"tool", name}}, true,
                        std::nullopt);
  }
  bool opened = false;
  if (runner->connectLinkOpener) {
    auto opening = runner->connectLinkOpener(*minted);
    opened = co_await std::move(opening);
    if (!runner) co_return CallEnd::gone;
  }
  if (opened) {
    auto waiting = awaitConnectionInRun(runner, run, toolkit);
    const bool connected = co_await std::move(waiting);
    if (!runner) co_return CallEnd::gone;
    if (run->cancel.isCancelled()) co_return CallEnd::cancelled;
    Rules::applyWaitAnswer(s, connected, c.resultText);
  } else {
    s.connectLinkStep = s.stepIndex + 1;
  }
  s.pendingToolkit = toolkit;
  co_return CallEnd::next;
}

// Asks for the connection's status until it is active, the time is up or errors pile up. False
// covers all the other endings, a cancel included, so callers test for that themselves.
QCoro::Task<bool> AgentRunLoop::awaitConnectionInRun(Self runner, Run run, std::optional<std::string> toolkit) {
  const std::string slug = toolkit ? text::lowercased(text::trimmed(*toolkit)) : std::string();
  // Uses the runner without testing it, so it may be called only where the handle was tested after
  // the last wait.
  const auto receipt = [&runner](VoiceAgentRunner::ReceiptDetail detail, bool success) {
    if (runner->receiptSink) runner->receiptSink("connect_wait_in_run", detail, success, std::nullopt);
  };
  // Without an app name there is no status to look for, so the wait is skipped before anything is
  // shown or said.
  if (slug.empty()) {
    receipt({{"outcome", "skipped_no_toolkit"}}, false);
    co_return false;
  }
  runner->showProgress(std::string(kWaitingForSignIn));
  if (runner->narrationHandler) (void)runner->narrationHandler(std::string(kSignInSentence));
  const WallTime began = runner->clock().now();
  const double maxWait = runner->connectWaitMax ? runner->connectWaitMax() : ComposioConnectionWatch::inRunMaxWait;
  // The argument forms to try, in order. The loop starts at the first and steps forward on errors.
  const auto ladder = ComposioConnectionWatch::argumentLadder(slug);
  std::size_t rung = 0;
  int errors = 0;
  const auto waitedSeconds = [&] {
    return std::to_string(millisecondsSince(began, runner->clock().now()) / 1000);
  };
  while (true) {
    if (run->cancel.isCancelled()) co_return false;
    ComposioConnectionWatcher::Invoke invoke = runner->invokeManageConnections;
    // Starts as an error, so a missing invoke takes the error path below and ends the wait after
    // three rounds.
    ComposioConnectionWatcher::CallResult answer =
        ComposioConnectionWatcher::WatchError{ComposioConnectionWatcher::WatchError::Kind::toolUnavailable, {}};
    if (invoke) {
      auto asking = invoke(ladder[rung]);
      answer = co_await std::move(asking);
      if (!runner) co_return false;
    }
    if (const std::string* status = std::get_if<std::string>(&answer)) {
      if (ComposioConnectionWatch::isActive(*status, slug)) {
        receipt({{"outcome", "connected"}, {"toolkit", slug}, {"waited_s", waitedSeconds()}}, true);
        runner->showProgress(std::string(kConnectedLabel));
        co_return true;
      }
      // Tested after the status, so a connection that became active late still counts. With a
      // limit of 60 s and a pause of 3 s, a check at 59 s sleeps once more and the one at about 62
      // s ends the wait.
      if (std::chrono::duration<double>(runner->clock().now() - began).count() >= maxWait) {
        receipt({{"outcome", "timed_out"}, {"toolkit", slug}, {"waited_s", waitedSeconds()}}, false);
        co_return false;
      }
      const double pause =
          Rules::pollIntervalSeconds(runner->connectWaitPollInterval ? runner->connectWaitPollInterval() : 3.0);
      auto pausing = LLMCallControl::sleep(runner->scheduler(), pause, run->modelControl);
      co_await std::move(pausing);
      if (!runner) co_return false;
      // rung is left alone, so the argument form that got an answer stays in use.
      errors = 0;
      continue;
    }
    const auto& error = std::get<ComposioConnectionWatcher::WatchError>(answer);
    if (++errors >= kWaitErrorsThatEnd) {
      receipt({{"outcome", "gave_up"}, {"toolkit", slug}, {"error", text::prefix(error.description(), kWaitErrorLength)}},
              false);
      co_return false;
    }
    // Stays on the last form once it is reached. With two forms, the first error moves to the
    // second, the second error repeats it and the third ends the wait.
    if (rung + 1 < ladder.size()) ++rung;
  }
}

// Tries each argument form until an answer holds a sign-in link. Errors and answers without a link
// lead on to the next form; nullopt means none worked or the run was cancelled.
QCoro::Task<std::optional<std::string>> AgentRunLoop::mintConnectLink(Self runner, Run run,
                                                                      std::optional<std::string> toolkit) {
  for (const auto& arguments : ComposioConnectionWatch::argumentLadder(toolkit)) {
    if (run->cancel.isCancelled()) co_return std::nullopt;
    ComposioConnectionWatcher::Invoke invoke = runner->invokeManageConnections;
    if (!invoke) co_return std::nullopt;
    auto asking = invoke(arguments);
    const ComposioConnectionWatcher::CallResult answer = co_await std::move(asking);
    if (!runner) co_return std::nullopt;
    if (const std::string* text = std::get_if<std::string>(&answer)) {
      if (auto link = Rules::signInLink("COMPOSIO_MANAGE_CONNECTIONS", *text, runner->connectLinkDomain)) co_return link;
    }
  }
  co_return std::nullopt;
}

// ---- Narration

QCoro::Task<AgentRunLoop::CallEnd> AgentRunLoop::speak(Self runner, Run run, std::size_t position) {
  AgentRunState& s = run->state;
  const std::vector<ToolCall>& calls = s.reply->toolCalls;
  const std::string name = calls[position].name;
  const std::string sentence = Rules::spokenSentence(calls[position].argument("text"));
  // The handler is not called for an empty sentence. An empty sentence, no handler and a handler
  // that returns false all count as not spoken, and the model is told so.
  const bool spoken = !sentence.empty() && runner->narrationHandler && runner->narrationHandler(sentence);
  if (!spoken) {
    runner->stepReceipt(name, "skipped", false, std::string(Rules::notSpokenError));
    s.resultLines.push_back(std::string(Rules::couldNotSpeakLine));
    co_return CallEnd::next;
  }
  runner->lastNarration() = runner->clock().now();
  // A mark that follows shows while the sentence is being said.
  const bool pointingFollows = AgentToolSets::anyPointing(std::span<const ToolCall>(calls).subspan(position + 1));
  // For the last call the rest of the batch is empty, so the run waits for the sentence to settle
  // before it goes on.
  if (!pointingFollows && runner->narrationSettled) {
    auto settling = settleNarration(*runner, runner->scheduler(), run->cancel);
    co_await std::move(settling);
    if (!runner) co_return CallEnd::gone;
  }
  if (run->cancel.isCancelled()) co_return CallEnd::cancelled;
  runner->stepReceipt(name, "spoken", true, std::nullopt);
  s.resultLines.push_back(Rules::saidLine(sentence));
  co_return CallEnd::next;
}

// Speaks the aside that goes with a successful pointing gesture and tells the model whether the
// user heard one. Failed gestures, and ones that only cleared earlier ink, get no note.
QCoro::Task<AgentRunLoop::CallEnd> AgentRunLoop::pointingNotes(Self runner, Run run, CallInHand& c) {
  const ToolExecutionResult& result = *c.result;
  if (!AgentToolSets::pointingTools().contains(c.name) || !result.success ||
      Rules::onlyClearedInk(c.name, result.humanMessage)) {
    co_return CallEnd::next;
  }
  const std::string_view kind = Rules::gestureKind(c.name);
  const std::string sentence = Rules::spokenSentence(c.resolved.argument("say"));
  const bool spoken = !sentence.empty() && runner->narrationHandler && runner->narrationHandler(sentence);
  if (!spoken) {
    c.resultText += Rules::heardNothingNote(kind);
    co_return CallEnd::next;
  }
  runner->lastNarration() = runner->clock().now();
  if (runner->narrationSettled) {
    auto settling = settleNarration(*runner, runner->scheduler(), run->cancel);
    co_await std::move(settling);
    if (!runner) co_return CallEnd::gone;
  }
  if (run->cancel.isCancelled()) co_return CallEnd::cancelled;
  c.resultText += Rules::spokenAsideNote(kind);
  co_return CallEnd::next;
}

// ---- The exits

QCoro::Task<VoiceAgentRunner::Outcome> AgentRunLoop::exitAfterLoop(Self runner, Run run, int steps) {
  AgentRunState& s = run->state;
  // Comes first because cancelledExit writes its own history and receipt; falling through would
  // write both for one run.
  if (run->cancel.isCancelled()) co_return cancelledExit(*runner, *run, steps);
  // Has to precede the lines below, which read runSucceeded.
  Rules::applyVerdict(s, steps);

  std::optional<ComposioToolMemory::Artifact> newArtifact;
  if (runner->composioMemory != nullptr) {
    newArtifact = runner->composioMemory->newestArtifact();
    // The memory may hold an artifact from before the run. Only one that differs from the one seen
    // at the start counts as this run's work.
    if (newArtifact == s.artifactAtStart) newArtifact.reset();
  }
  if (s.runSucceeded && newArtifact && !DelegationIntent::wantsSpokenAnswer(s.trimmedTask) &&
      !s.openedURLs.contains(newArtifact->url)) {
    const ToolDefinition& openURL = ToolCatalog::openURL();
    ToolCall reveal("reveal_artifact", openURL.name, {{"url", newArtifact->url}}, openURL.origin, std::nullopt);
    const VoiceAgentRunner::Policy policy = runner->policyProvider ? runner->policyProvider() : VoiceAgentRunner::Policy{};
    ToolGateContext gate;
    if (runner->availableShortcutsProvider) gate.availableShortcuts = runner->availableShortcutsProvider();
    gate.alwaysConfirm = policy.alwaysConfirm;
    gate.eager = policy.eager;
    // Opening the result goes through the same gate as the model's own calls. If the gate wants a
    // confirmation, the page is left closed and no question is asked.
    if (ToolExecutionGate::decide(reveal, openURL, gate).kind == ToolGateDecision::Kind::autoRun) {
      VoiceAgentRunner::ExecuteTool executeTool = runner->executeTool();
      auto revealing = executeTool(reveal, run->cancel);
      const ToolExecutionResult opened = co_await std::move(revealing);
      if (!runner) co_return VoiceAgentRunner::cancelledOutcome();
      if (run->cancel.isCancelled()) co_return cancelledExit(*runner, *run, steps);
      if (opened.success) {
        runner->stepReceipt(openURL.name, "reveal_artifact", true, std::nullopt);
        // Added only when the summary does not already say so, to keep the user from hearing it
        // twice.
        if (!FinalTextRules::mentionsOnScreen(s.summary)) s.summary += Rules::openOnScreenSuffix;
      }
    }
  }

  std::string label = s.runSucceeded ? "finished" : "step_capped";
  // Saved before the branches below, because noteUnfinished needs the stored value it returns.
  const std::string stored = runner->persistRunHistory(*run, s.summary, s.runSucceeded);
  if (s.outcomeLabel) label = *s.outcomeLabel;

  // Goes before the success test: a run that waits for a sign-in is kept as a pending task, not as
  // an unfinished run.
  if (label == "pending_connection") {
    std::optional<std::string> toolkit = s.pendingToolkit;
    // Falls back to an app hinted at in the task's own words when no link named one.
    if (!toolkit) toolkit = ComposioConnectionWatch::toolkitHint(s.trimmedTask);
    std::optional<std::string> notes = RunHistory::resumeNotes(s.localHistory, newArtifact);
    if (notes->empty()) notes.reset();
    runner->pendingTasks().noteStalled(s.trimmedTask, toolkit, notes);
    if (runner->onPendingConnection) runner->onPendingConnection(s.trimmedTask, toolkit);
  } else if (!s.runSucceeded) {
    // Runs labelled cancelled or busy are not offered for picking up again.
    if (label != "cancelled" && label != "busy") runner->unfinishedRuns().noteUnfinished(s.trimmedTask, stored);
  } else {
    // A success clears the pending task only if the store finds that this task settles it; the
    // unfinished run below is cleared by any success.
    if (runner->pendingTasks().shouldClearAfterSuccess(s.trimmedTask,
                                                       ComposioConnectionWatch::toolkitHint(s.trimmedTask))) {
      runner->pendingTasks().clear();
    }
    runner->unfinishedRuns().clear();
  }
  // Written before label is moved into the outcome on the way out.
  runner->runReceipt(*run, label, steps, std::nullopt);
  std::optional<std::string> artifactURL;
  if (newArtifact) artifactURL = newArtifact->url;
  co_return Outcome{s.summary, s.runSucceeded, s.totals.costUSD, std::move(label), std::move(artifactURL)};
}

// Common end for every cancel that still has a runner. The run is saved as not finished, and the
// cost so far is put into the outcome, since the spent steps count even without an answer.
VoiceAgentRunner::Outcome AgentRunLoop::cancelledExit(VoiceAgentRunner& runner, AgentRun& run, int steps) {
  AgentRunState& s = run.state;
  // The calls of the step in hand that ran go into the run's history, so their progress notes
  // stop a "continue" from doing them again.
  if (!s.resultLines.empty()) {
    Rules::recordStep(s);
    s.resultLines.clear();
  }
  runner.persistRunHistory(run, kStoppedBeforeFinishing, false);
  runner.runReceipt(run, "cancelled", steps, std::nullopt);
  run.stepTicker.cancel();
  Outcome outcome = VoiceAgentRunner::cancelledOutcome();
  outcome.costUSD = s.totals.costUSD;
  return outcome;
}

// Reached when a model step fails, after the earlier steps' lines were recorded, so no lines are
// saved here. The failed step is not counted: failing at index 2 reports 2 steps.
VoiceAgentRunner::Outcome AgentRunLoop::errorExit(VoiceAgentRunner& runner, AgentRun& run,
                                                  const std::string& description) {
  AgentRunState& s = run.state;
  std::string summary = "I hit a problem and couldn't finish: " + description;
  run.stepTicker.cancel();
  runner.persistRunHistory(run, summary, false);
  runner.runReceipt(run, "failed", s.stepIndex, description);
  return Outcome{std::move(summary), false, s.totals.costUSD, "failed", std::nullopt};
}

}  // namespace kestro
