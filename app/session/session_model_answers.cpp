// The answers beside the main turn loop: the web-search follow-up (one tool-less model call that
// answers from the search results), the fast draft that fills the caption while the main model
// works, and the suggestion chips with their expiry timers and the suggestions after an answer.

#include "app/session/session_model.h"

#include "app/llm/llm_call_control.h"
#include "app/settings/app_settings.h"
#include "app/settings/spend_ledger_store.h"
#include "app/voice/response_narrator.h"
#include "core/intents/session_prompt.h"
#include "core/llm/brain_model.h"
#include "core/mcp/composio_app_suggestion_engine.h"
#include "core/mcp/mcp_suggestion_engine.h"
#include "core/session/receipt_details.h"
#include "core/session/session_texts.h"
#include "core/text/text.h"
#include "core/voice/spoken_text_trimmer.h"

namespace kestro {

namespace {

// These two bounds apply to the fast draft alone; the web-search follow-up takes its token and
// time limits from the chosen model instead.
constexpr int kDraftOutputTokens = 256;
constexpr double kDraftTimeoutSeconds = 30;

// An uninstalled desktop source counts as one that has no answer, so calling an empty closure,
// which would throw, never happens and the prompt just gets no value for that item.
std::optional<std::string> ask(const std::function<std::optional<std::string>()>& source) {
  return source ? source() : std::nullopt;
}

}  // namespace

// ---- Web-search follow-up -----------------------------------------------------------------------

void SessionModel::continueAfterWebSearch(const std::string& userText, const WebSearchResponse& response) {
  // The sources are published before the answer exists, so a view can list them while the model is
  // still composing.
  setLastSearchSources(response.results);
  const AppSettings& settings = services_.settings;
  const std::string memory = sessionMemoryBlock(userText);
  const std::string shortcuts = sessionShortcutsContext();
  std::string cacheable = memory;
  // The separator goes in only when both blocks have text: memory "M" and shortcuts "S" give "M",
  // a blank line, "S", while an empty memory gives just "S".
  if (!shortcuts.empty()) cacheable += (cacheable.empty() ? "" : "\n\n") + shortcuts;

  setState(HUDState::thinking);
  reconcileSessionIdleTimer();

  // The limits follow the chosen model even when the managed account answers with another one;
  // only the price below makes that distinction.
  const std::string chosen(modelID(settings.brainModel()));
  const SessionTexts::CallLimits limits = SessionTexts::callLimits(chosen);
  LLMRequest request;
  request.userMessage = userText;
  request.history = chatHistory_;
  request.cacheableContext = std::move(cacheable);
  request.maxOutputTokens = limits.maxOutputTokens;
  request.toolChoice = LLMToolChoice::automatic();
  request.effort = std::string("low");
  request.requestTimeoutSeconds = limits.timeoutSeconds;
  // Without a model of its own the managed account answers on its smallest rung: the reply is
  // priced as that model, not as the chosen one.
  const std::string priced = settings.effectiveLLMAccessMode() == LLMAccessMode::kestroManaged
                                 ? std::string(modelID(BrainModel::haiku))
                                 : chosen;

  // The step whose search led here, or any other still running, is aborted before its slot is
  // reused, so at most one main call can deliver a reply.
  if (llmTask_) llmTask_->cancel();
  auto task = std::make_shared<SessionTask>(std::make_shared<LLMCallControl>());
  // The task must be in llmTask_ before the coroutine starts. The coroutine runs at once up to its
  // first suspension and later accepts the reply only if llmTask_ still holds this very task.
  llmTask_ = task;
  awaitModelWords(task);
  runWebSearchFollowUp(QPointer<SessionModel>(this), task, std::move(request), response, priced);
}

QCoro::Task<> SessionModel::runWebSearchFollowUp(QPointer<SessionModel> self, std::shared_ptr<SessionTask> task,
                                                 LLMRequest request, WebSearchResponse response,
                                                 std::string pricedModel) {
  // Everything read from the model up to the call happens before the first suspension, while self
  // is still valid. From the co_await on, self may be null and has to be checked before use.
  const DesktopContext desktop = self->services_.desktop;
  const std::string turnContext =
      SessionPrompt::turnContext(self->services_.clock.now(), self->services_.timeZone, ask(desktop.frontmostApp),
                                 ask(desktop.focusedWindowTitle), ask(desktop.cityLine), std::nullopt);
  // The search results travel in the per-turn context, not in the cacheable block, because they
  // belong to this one question. They also stay out of the chat history, which receives only the
  // question and the answer.
  request.turnContext = turnContext + "\n\n" + response.modelContextBlock();
  // Copied now because the request is moved into the call below, and the question is needed again
  // for the history entry.
  const std::string userText = request.userMessage;

  ModelEntry entry = self->services_.model;
  LLMCallOptions options;
  // The call shares its control with the task, so cancelling the task aborts the HTTP exchange as
  // well as marking the result as unwanted.
  options.control = task->control();
  QCoro::Task<LLMResult<LLMReply>> calling = entry(std::move(request), std::move(options));
  LLMResult<LLMReply> result = co_await std::move(calling);

  // The null check must come first, since the later tests go through self. An ended session or a
  // newer step in llmTask_ drops the reply silently: no caption, no history, no receipt.
  if (!self || task->isCancelled() || !self->activeSession_ || self->llmTask_ != task) co_return;
  if (!result) {
    if (result.error().isCancelled()) co_return;
    // The slot is emptied before the failure is told, so the session no longer counts this call as
    // running when tellFailedAsk speaks and plans what follows. The receipt keeps the log
    // description, while the user gets the readable sentence.
    self->llmTask_.reset();
    self->setLastAttemptedUserText(std::nullopt);
    self->writeReceipt("llm_chat", ReceiptDetails::receiptDetail(self->providerLabel(), std::nullopt), false,
                       result.error().logDescription());
    self->tellFailedAsk(result.error().errorDescription());
    co_return;
  }

  const LLMReply& reply = *result;
  // The draft is withdrawn and the caption marked as taken before the answer is written, so a
  // draft that returns late cannot overwrite it.
  self->supersedeFastDraft();
  self->mainTextInCaption_ = true;
  self->clearSlowReplyNotice();
  self->setLastAssistantText(reply.text);
  self->assignLastError(std::nullopt);
  self->setLiveTranscript("");
  // An empty reply leaves no history entry, so later requests never carry a blank assistant turn.
  if (!reply.text.empty()) self->appendHistory(userText, reply.text);
  self->llmTask_.reset();
  self->setLastAttemptedUserText(std::nullopt);
  self->writeReceipt("llm_chat", ReceiptDetails::receiptDetail(self->providerLabel(), reply.usage), true);
  // Spend is booked on the model passed in by the caller. On the managed account with a larger
  // model chosen, that is still the haiku rate.
  self->recordBrainSpend(reply.usage, pricedModel);
  self->startSpeakingPhase(reply.text);

  // The voice gets its own copy, so the added source line is heard but appears neither in the
  // caption nor in the history.
  std::string spoken = reply.text;
  // The line points the user at the list under the answer; without a list it would mislead.
  if (self->searchSourcesListed && self->searchSourcesListed()) {
    std::vector<std::string> labels;
    for (const WebSearchResult& hit : response.results) labels.push_back(hit.siteLabel);
    const std::string line = SpokenTextTrimmer::sourceLabelsLine(labels);
    if (!line.empty()) spoken += " " + line;
  }
  if (self->narrator_) self->narrator_->handle(ResponseNarrator::Say{spoken});
}

// ---- Fast drafts ------------------------------------------------------------------------------

std::string SessionModel::fastModelName(const AppSettings& settings) {
  // A setting of only blanks, such as "  ", trims to nothing and falls back to haiku, so a draft
  // request always names a model.
  const std::string name = text::trimmed(settings.fastModel());
  return name.empty() ? std::string(modelID(BrainModel::haiku)) : name;
}

// Starts a draft beside the main step, in its own task slot, so cancelling either leaves the other
// running. A draft still under way for an earlier ask is cancelled first, and the current
// generation is handed over so that the result can be matched to this ask.
void SessionModel::startFastDraft(const std::string& userText, const std::vector<ChatTurn>& history) {
  pendingFastDraftTurn_ = true;
  const std::string fastModel = fastModelName(services_.settings);
  LLMRequest request;
  request.userMessage = userText;
  request.history = history;
  request.maxOutputTokens = kDraftOutputTokens;
  request.toolChoice = LLMToolChoice::automatic();
  request.modelOverride = fastModel;
  request.requestTimeoutSeconds = kDraftTimeoutSeconds;
  if (fastDraftTask_) fastDraftTask_->cancel();
  auto task = std::make_shared<SessionTask>(std::make_shared<LLMCallControl>());
  fastDraftTask_ = task;
  // The receipt writer and provider label are passed by value, so a draft that finishes after the
  // model is gone can still log what it cost.
  runFastDraft(QPointer<SessionModel>(this), task, std::move(request), fastModel, turnGeneration_, services_.receipts,
               providerLabel());
}

// Safe to call with no draft running. Clearing the flag blocks a result that already arrived from
// being shown, and cancelling the task aborts one still on its way.
void SessionModel::supersedeFastDraft() {
  pendingFastDraftTurn_ = false;
  if (fastDraftTask_) fastDraftTask_->cancel();
  fastDraftTask_.reset();
}

QCoro::Task<> SessionModel::runFastDraft(QPointer<SessionModel> self, std::shared_ptr<SessionTask> task,
                                         LLMRequest request, std::string fastModel, int generation,
                                         ReceiptWriter receipts, std::string provider) {
  // A copy of the entry is held in the coroutine, because the model that owns the original may go
  // during either suspension below.
  ModelEntry entry = self->services_.model;
  QCoro::Task<std::string> memory = memoryBlockFor(self, request.userMessage);
  request.cacheableContext = co_await std::move(memory);
  // Only cancellation is tested here: nothing up to the next check touches self, so a model that
  // has gone does no harm at this point.
  if (task->isCancelled()) co_return;

  LLMCallOptions options;
  options.control = task->control();
  QCoro::Task<LLMResult<LLMReply>> calling = entry(std::move(request), std::move(options));
  LLMResult<LLMReply> result = co_await std::move(calling);
  if (!result || task->isCancelled()) co_return;  // every failure of a draft is silent

  const LLMReply& reply = *result;
  // Cost is logged before deciding whether to show the text, since a draft that comes too late for
  // the caption was still paid for. The receipt needs no model; the spend ledger does, hence the
  // separate check on self.
  if (reply.usage) {
    ReceiptDetails::Detail detail = ReceiptDetails::receiptDetail(provider, reply.usage);
    detail["fast_draft"] = "true";
    detail["model"] = fastModel;
    receipts("llm_chat", detail, true, std::nullopt);
    if (self) self->recordBrainSpend(reply.usage, fastModel);
  }
  const std::string draft = text::trimmed(reply.text);
  if (draft.empty() || !self) co_return;
  // Shown until the main model's own text reaches this ask's caption (a caption still holding
  // the previous answer does not count).
  if (self->turnGeneration_ != generation || !self->pendingFastDraftTurn_ || self->state_ != HUDState::thinking ||
      self->mainTextInCaption_)
    co_return;
  self->setLastAssistantText(draft);
}

// ---- Suggestion chips -------------------------------------------------------------------------

void SessionModel::setProactiveChip(std::optional<ProactiveChip> chip) {
  proactiveChip_ = std::move(chip);
  // The display's value is derived from the chip here and nowhere else in this group, so the two
  // cannot drift apart; views get only the message, not the trigger key or project name.
  proactiveSuggestion_ =
      proactiveChip_ ? std::optional<ProactiveSuggestion>(ProactiveSuggestion{proactiveChip_->message}) : std::nullopt;
  emit proactiveSuggestionChanged();
}

void SessionModel::setIntegrationSuggestion(std::optional<IntegrationSuggestion> suggestion) {
  integrationSuggestion_ = std::move(suggestion);
  emit integrationSuggestionChanged();
}

void SessionModel::setSuggestedServer(std::optional<MCPCatalogServer> server) {
  suggestedServer_ = std::move(server);
  emit suggestedServerChanged();
}

void SessionModel::setSuggestedComposioApp(std::optional<ComposioAppSuggestion> app) {
  suggestedComposioApp_ = std::move(app);
  emit suggestedComposioAppChanged();
}

// Hides the panel only when nothing else needs it: a session, either kind of chip or a live
// realtime conversation keeps it up. Callers must therefore clear their own chip first, or it
// would count as a reason to stay.
void SessionModel::retractPanelIfUnused() {
  if (activeSession_ || proactiveChip_ || integrationSuggestion_) return;
  if (isRealtimeActive && isRealtimeActive()) return;
  setHudVisible(false);
}

void SessionModel::presentProactiveSuggestion(const ProactiveChip& chip) {
  // A chip never replaces another one and never interrupts a session; a suggestion refused here is
  // dropped, not queued.
  if (proactiveChip_ || integrationSuggestion_ || activeSession_) return;
  if (isRealtimeActive && isRealtimeActive()) return;
  if (hudSuppressedByUser_ || !services_.settings.hudEnabled()) return;
  setProactiveChip(chip);
  setHudVisible(true);
  writeReceipt(SuggestionChips::receiptKind, SuggestionChips::surfacedDetail(chip), true);

  proactiveSuggestionDismiss_.cancel();
  QPointer<SessionModel> self(this);
  proactiveSuggestionDismiss_ = services_.scheduler.after(SuggestionChips::proactiveLifetimeSeconds, [self, chip] {
    // The chip is captured by value and compared with the current one, so an expiry left from an
    // earlier chip cannot log or clear its successor.
    if (!self || self->proactiveChip_ != chip) return;
    // Without an idle source the idle time is taken as 0 seconds, as if the user had just used the
    // keyboard or mouse.
    const double idle = self->services_.desktop.secondsSinceLastInput ? self->services_.desktop.secondsSinceLastInput() : 0;
    const bool unseen = SuggestionChips::probablyUnseen(idle);
    self->writeReceipt(SuggestionChips::receiptKind,
                       SuggestionChips::receiptDetail(unseen ? "expired_probably_unseen" : "expired_seen", chip.projectName),
                       true);
    if (unseen && self->onProactiveExpiredUnseen) self->onProactiveExpiredUnseen(chip.triggerKey);
    self->clearProactiveSuggestion(true);
  });
}

void SessionModel::acceptProactiveSuggestion() {
  if (!proactiveChip_) return;
  proactiveSuggestionDismiss_.cancel();
  // Copied because clearing the chip destroys the original, while the receipt and the seed text
  // still need its project name.
  const ProactiveChip chip = *proactiveChip_;
  // The chip is cleared directly, not through clearProactiveSuggestion(true), which could hide the
  // panel just before startConversation shows it again.
  setProactiveChip(std::nullopt);
  writeReceipt(SuggestionChips::receiptKind, SuggestionChips::receiptDetail("accepted", chip.projectName), true);
  startConversation(SuggestionChips::acceptSeed(chip.projectName));
}

void SessionModel::dismissProactiveSuggestion(bool suppress) {
  const std::string outcome = suppress ? "suppressed" : "dismissed";
  // Must run before the chip is cleared below, since the trigger key to suppress is read from it.
  if (suppress && proactiveChip_) services_.settings.suppressSuggestion(proactiveChip_->triggerKey);
  writeReceipt(SuggestionChips::receiptKind,
               SuggestionChips::receiptDetail(outcome, proactiveChip_ ? proactiveChip_->projectName : std::string()), true);
  clearProactiveSuggestion(true);
}

void SessionModel::clearProactiveSuggestion(bool retractHUD) {
  proactiveSuggestionDismiss_.cancel();
  setProactiveChip(std::nullopt);
  if (retractHUD) retractPanelIfUnused();
}

bool SessionModel::presentIntegrationSuggestion(const IntegrationSuggestion& suggestion) {
  // Unlike a proactive chip, this one may arrive during an active session; only another chip, a
  // live realtime conversation or a hidden display turns it away.
  if (integrationSuggestion_ || proactiveChip_) return false;
  if (isRealtimeActive && isRealtimeActive()) return false;
  if (hudSuppressedByUser_ || !services_.settings.hudEnabled()) return false;
  // Raising the panel for a chip no view draws would show an empty panel and tell the monitor
  // the user saw something: until a view presents it, it is only published.
  const bool presented = integrationSuggestionPresented && integrationSuggestionPresented();
  setIntegrationSuggestion(suggestion);
  // Remembers whether this chip brought the panel up. When it arrives during a session the flag
  // stays false, so its expiry leaves the session's panel alone.
  integrationRaisedPanel_ = presented && !activeSession_;
  if (integrationRaisedPanel_) setHudVisible(true);

  integrationSuggestionDismiss_.cancel();
  QPointer<SessionModel> self(this);
  integrationSuggestionDismiss_ =
      services_.scheduler.after(SuggestionChips::integrationLifetimeSeconds, [self, suggestion] {
        if (!self || self->integrationSuggestion_ != suggestion) return;
        self->clearIntegrationSuggestion();
      });
  return presented;
}

void SessionModel::clearIntegrationSuggestion() {
  integrationSuggestionDismiss_.cancel();
  // The flag is read before it is reset, and the suggestion is cleared before the retraction,
  // because retractPanelIfUnused keeps the panel while a suggestion is set.
  const bool raised = integrationRaisedPanel_;
  integrationRaisedPanel_ = false;
  setIntegrationSuggestion(std::nullopt);
  if (raised) retractPanelIfUnused();
}

// ---- Suggestions after an answer ------------------------------------------------------------

void SessionModel::maybeSuggestServer(const std::string& userText, const std::string& replyText) {
  // An answer that shows no inability also removes a server suggested for an earlier ask;
  // otherwise the lookup below decides.
  if (!MCPSuggestionEngine::indicatesInability(replyText)) {
    setSuggestedServer(std::nullopt);
    return;
  }
  lookUpServerSuggestion(QPointer<SessionModel>(this), userText, turnGeneration_);
}

QCoro::Task<> SessionModel::lookUpServerSuggestion(QPointer<SessionModel> self, std::string userText, int generation) {
  // The lookups are copied so that the catalog can still be read after the suspension, when the
  // model may be gone.
  const SuggestionLookups lookups = self->services_.suggestions;
  std::vector<std::string> connected;
  if (lookups.connectedServerIDs) {
    QCoro::Task<std::vector<std::string>> listing = lookups.connectedServerIDs();
    connected = co_await std::move(listing);
  }
  const MCPCatalog catalog = lookups.catalog ? lookups.catalog() : MCPCatalog{};
  const std::set<std::string> enabled(connected.begin(), connected.end());
  std::optional<MCPCatalogServer> suggestion = MCPSuggestionEngine::suggest(userText, catalog, enabled);
  // A lookup that outlasts its ask is dropped, so the suggestion shown belongs to the latest
  // question.
  if (!self || self->turnGeneration_ != generation) co_return;
  self->setSuggestedServer(std::move(suggestion));
}

void SessionModel::maybeSuggestComposioApp(const std::string& userText, const std::string& replyText) {
  if (!services_.settings.appSuggestionsEnabled() || !MCPSuggestionEngine::indicatesInability(replyText)) {
    setSuggestedComposioApp(std::nullopt);
    return;
  }
  const SuggestionLookups& lookups = services_.suggestions;
  std::optional<SuggestionLookups::IntegrationEntry> entry =
      lookups.integrationEntry ? lookups.integrationEntry() : std::nullopt;
  if (!entry) return;
  // Matching works on question and answer together, so an app named only in the reply is
  // considered too, while the stored suggestion carries the question alone.
  lookUpComposioApp(QPointer<SessionModel>(this), entry->serverID, userText, userText + " " + replyText,
                    entry->enabledSlugs, entry->token, turnGeneration_);
}

QCoro::Task<> SessionModel::lookUpComposioApp(QPointer<SessionModel> self, std::string serverID, std::string userText,
                                              std::string matchText, std::vector<std::string> enabled,
                                              std::optional<std::string> token, int generation) {
  const SuggestionLookups lookups = self->services_.suggestions;
  if (!lookups.toolkits) co_return;
  QCoro::Task<std::vector<ComposioToolkit>> listing = lookups.toolkits(token);
  const std::vector<ComposioToolkit> catalog = co_await std::move(listing);
  const std::set<std::string> enabledSet(enabled.begin(), enabled.end());
  std::optional<ComposioToolkit> match = ComposioAppSuggestionEngine::suggest(matchText, catalog, enabledSet);
  // The slug and name are read from the match only after this check, which also guards against a
  // model that went during the listing and against a newer ask.
  if (!match || !self || self->turnGeneration_ != generation) co_return;
  self->setSuggestedComposioApp(ComposioAppSuggestion{serverID, match->slug, match->name, userText});
}

}  // namespace kestro
