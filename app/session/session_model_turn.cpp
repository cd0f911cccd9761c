// The turn loop: one model step per call of sendToLLM, its context and tool surface, the
// streamed reply, the reply and error handlers, the speaking phase, the continuation of a
// multi-step ask and the pricing of each reply.

#include "app/session/session_model.h"

#include "app/llm/llm_call_control.h"
#include "app/mcp/composio_knowledge.h"
#include "app/session/streamed_reply_buffer.h"
#include "app/voice/response_narrator.h"
#include "app/settings/app_settings.h"
#include "app/settings/spend_ledger_store.h"
#include "app/logs/first_delta_latch.h"
#include "app/logs/run_profiler.h"
#include "core/guides/spatial_deixis.h"
#include "core/intents/composio_intent.h"
#include "core/intents/session_prompt.h"
#include "core/intents/turn_routing_context.h"
#include "core/llm/brain_model.h"
#include "core/mcp/cloud_app_routing.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/session/receipt_details.h"
#include "core/session/session_texts.h"
#include "core/skills/skill_router.h"
#include "core/spend/provider_prices.h"
#include "core/text/text.h"
#include "core/tools/offered_tools.h"
#include "core/tools/runtime_tool_registry.h"
#include "core/tools/tool_surface_tier_router.h"

namespace kestro {

namespace {

// Puts one blank line between the parts and skips empty ones. An empty part followed by A and B
// gives A, a blank line and B, with no separator at the start or the end.
std::string joinNonEmpty(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += part;
  }
  return out;
}

// Treats an unset hook like a hook that has nothing to report, so the callers need no test of
// their own.
std::optional<std::string> ask(const std::function<std::optional<std::string>()>& source) {
  return source ? source() : std::nullopt;
}

}  // namespace

// The model this step really uses. Both the call limits and the price of the reply are taken from
// it, so they must be derived in the same way.
std::string SessionModel::stepModel(const std::optional<std::string>& modelOverride) const {
  return modelOverride ? *modelOverride : std::string(modelID(services_.settings.brainModel()));
}

std::string SessionModel::providerLabel() const {
  return services_.settings.effectiveLLMAccessMode() == LLMAccessMode::kestroManaged ? "kestro_managed" : "anthropic";
}

// Both tests are needed. A continuation keeps the generation, so a step replaced within one ask
// shows up as a cancelled task; a new ask raises the generation.
bool SessionModel::stepIsCurrent(const std::shared_ptr<SessionTask>& task, int generation) const {
  return !task->isCancelled() && turnGeneration_ == generation;
}

// ---- One step -------------------------------------------------------------------------------

