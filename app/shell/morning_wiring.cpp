// The morning drafts as the delegate carries them out: a card's "Do it" as a foreground run of
// the agent, the overnight runner's unattended night run, the "Morning drafts…" command and its
// list, and the clearing of the on-screen guides after a delegated run.

#include <QPointer>

#include <cmath>
#include <unordered_set>

#include "app/agent/voice_agent_runner.h"
#include "app/guides/guide_overlay_controller.h"
#include "app/guides/pointer_overlay_controller.h"
#include "app/guides/sketch_overlay_controller.h"
#include "app/hud/agent_satellite_presenter.h"
#include "app/hud/dovori_swarm_controller.h"
#include "app/mcp/composio_knowledge.h"
#include "app/proactive/proactive_services.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/settings/spend_ledger_store.h"
#include "app/shell/alert_presenter.h"
#include "app/shell/app_delegate.h"
#include "app/shell/screen_showing.h"
#include "app/system/task_notifier.h"
#include "core/intents/task_title.h"
#include "core/proactive/morning_offer_log.h"
#include "platform/workspace.h"

namespace kestro {

namespace {

constexpr double kOverlayClearSeconds = 12;
constexpr std::size_t kDraftTitleLength = 60;
constexpr const char* kNeedsALook = "Kestro needs a look";

constexpr const char* kNightRunInstruction =
    " NIGHT RUN: the user is asleep. Work entirely "
    "through connected-app, file, and workspace tools; never open anything on screen; "
    "never send, post, or pay \u2014 create drafts and documents only. Finish with one "
    "short summary of what you built and where it lives.";

std::string busyText(const std::string& title) {
  return "I'm mid-task right now \u2014 press \u201c" + title + "\u201d again in a moment.";
}

bool isBuilt(const MorningDraftItem& item) {
  return item.status == MorningDraftItem::Status::ready && item.artifact.has_value();
}

}  // namespace

// Nothing of these runs while the user sleeps: the screen, sending, opening and background work.
const std::unordered_set<std::string>& AppDelegate::nightShiftExcludedTools() {
  static const std::unordered_set<std::string> names{
      "view_screen",      "screen_snapshot",       "screen_act",         "screen_click_at",   "screen_scroll",
      "screen_zoom",      "point_at_element",      "point_at_rect",      "draw_sketch",       "wait_for_user_step",
      "write_in_doc",     "type_into_doc",         "press_key",          "open_url",          "open_app",
      "run_app_action",   "open_smart_reader",     "highlight_article",  "clear_highlights",  "copy_to_clipboard",
      "send_imessage",    "run_shortcut",          "start_coding_task",  "deliver_document",  "start_background_task",
      "compose_email",    "watch_screen",          "take_screenshot",    "resume_background_task"};
  return names;
}

// ---- A card's run ------------------------------------------------------------------------------

void AppDelegate::runMorningDraft(const MorningDraftItem& item) {
  writeReceipt("morning_drafts", {{"outcome", "do_it_pressed"}, {"item", item.title}}, true);
  if (services_.spend.dailyVerdict(settings_->dailyBudgetUSD()).kind == SpendVerdict::Kind::capped) {
    taskNotifier_->post(kNeedsALook, "Today's budget is used up \u2014 \u201c" + item.title +
                                         "\u201d will keep until tomorrow, or raise the daily budget in Settings.");
    return;
  }
  VoiceAgentRunner& runner = voiceAgent();
  if (runner.isBusy()) {
    taskNotifier_->post(kNeedsALook, busyText(item.title));
    return;
  }
  MorningDraftStore* store = proactive_ ? &proactive_->store() : nullptr;
  if (store) store->markOpened(item.id);
  const std::string id = foregroundRunID();
  if (AgentSatellitePresenter* satellites = screenShowing_->satellitePresenter())
    satellites->beginForegroundTracking(id, TaskTitle::derive(item.taskPrompt, kDraftTitleLength), session().agentProgress());

  QPointer<AppDelegate> self(this);
  auto run = [](QPointer<AppDelegate> self, MorningDraftItem item, std::string id) -> QCoro::Task<> {
    if (!self) co_return;
    QPointer<VoiceAgentRunner> runner(&self->voiceAgent());
    VoiceAgentRunner::Outcome outcome = co_await runner->run(item.executionBriefing());
    if (std::isfinite(outcome.costUSD) && outcome.costUSD > 0)
      (self ? self->services_.spend : SpendLedgerStore::shared()).add(outcome.costUSD, SpendLedger::Category::brain);
    ComposioKnowledge::save();
    if (!self) co_return;
    MorningDraftStore* store = self->proactive_ ? &self->proactive_->store() : nullptr;
    AgentSatellitePresenter* satellites = self->screenShowing_->satellitePresenter();
    if (outcome.outcome == "busy") {
      // Another run took the agent first: the card is as it was.
      if (store) store->update(item.id, [&item](const MorningDraftItem&) { return item; });
      if (satellites) satellites->finishForegroundTracking(id, ForegroundOutcome{"", false, std::nullopt});
      self->writeReceipt("morning_drafts", {{"outcome", "do_it_busy"}, {"item", item.title}}, false);
      if (self->services_.drainReceipts) self->services_.drainReceipts();
      self->taskNotifier_->post(kNeedsALook, busyText(item.title));
      co_return;
    }
    if (satellites) satellites->finishForegroundTracking(id, ForegroundOutcome{outcome.summary, outcome.success, outcome.artifactURL});
    const auto offers = MorningOfferLog::open(self->services_.supportFolder / "morning-offers.json", self->services_.clock.now());
    if (outcome.success) {
      offers->markOutcome(MorningOfferLog::Offer::statusCompleted, item.dedupeKey);
    } else if (outcome.summary == "(cancelled)") {
      if (store) store->update(item.id, [&item](const MorningDraftItem&) { return item; });
    } else {
      if (store) store->update(item.id, [&outcome](const MorningDraftItem& stored) { return stored.withFailure(outcome.summary); });
      offers->markOutcome(MorningOfferLog::Offer::statusFailed, item.dedupeKey);
    }
    self->writeReceipt("morning_drafts",
                       {{"outcome", outcome.success ? "do_it_finished" : "do_it_failed"},
                        {"run_outcome", outcome.outcome},
                        {"item", item.title}},
                       outcome.success);
    if (!outcome.success && self->services_.drainReceipts) self->services_.drainReceipts();
    self->presentDelegationResult(outcome.summary, outcome.success);
  };
  QCoro::connect(run(self, item, id), this, [] {});
}

// ---- The night run -----------------------------------------------------------------------------

QCoro::Task<std::optional<MorningDraftItem>> AppDelegate::executeNightShift(MorningDraftItem item) {
  QPointer<AppDelegate> self(this);
  if (!settings_->nightShiftEnabled() || nightRunActive_) co_return std::nullopt;
  QPointer<VoiceAgentRunner> runner(&voiceAgent());
  if (runner->isBusy()) co_return std::nullopt;

  // The runner's own closures are held here for the night; a conversation made meanwhile asks
  // through the delegate's slot, never through these, so nothing of the day is lost.
  auto dayTools = runner->toolsProvider;
  auto dayConfirmation = runner->confirmationHandler;
  nightRunActive_ = true;
  runner->toolsProvider = [dayTools]() -> QCoro::Task<std::vector<ToolDefinition>> {
    std::vector<ToolDefinition> tools;
    if (dayTools) tools = co_await dayTools();
    std::erase_if(tools, [](const ToolDefinition& tool) { return nightShiftExcludedTools().contains(tool.name); });
    co_return tools;
  };
  runner->confirmationHandler = [](ToolCall, ToolDefinition, std::string) -> QCoro::Task<VoiceAgentRunner::ConfirmationVerdict> {
    co_return VoiceAgentRunner::ConfirmationVerdict::noAnswer;
  };
  runner->nextRunBudgetOverrideUSD = settings_->nightShiftBudgetUSD();

  VoiceAgentRunner::Outcome outcome = co_await runner->run(item.executionBriefing() + kNightRunInstruction);

  if (std::isfinite(outcome.costUSD) && outcome.costUSD > 0)
    (self ? self->services_.spend : SpendLedgerStore::shared()).add(outcome.costUSD, SpendLedger::Category::brain);
  ComposioKnowledge::save();
  MorningDraftItem answer = outcome.success ? item.withBuiltArtifact(outcome.artifactURL, outcome.summary)
                                            : item.withFailure(outcome.summary);
  if (runner) {
    runner->toolsProvider = std::move(dayTools);
    runner->confirmationHandler = std::move(dayConfirmation);
    runner->nextRunBudgetOverrideUSD.reset();
  }
  if (self) self->nightRunActive_ = false;
  co_return answer;
}

// ---- The menu and its list ---------------------------------------------------------------------

void AppDelegate::presentMorningDraftsFromMenu() {
  if (!settings_->morningDraftsEnabled()) {
    writeReceipt("morning_drafts_menu", {{"outcome", "disabled"}}, true);
    alerts_->show({"Morning drafts are off",
                   "Turn on \u201cPlan my morning overnight\u201d in Settings \u2192 Integrations \u2192 Morning drafts.",
                   Alert::Style::informational});
    return;
  }
  if (!proactive_) return;
  const std::vector<MorningDraftItem> live = proactive_->store().liveItems();
  writeReceipt("morning_drafts_menu", {{"enabled", "1"}, {"live", std::to_string(live.size())}}, true);
  if (live.empty()) {
    writeReceipt("morning_drafts_menu", {{"outcome", "nothing_prepared"}}, true);
    alerts_->show({"Nothing lined up yet",
                   "Kestro plans your morning overnight while this computer is idle. Check back tomorrow morning.",
                   Alert::Style::informational});
    return;
  }
  const std::vector<MorningDraftItem> again = proactive_->store().liveItems();
  if (!again.empty() && proactive_->presenter().satellites().present(again, false)) {
    writeReceipt("morning_drafts_menu", {{"outcome", "clouds_placed"}, {"count", std::to_string(again.size())}}, true);
    return;
  }
  presentDraftListAlert(live);
}

void AppDelegate::presentDraftListAlert(const std::vector<MorningDraftItem>& drafts) {
  std::vector<MorningDraftItem> built, rest;
  for (const MorningDraftItem& item : drafts) (isBuilt(item) ? built : rest).push_back(item);
  const std::string message =
      "Kestro lined up " + std::to_string(drafts.size()) + " thing" + (drafts.size() == 1 ? "" : "s") + " for you";
  std::string lines;
  for (const MorningDraftItem& item : built) lines += (lines.empty() ? "" : "\n") + std::string("\u2705 ") + item.title;
  for (const MorningDraftItem& item : rest) lines += (lines.empty() ? "" : "\n") + std::string("\U0001F4A1 ") + item.title;

  std::optional<MorningDraftItem> first;
  std::vector<std::string> buttons;
  if (!built.empty()) {
    first = built.front();
    buttons.push_back("Open \u201c" + first->title + "\u201d");
  } else if (!drafts.empty()) {
    first = drafts.front();
    buttons.push_back("Do \u201c" + first->title + "\u201d");
  }
  const bool firstIsBuilt = !built.empty();
  buttons.push_back("Not now");
  buttons.push_back("Dismiss all");
  const std::size_t notNow = buttons.size() - 2;
  writeReceipt("morning_drafts_menu", {{"outcome", "list_alert"}, {"count", std::to_string(drafts.size())}}, true);

  QPointer<AppDelegate> self(this);
  alerts_->choose({message, lines, Alert::Style::informational}, std::move(buttons),
                  [self, drafts, first, firstIsBuilt, notNow](std::size_t chosen) {
                    if (!self || !self->proactive_) return;
                    MorningDraftStore& store = self->proactive_->store();
                    if (chosen < notNow && first) {
                      store.markOpened(first->id);
                      if (!firstIsBuilt) {
                        self->session().startConversation(first->executionBriefing());
                        return;
                      }
                      // A card's artifact opens only as an http(s) address or a document the
                      // assistant made, as from the card itself; anything else is explained.
                      const OpenRule::Verdict verdict = self->proactive_->artifacts().openTarget(*first->artifact);
                      if (verdict.address) self->services_.platform.workspace->openURL(*verdict.address);
                      else self->alerts_->show({verdict.refusal, "", Alert::Style::informational});
                      return;
                    }
                    if (chosen == notNow + 1)
                      for (const MorningDraftItem& item : drafts) store.markDismissed(item.id);
                  });
}

// ---- Guides cleared after a run ----------------------------------------------------------------

void AppDelegate::scheduleOverlayClearAfterRun() {
  QPointer<AppDelegate> self(this);
  overlayClear_.cancel();
  overlayClear_ = services_.scheduler.after(kOverlayClearSeconds, [self] {
    if (!self || (self->voiceAgent_ && self->voiceAgent_->isBusy())) return;
    if (self->sketchOverlay_) self->sketchOverlay_->clearAll();
    if (self->guideOverlay_) self->guideOverlay_->dismiss();
    if (self->pointerOverlay_) self->pointerOverlay_->dismiss();
    if (self->screenShowing_) self->screenShowing_->swarm().clearAll();
  });
}

}  // namespace kestro
