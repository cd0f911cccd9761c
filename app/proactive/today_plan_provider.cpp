/*
 * Turns the stored morning cards into a plan text for the delegated agent. install() gives the
 * runner the stateless functions from prompt() and a callback into summary(), so the store is read
 * when that callback runs, not at installation.
 */
#include "app/proactive/today_plan_provider.h"

#include "app/agent/voice_agent_runner.h"
#include "app/proactive/proactive_context.h"
#include "core/proactive/morning_draft_store.h"
#include "core/proactive/today_plan_intent.h"

namespace kestro {

TodayPlanProvider::TodayPlanProvider(MorningDraftStore& store, const Clock& clock, std::string timeZone)
    : store_(store), clock_(clock), timeZone_(std::move(timeZone)) {}

std::optional<std::string> TodayPlanProvider::summary() const {
  const std::string today = ProactiveCalendar::dayKey(clock_.now(), timeZone_);
  std::vector<MorningDraftItem> cards;
  for (const MorningDraftItem& item : store_.allItems())
    if (ProactiveCalendar::dayKey(item.createdAt, timeZone_) == today) cards.push_back(item);
  // The live cards stand in only when today has none: a single card from today keeps older live
  // cards out.
  if (cards.empty()) cards = store_.liveItems();
  std::vector<std::pair<std::string, std::vector<std::string>>> titles;
  for (const MorningDraftItem& card : cards) titles.emplace_back(card.title, card.plan);
  return TodayPlanIntent::planSummary(titles);
}

TodayPlanPrompt TodayPlanProvider::prompt() {
  return {[](std::string_view task) { return TodayPlanIntent::isTodayPlanAsk(task); },
          [](std::string_view summary) {
            return TodayPlanIntent::contextBlock(std::string(summary)).value_or(std::string());
          }};
}

void TodayPlanProvider::install(VoiceAgentRunner& runner) const {
  runner.todayPlanPrompt = prompt();
  // The callback holds a bare pointer, so this provider, with its store and clock, must outlive
  // the runner's use of it.
  runner.todayPlanProvider = [this] { return summary(); };
}

}  // namespace kestro