void SessionModel::sendToLLM(std::string userText, bool isContinuation) {
  // The verdict comes before anything of the new ask is set up: a refused ask raises no generation
  // and starts no model call.
  if (!isContinuation) {
    const SpendVerdict verdict = spend().dailyVerdict(services_.settings.dailyBudgetUSD());
    if (verdict.isCapped()) {
      tellFailedAsk(SessionTexts::budgetRefusal(verdict.cap));
      return;
    }
  }
  // Continuation steps skip the budget check on purpose: an ask that is already running may
  // finish its loop, so a capped day can still see up to mcpStepCap - 1 further calls.

  StepStart start;
  start.isContinuation = isContinuation;
  start.userText = userText;
  // A copy taken now: turns appended after this point do not reach this step. Results must
  // therefore be in the history before the next step is requested.
  start.history = chatHistory_;
  start.shortcutsContext = sessionShortcutsContext();

  if (isContinuation) {
    // Only the text of the step changes here. lastAttemptedUserText_ keeps the user's own words
    // for the whole loop, so that a failure in a later step is still filed under the real ask.
    currentLoopUserText_ = userText;
  } else {
    mcpStepCount_ = 0;
    setLastAttemptedUserText(userText);
    setSuggestedServer(std::nullopt);
    setSuggestedComposioApp(std::nullopt);
    // Steps, streamed text and tool results carry the generation they started with. A reply from
    // generation 4 that arrives once this has become 5 is discarded.
    ++turnGeneration_;
    mainTextInCaption_ = false;
    // The running tool is cancelled and forgotten, but toolStopped_ stays as it is, so the first
    // tool of the new ask still waits until the old one has returned.
    if (toolExecutionTask_) toolExecutionTask_->cancel();
    toolExecutionTask_.reset();
    // A question of the superseded ask can no longer be answered: its call must never run.
    timers_.confirmationTimeout.cancel();
    if (pendingTool_) {
      setPendingTool(std::nullopt);
      setPendingSummary("");
      setPendingDetails({});
    }
    verifySequence_.reset();
    turn_.pendingContinuationImagePNG.reset();
    // Takes an image left by the superseded ask and throws it away. Otherwise applyToolResult
    // would pick it up after the new ask's first tool and show the model an old screen.
    if (services_.desktop.takePendingImage) (void)services_.desktop.takePendingImage();
    // The route is chosen once, from the user's own words. Continuation steps reuse the stored
    // model and effort, so an ask does not change models halfway through.
    const BrainRoute route = services_.settings.brainRoute(userText);
    turnBrainModelOverride_ = route.model;
    turnBrainEffort_ = route.effort;
    currentLoopUserText_ = userText;
    askProfiler().begin("chat");
  }

  assignLastError(std::nullopt);
  setLastSearchSources({});
  if (llmTask_) llmTask_->cancel();
  setState(HUDState::thinking);
  reconcileSessionIdleTimer();
  // A failure told before is over: this step is what the display follows now.
  timers_.errorRecovery.cancel();

  if (!isContinuation && services_.settings.fastModelRacing()) startFastDraft(userText, start.history);
  else pendingFastDraftTurn_ = false;

  // Read after the branch above on purpose: for a new ask the route and the generation have just
  // changed, and with the old generation the step would count as outdated from the start.
  start.modelOverride = turnBrainModelOverride_;
  start.effort = turnBrainEffort_;
  start.generation = turnGeneration_;
  auto task = std::make_shared<SessionTask>(std::make_shared<LLMCallControl>());
  // Must be set before runStep, which runs straight away up to its first suspension. Streamed text
  // is accepted only while llmTask_ is the task of its own step.
  llmTask_ = task;
  awaitModelWords(task);
  runStep(QPointer<SessionModel>(this), task, std::move(start));
}

// Arms a notice for a reply that is slow to start. The timer holds the step weakly, so it neither
// keeps a finished step alive nor speaks for one that has been replaced.
void SessionModel::awaitModelWords(const std::shared_ptr<SessionTask>& task) {
  clearSlowReplyNotice();
  std::weak_ptr<SessionTask> step = task;
  QPointer<SessionModel> self(this);
  timers_.slowReply.arm(services_.scheduler, SessionTexts::slowReplyNoticeSeconds, [self, step] {
    if (!self) return;
    self->timers_.slowReply.clear();
    const std::shared_ptr<SessionTask> running = step.lock();
    // Words that came cancelled this wait; a step that is over or no longer thinking has none.
    if (!running || self->llmTask_ != running || !self->activeSession_ || self->state_ != HUDState::thinking) return;
    self->setTransientAudioNotice(std::string(SessionTexts::slowReplyNotice));
    self->narrate(std::string(SessionTexts::slowReplyNotice));
  });
}

void SessionModel::clearSlowReplyNotice() {
  timers_.slowReply.cancel();
  // Another notice may have taken the place of this one since. It then stays, and the narrator is
  // left alone too.
  if (transientAudioNotice_ != SessionTexts::slowReplyNotice) return;
  setTransientAudioNotice(std::nullopt);
  // The words came: the line about waiting for them has nothing more to say.
  static const std::optional<std::string> waitLine =
      ResponseNarrator::narrationText(ResponseNarrator::Say{std::string(SessionTexts::slowReplyNotice)});
  // Interrupts only when the waiting line is being said and nothing is queued behind it, so that
  // cutting it short cannot cost the user another sentence.
  if (narrator_ && narrator_->currentText() == waitLine && narrator_->queuedCount() == 0) narrator_->interrupt();
}

