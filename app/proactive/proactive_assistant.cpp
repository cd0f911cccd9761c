/*
 * Runs a pass of gate checks and, when none stops it, looks for a stalled project off the main
 * thread and shows it through the session. evaluate() gathers the keys that may not be shown,
 * detectAndPresent() carries copies of them to a worker and resumes with the answer, and present()
 * checks the session again before recording the showing. Three clocks steer this: the last showing
 * per key, the last nudge and the counts per month. The constructor loads them before any pass,
 * and a showing or a refund writes them back whole. start() arms the timer and the refund hook;
 * evaluate() works without it.
 */
#include "app/proactive/proactive_assistant.h"

#include <QtConcurrent/QtConcurrent>

#include <QCoro/QCoroFuture>

#include <nlohmann/json.hpp>

#include "app/base/user_defaults.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "core/json/json.h"
#include "core/memory/memory_store.h"
#include "platform/idle.h"

namespace kestro {

namespace {

using Json = nlohmann::json;

double secondsSinceEpoch(WallTime t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }
WallTime fromSeconds(double s) {
  // The cast drops whatever is finer than the clock's tick, so a stored time can come back a tick
  // off.
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(s)));
}
// Negative when `later` precedes `earlier`, so after the clock is set back the spacing and
// cooldown tests still read as too soon.
double secondsBetween(WallTime earlier, WallTime later) { return std::chrono::duration<double>(later - earlier).count(); }

}  // namespace

// The stalled project, read with a connection of its own (a worker thread).
std::optional<ProactiveEngine::Suggestion> ProactiveAssistant::detectInMemory(const std::filesystem::path& database,
                                                                              WallTime now,
                                                                              const std::set<std::string>& suppressed,
                                                                              const std::set<std::string>& onCooldown) {
  // With an error code the check does not throw: a path that can't be examined counts as absent
  // and ends in no suggestion.
  std::error_code ec;
  if (!std::filesystem::exists(database, ec)) return std::nullopt;
  auto store = MemoryStore::open(database);
  if (!store) return std::nullopt;
  auto projects = store.value().activeEntities(MemoryEntityKind::Project);
  if (!projects || projects.value().empty()) return std::nullopt;
  std::map<std::string, WallTime> lastSeen;
  // If the episodes can't be read, `lastSeen` stays empty and projects are judged by their own
  // update time.
  if (auto episodes = store.value().allEpisodes()) {
    for (const MemoryEpisode& episode : episodes.value()) {
      // One element that isn't a string discards the whole episode; without this test
      // get<std::string>() below would throw on it.
      const auto ids = json::parse(episode.entityIDsJSON);
      if (!ids || !ids->is_array() ||
          !std::all_of(ids->begin(), ids->end(), [](const Json& id) { return id.is_string(); }))
        continue;
      const WallTime ended = episode.sessionEndedAt;
      for (const Json& id : *ids) {
        // emplace() leaves an existing entry alone, and the next line raises it only to a later
        // time, so the episodes may come in any order: sessions ended on the 9th and then on the
        // 4th leave the 9th.
        auto [it, inserted] = lastSeen.emplace(id.get<std::string>(), ended);
        if (!inserted && it->second < ended) it->second = ended;
      }
    }
  }
  std::vector<ProactiveEngine::ProjectSignal> projectSignals;
  for (const MemoryEntity& project : projects.value()) {
    // The later of the two times counts, so recent work in a session keeps a project fresh even
    // when its own record is old.
    WallTime last = project.updatedAt;
    if (auto it = lastSeen.find(project.id); it != lastSeen.end()) last = std::max(last, it->second);
    projectSignals.push_back({project.id, project.name, last});
  }
  return ProactiveEngine::stalledProject(projectSignals, now, {3, 75}, suppressed, onCooldown);
}

ProactiveAssistant::ProactiveAssistant(SessionModel* session, ProactiveContext context, QObject* parent)
    : QObject(parent), detector(detectInMemory), session_(session), context_(std::move(context)) {
  loadClocks();
}

ProactiveAssistant::~ProactiveAssistant() {
  // Both handles are cancelled because the timer exists only once the first check has run;
  // destruction may come before or after that.
  first_.cancel();
  timer_.cancel();
}

