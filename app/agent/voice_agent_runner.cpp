/*
 * Carries one delegated task at a time from its wording to an outcome, as coroutines on the Qt
 * event loop. runTask waits for its turn, brings back an unfinished task on a "continue", tries
 * two shortcuts that just open something, and otherwise lets prepareAndSend gather context, choose
 * tools and model, send the first step and pass the reply to AgentRunLoop. What belongs to one run
 * sits in a shared AgentRun, while history, carried routing and the busy flag stay on the runner
 * between runs. The runner may be destroyed during a wait, so the guarded Self is checked after
 * resuming, before the runner is touched again.
 */
#include "app/agent/voice_agent_runner.h"

#include <variant>

#include "app/agent/agent_run.h"
#include "app/agent/agent_run_loop.h"
#include "app/agent/context_fetch.h"
#include "app/agent/unfinished_runs.h"
#include "app/llm/llm_call_control.h"
#include "app/logs/debug_file_log.h"
#include "app/logs/receipt_log.h"
#include "app/logs/run_profiler.h"
#include "app/mcp/pending_connection_defaults.h"
#include "core/agent/agent_text_rules.h"
#include "core/agent/run_history.h"
#include "core/agent/run_step_rules.h"
#include "core/guides/show_and_tell_surface.h"
#include "core/guides/spatial_deixis.h"
#include "core/intents/bare_open_intent.h"
#include "core/intents/delegation_fast_path.h"
#include "core/intents/session_prompt.h"
#include "core/intents/turn_routing_context.h"
#include "core/llm/transient_llm_error.h"
#include "core/mcp/composio_session_error.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/mcp/pending_connection_task_store.h"
#include "core/session/tool_call_summary.h"
#include "core/skills/skill_catalog.h"
#include "core/text/text.h"
#include "core/tools/runtime_tool_registry.h"
#include "core/tools/tool_catalog.h"
#include "core/tools/tool_execution_gate.h"
#include "platform/desktop_launch.h"