// Runs one model step: gather the context, send the request, then hand the outcome to handleReply
// or handleStepError. The user may speak again or end the session during either wait, so whether
// the step is still current is checked after each of them.
QCoro::Task<> SessionModel::runStep(QPointer<SessionModel> self, std::shared_ptr<SessionTask> task, StepStart start) {
  QCoro::Task<TurnInputs> gathering = gatherTurnContext(self, task, start);
  TurnInputs inputs = co_await std::move(gathering);
  if (!self || !self->stepIsCurrent(task, start.generation)) co_return;

  const std::string model = self->stepModel(start.modelOverride);
  const SessionTexts::CallLimits limits = SessionTexts::callLimits(model);
  std::shared_ptr<StreamedReplyBuffer> buffer = StreamedReplyBuffer::create(self->services_.scheduler);
  auto latch = std::make_shared<FirstDeltaLatch>();
  RunProfiler* profiler = &self->askProfiler();
  const int generation = start.generation;

  LLMRequest request;
  request.userMessage = start.userText;
  request.history = std::move(start.history);
  request.tools = std::move(inputs.tools);
  request.cacheableContext = std::move(inputs.cacheableContext);
  request.volatileContext = std::move(inputs.volatileContext);
  request.turnContext = std::move(inputs.turnContext);
  request.maxOutputTokens = limits.maxOutputTokens;
  request.toolChoice = inputs.toolChoice;
  request.modelOverride = start.modelOverride;
  request.effort = start.effort;
  request.image = std::move(inputs.image);
  request.requestTimeoutSeconds = limits.timeoutSeconds;
  std::weak_ptr<SessionTask> step = task;
  // Called for each piece of streamed text. The buffer collects the pieces and passes the text on
  // in flushes, and the latch lets the first non-empty piece alone set the "first-delta" mark. The
  // step is held weakly, so the callback does not keep its task alive.
  request.onTextDelta = [buffer, latch, profiler, self, generation, step](std::string_view delta) {
    buffer->append(delta);
    if (!delta.empty() && latch->tryTrip()) profiler->mark("first-delta");
    buffer->scheduleFlush([self, generation, step](const std::string& text) {
      if (!self || !self->activeSession_ || self->turnGeneration_ != generation) return;
      // Once the reply handler ran, the caption holds the final answer (perhaps with a cut-off
      // note); a flush still queued behind it must not put the raw stream back.
      const std::shared_ptr<SessionTask> running = step.lock();
      if (!running || self->llmTask_ != running) return;
      self->mainTextInCaption_ = true;
      self->clearSlowReplyNotice();
      self->setLastAssistantText(text);
    });
  };
  profiler->mark("llm-sent");

  // Copied into the coroutine so that the callable outlives the wait, even if the model is
  // destroyed during the call.
  ModelEntry entry = self->services_.model;
  LLMCallOptions options;
  options.control = task->control();
  QCoro::Task<LLMResult<LLMReply>> calling = entry(std::move(request), std::move(options));
  LLMResult<LLMReply> result = co_await std::move(calling);

  // A cancelled call ends silently: whoever cancelled it has already moved the session on, and an
  // error told now would overwrite the newer state. An outdated error is dropped for the same
  // reason.
  if (!self || task->isCancelled()) co_return;
  if (!result) {
    if (result.error().isCancelled()) co_return;
    if (!self->activeSession_ || self->turnGeneration_ != generation) co_return;
    self->handleStepError(result.error());
    co_return;
  }
  profiler->mark("llm-reply");
  if (!self->activeSession_ || self->turnGeneration_ != generation) co_return;
  self->handleReply(*result, start.userText, start.modelOverride);
}