void ProactiveAssistant::start() {
  QPointer<ProactiveAssistant> self(this);
  // The hook stays with the session after this object is gone, hence the guarded pointer inside
  // it.
  if (SessionModel* session = session_.data())
    session->onProactiveExpiredUnseen = [self](const std::string& key) {
      if (self) self->refund(key);
    };
  first_ = context_.scheduler.after(firstCheckSeconds, [self] {
    if (!self) return;
    self->evaluate();
    // Armed after the first pass rather than in start(), so the passes fall at 45 s, 1,845 s,
    // 3,645 s and so on.
    self->timer_ = self->context_.scheduler.every(checkIntervalSeconds, [self] {
      if (self) self->evaluate();
    });
  });
}

std::string ProactiveAssistant::monthKey(const std::string& triggerKey, WallTime now) const {
  return triggerKey + "#" + ProactiveCalendar::monthKey(now, context_.timeZone);
}

// The first closed gate ends the pass and is the one noted, so the order decides the receipt: with
// both the mode and the HUD off it says "mode_off".
void ProactiveAssistant::evaluate() {
  AppSettings& settings = context_.settings;
  if (settings.proactiveMode() == ProactiveMode::off) return noteGate("mode_off");
  if (!context_.memoryStoreEnabled()) return noteGate("memory_off");
  if (!settings.hudEnabled()) return noteGate("hud_disabled");
  SessionModel* session = session_.data();
  // A session that no longer exists closes this gate too. `isRealtimeActive` may be unset, and
  // calling an empty std::function would throw.
  if (!session || session->activeSession() || (session->isRealtimeActive && session->isRealtimeActive()) ||
      session->hudSuppressedByUser())
    return noteGate("session_or_suppressed");
  if (session->proactiveChip() || session->integrationSuggestion()) return noteGate("chip_up");
  if (context_.idle.secondsSinceLastInput() >= absentSeconds) return noteGate("user_absent");
  const WallTime now = context_.clock.now();
  if (lastAnyNudge_ && secondsBetween(*lastAnyNudge_, now) < spacingSeconds) return noteGate("global_spacing");

  std::set<std::string> suppressed;
  // The loop walks its own copy, so nothing done to the stored keys during the check can
  // invalidate it.
  for (const std::string& key : std::set<std::string>(settings.suppressedSuggestionKeys()))
    if (settings.isSuggestionSuppressed(key)) suppressed.insert(key);
  std::set<std::string> onCooldown;
  // Either reason holds a key back: one shown 13 hours ago is past the cooldown, yet stays out if
  // that was its third showing this month.
  for (const auto& [key, shown] : lastShownByKey_) {
    if (secondsBetween(shown, now) < cooldownSeconds) onCooldown.insert(key);
    if (auto it = surfacedCountByKey_.find(monthKey(key, now)); it != surfacedCountByKey_.end() && it->second >= showingsPerMonth)
      onCooldown.insert(key);
  }
  detectAndPresent(QPointer<ProactiveAssistant>(this), std::move(suppressed), std::move(onCooldown));
}

// Static and taking its arguments by value, because the coroutine outlives the call that began it
// and the assistant may be destroyed while it waits.
QCoro::Task<> ProactiveAssistant::detectAndPresent(QPointer<ProactiveAssistant> self, std::set<std::string> suppressed,
                                                  std::set<std::string> onCooldown) {
  // What the worker needs is copied here, before the switch of threads, so the worker never
  // touches the assistant.
  const std::filesystem::path database = self->context_.memoryDatabase();
  const WallTime now = self->context_.clock.now();
  const Detector detect = self->detector;
  QFuture<std::optional<ProactiveEngine::Suggestion>> detecting = QtConcurrent::run(
      [detect, database, now, suppressed, onCooldown] { return detect(database, now, suppressed, onCooldown); });
  std::optional<ProactiveEngine::Suggestion> suggestion = co_await detecting;
  // The await can outlast the assistant; no member may be used before this check.
  if (!self) co_return;
  if (!suggestion) {
    self->noteGate("no_candidate");
    co_return;
  }
  self->present(*suggestion);
}

