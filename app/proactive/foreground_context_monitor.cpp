/*
 * Turns application switches into at most one chip per evaluation. Each switch restarts a timer,
 * and when it runs out, a chain of coroutines checks the session, looks for a catalog match and,
 * failing that, searches long-term memory for a project. The coroutines are static and hold a
 * guarded pointer, because the monitor may be destroyed while they wait. Both kinds of offer share
 * one map of last-shown times, held only in memory, so the cooldowns start afresh with each
 * monitor.
 */
#include "app/proactive/foreground_context_monitor.h"

#include <QtConcurrent/QtConcurrent>

#include <QCoro/QCoroFuture>

#include <set>

#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "core/memory/memory_store.h"
#include "core/mcp/mcp_suggestion_engine.h"
#include "core/proactive/proactive_engine.h"
#include "core/text/text.h"

namespace kestro {

namespace {

constexpr std::size_t kShortestName = 5;  // names of 4 characters or fewer never match

// Holds copies of the strings, so the result outlives the store that the worker opened.
struct Project {
  std::string id;
  std::string name;
};

// The oldest active project whose name (5 characters or more) the text mentions.
std::optional<Project> projectIn(const std::filesystem::path& database, const std::string& loweredText) {
  // The error code keeps a file system failure from throwing; like a missing file or a store that
  // won't open, it simply means no project.
  std::error_code ec;
  if (!std::filesystem::exists(database, ec)) return std::nullopt;
  auto store = MemoryStore::open(database);
  if (!store) return std::nullopt;
  auto projects = store.value().activeEntities(MemoryEntityKind::Project);
  if (!projects) return std::nullopt;
  for (const MemoryEntity& project : projects.value()) {
    if (text::characterCount(project.name) < kShortestName) continue;
    // This is a plain substring test, not a word match: a project called "Comet" is also found in
    // "comets - notes". The first match in the store's order wins.
    if (text::contains(loweredText, text::lowercased(project.name))) return Project{project.id, project.name};
  }
  return std::nullopt;
}

}  // namespace

ForegroundContextMonitor::ForegroundContextMonitor(SessionModel* session, ProactiveContext context,
                                                   platform::Workspace& workspace, Lookups lookups, std::int64_t ownPid,
                                                   QObject* parent)
    : QObject(parent),
      session_(session),
      context_(std::move(context)),
      workspace_(workspace),
      lookups_(std::move(lookups)),
      ownPid_(ownPid) {}

ForegroundContextMonitor::~ForegroundContextMonitor() { pending_.cancel(); }

void ForegroundContextMonitor::start() {
  connect(&workspace_, &platform::Workspace::applicationActivated, this, [this] { scheduleEvaluation(); });
}

bool ForegroundContextMonitor::automationAuthorized(const AppSettings& settings) { return settings.browserDevToolsPort() != 0; }

std::string ForegroundContextMonitor::workContextMessage(const std::string& projectName) {
  return "You've got " + projectName + " in front of you \u2014 want a hand picking it up?";
}

void ForegroundContextMonitor::scheduleEvaluation() {
  // Dropping the earlier timer makes a burst count once: switches at 0, 1 and 2 s lead to a single
  // evaluation at 3.5 s.
  pending_.cancel();
  QPointer<ForegroundContextMonitor> self(this);
  pending_ = context_.scheduler.after(debounceSeconds, [self] {
    if (self) evaluate(self);
  });
}

bool ForegroundContextMonitor::recentlyShown(const std::string& key, double withinSeconds) const {
  auto it = lastShownByKey_.find(key);
  if (it == lastShownByKey_.end()) return false;
  // The comparison is strict, so a key shown exactly 3600 s ago is free again under a 3600 s
  // cooldown.
  return std::chrono::duration<double>(context_.clock.now() - it->second).count() < withinSeconds;
}

// Wraps offer(), which has many early exits, so that the signal is sent from one place however the
// evaluation ended, unless the monitor is gone.
QCoro::Task<> ForegroundContextMonitor::evaluate(QPointer<ForegroundContextMonitor> self) {
  co_await offer(self);
  if (self) emit self->evaluated();
}

QCoro::Task<> ForegroundContextMonitor::offer(QPointer<ForegroundContextMonitor> self) {
  AppSettings& settings = self->context_.settings;
  if (!settings.ambientSuggestionsEnabled()) co_return;
  SessionModel* session = self->session_.data();
  if (!session || session->activeSession() || session->hudSuppressedByUser()) co_return;
  const std::optional<platform::RunningApplication> front = self->workspace_.frontmostApplication();
  if (!front) co_return;
  // A pid of 0 is not compared, so an application without a known process is still considered.
  if (front->pid != 0 && front->pid == self->ownPid_) co_return;
  // Empty strings become absent values, so the matcher is not handed an empty id or name as if it
  // were real.
  const std::optional<std::string> bundleID = front->id.empty() ? std::nullopt : std::optional<std::string>(front->id);
  const std::optional<std::string> appName = front->name.empty() ? std::nullopt : std::optional<std::string>(front->name);

  std::optional<std::string> domain;
  const bool browser = self->lookups_.frontmostBrowser && self->lookups_.frontmostBrowser().has_value();
  // The tab is asked for only when a browser is in front, the application has an id, the DevTools
  // port is set and a lookup was supplied; otherwise matching goes on without a domain.
  if (browser && bundleID && automationAuthorized(settings) && self->lookups_.currentTabHost) {
    std::optional<std::string> host = co_await self->lookups_.currentTabHost();
    // The monitor may have been destroyed during the wait, so it is checked before any member is
    // touched again.
    if (!self) co_return;
    if (host && !host->empty()) domain = std::move(host);
  }

  std::set<std::string> connected;
  if (self->lookups_.connectedServerIDs)
    for (std::string& id : self->lookups_.connectedServerIDs()) connected.insert(std::move(id));
  const MCPCatalog catalog = self->lookups_.catalog ? self->lookups_.catalog() : MCPCatalog{};
  const auto match = MCPSuggestionEngine::suggestByContext(bundleID, domain, appName, catalog, connected);
  // Memory is searched only when the catalog has no match. A match that is suppressed or still
  // cooling down ends the evaluation without trying a project.
  if (!match) {
    co_await evaluateWorkContext(self, domain, appName);
    co_return;
  }
  if (settings.isSuggestionSuppressed(match->triggerKey)) co_return;
  if (self->recentlyShown(match->triggerKey, integrationCooldownSeconds)) co_return;
  // Fetched again because the session may have gone during the wait above.
  session = self->session_.data();
  if (!session) co_return;
  const IntegrationSuggestion chip{match->server.id, match->server.name, match->contextLabel, match->triggerKey};
  // The cooldown starts only if the session accepted the chip, so a refused one can be offered at
  // the next switch.
  if (session->presentIntegrationSuggestion(chip)) self->lastShownByKey_[match->triggerKey] = self->context_.clock.now();
}

QCoro::Task<> ForegroundContextMonitor::evaluateWorkContext(QPointer<ForegroundContextMonitor> self,
                                                           std::optional<std::string> domain,
                                                           std::optional<std::string> appName) {
  AppSettings& settings = self->context_.settings;
  if (settings.proactiveMode() == ProactiveMode::off || !self->context_.memoryStoreEnabled()) co_return;
  SessionModel* session = self->session_.data();
  // A chip of either kind already on show is left alone.
  if (!session || session->proactiveChip() || session->integrationSuggestion()) co_return;

  std::vector<std::string> parts;
  if (self->lookups_.focusedWindowTitle)
    if (auto title = self->lookups_.focusedWindowTitle()) parts.push_back(*title);
  if (domain) parts.push_back(*domain);
  if (appName) parts.push_back(*appName);
  const std::string lowered = text::lowercased(text::join(parts, " "));
  // Names shorter than 5 characters never match, so a text of 4 or fewer cannot contain one and
  // the database need not be opened.
  if (text::characterCount(lowered) <= 4) co_return;

  const std::filesystem::path database = self->context_.memoryDatabase();
  // The worker gets copies of the path and the text and touches nothing of the monitor, which may
  // be destroyed meanwhile.
  QFuture<std::optional<Project>> lookingUp = QtConcurrent::run([database, lowered] { return projectIn(database, lowered); });
  std::optional<Project> project = co_await lookingUp;
  if (!self || !project) co_return;

  const std::string key = workContextKey(project->id);
  if (settings.isSuggestionSuppressed(key)) co_return;
  // The user turned down the stalled-project nudge about it: no offer about it either.
  if (settings.isSuggestionSuppressed(ProactiveEngine::triggerKey(project->id))) co_return;
  if (self->recentlyShown(key, workContextCooldownSeconds)) co_return;
  session = self->session_.data();
  if (!session) co_return;
  const ProactiveEngine::Suggestion offer{project->id, project->name, 0, key, workContextMessage(project->name)};
  session->presentProactiveSuggestion(offer);
  // The session may decline the offer, so the chip is read back, and the 8-hour cooldown starts
  // only if it carries this key.
  if (session->proactiveChip() && session->proactiveChip()->triggerKey == key)
    self->lastShownByKey_[key] = self->context_.clock.now();
}

}  // namespace kestro