namespace kestro {

namespace {

constexpr std::string_view kGettingStarted = "Getting started…";
// An artifact older than an hour is not reopened by the shortcut; the request then goes to the
// full run.
constexpr double kShowArtifactWithinSeconds = 3600;
constexpr std::string_view kShowArtifactSummary = "Pulled it back up — it's on your screen.";

// Part milliseconds are cut off, not rounded: 1234.9 ms is reported as 1234.
std::int64_t millisecondsBetween(WallTime from, WallTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

double seconds(std::uint64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e9; }

// The run's control follows its token: cancelling the token aborts the model call in flight and
// every later one, and ends a pause at once.
std::shared_ptr<LLMCallControl> controlFollowing(CancellationToken& token) {
  auto control = std::make_shared<LLMCallControl>();
  // The callback holds the control weakly, so a token that outlives the run does not keep the
  // control alive; a cancel that comes after the control is gone does nothing.
  token.onCancel([weak = std::weak_ptr<LLMCallControl>(control)] {
    if (auto alive = weak.lock()) alive->cancel();
  });
  return control;
}

}  // namespace

// Gives the hooks set below a default, so a runner made from just its two callables can already
// run; owners replace the ones they need afterwards. Most places that use a hook also accept an
// empty one.
VoiceAgentRunner::VoiceAgentRunner(LLMStep llmStep, ExecuteTool executeTool, Scheduler& scheduler, const Clock& clock,
                                   QObject* parent)
    : QObject(parent),
      llmStep_(std::move(llmStep)),
      executeTool_(std::move(executeTool)),
      scheduler_(scheduler),
      clock_(clock) {
  // Built-in tools come first, then those registered at run time. The registry is read on each
  // call, so a tool registered between two runs is offered in the second. Nothing here removes
  // duplicate names.
  toolsProvider = []() -> QCoro::Task<std::vector<ToolDefinition>> {
    std::vector<ToolDefinition> tools = ToolCatalog::all();
    std::vector<ToolDefinition> registered = RuntimeToolRegistry::shared().snapshot();
    tools.insert(tools.end(), std::make_move_iterator(registered.begin()), std::make_move_iterator(registered.end()));
    co_return tools;
  };
  policyProvider = [] { return Policy{}; };
  availableShortcutsProvider = [] { return std::vector<std::string>(); };
  memoryProvider = [](std::string) -> QCoro::Task<std::string> { co_return std::string(); };
  frontmostAppProvider = [] { return std::optional<std::string>(); };
  locationProvider = [] { return std::optional<std::string>(); };
  focusedWindowTitleProvider = [] { return std::optional<std::string>(); };
  todayPlanProvider = [] { return std::optional<std::string>(); };
  pendingImageProvider = [] { return std::optional<std::string>(); };
  permissionPreflight = [](std::string_view) { return std::optional<PermissionRefusal>(); };
  browserTabProvider = []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
  skillsProvider = [] { return SkillCatalog::shared().all(); };
  connectLinkOpener = [](std::string url) { return platform::xdgOpen(std::move(url)); };
  invokeManageConnections = [](ComposioConnectionWatcher::Arguments arguments) {
    return ComposioConnectionWatcher::invokeManageConnectionsDefault(std::move(arguments));
  };
  connectWaitPollInterval = [] { return 3.0; };
  connectWaitMax = [] { return 90.0; };
  // With no handler there is nobody to approve a call, so the default reports that no answer came
  // and never stands in for a yes.
  confirmationHandler = [](ToolCall, ToolDefinition, std::string) -> QCoro::Task<ConfirmationVerdict> {
    co_return ConfirmationVerdict::noAnswer;
  };
  // What the press or click would hit, read through the runner's own label look-ups.
  confirmationSummary = [this](const ToolCall& call, const ToolDefinition& def) {
    // Labels start out empty and are filled only when the call names a target and the matching
    // look-up is set, so the summary has to read well without them too.
    ToolCallSummary::Labels labels;
    if (call.name == ToolCatalog::screenAct().name && screenElementLabel) {
      if (const auto target = ToolCallSummary::screenActTarget(call))
        labels.screenElement = screenElementLabel(target->first, target->second);
    } else if (call.name == ToolCatalog::screenClickAt().name && labelAtPoint) {
      if (const auto point = ToolCallSummary::clickPoint(call)) labels.atPoint = labelAtPoint(point->first, point->second);
    }
    return ToolCallSummary::describe(call, def, labels, qgetenv("HOME").toStdString());
  };
  connectLinkDomain = ComposioBuildValues().markerDomain;
  receiptSink = [](const std::string& kind, const ReceiptDetail& detail, bool success,
                   std::optional<std::string> error) { ReceiptLog::append(kind, detail, success, std::move(error)); };
  profilerMark = [](std::string_view label) { AskProfiler::mark(label); };
  debugLog = [](std::string_view line) { DebugFileLog::append(line); };
  spatialContextProvider = [](bool) -> QCoro::Task<std::optional<ScreenContext>> { co_return std::nullopt; };
  turnScreenshotProvider = []() -> QCoro::Task<std::optional<ScreenContext>> { co_return std::nullopt; };
  activeSpatialGesture = [] { return false; };
  modelRouteProvider = [](std::string_view) { return BrainRoute{"claude-haiku-4-5", std::nullopt}; };
  runBudgetUSDProvider = [] { return 0.0; };
  autoContinueProvider = [] { return false; };
}

VoiceAgentRunner::~VoiceAgentRunner() = default;

VoiceAgentRunner::Outcome VoiceAgentRunner::emptyTaskOutcome() {
  return {"The delegated task was empty — ask the user what they need.", false, 0, "failed", std::nullopt};
}

// The wording asks for no second delegation because a repeated call would poll for the runner as
// well, and could then carry out the same request twice.
VoiceAgentRunner::Outcome VoiceAgentRunner::busyOutcome() {
  return {"Still working on the previous request — tell the user you're on it and will have the result shortly. "
          "Do not call delegate_to_agent again for the same request.",
          false, 0, "busy", std::nullopt};
}

VoiceAgentRunner::Outcome VoiceAgentRunner::cancelledOutcome() {
  return {"(cancelled)", false, 0, "cancelled", std::nullopt};
}

// Forgets the conversation but does not stop a run in flight or free the busy flag. The higher
// generation does the rest: a run begun at generation 4 finds 5 at its end and leaves the cleared
// history alone.
void VoiceAgentRunner::reset() {
  ++runGeneration_;
  history_.clear();
  screenSequence_.reset();
  carried_ = CarriedRouting{};
}

PendingConnectionTaskStore& VoiceAgentRunner::pendingTasks() {
  return pendingTaskStore != nullptr ? *pendingTaskStore : PendingConnectionTasks::shared();
}

UnfinishedRunStore& VoiceAgentRunner::unfinishedRuns() {
  return unfinishedRunStore != nullptr ? *unfinishedRunStore : UnfinishedRuns::shared();
}

// Empty when no task is parked on a missing connection. The store is only read here, so building a
// prompt does not use up the parked task.
std::string VoiceAgentRunner::pendingResumeContext(std::string_view currentTask) {
  PendingConnectionTaskStore& store = pendingTasks();
  const std::optional<std::string> stalled = store.pendingTask();
  if (!stalled) return {};
  return RunPrompt::resumeAfterConnect(stalled, store.pendingNotes(), currentTask);
}

void VoiceAgentRunner::showProgress(std::optional<std::string> label) {
  if (onProgress) onProgress(std::move(label));
}

void VoiceAgentRunner::stepReceipt(std::string_view tool, std::string_view outcome, bool success,
                                   std::optional<std::string> errorMessage) {
  if (receiptSink) receiptSink("voice_agent_tool", RunStepRules::stepReceiptDetail(tool, outcome), success, std::move(errorMessage));
}

// Only the label "finished" counts as success; any other, such as "cancelled", is written as a
// failure. The duration starts at `started`, which is set once the runner is free, so time spent
// waiting behind another run is left out.
void VoiceAgentRunner::runReceipt(const AgentRun& run, std::string_view label, int steps,
                                  std::optional<std::string> errorMessage) {
  const AgentRunState& s = run.state;
  if (receiptSink) {
    receiptSink("voice_agent_run",
                RunStepRules::runReceiptDetail(label, steps, millisecondsBetween(s.started, clock_.now()), s.totals,
                                               modelName),
                label == "finished", std::move(errorMessage));
  }
}

std::string VoiceAgentRunner::persistRunHistory(const AgentRun& run, std::string_view stored, bool success) {
  // The runner was reset during this run, so its exchange must not reappear in the new
  // conversation; the caller still gets its text back unchanged.
  if (runGeneration_ != run.state.generation) return std::string(stored);
  std::optional<ComposioToolMemory::Artifact> newArtifact;
  if (composioMemory != nullptr) {
    newArtifact = composioMemory->newestArtifact();
    // The memory outlives single runs, so its newest artifact may come from an earlier one. It
    // counts as this run's work only if it differs from the one noted before the first step.
    if (newArtifact == run.state.artifactAtStart) newArtifact.reset();
  }
  // priorHistoryCount marks where this run's own turns begin in localHistory, which keeps earlier
  // exchanges apart from the steps just taken.
  std::string text = RunHistory::storedAnswer(stored, success, run.state.localHistory, run.state.priorHistoryCount,
                                              newArtifact);
  RunHistory::appendExchange(history_, run.state.trimmedTask, text);
  return text;
}

// The timers are cancelled before the label is cleared, since a late tick would put a label back
// on a finished run. The busy flag goes last; a waiting caller notices it at its next poll.
void VoiceAgentRunner::endRun(AgentRun& run) {
  run.holdOnNarration.cancel();
  run.stepTicker.cancel();
  showProgress(std::nullopt);
  isBusy_ = false;
}

void VoiceAgentRunner::startHoldOnNarration(AgentRun& run) {
  const WallTime since = clock_.now();
  run.holdOnNarration = scheduler_.after(RunStepRules::holdOnSeconds, [self = Self(this), since] {
    if (!self) return;
    // Whatever was narrated since the look began already told the user something is happening.
    if (self->lastNarrationAt_ && *self->lastNarrationAt_ >= since) return;
    // Noted before the handler runs, so this sentence itself counts as narration for any code that
    // checks the time from there on.
    self->lastNarrationAt_ = self->clock_.now();
    if (self->narrationHandler) self->narrationHandler(std::string(RunStepRules::holdOnSentence));
  });
}

// Call this before stepInput for the same step, because stepInput copies the latch that is made
// here.
void VoiceAgentRunner::beginStep(AgentRun& run, int stepIndex, bool stepHasImage) {
  run.state.stepStartedAt = clock_.now();
  // The previous step's ticker has to go first, or two tickers would overwrite each other's label
  // with different times.
  run.stepTicker.cancel();
  // Shared so that the count lives on in the callback from tick to tick. Each step counts from
  // zero, in whole ticker intervals and not by reading the clock.
  auto elapsed = std::make_shared<int>(0);
  run.stepTicker = scheduler_.every(RunStepRules::tickerIntervalSeconds, [self = Self(this), elapsed, stepIndex,
                                                                          stepHasImage] {
    if (!self) return;
    *elapsed += static_cast<int>(RunStepRules::tickerIntervalSeconds);
    self->showProgress(RunStepRules::tickerLabel(*elapsed, stepIndex, stepHasImage));
  });
  // A fresh latch for each step lets every step mark its own first text; a reused one would stay
  // tripped after the first.
  run.firstDeltaLatch = std::make_shared<FirstDeltaLatch>();
  if (profilerMark) profilerMark("llm-sent");
}

// Copies what the step needs out of the run, so later changes to the run's state do not reach a
// request already sent. The model name comes from the runner, which is why routing must have set
// it by now.
VoiceAgentRunner::StepInput VoiceAgentRunner::stepInput(const AgentRun& run, std::string userMessage,
                                                        std::string turnContext, std::optional<std::string> image,
                                                        LLMToolChoice toolChoice) const {
  const AgentRunState& s = run.state;
  StepInput input;
  input.userMessage = std::move(userMessage);
  input.history = s.localHistory;
  input.tools = s.runTools;
  input.cacheableContext = s.cacheableContext;
  input.volatileContext = s.volatileContext;
  input.turnContext = std::move(turnContext);
  input.maxOutputTokens = RunStepRules::maxOutputTokens(modelName);
  input.toolChoice = std::move(toolChoice);
  input.image = std::move(image);
  input.modelOverride = modelName;
  input.effort = s.effort;
  input.systemPromptOverride = s.systemPromptOverride;
  // Streamed text may arrive on any thread: the step's latch lets "first-delta" through once.
  input.onTextDelta = [latch = run.firstDeltaLatch, mark = profilerMark](std::string_view) {
    if (latch && latch->tryTrip() && mark) mark("first-delta");
  };
  return input;
}

// Sends one step and repeats it after transient errors, with a pause before each retry. The answer
// is the reply, the last error once retries are used up or pointless, or the cancelled error when
// the run was cancelled or the runner is gone.
QCoro::Task<LLMResult<LLMReply>> VoiceAgentRunner::attemptLLMStep(Self self, std::shared_ptr<AgentRun> run,
                                                                  StepInput input) {
  if (!self) co_return LLMCallControl::cancelledError();
  // The copy lives in this coroutine's frame, so the callable and its captures survive the wait
  // even if the runner does not. `input` is likewise passed as a copy, since a retry sends it
  // again.
  LLMStep step = self->llmStep_;
  auto calling = step(input, run->modelControl);
  LLMResult<LLMReply> result = co_await std::move(calling);
  int retries = 0;
  while (true) {
    if (!self) co_return LLMCallControl::cancelledError();
    if (result.ok()) co_return result;
    if (result.error().isCancelled()) co_return LLMCallControl::cancelledError();
    // With a limit of 2 a step is sent at most three times: the first failure is met with retries
    // at 0, the second with 1, and the third with 2, which returns the error. A lasting error
    // returns at once, without a pause.
    if (retries >= RunStepRules::retryLimit(self->maxTransientRetries) || !isTransientLLMError(result.error()) ||
        run->cancel.isCancelled()) {
      co_return result;
    }
    const double pauseSeconds = seconds(RunStepRules::retryDelayNanoseconds(self->retryDelayNanoseconds, retries));
    // A pause cut short by a cancel is no error: the check below ends the step.
    auto pausing = LLMCallControl::sleep(self->scheduler_, pauseSeconds, run->modelControl);
    co_await std::move(pausing);
    // The pause ends early on a cancel, so without this check a cancelled run would send one more
    // request.
    if (!self || run->cancel.isCancelled()) co_return LLMCallControl::cancelledError();
    auto again = step(input, run->modelControl);
    result = co_await std::move(again);
    if (!result.ok()) ++retries;
  }
}

// Returns true only when a record was written. currentRun_ does not keep the run alive, so it may
// have expired; the busy flag also rules out a run that has ended but is still held somewhere.
bool VoiceAgentRunner::noteUnfinishedAtQuit() {
  std::shared_ptr<AgentRun> run = currentRun_.lock();
  if (!isBusy_ || !run) return false;
  std::string notes = RunHistory::resumeNotes(run->state.localHistory, std::nullopt);
  // These notes come back as an assistant turn when the user continues, so a run that has no
  // history yet still gets a line that says how far it came.
  if (notes.empty()) notes = "(Progress notes for continuation \u2014 Kestro quit before the first step finished)";
  unfinishedRuns().noteUnfinished(run->state.trimmedTask, notes);
  return true;
}

QCoro::Task<VoiceAgentRunner::Outcome> VoiceAgentRunner::run(std::string task, CancellationToken cancel) {
  return runTask(Self(this), std::move(task), std::move(cancel));
}

// Works on the guarded pointer and on its own copies of the arguments, so nothing it uses after a
// wait depends on the caller's stack or on the runner still being there.
QCoro::Task<VoiceAgentRunner::Outcome> VoiceAgentRunner::runTask(Self self, std::string task,
                                                                 CancellationToken cancel) {
  const std::string trimmed = text::trimmed(task);
  if (trimmed.empty()) co_return emptyTaskOutcome();

  std::shared_ptr<LLMCallControl> control = controlFollowing(cancel);
  // No queue: a second caller polls until the runner is free, its polls run out or it is cancelled.
  for (int polls = 0; self->isBusy_ && polls < self->busyWaitMaxTicks && !cancel.isCancelled(); ++polls) {
    auto pausing = LLMCallControl::sleep(self->scheduler_, seconds(self->busyWaitNanoseconds), control);
    co_await std::move(pausing);
    if (!self) co_return cancelledOutcome();
  }
  // Tested before the token, so a caller cancelled while another run still holds the runner gets
  // the busy outcome, not the cancelled one.
  if (self->isBusy_) co_return busyOutcome();
  if (cancel.isCancelled()) co_return cancelledOutcome();

  // There is no wait between the busy check and this line, so on the single thread two callers
  // that poll cannot both take the runner. From here on, each way out with a living runner goes
  // through endRun.
  self->isBusy_ = true;
  self->showProgress(std::string(kGettingStarted));
  auto run = std::make_shared<AgentRun>();
  // Lets noteUnfinishedAtQuit find the run, while the coroutines remain its owners.
  self->currentRun_ = run;
  run->cancel = cancel;
  run->modelControl = control;
  AgentRunState& s = run->state;
  s.trimmedTask = trimmed;
  // Taken before the first wait of the run, so any reset that happens during it is noticed when
  // the history is written.
  s.generation = self->runGeneration_;
  s.started = self->clock_.now();
  // A press sequence the user approved belongs to the task it was approved in.
  self->screenSequence_.reset();
  // An image a tool left for the next step of an earlier run must not ride this one.
  if (self->pendingImageProvider) (void)self->pendingImageProvider();

  // Matters after a relaunch: with an empty history, "continue" has nothing to refer to, so the
  // stored task and its notes become one user turn and one assistant turn. If there is history, it
  // already says what to continue and the record is left alone.
  if (AgentTextRules::isContinuationPhrase(trimmed) && self->history_.empty()) {
    if (auto record = self->unfinishedRuns().pending()) {
      self->history_ = {{ChatTurn::Role::user, record->task}, {ChatTurn::Role::assistant, record->notes}};
      // Gives routing the original task to go by, as the continuation phrase itself does not say
      // what the work is. A route task already carried is kept.
      if (self->carried_.lastRouteTask.empty()) self->carried_.lastRouteTask = record->task;
    }
  }

  auto showing = showArtifactFastPath(self, run);
  std::optional<Outcome> fast = co_await std::move(showing);
  if (!self) co_return cancelledOutcome();
  // An empty result means that the shortcut did not apply or its open failed, so the next way is
  // tried; a cancelled outcome is a result and stops here.
  if (!fast) {
    auto opening = bareOpenFastPath(self, run);
    fast = co_await std::move(opening);
    if (!self) co_return cancelledOutcome();
  }
  if (fast) {
    self->endRun(*run);
    co_return *fast;
  }

  auto preparing = prepareAndSend(self, run);
  Outcome outcome = co_await std::move(preparing);
  // If the runner is gone there is no flag or label left to clear, but the outcome still goes to
  // the caller.
  if (self) self->endRun(*run);
  co_return outcome;
}

QCoro::Task<std::optional<VoiceAgentRunner::Outcome>> VoiceAgentRunner::showArtifactFastPath(
    Self self, std::shared_ptr<AgentRun> run) {
  // A reference is enough here: the coroutine's own shared pointer keeps the run, and so the
  // string, alive across the wait.
  const std::string& task = run->state.trimmedTask;
  if (self->composioMemory == nullptr || !DelegationFastPath::isShowArtifactRequest(task)) co_return std::nullopt;
  const auto artifact = self->composioMemory->latestArtifact(kShowArtifactWithinSeconds, self->clock_.now());
  if (!artifact) co_return std::nullopt;
  // The user is pointing at something on screen: the full run looks at it.
  if (SpatialDeixis::isSpatialAsk(task) && self->activeSpatialGesture && self->activeSpatialGesture()) {
    co_return std::nullopt;
  }
  const ToolDefinition& openURL = ToolCatalog::openURL();
  ToolCall call("fastpath_open_url", openURL.name, {{"url", artifact->url}}, openURL.origin, std::nullopt);
  auto opening = fastOpen(self, run, std::move(call), openURL, "Opening it for you…", "fastpath_open",
                          std::string(kShowArtifactSummary));
  co_return co_await std::move(opening);
}

QCoro::Task<std::optional<VoiceAgentRunner::Outcome>> VoiceAgentRunner::bareOpenFastPath(
    Self self, std::shared_ptr<AgentRun> run) {
  const std::string& task = run->state.trimmedTask;
  const std::optional<BareOpenIntent::Target> target = BareOpenIntent::target(task);
  if (!target) co_return std::nullopt;
  if (SpatialDeixis::isSpatialAsk(task) && self->activeSpatialGesture && self->activeSpatialGesture()) {
    co_return std::nullopt;
  }
  ToolDefinition definition;
  ToolCall call;
  std::string label;
  // The target is an app or a site, and whatever is not an app is read as a site below. For an app
  // named Firefox the label becomes "Opening Firefox…" and the summary "Opened Firefox."
  if (const auto* app = std::get_if<BareOpenIntent::AppTarget>(&*target)) {
    definition = ToolCatalog::openApp();
    call = ToolCall("fastpath_bare_open", definition.name, {{"name", app->name}}, definition.origin, std::nullopt);
    label = app->name;
  } else {
    const auto& site = std::get<BareOpenIntent::UrlTarget>(*target);
    definition = ToolCatalog::openURL();
    call = ToolCall("fastpath_bare_open", definition.name, {{"url", site.url}}, definition.origin, std::nullopt);
    label = site.label;
  }
  auto opening = fastOpen(self, run, std::move(call), std::move(definition), "Opening " + label + "…",
                          "fastpath_bare_open", "Opened " + label + ".");
  co_return co_await std::move(opening);
}

// Opens something without asking the model. An empty result hands the task to the full run, and up
// to that point no receipt or history has been written, so the full run starts as if nothing had
// been tried.
QCoro::Task<std::optional<VoiceAgentRunner::Outcome>> VoiceAgentRunner::fastOpen(
    Self self, std::shared_ptr<AgentRun> run, ToolCall call, ToolDefinition definition, std::string progress,
    std::string receiptOutcome, std::string summary) {
  // The user's confirmation settings hold here too: a call the gate would ask about or block is
  // left to the full run.
  const Policy policy = self->policyProvider ? self->policyProvider() : Policy{};
  ToolGateContext gate;
  if (self->availableShortcutsProvider) gate.availableShortcuts = self->availableShortcutsProvider();
  gate.alwaysConfirm = policy.alwaysConfirm;
  gate.eager = policy.eager;
  // Comes before the progress label and the call, so a call that needs the user's word neither
  // shows "Opening…" nor runs here.
  if (ToolExecutionGate::decide(call, definition, gate).kind != ToolGateDecision::Kind::autoRun) co_return std::nullopt;

  self->showProgress(std::move(progress));
  // Copied now because the call is moved into the tool on the next lines and the receipt still
  // needs its name.
  const std::string toolName = call.name;
  ExecuteTool execute = self->executeTool_;
  auto executing = execute(std::move(call), run->cancel);
  const ToolExecutionResult result = co_await std::move(executing);
  // Checked before the result: a cancel during the open gives the cancelled outcome even if the
  // tool succeeded, and no receipt or exchange is written.
  if (!self || run->cancel.isCancelled()) co_return cancelledOutcome();
  // A failed open is not reported here: the full run tries the task its own way.
  if (!result.success) co_return std::nullopt;
  const WallTime toolReturned = self->clock_.now();

  self->stepReceipt(toolName, receiptOutcome, true, std::nullopt);
  if (run->state.generation == self->runGeneration_) {
    RunHistory::appendExchange(self->history_, run->state.trimmedTask, summary);
  }
  // Counted from the start of the run, so the short checks made before the tool was called are
  // included.
  run->state.totals.toolMs = millisecondsBetween(run->state.started, toolReturned);
  self->runReceipt(*run, "finished", 1, std::nullopt);
  co_return Outcome{std::move(summary), true, 0, "finished", std::nullopt};
}

// Prepares the whole first step: routing, prompt, screen context, then the run's state, and sends
// it. The order matters, as the prompt lists the routed tools, the image decides which tools stay,
// and the state must be complete before AgentRunLoop takes over.
QCoro::Task<VoiceAgentRunner::Outcome> VoiceAgentRunner::prepareAndSend(Self self, std::shared_ptr<AgentRun> run) {
  AgentRunState& s = run->state;
  const std::string task = s.trimmedTask;

  // ---- Routing.
  const std::optional<std::string> frontmostApp = self->frontmostAppProvider ? self->frontmostAppProvider() : std::nullopt;
  const std::optional<std::string> location = self->locationProvider ? self->locationProvider() : std::nullopt;
  const std::optional<std::string> windowTitle =
      self->focusedWindowTitleProvider ? self->focusedWindowTitleProvider() : std::nullopt;
  s.flags = RunIntentFlags::of(task);

  // The fetches run while the routing context is set and the tools are awaited.
  using ScreenFetch = ContextFetch<std::optional<ScreenContext>>;
  const ContextFetchPlan plan = contextFetchPlan(task, s.flags);
  std::shared_ptr<ScreenFetch> spatial;
  if (plan.spatialContext) {
    // ContextFetch calls its provider without arguments, so this wrapper fixes the flag to true
    // and also stands in for an unset provider.
    spatial = ScreenFetch::start([provider = self->spatialContextProvider]() -> QCoro::Task<std::optional<ScreenContext>> {
      if (!provider) co_return std::nullopt;
      auto asking = provider(true);
      co_return co_await std::move(asking);
    });
  }
  auto browserTab = ContextFetch<std::optional<std::string>>::start(self->browserTabProvider);
  std::shared_ptr<ScreenFetch> screenshot;
  if (plan.turnScreenshot) screenshot = ScreenFetch::start(self->turnScreenshotProvider);
  // For the exits where the runner has gone: what is still being fetched is of no use, so any late
  // answer is dropped.
  const auto dropFetches = [&] {
    if (spatial) spatial->cancel();
    if (screenshot) screenshot->cancel();
    browserTab->cancel();
  };

  // Set before the tools are asked for, so a tools provider that reads the shared context finds
  // this task and not the one before.
  TurnRoutingContext::shared().set(task, frontmostApp);
  std::vector<ToolDefinition> candidates;
  if (self->toolsProvider) {
    auto listing = self->toolsProvider();
    candidates = co_await std::move(listing);
    if (!self) {
      dropFetches();
      co_return cancelledOutcome();
    }
  }

  // Earlier turns joined by single spaces, oldest first: "Open mail" and "Done." become "Open mail
  // Done.". It stays empty in a new conversation.
  std::string recentContext;
  for (const ChatTurn& turn : self->history_) {
    if (!recentContext.empty()) recentContext += ' ';
    recentContext += turn.text;
  }
  RoutingInput routing{task,
                       s.flags,
                       frontmostApp,
                       std::move(candidates),
                       std::move(recentContext),
                       static_cast<bool>(self->narrationHandler),
                       self->composioMemory,
                       self->policyProvider ? self->policyProvider().stepCap : Policy{}.stepCap};
  RunRoute route = RunRouting::route(routing, self->carried_);
  // The model is picked for the route's task, which need not be the words just spoken. Without a
  // provider the current model stays, with no effort set.
  const BrainRoute model = self->modelRouteProvider ? self->modelRouteProvider(route.routeTask)
                                                    : BrainRoute{self->modelName, std::nullopt};
  // Kept on the runner because stepInput and the run receipt read it from there, so it must be set
  // before the first step is built.
  self->modelName = model.model;
  s.effort = model.effort;
  if (self->debugLog) {
    self->debugLog(RunRouting::runStartLine(model.model, model.effort, route.forcedToolName, route.tools.size(),
                                            s.flags, task));
  }
  s.initialBudgetUSD = RunRouting::runBudget(self->nextRunBudgetOverrideUSD, self->runBudgetUSDProvider,
                                             route.isMission, model.model);

  // ---- Prompt.
  std::string memoryBlock;
  if (self->memoryProvider) {
    auto remembering = self->memoryProvider(task);
    memoryBlock = co_await std::move(remembering);
    if (!self) {
      dropFetches();
      co_return cancelledOutcome();
    }
  }
  std::vector<std::string> surfaceNames;
  // Taken after routing, so the prompt is built around the tools this run was given and not the
  // full candidate list.
  for (const ToolDefinition& tool : route.tools) surfaceNames.push_back(tool.name);
  const std::vector<std::string> shortcuts =
      self->availableShortcutsProvider ? self->availableShortcutsProvider() : std::vector<std::string>();
  s.cacheableContext = RunPrompt::cacheableContext(memoryBlock, shortcuts, surfaceNames);
  if (self->composioMemory != nullptr) {
    s.volatileContext = RunPrompt::volatileContext(self->composioMemory->promptBlock(self->clock_.now()),
                                                   self->composioMemory->knownSchemaBlock(task));
  }
  // Must follow the cacheable context, which it is built from.
  s.systemPromptOverride = RunPrompt::systemPrompt(s.cacheableContext);
  const std::string skills =
      RunPrompt::skillsBlock(task, frontmostApp, self->skillsProvider ? self->skillsProvider() : std::vector<Skill>());
  // The tab was asked for before the tools and the memory, so only what is left of that fetch is
  // waited for here.
  auto tabWait = browserTab->value();
  const std::optional<std::string> tab = co_await tabWait;
  if (!self) {
    dropFetches();
    co_return cancelledOutcome();
  }
  RunPrompt::TurnContextInput turn;
  turn.task = task;
  turn.flags = s.flags;
  turn.isMission = route.isMission;
  turn.turnFacts = SessionPrompt::turnContext(self->clock_.now(), self->timeZoneId, frontmostApp, windowTitle, location, tab);
  turn.resumeContext = self->pendingResumeContext(task);
  turn.todayPlanBlock = RunPrompt::todayPlanBlock(task, self->todayPlanPrompt, self->todayPlanProvider);
  turn.skills = skills;
  std::string turnContext = RunPrompt::turnContext(turn);

  // ---- First step: the screen context, then the tools it leaves.
  std::optional<std::string> image;
  if (spatial) {
    auto pointing = spatial->value();
    const std::optional<ScreenContext> pointed = co_await pointing;
    if (!self) {
      dropFetches();
      co_return cancelledOutcome();
    }
    if (pointed) {
      // The pointer's text is useful without a picture, so it is added either way. If there is a
      // picture too, it takes the step's one image slot and the screenshot is dropped.
      turnContext += " " + pointed->text;
      if (pointed->imagePNG) {
        image = pointed->imagePNG;
        if (screenshot) screenshot->cancel();
      }
    }
  }
  if (!image) {
    // With no tools on the route the screenshot is not waited for, which spares the delay.
    if (route.tools.empty()) {
      if (screenshot) screenshot->cancel();
    } else if (screenshot) {
      auto capturing = screenshot->value();
      const std::optional<ScreenContext> shot = co_await capturing;
      if (!self) co_return cancelledOutcome();
      // Unlike the pointer context, the screenshot's text is added only along with its image.
      if (shot && shot->imagePNG) {
        image = shot->imagePNG;
        turnContext += " " + shot->text;
      }
    }
  }
  // A screenshot already rides the step: a show-and-tell run needs no second look, except a tour
  // of the whole document, which looks after every scroll.
  if (s.flags.showAndTell() && image && !s.flags.wholeDocument) {
    route.tools = ShowAndTellSurface::withoutRedundantLook(route.tools);
  }
  // Noted just before the first step, so persistRunHistory can later tell an artifact made by this
  // run from one that was already there.
  if (self->composioMemory != nullptr) s.artifactAtStart = self->composioMemory->newestArtifact();
  if ((s.flags.tour || s.flags.cursorDrive || s.flags.screenTeach) && self->narrationHandler) {
    self->startHoldOnNarration(*run);
  }
  // The run works on its own copy, and the shared history gets a single exchange at the end. With
  // 4 earlier turns the count is 4, so index 4 is the first turn of this run.
  s.localHistory = self->history_;
  s.priorHistoryCount = s.localHistory.size();

  s.runTools = std::move(route.tools);
  s.withheldToolNames = std::move(route.removedToolNames);
  s.forcedToolName = route.forcedToolName;
  s.baseStepCap = route.stepCap;
  s.stepCap = route.stepCap;
  s.isMission = route.isMission;
  s.missionContext = route.missionContext;
  s.autoContinue = self->autoContinueProvider && self->autoContinueProvider();
  // Depends on the mission and auto-continue values just set, and the step limit below depends on
  // this allowance, so these lines must keep their order.
  s.continuationAllowance = RunStepRules::continuationAllowance(s.isMission, s.autoContinue);
  s.initialStepLimit = RunStepRules::initialStepLimit(s.baseStepCap, s.continuationAllowance);
  s.budgetUSD = s.initialBudgetUSD;
  // The image, message and turn context are stored before the request is built, because the local
  // image and context are moved into it further down.
  s.firstStepImage = image;
  s.stepIndex = 0;
  s.isFirstStepReply = true;
  s.pendingUserMessage = task;
  s.pendingTurnContext = turnContext;
  s.stepTools = s.runTools;

  // The waits above look only for a missing runner, so a cancel during preparation is caught here.
  // No request is sent, and the run ends through the same path as a step cancelled in flight.
  if (run->cancel.isCancelled()) {
    auto ending = AgentRunLoop::afterFirstStep(self, run, LLMCallControl::cancelledError());
    co_return co_await std::move(ending);
  }

  self->beginStep(*run, 0, image.has_value());
  // A tool forced by the route applies to this first step; otherwise the model chooses for itself.
  LLMToolChoice choice = s.forcedToolName ? LLMToolChoice::forced(*s.forcedToolName) : LLMToolChoice::automatic();
  StepInput input = self->stepInput(*run, task, std::move(turnContext), std::move(image), std::move(choice));
  auto sending = attemptLLMStep(self, run, std::move(input));
  LLMResult<LLMReply> first = co_await std::move(sending);
  if (!self) co_return cancelledOutcome();
  // A reply and an error both go on to the loop, which decides how the run proceeds or ends.
  auto continuing = AgentRunLoop::afterFirstStep(self, run, std::move(first));
  co_return co_await std::move(continuing);
}

}  // namespace kestro