// ---- Context and tool surface ---------------------------------------------------------------

QCoro::Task<SessionModel::TurnInputs> SessionModel::gatherTurnContext(QPointer<SessionModel> self,
                                                                      std::shared_ptr<SessionTask> task,
                                                                      StepStart start) {
  // Each wait below is followed by a test for a destroyed model or a cancelled task. The
  // half-filled inputs returned in that case are not used, since runStep makes the same test
  // before it builds the request.
  TurnInputs inputs;
  const bool first = !start.isContinuation;

  // On a continuation the text is a sentence of the loop, not something the user said, so memory
  // is asked with an empty string instead.
  QCoro::Task<std::string> memoryTask = memoryBlockFor(self, first ? start.userText : std::string());
  const std::string memory = co_await std::move(memoryTask);
  if (!self || task->isCancelled()) co_return inputs;
  std::string cacheable = joinNonEmpty({memory, start.shortcutsContext});

  // A copy, so the hooks remain valid across the waits below even if the model goes away.
  const DesktopContext desktop = self->services_.desktop;
  const std::optional<std::string> frontmostApp = ask(desktop.frontmostApp);
  const std::optional<std::string> windowTitle = ask(desktop.focusedWindowTitle);
  const std::optional<std::string> city = ask(desktop.cityLine);
  if (first) {
    TurnRoutingContext& routing = self->services_.turnRouting ? *self->services_.turnRouting : TurnRoutingContext::shared();
    routing.set(start.userText, frontmostApp);
  }

  std::optional<std::string> browserTab;
  if (desktop.browserTabURL) {
    QCoro::Task<std::optional<std::string>> tab = desktop.browserTabURL(kBrowserTabBoundSeconds);
    browserTab = co_await std::move(tab);
    if (!self || task->isCancelled()) co_return inputs;
  }

  // Time, app, window and browser tab can differ from step to step. They go into the turn context
  // and stay out of the cacheable text, which would otherwise change with every step.
  const WallTime now = self->services_.clock.now();
  std::string turnContext =
      SessionPrompt::turnContext(now, self->services_.timeZone, frontmostApp, windowTitle, city, browserTab);
  if (first) {
    const std::string skill = SkillRouter::injection(start.userText, frontmostApp, self->services_.skills(), 1);
    if (!skill.empty()) turnContext += "\n\n" + skill;
  }

  // What the user pointed at is looked up once, when the ask begins. Its text stays in turn_ and
  // is repeated on each step of the ask, while its image goes out with the first step only. Any
  // other new ask clears the text, so an old pointing does not leak into it.
  if (first && SpatialDeixis::isSpatialAsk(start.userText)) {
    std::optional<SpatialContext> spatial;
    if (self->spatialContextProvider) {
      QCoro::Task<std::optional<SpatialContext>> pointing = self->spatialContextProvider();
      spatial = co_await std::move(pointing);
      if (!self || task->isCancelled()) co_return inputs;
    }
    self->turn_.spatialText = spatial ? spatial->text : std::string();
    if (spatial) inputs.image = spatial->imagePNG;
  } else if (first) {
    self->turn_.spatialText.clear();
  } else {
    inputs.image = std::move(self->turn_.pendingContinuationImagePNG);
    // Moving out of an optional leaves it engaged with a moved-from value. Without the reset, the
    // next continuation would find an image that is no longer there.
    self->turn_.pendingContinuationImagePNG.reset();
  }
  if (!self->turn_.spatialText.empty()) turnContext += "\n\n" + self->turn_.spatialText;
  inputs.turnContext = std::move(turnContext);

  // Tools: the built-in catalog first, then what MCP servers and connected apps registered.
  const RuntimeToolRegistry& registry =
      self->services_.toolRegistry ? *self->services_.toolRegistry : RuntimeToolRegistry::shared();
  const AppSettings& settings = self->services_.settings;
  const bool codingAgent = desktop.codingAgentAvailable && desktop.codingAgentAvailable(settings);
  std::vector<ToolDefinition> tools = offeredTools({settings.hasSearchAPIKeySaved(), codingAgent}, registry);
  tools = CloudAppRouting::filterTools(tools, start.userText, frontmostApp);

  ComposioToolMemory& composio = self->services_.composio ? *self->services_.composio : ComposioKnowledge::memory();
  // The tool tier is chosen from the user's words and the recent history, then the names are
  // remembered. A continuation sentence says nothing about the task, so later steps filter by
  // those names: if the first step offered A and B and C is registered since, the second step
  // still gets A and B.
  if (first) {
    std::vector<std::string> recent;
    for (const ChatTurn& turn : start.history) recent.push_back(turn.text);
    const std::string recentContext = text::join(recent, " ");
    const ToolSurfaceTier tier = ToolSurfaceTierRouter::tier(start.userText, recentContext);
    tools = ToolSurfaceTierRouter::apply(tools, tier, start.userText, recentContext);
    std::set<std::string> names;
    for (const ToolDefinition& tool : tools) names.insert(tool.name);
    self->turn_.prunedToolNames = std::move(names);
    // Fixed for the whole ask. What observeConnectedAppResult learns during the loop shows up in
    // the block at the next ask.
    self->turn_.composioKnowledgeBlock = composio.promptBlock(now);
  } else if (self->turn_.prunedToolNames) {
    std::vector<ToolDefinition> kept;
    for (ToolDefinition& tool : tools)
      if (self->turn_.prunedToolNames->count(tool.name)) kept.push_back(std::move(tool));
    tools = std::move(kept);
  }
  inputs.volatileContext = self->turn_.composioKnowledgeBlock;

  std::vector<std::string> toolNames;
  for (const ToolDefinition& tool : tools) toolNames.push_back(tool.name);
  inputs.cacheableContext = joinNonEmpty({cacheable, SessionPrompt::toolRouterGuidance(toolNames)});
  inputs.toolChoice = LLMToolChoice::automatic();
  // Forces the search tool when the ask needs an external app, no tool for it is known yet and the
  // search tool is on offer. This is limited to the first step: a forced choice on later steps
  // would make the model search again instead of using what it found.
  if (first) {
    const std::optional<std::string> search = ComposioIntent::searchToolName(toolNames);
    if (search && ComposioIntent::requiresExternalApp(start.userText) && composio.knownSlugs(start.userText).empty())
      inputs.toolChoice = LLMToolChoice::forced(*search);
  }
  inputs.tools = std::move(tools);
  co_return inputs;
}

