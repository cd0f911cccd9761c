// The background agent run: model steps and tool batches until a final answer or a limit.

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/threads/agent_thread_manager.h"
#include "app/threads/run_control.h"
#include "core/llm/transient_llm_error.h"
#include "core/text/text.h"
#include "core/threads/background_prompts.h"
#include "core/threads/draft_artifact.h"
#include "core/tools/call_signature.h"
#include "core/tools/tool_output_budget.h"
#include "core/tools/tool_surface_pruner.h"

namespace kestro {

namespace {

using BackgroundRun::Outcome;
using Ms = std::chrono::milliseconds;

// Measured on the monotonic clock, so a change of the system's time during a run can't make a
// duration jump or turn negative.
std::int64_t millisecondsSince(const Clock& clock, MonoTime start) {
  return std::chrono::duration_cast<Ms>(clock.monotonicNow() - start).count();
}

// Empty parts are dropped before joining, so a block that is absent leaves no stray separator:
// {"A", "", "B"} with a blank line between gives A, one blank line, B.
std::string joinedNonEmpty(const std::vector<std::string>& parts, std::string_view separator) {
  std::vector<std::string> kept;
  for (const std::string& part : parts)
    if (!part.empty()) kept.push_back(part);
  return text::join(kept, separator);
}

}  // namespace

// Parameters are taken by value because the coroutine frame must own them across suspensions. The
// run ends through one call of endLoop or endLoopCancelled, except when the manager has gone: then
// it returns without touching a member. Each step sends run.message with run.history, and what
// happened in the step is folded back into both before the next.
QCoro::Task<> AgentThreadManager::runToolLoop(std::string id, std::string prompt, std::vector<ChatTurn> priorHistory,
                                              BackgroundSettings settings, std::shared_ptr<RunControl> control) {
  // The frame holds its own reference to the flag, so it can be read after a suspension without
  // going through this. A new co_await here needs the same check before the next use of a member.
  std::shared_ptr<bool> alive = alive_;
  LoopRun run;
  run.id = id;
  run.prompt = prompt;
  run.settings = settings;
  run.control = control;

  // Preparation.
  const BrainRoute route = settings.route(prompt);
  run.totals.model = route.model;
  run.effort = route.effort;
  modelName = route.model;
  // The contains test keeps operator[] from inserting an entry for a thread without a policy; such
  // a run counts as unattended.
  run.assist = policies_.contains(id) && policies_[id] == AgentRunPolicy::assist;
  run.start = clock_.monotonicNow();
  // Checked before the tools and memory are fetched, so a refused run makes no model call and ends
  // with its totals still empty of usage.
  if (dailyVerdict(settings.dailyBudgetUSD).isCapped()) {
    endLoop(run, Outcome::budgetCapped, BackgroundRun::dailyRefusalText, std::nullopt, std::nullopt);
    co_return;
  }

  std::vector<ToolDefinition> offered = co_await toolsProvider(settings);
  if (!*alive) co_return;
  std::vector<std::string> earlier;
  for (const ChatTurn& turn : priorHistory) earlier.push_back(turn.text);
  // Earlier turns go in beside the prompt, so a short follow-up can be matched against what the
  // conversation was about.
  run.tools = ToolSurfacePruner::prune(offered, prompt, text::join(earlier, " "));
  run.integrationServerIDs = integrationServerIDs ? integrationServerIDs() : std::unordered_set<std::string>{};
  run.stepCap = BackgroundRun::stepCap(settings.mcpStepCap);
  const std::string guidance = BackgroundPrompts::guidance(
      run.assist ? AgentRunPolicy::assist : AgentRunPolicy::unattended, clock_.now(), timeZone);
  run.turnContext = joinedNonEmpty({guidance, skillBlock ? skillBlock(prompt) : std::string()}, "\n\n");
  std::string memory;
  if (memoryBlock && memoryInjectionEnabled && memoryInjectionEnabled()) {
    // The lookup runs on a pool thread. The lambda copies both the callback and the prompt, so the
    // worker needs neither the manager nor this frame to stay alive.
    QFuture<std::string> remembering = QtConcurrent::run([block = memoryBlock, prompt] { return block(prompt); });
    memory = co_await remembering;
    if (!*alive) co_return;
  }
  run.systemPrompt = joinedNonEmpty({BackgroundPrompts::systemPromptBase(), memory}, "\n\n");
  // Built once, so later steps send this same snapshot even if tools change what composioMemory
  // holds in the meantime.
  run.integrationContext =
      joinedNonEmpty({composioMemory->promptBlock(clock_.now()), composioMemory->knownSchemaBlock(prompt)}, "\n\n");
  // Must be read before the first tool runs: DraftArtifact::find is later given this value as the
  // state before the run.
  run.artifactBefore = composioMemory->newestArtifact();
  run.budget = BackgroundRun::Budget(settings.backgroundRunBudgetUSD);
  run.history = std::move(priorHistory);
  run.message = prompt;
  if (run.cancelled()) {
    endLoopCancelled(run);
    co_return;
  }

  std::string finalText;
  std::optional<Outcome> outcome;
  for (;;) {
    // A pause takes effect between steps, not inside one. The cancel check has to follow it, since
    // the run may be cancelled while it waits.
    co_await waitWhilePaused(id, control);
    if (!*alive) co_return;
    // At the top of the loop the current step hasn't run yet, so a run stopped before its fourth
    // step reports 3.
    run.totals.steps = run.step - 1;
    if (run.cancelled()) {
      endLoopCancelled(run);
      co_return;
    }
    // Nothing has been spent before step 1 and the daily budget was checked during preparation, so
    // both budget checks start with step 2. They look at money already spent, so a run can end
    // above its limit by the cost of its last step.
    if (run.step > 1) {
      switch (run.budget.check(run.totals.used.costUSD, run.successfulCalls, run.progress.failureCount())) {
        case BackgroundRun::Budget::Verdict::goOn: break;
        case BackgroundRun::Budget::Verdict::goOnWithGrace: updateProgress(id, BackgroundRun::graceLabel); break;
        case BackgroundRun::Budget::Verdict::stop:
          endLoop(run, Outcome::runBudgetCapped, BackgroundRun::runBudgetStopText(run.budget.dollars()), run.artifact,
                  std::nullopt);
          co_return;
      }
      if (dailyVerdict(settings.dailyBudgetUSD).isCapped()) {
        endLoop(run, Outcome::dailyBudgetCapped, BackgroundRun::dailyStopText, run.artifact, std::nullopt);
        co_return;
      }
    }

    updateProgress(id, "Thinking\u2026");
    const MonoTime modelStart = clock_.monotonicNow();
    // A placeholder, needed because the result type must hold something; the first pass of the
    // retry loop assigns reply before it is read.
    LLMResult<LLMReply> reply = LLMCompletionError::decode("");
    // The step is rebuilt for each attempt because llmStep takes it by move. When the loop gives
    // up, reply still holds the last error for the failure branch below.
    for (int attempt = 0;; ++attempt) {
      BackgroundStep step;
      step.userMessage = run.message;
      step.history = run.history;
      step.tools = run.tools;
      step.turnContext = run.turnContext;
      step.systemPrompt = run.systemPrompt;
      step.volatileSystem = run.integrationContext;
      step.model = run.totals.model;
      step.effort = run.effort;
      step.toolChoice = LLMToolChoice::automatic();
      // Each attempt gets a fresh call control, published in the run control while the call is in
      // flight. The local copy keeps it alive for the call even if the shared pointer is reset
      // meanwhile.
      control->call = std::make_shared<LLMCallControl>();
      std::shared_ptr<LLMCallControl> call = control->call;
      reply = co_await llmStep(settings, std::move(step), call);
      if (!*alive) co_return;
      control->call.reset();
      if (reply) break;
      if (run.cancelled()) break;
      if (attempt < maxTransientRetries && isTransientLLMError(reply.error())) {
        // The wait doubles with each attempt: with a base of 1.5 seconds it is 1.5, 3, then 6. A
        // sleep that reports false ends the retries.
        const bool slept = co_await sleep(control, retryDelaySeconds * static_cast<double>(1 << attempt));
        if (!*alive) co_return;
        if (!slept || run.cancelled()) break;
        continue;
      }
      break;
    }
    // Covers the whole retry loop, so failed attempts and the waits between them count as model
    // time.
    run.totals.used.llmMs += millisecondsSince(clock_, modelStart);
    if (run.cancelled()) {
      endLoopCancelled(run);
      co_return;
    }
    if (!reply) {
      const std::string description = reply.error().errorDescription();
      // The artifact of an earlier step is passed on, so a document already made stays linked to
      // the failed thread.
      endLoop(run, Outcome::failed, BackgroundRun::failedRunText(description), run.artifact, description);
      co_return;
    }
    if (reply->usage) run.totals.add(*reply->usage);
    updateLiveStats(id, run.totals.used.costUSD, run.step);

    if (reply->toolCalls.empty()) {
      finalText = text::trimmed(reply->text);
      if (reply->hitMaxTokens) {
        finalText += BackgroundRun::cutOffNote;
        outcome = Outcome::outputCapped;
      }
      break;
    }
    // Tool calls in a reply cut off at the output limit aren't run, as their arguments may be
    // incomplete. The first time the model is told so and goes on; the flag is not cleared by a
    // good step, so a second cut-off later in the run ends it.
    if (reply->hitMaxTokens) {
      if (run.outputLimitHit) {
        outcome = Outcome::outputCapped;
        finalText = BackgroundRun::outputLimitStopText;
        break;
      }
      // The message just answered must go into the history before run.message is overwritten, or
      // the model would lose it.
      run.history.push_back({ChatTurn::Role::user, run.message});
      run.history.push_back({ChatTurn::Role::assistant, BackgroundRun::outputLimitTurn});
      run.message = BackgroundRun::continueMessage(run.step);
      run.outputLimitHit = true;
    } else {
      std::vector<std::string> names;
      for (const ToolCall& call : reply->toolCalls) names.push_back(call.name);
      updateProgress(id, BackgroundToolPolicy::progressLabel(names));
      std::vector<std::string> texts;
      const bool completed = co_await runBatch(run, reply->toolCalls, texts);
      if (!*alive) co_return;
      run.totals.steps = run.step;
      if (!completed || run.cancelled()) {
        endLoopCancelled(run);
        co_return;
      }
      run.history.push_back({ChatTurn::Role::user, run.message});
      // Results go back as one plain assistant turn, clipped so that a large tool output can't
      // swell the later requests without bound.
      run.history.push_back(
          {ChatTurn::Role::assistant,
           ToolOutputBudget::clip(text::join(texts, "\n"), static_cast<std::int64_t>(BackgroundRun::historyTurnLimit))});
      run.message = BackgroundRun::continueMessage(run.step);
      // Failures are checked before repeats, so they decide the outcome if both limits are
      // reached. The second condition guards the dereference below.
      if (run.progress.failureCount() >= BackgroundRun::failureLimit && run.progress.lastFailedTool()) {
        outcome = Outcome::toolFailed;
        finalText = BackgroundRun::toolFailedText(*run.progress.lastFailedTool(), run.progress.lastFailureMessage());
        break;
      }
      if (run.progress.repeatCount() >= BackgroundRun::repeatLimit) {
        outcome = Outcome::loopDetected;
        finalText = BackgroundRun::loopDetectedText(run.progress.repeatedTool());
        break;
      }
    }
    // Leaves before the increment, so run.step stays the number of steps taken. Outcome and text
    // are still empty here, which is how the code after the loop recognises the step cap.
    if (run.step == run.stepCap) break;
    ++run.step;
    if (run.cancelled()) {
      run.totals.steps = run.step - 1;
      endLoopCancelled(run);
      co_return;
    }
  }

  run.totals.steps = run.step;
  if (!outcome) {
    if (finalText.empty()) {
      finalText = BackgroundRun::stepCappedText(run.stepCap);
      outcome = Outcome::stepCapped;
    } else {
      outcome = Outcome::finished;
    }
  }
  if (run.cancelled()) {
    endLoopCancelled(run);
    co_return;
  }
  // A newer run may have taken over this thread; then this one must not write into its history.
  // Only the prompt and the final text are kept, not the tool turns between them.
  if (isCurrent(id, control)) {
    histories_[id].push_back({ChatTurn::Role::user, prompt});
    histories_[id].push_back({ChatTurn::Role::assistant, finalText});
  }
  endLoop(run, *outcome, finalText, run.artifact, std::nullopt);
}

// Returns false when the run is cancelled or the manager is gone; a failing tool still returns
// true. In a completed batch each call leaves one text, so the model learns what happened to it.
QCoro::Task<bool> AgentThreadManager::runBatch(LoopRun& run, const std::vector<ToolCall>& calls,
                                               std::vector<std::string>& texts) {
  std::shared_ptr<bool> alive = alive_;
  const AgentRunPolicy policy = run.assist ? AgentRunPolicy::assist : AgentRunPolicy::unattended;
  bool batchFailed = false;
  for (const ToolCall& call : calls) {
    // After the first refusal or failure the remaining calls are only reported as skipped, so none
    // acts on a result that never came.
    if (batchFailed) {
      texts.push_back(BackgroundRun::skippedText(call.name));
      continue;
    }
    // Only what the run was offered may run: a call naming any other tool (one of those that
    // start or steer background work, say) is not run.
    const auto def = std::find_if(run.tools.begin(), run.tools.end(),
                                  [&](const ToolDefinition& tool) { return tool.name == call.name; });
    // Refusals, here and for lack of confirmation, don't go through run.progress, so they don't
    // count towards the failure limit.
    if (def == run.tools.end()) {
      texts.push_back(BackgroundRun::notAvailableText(call.name));
      batchFailed = true;
      continue;
    }
    // The call as the definition places it; its arguments as the model sent them.
    const ToolCall resolved(call.id, call.name, call.arguments, def->origin, call.rawArgumentsJSON);
    if (!BackgroundToolPolicy::mayRun(policy, resolved, *def, run.integrationServerIDs)) {
      receiptSink("bg_tool_call", {{"task", run.id}, {"tool", call.name}, {"outcome", "needs_confirmation_skipped"}},
                  false, std::string("needs_confirmation"));
      texts.push_back(BackgroundRun::needsConfirmationText(call.name));
      batchFailed = true;
      continue;
    }
    const MonoTime toolStart = clock_.monotonicNow();
    ToolCallContext context;
    context.loopId = run.id;
    context.cancel = run.control->token;
    const ToolExecutionResult result = co_await executeTool(resolved, context);
    if (!*alive) co_return false;
    // A result that arrives after cancellation is dropped: it gets no receipt, no text and no
    // share of the tool time.
    if (run.cancelled()) co_return false;
    run.totals.used.toolMs += millisecondsSince(clock_, toolStart);
    receiptSink("bg_tool_call",
                {{"task", run.id}, {"tool", call.name}, {"outcome", result.success ? "auto_run" : "failed"}},
                result.success, result.success ? std::nullopt : std::optional<std::string>(result.humanMessage));
    if (!result.success) {
      texts.push_back(BackgroundRun::failedText(call.name, result.humanMessage));
      run.progress.failed(call.name, result.humanMessage);
      batchFailed = true;
      continue;
    }
    // A later artifact replaces an earlier one, while a call that yields none leaves the earlier
    // link in place.
    if (std::optional<std::string> link =
            DraftArtifact::find(resolved, result.humanMessage, run.artifactBefore, *composioMemory))
      run.artifact = std::move(link);
    texts.push_back(BackgroundRun::returnedText(call.name, result.humanMessage));
    ++run.successfulCalls;
    // Signature and result go in together, since a repeat means the same call bringing the same
    // answer.
    run.progress.succeeded(callSignature(resolved), result.humanMessage, call.name,
                           BackgroundToolPolicy::pollingExemptTools().contains(call.name));
  }
  co_return true;
}

// The receipt, the booking of the cost and the save happen even for a run that has been
// superseded, because its money was spent. Only the thread's visible end depends on the run still
// being current.
void AgentThreadManager::endLoop(LoopRun& run, BackgroundRun::Outcome outcome, std::string result,
                                 std::optional<std::string> artifact, std::optional<std::string> error) {
  run.totals.durationMs = millisecondsSince(clock_, run.start);
  receiptSink("bg_agent_run", BackgroundRun::runReceipt(run.id, outcome, run.totals), outcome == Outcome::finished,
              std::move(error));
  book(run.id, run.totals.used.costUSD);
  if (saveComposioKnowledge) saveComposioKnowledge();
  if (!isCurrent(run.id, run.control)) return;
  finish(run.id, BackgroundRun::status(outcome), std::move(result), std::move(artifact));
}

// Does the same accounting as endLoop but doesn't call finish, so no result is written; it just
// lets go of this run's control.
void AgentThreadManager::endLoopCancelled(LoopRun& run) {
  run.totals.durationMs = millisecondsSince(clock_, run.start);
  receiptSink("bg_agent_run", BackgroundRun::runReceipt(run.id, Outcome::cancelled, run.totals), false, std::nullopt);
  book(run.id, run.totals.used.costUSD);
  if (saveComposioKnowledge) saveComposioKnowledge();
  dropControl(run.id, run.control);
}

}  // namespace kestro