// A nudge dropped here leaves no receipt and no change to the clocks, so a later pass can offer
// the project again.
void ProactiveAssistant::present(const ProactiveEngine::Suggestion& suggestion) {
  SessionModel* session = session_.data();
  if (!session) return;
  // The database read took a while: the session may have moved on.
  const WallTime now = context_.clock.now();
  if (session->proactiveChip() || session->integrationSuggestion() || session->activeSession() ||
      (session->isRealtimeActive && session->isRealtimeActive()) || session->hudSuppressedByUser())
    return;
  // Another pass may have shown a nudge while this one waited for its worker.
  if (lastAnyNudge_ && secondsBetween(*lastAnyNudge_, now) < spacingSeconds) return;
  // Recorded and saved before the chip goes up, so a refund that follows finds the showing it has
  // to take back.
  lastShownByKey_[suggestion.triggerKey] = now;
  lastAnyNudge_ = now;
  ++surfacedCountByKey_[monthKey(suggestion.triggerKey, now)];
  persistClocks();
  session->presentProactiveSuggestion(suggestion);
}

// `lastAnyNudge_` is left alone: the key becomes free again, but the two-hour spacing still runs
// from the unseen chip.
void ProactiveAssistant::refund(const std::string& triggerKey) {
  lastShownByKey_.erase(triggerKey);
  if (auto it = surfacedCountByKey_.find(monthKey(triggerKey, context_.clock.now())); it != surfacedCountByKey_.end())
    it->second = std::max(0LL, it->second - 1);
  persistClocks();
}

void ProactiveAssistant::noteGate(const std::string& gate) {
  const std::string day = ProactiveCalendar::dayKey(context_.clock.now(), context_.timeZone);
  if (day != gateLoggedDay_) {
    gateLoggedDay_ = day;
    gatesLoggedToday_.clear();
  }
  // insert() reports false for a gate already noted today, which keeps the half-hourly passes from
  // repeating it.
  if (!gatesLoggedToday_.insert(gate).second) return;
  if (context_.receipts) context_.receipts("proactive_check", {{"gate", gate}}, true, std::nullopt);
}

// The three values are read independently; one that is missing or badly typed leaves its member
// empty and the others still load.
void ProactiveAssistant::loadClocks() {
  UserDefaults& defaults = context_.defaults();
  if (auto shown = defaults.dictionaryValue(lastShownKey); shown && shown->is_object()) {
    // Filled aside and moved in only when each entry is a number, so a bad entry never leaves a
    // half-read map.
    std::map<std::string, WallTime> read;
    bool wellTyped = true;
    for (auto it = shown->begin(); it != shown->end(); ++it) {
      if (!it->is_number()) {
        wellTyped = false;
        break;
      }
      read[it.key()] = fromSeconds(it->get<double>());
    }
    if (wellTyped) lastShownByKey_ = std::move(read);
  }
  // The negative value that persistClocks() stores for "never" fails this test and stays an empty
  // optional.
  if (auto last = defaults.doubleValue(lastAnyNudgeKey); last && *last > 0) lastAnyNudge_ = fromSeconds(*last);
  if (auto counts = defaults.dictionaryValue(surfacedCountsKey); counts && counts->is_object()) {
    std::map<std::string, long long> read;
    bool wellTyped = true;
    for (auto it = counts->begin(); it != counts->end(); ++it) {
      if (!it->is_number_integer()) {
        wellTyped = false;
        break;
      }
      read[it.key()] = it->get<long long>();
    }
    if (wellTyped) surfacedCountByKey_ = std::move(read);
  }
}

void ProactiveAssistant::persistClocks() {
  UserDefaults& defaults = context_.defaults();
  // Starts as an object so that an empty map is saved as {} and not as null, which loadClocks()
  // would skip.
  Json shown = Json::object();
  for (const auto& [key, when] : lastShownByKey_) shown[key] = secondsSinceEpoch(when);
  defaults.setDictionary(lastShownKey, shown);
  // Never shown: the distant past, stored as its own negative value.
  defaults.setDouble(lastAnyNudgeKey, lastAnyNudge_ ? secondsSinceEpoch(*lastAnyNudge_) : -63'114'076'800.0);
  Json counts = Json::object();
  for (const auto& [key, count] : surfacedCountByKey_) counts[key] = count;
  defaults.setDictionary(surfacedCountsKey, counts);
}

}  // namespace kestro