// ---- Reply and error handlers ---------------------------------------------------------------

void SessionModel::handleReply(const LLMReply& reply, const std::string& stepUserText,
                               const std::optional<std::string>& modelOverride) {
  // Takes in a finished reply. Caption, history, receipt and spend are settled for every reply;
  // after that the reply either starts its tool calls or ends the ask as the final answer.
  supersedeFastDraft();
  mainTextInCaption_ = true;
  clearSlowReplyNotice();
  setLastAssistantText(reply.text);
  assignLastError(std::nullopt);
  setLiveTranscript("");
  if (!reply.text.empty()) appendHistory(stepUserText, reply.text);
  // Must come before the branches below, because they can reach sendToLLM within this call.
  // Cleared any later, it would wipe out the task of the step just started.
  llmTask_.reset();

  writeReceipt("llm_chat", ReceiptDetails::receiptDetail(providerLabel(), reply.usage), true);
  recordBrainSpend(reply.usage, stepModel(modelOverride));

  if (!reply.toolCalls.empty()) {
    // Calls in a reply that hit the output limit are not run, as their arguments may be
    // incomplete. The first hit raises the counter to 1, leaves a note in the history and lets the
    // model try again. A second one in a row raises it to 2 and ends the ask. A reply with
    // complete calls sets the counter back to 0.
    if (reply.hitMaxTokens) {
      ++mcpMaxTokensHits_;
      if (mcpMaxTokensHits_ > 1) {
        const std::string answer(SessionTexts::outputLimitStopped);
        setLastAssistantText(answer);
        resetMCPLoopState();
        setLastAttemptedUserText(std::nullopt);
        startSpeakingPhase(answer);
        narrate(answer);
        return;
      }
      appendHistory(stepUserText, std::string(SessionTexts::outputLimitHistoryNote));
      continueAfterMCPSuccess("max_tokens");
      return;
    }
    mcpMaxTokensHits_ = 0;
    askProfiler().mark("tools-dispatch");
    beginToolCallBatch(reply.toolCalls);
    return;
  }

  askProfiler().end("answered");
  setLastAttemptedUserText(std::nullopt);
  resetMCPLoopState();
  std::string answer = reply.text;
  if (reply.hitMaxTokens) {
    // The cut-off wording is for the caption and the voice. The history already holds the model's
    // text as it came, without it.
    answer = SessionTexts::cutOffAnswer(reply.text);
    setLastAssistantText(answer);
  }
  startSpeakingPhase(answer);
  narrate(answer);
  maybeSuggestServer(stepUserText, answer);
  maybeSuggestComposioApp(stepUserText, answer);
}

