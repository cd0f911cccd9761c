#include "app/proactive/overnight_draft_runner.h"

#include <QtConcurrent/QtConcurrent>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <filesystem>

#include "app/proactive/morning_artifacts.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/settings/spend_ledger_store.h"
#include "app/base/user_defaults.h"
#include "core/memory/memory_context_builder.h"
#include "core/memory/memory_store.h"
#include "core/proactive/morning_draft_store.h"
#include "core/proactive/morning_evidence.h"
#include "core/proactive/morning_offer_log.h"
#include "core/proactive/proactive_playbooks.h"
#include "core/proactive/receipt_tail.h"
#include "core/spend/provider_prices.h"
#include "core/text/text.h"
#include "platform/display_state.h"
#include "platform/idle.h"

namespace kestro {

namespace {

using Tier = MorningDraftItem::Tier;
using Status = MorningDraftItem::Status;

constexpr const char* kReceiptKind = "morning_drafts";
constexpr int kMaxFacts = 32, kMaxEpisodes = 8;
constexpr std::size_t kReceiptLines = 4000;
constexpr double kCapabilityHours = 72, kEvidenceHours = 48;
constexpr std::size_t kEvidenceLines = 10, kPlaybookLines = 18;

struct SnapshotInputs {
  std::filesystem::path database;
  std::filesystem::path receipts;
  std::string zone;
  std::vector<std::string> toolkits;
  std::shared_ptr<MorningOfferLog> offers;
  WallTime now;
};

// None when there is no memory database to plan from.
std::optional<MorningPlanner::Snapshot> buildSnapshot(const SnapshotInputs& in) {
  // Opening would create an empty database; without one there is nothing to plan from.
  std::error_code ec;
  if (!std::filesystem::exists(in.database, ec)) return std::nullopt;
  auto store = MemoryStore::open(in.database);
  if (!store) return std::nullopt;
  MorningPlanner::Snapshot s;
  if (auto bundle = MemoryContextBuilder::plannerBundle(store.value(), kMaxFacts, kMaxEpisodes, in.zone)) {
    s.factLines = bundle.value().factLines;
    s.episodeLines = bundle.value().episodeLines;
  }
  if (auto projects = store.value().activeEntities(MemoryEntityKind::Project))
    for (const MemoryEntity& project : projects.value()) s.projectNames.push_back(project.name);
  s.connectedApps = in.toolkits;
  const std::vector<std::string> lines = receiptTail(in.receipts, kReceiptLines);
  s.recentOfferLines = in.offers->recentOfferLines(in.now, in.zone);
  s.dateLine = ProactiveCalendar::dateLine(in.now, in.zone);
  // Parsed once for the wider window; the evidence's window lies inside it.
  const auto recent = MorningEvidence::windowed(lines, in.now, kCapabilityHours);
  s.capabilityLines = MorningEvidence::capabilityLines(recent, in.toolkits);
  s.evidenceLines = MorningEvidence::evidenceLines(
      MorningEvidence::since(recent, MorningEvidence::windowStart(in.now, kEvidenceHours)), kEvidenceHours, kEvidenceLines);
  s.playbookLines = ProactivePlaybooks::lines(in.toolkits, kPlaybookLines);
  return s;
}

double planningCost(const std::optional<LLMUsage>& usage, WallTime now) {
  if (!usage) return 0;
  return ProviderPrices::anthropicBatchDiscountMultiplier *
         ProviderPrices::anthropicUSD(OvernightDraftRunner::planningModel, usage->nonCachedInputTokens,
                                      usage->cacheReadTokens, usage->cacheCreationTokens, usage->outputTokens, now);
}

std::string tiersText(const std::vector<MorningDraftItem>& items) {
  std::vector<std::string> tiers;
  for (const auto& item : items) tiers.emplace_back(rawText(item.tier));
  return text::join(tiers, ",");
}

}  // namespace

OvernightDraftRunner::OvernightDraftRunner(SessionModel* session, Services services, QObject* parent)
    : QObject(parent), session_(session), services_(std::move(services)) {}

OvernightDraftRunner::~OvernightDraftRunner() {
  first_.cancel();
  timer_.cancel();
}

void OvernightDraftRunner::start(platform::DisplayState* display) {
  QPointer<OvernightDraftRunner> self(this);
  first_ = services_.context.scheduler.after(firstCheckSeconds, [self] {
    if (!self) return;
    self->evaluate();
    self->timer_ = self->services_.context.scheduler.every(checkIntervalSeconds, [self] {
      if (self) self->evaluate();
    });
  });
  if (display) connect(display, &platform::DisplayState::didWake, this, &OvernightDraftRunner::evaluate);
}

std::optional<double> OvernightDraftRunner::requiredIdleSeconds(WallTime t, int morningHour, std::string_view zoneId) {
  const int hour = ProactiveCalendar::hour(t, zoneId);
  if (hour >= 1 && hour < morningHour) return 300.0;
  if (hour >= morningHour && hour <= 20) return 45.0;
  return std::nullopt;
}

bool OvernightDraftRunner::hasRunToday(WallTime now) const {
  const auto stored = services_.context.defaults().stringValue(lastRunDayKey);
  return stored && *stored == ProactiveCalendar::dayKey(now, services_.context.timeZone);
}

void OvernightDraftRunner::evaluate() {
  const ProactiveContext& c = services_.context;
  AppSettings& settings = c.settings;
  if (!settings.morningDraftsEnabled() || !c.memoryStoreEnabled()) return;
  SessionModel* session = session_.data();
  if (!session || session->activeSession()) return;
  if (session->isRealtimeActive && session->isRealtimeActive()) return;
  const WallTime now = c.clock.now();
  const auto required = requiredIdleSeconds(now, settings.morningDraftHour(), c.timeZone);
  if (!required || hasRunToday(now)) return;
  if (c.idle.secondsSinceLastInput() < *required) return;
  if (c.spend.dailyVerdict(settings.dailyBudgetUSD()).isCapped()) return;

  // Taken before planning starts: a second trigger meanwhile finds the day taken.
  c.defaults().setString(lastRunDayKey, ProactiveCalendar::dayKey(now, c.timeZone));
  const int maxItems = std::clamp(settings.morningDraftMaxItems(), 1, MorningPlanner::maxItems);
  runPlanning(QPointer<OvernightDraftRunner>(this), maxItems, services_.store.dismissedKeys(), now);
}

void OvernightDraftRunner::receipt(const std::string& outcome, std::map<std::string, std::string> detail, bool success,
                                   std::optional<std::string> error) {
  detail["outcome"] = outcome;
  if (services_.context.receipts) services_.context.receipts(kReceiptKind, detail, success, std::move(error));
}

QCoro::Task<> OvernightDraftRunner::runPlanning(QPointer<OvernightDraftRunner> self, int maxItems,
                                                std::set<std::string> dismissedKeys, WallTime now) {
  SnapshotInputs inputs{self->services_.context.memoryDatabase(),
                        self->services_.context.receiptFile(),
                        self->services_.context.timeZone,
                        self->services_.knownToolkits ? self->services_.knownToolkits() : std::vector<std::string>(),
                        nullptr,
                        now};
  const std::filesystem::path offerFile = self->services_.context.offerLogFile();
  QFuture<std::pair<std::shared_ptr<MorningOfferLog>, std::optional<MorningPlanner::Snapshot>>> gathering =
      QtConcurrent::run([inputs, offerFile]() mutable {
        inputs.offers = MorningOfferLog::open(offerFile, inputs.now);
        auto snapshot = buildSnapshot(inputs);
        return std::make_pair(inputs.offers, std::move(snapshot));
      });
  auto [offers, snapshot] = co_await gathering;
  if (!self || !snapshot || snapshot->isEmpty()) co_return;

  BatchedRequest request;
  request.userMessage = MorningPlanner::userPrompt(*snapshot);
  request.systemPromptOverride = MorningPlanner::systemPrompt(maxItems);
  request.maxOutputTokens = maxOutputTokens;
  request.modelOverride = std::string(planningModel);
  request.effort = std::string("low");
  request.maxWaitSeconds = 300;
  request.pollIntervalSeconds = 5;
  LLMResult<LLMReply> reply = co_await self->services_.planner(std::move(request));
  if (!self) co_return;
  if (!reply) {
    self->receipt("plan_failed", {}, false, reply.error().errorDescription());
    self->notePlanFailure(now);
    co_return;
  }

  const double cost = planningCost(reply.value().usage, self->services_.context.clock.now());
  if (cost > 0) self->services_.context.spend.add(cost, SpendLedger::Category::brain);
  const std::string costText = text::fixedDecimals(cost, 4);

  const std::string replyText = reply.value().text;
  QFuture<std::vector<MorningDraftItem>> parsing = QtConcurrent::run([offers, replyText, now, maxItems, dismissedKeys] {
    std::set<std::string> excluded = dismissedKeys;
    excluded.merge(offers->recentKeys(now));
    std::vector<std::set<std::string>> topics = offers->recentTopicSets(now);
    for (auto& banned : offers->bannedTopicSets(now)) topics.push_back(std::move(banned));
    return MorningPlanner::parse(replyText, now, maxItems, excluded, topics);
  });
  std::vector<MorningDraftItem> items = co_await parsing;
  if (!self) co_return;

  if (items.empty()) {
    if (MorningPlanner::replyParsesAsArray(replyText)) {
      self->receipt("empty_plan", {{"cost_usd", costText}}, true);
    } else {
      self->receipt("empty_plan_retrying", {{"cost_usd", costText}}, false);
      self->notePlanFailure(now);
    }
    co_return;
  }

  MorningDraftStore* store = &self->services_.store;
  QFuture<void> storing = QtConcurrent::run([store, offers, items, now] {
    // Offered before they can be seen: a card dismissed the moment it shows must find its offer
    // to mark, or the offer would be recorded afterwards as merely offered and its topic, kept
    // out only by the dismissal, planned again once the card has aged out of the store.
    offers->record(items, now);
    store->replaceLatest(items, now);
  });
  co_await storing;
  if (!self) co_return;
  const auto withPlan = std::count_if(items.begin(), items.end(), [](const auto& i) { return !i.plan.empty(); });
  self->receipt("planned",
                {{"items", std::to_string(items.size())},
                 {"tiers", tiersText(items)},
                 {"with_plan", std::to_string(withPlan)},
                 {"cost_usd", costText}},
                true);

  if (self->services_.context.settings.nightShiftEnabled() && self->nightShiftExecutor) co_await self->handOff(items);
  if (self && self->onDraftsReady) self->onDraftsReady();
}

QCoro::Task<> OvernightDraftRunner::handOff(const std::vector<MorningDraftItem>& items) {
  auto pick = [&](Tier tier) { return std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.tier == tier; }); };
  auto it = pick(Tier::flagship);
  if (it == items.end()) it = pick(Tier::substantive);
  if (it == items.end()) co_return;
  // The budget may have been used up while the plan was made; the overnight run could then
  // spend its whole cap past it. The cards stay stored and are still shown.
  if (services_.context.spend.dailyVerdict(services_.context.settings.dailyBudgetUSD()).isCapped()) co_return;

  const MorningDraftItem candidate = *it;
  QPointer<OvernightDraftRunner> self(this);
  std::optional<MorningDraftItem> result = co_await nightShiftExecutor(candidate);
  if (!self || !result) co_return;

  bool replaced = false;
  const MorningDraftItem built = *result;
  services_.store.update(candidate.id, [&](const MorningDraftItem& stored) {
    // The user opened or dismissed the card while it was being built: their action stands.
    if (stored.status == Status::opened || stored.status == Status::dismissed) return stored;
    replaced = true;
    return built;
  });
  if (replaced && built.status == Status::ready && built.artifact) services_.artifacts.record(*built.artifact);
  const std::string outcome = !replaced                       ? "night_shift_discarded_user_acted"
                              : built.status == Status::ready ? "night_shift_built"
                                                              : "night_shift_failed";
  receipt(outcome, {{"item", candidate.title}}, outcome == "night_shift_built");
}

void OvernightDraftRunner::notePlanFailure(WallTime now) {
  const std::string key = ProactiveCalendar::dayKey(now, services_.context.timeZone);
  if (failedAttemptsDayKey_ != key) {
    failedAttemptsDayKey_ = key;
    failedAttempts_ = 0;
  }
  ++failedAttempts_;
  if (failedAttempts_ >= failuresPerDay) return;  // the day stays taken: nothing more today
  services_.context.defaults().remove(lastRunDayKey);
}

}  // namespace kestro