void SessionModel::handleStepError(const LLMCompletionError& error) {
  llmTask_.reset();
  resetMCPLoopState();
  // The receipt log keeps what the server said; the user gets the sentence.
  writeReceipt("llm_chat", ReceiptDetails::receiptDetail(providerLabel(), std::nullopt), false, error.logDescription());
  // The display gets the error's description and the voice its spoken form; without a spoken form,
  // tellFailure says the displayed sentence.
  tellFailure(error.errorDescription(), true, nullptr, error.spokenDescription());
}

void SessionModel::tellFailedAsk(const std::string& sentence) { tellFailure(sentence, true); }

// Tells the user something without ending the ask or entering the error state.
void SessionModel::tellInPassing(const std::string& sentence) {
  setTransientAudioNotice(sentence);
  narrate(SessionTexts::spokenForm(sentence));
  // The microphone is held back while it is said: the wait for the user's first words starts once
  // it has been said, not before.
  if (activeSession_ && timers_.postReplySilenceWatchdog.isHeld()) {
    timers_.postReplySilenceWatchdog.cancel();
    restartFirstSilenceOnceSaid();
  }
  QPointer<SessionModel> self(this);
  timers_.passingNotice.arm(services_.scheduler, kPassingNoticeSeconds, [self, sentence] {
    if (!self) return;
    self->timers_.passingNotice.clear();
    // Removes the notice only if it is still this sentence, so a newer notice is not cut short by
    // the older timer.
    if (self->transientAudioNotice_ == sentence) self->setTransientAudioNotice(std::nullopt);
  });
}

void SessionModel::restartFirstSilenceOnceSaid() {
  timers_.followUpListen.clear();
  // The user moved on meanwhile (an ask, typing, a failure): what comes next has its own timers.
  if (!activeSession_ || isTypingMode_ || (state_ != HUDState::listening && state_ != HUDState::idle)) return;
  // Counted once both hold, in whichever order they come: the sentence has been said, and the
  // microphone's answer has let the session listen. A session that never gets to listen (a
  // muted microphone) ends on its idle time meanwhile.
  if (stillSaying() || state_ != HUDState::listening) {
    // Checks again by arming the same timer for itself until the sentence has been said and the
    // session listens, or until the test at the top finds that the user has moved on.
    QPointer<SessionModel> self(this);
    timers_.followUpListen.arm(services_.scheduler, kNarrationPollSeconds, [self] {
      if (self) self->restartFirstSilenceOnceSaid();
    });
    return;
  }
  schedulePostReplySilenceWatchdog(kFirstSilenceSeconds);
}

void SessionModel::tellFailure(const std::string& sentence, bool listenAfter, const ToolExecutionResult* tool,
                               const std::optional<std::string>& said) {
  // Timers of the phase before are stopped first. Left running, one of them could start listening
  // or end the session while the failure is still being told.
  timers_.speakingHold.cancel();
  timers_.postReplySilenceWatchdog.cancel();
  cancelFollowUpListen();
  clearSlowReplyNotice();
  listenAfterFailure_ = listenAfter;
  listeningAfterFailure_ = false;
  assignLastError(sentence);
  setState(HUDState::error);
  reconcileSessionIdleTimer();
  // A tool failure is passed to the narrator as the finished tool with its message replaced by the
  // user's sentence, so the raw message is not spoken. The separate spoken wording is used only
  // when there is no tool.
  if (tool && narrator_) {
    ToolExecutionResult said = *tool;
    said.humanMessage = SessionTexts::spokenForm(sentence);
    narrator_->handle(ResponseNarrator::ToolFinished{said});
  } else if (!tool) {
    narrate(SessionTexts::spokenForm(said.value_or(sentence)));
  }
  scheduleErrorRecoveryIfNeeded();
}

// ---- Speaking, continuation, pricing ----------------------------------------------------------

void SessionModel::startSpeakingPhase(const std::string& answer) {
  timers_.speakingHold.cancel();
  timers_.postReplySilenceWatchdog.cancel();
  const std::string trimmed = text::trimmed(answer);
  // An answer of nothing but whitespace has nothing to hold for, so an active session goes
  // straight back to listening.
  if (trimmed.empty()) {
    if (!activeSession_) return;
    setListening(true);
    schedulePostReplySilenceWatchdog(kSilenceSeconds);
    return;
  }
  setState(HUDState::speaking);
  reconcileSessionIdleTimer();
  QPointer<SessionModel> self(this);
  timers_.speakingHold.arm(services_.scheduler, SessionTexts::speakingHoldSeconds(trimmed), [self] {
    // The hold acts only if the session is still speaking. After a new ask or a failure the state
    // is different, and that phase has its own timers.
    if (!self || !self->activeSession_ || self->state_ != HUDState::speaking) return;
    self->timers_.speakingHold.clear();
    self->cueFollowUpListen();
  });
}

// Counts the finished step, then asks the model again or stops at the cap. With a cap of 3, the
// first two rounds raise the count to 1 and 2 and each sends a continuation; the third makes it 3
// and stops. That is three model calls in all, the user's own ask included. A retry after the
// output limit counts as a round too.
void SessionModel::continueAfterMCPSuccess(const std::string& toolName) {
  ++mcpStepCount_;
  const int cap = services_.settings.mcpStepCap();
  if (mcpStepCount_ < cap) {
    sendToLLM(SessionTexts::continuation(mcpStepCount_), true);
    return;
  }
  // Logged as a success, because reaching the cap is a planned ending and not an error. The answer
  // is built from lastAssistantText_ before that is overwritten.
  writeReceipt("multistep_capped", {{"last_tool", toolName}, {"step_cap", std::to_string(cap)}}, true);
  const std::string answer = SessionTexts::stepCapAnswer(cap, lastAssistantText_);
  setLastAssistantText(answer);
  resetMCPLoopState();
  setLastAttemptedUserText(std::nullopt);
  startSpeakingPhase(answer);
  narrate(answer);
}

void SessionModel::recordBrainSpend(const std::optional<LLMUsage>& usage, const std::string& model) {
  // A reply without usage figures cannot be priced and adds nothing to the ledger. handleReply
  // calls this for every reply it takes, so the steps between tool calls count towards the daily
  // budget as well.
  if (!usage) return;
  const double cost = ProviderPrices::anthropicUSD(model, usage->nonCachedInputTokens, usage->cacheReadTokens,
                                                   usage->cacheCreationTokens, usage->outputTokens,
                                                   services_.clock.now());
  if (cost > 0) spend().add(cost, SpendLedger::Category::brain);
}

}  // namespace kestro
