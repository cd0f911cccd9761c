/*
 * Renews expired sessions of managed integration servers and restarts those servers, with a budget
 * that limits the attempts for each server. The registry asks through the installed policy whether
 * a failure is worth a heal, and if so starts one that refreshes the configuration and reloads the
 * server. Callers that want the same server at the same time share one flight, kept in healTasks_,
 * and all receive its result. An attempt is charged to healBudgets_ before the work starts and
 * forgiven only once the server is connected again.
 */
#include "app/mcp/composio_session_healer.h"

#include <QCoreApplication>
#include <QDir>

#include "app/base/clock.h"
#include "app/mcp/composio_session_provisioner.h"
#include "app/mcp/mcp_config_store.h"
#include "core/mcp/composio_session_auto_heal.h"

namespace kestro {

namespace Heal = ComposioSessionAutoHeal;

// The outer optional of `result` tells whether the heal has finished, the inner one whether it
// failed. Unset means still running, set but holding nothing means no error, and set with an error
// means failed.
struct ComposioSessionHealer::Flight {
  std::optional<std::optional<InvokeError>> result;
  std::vector<std::coroutine_handle<>> waiters;
};

// Lets a coroutine wait for a flight, or go straight on if the result is already there. It holds a
// share of the flight, so the result can be read even after the map entry is gone, and hands out a
// copy because several waiters read the same one.
struct ComposioSessionHealer::FlightWait {
  std::shared_ptr<Flight> flight;
  bool await_ready() const noexcept { return flight->result.has_value(); }
  void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
  std::optional<InvokeError> await_resume() const { return *flight->result; }
};

namespace {

// A coroutine of its own so that its arguments live in its frame. The configuration is loaded when
// the heal runs, so changes saved since the healer was built are included.
QCoro::Task<std::variant<MCPServerConfig, ComposioSessionError>> loadAndRefresh(ComposioSessionProvisioner* provisioner,
                                                                                 MCPConfigStore* store,
                                                                                 std::string serverID) {
  MCPServerConfig config = store->loadConfig();
  ComposioResult<MCPServerConfig> refreshed = co_await provisioner->refresh(serverID, std::move(config), true);
  co_return refreshed;
}

}  // namespace

ComposioSessionHealer::Refresh ComposioSessionHealer::refreshWith(ComposioSessionProvisioner& provisioner,
                                                                  MCPConfigStore& store) {
  // Holds plain pointers, so the provisioner and the store must outlive the returned function and
  // the heals it started. The lambda is no coroutine; it hands its captures on as arguments, so a
  // running heal does not depend on the lambda object.
  return [provisioner = &provisioner, store = &store](std::string serverID) {
    return loadAndRefresh(provisioner, store, std::move(serverID));
  };
}

ComposioSessionHealer::ComposioSessionHealer(MCPRegistry& registry, Refresh refresh, const Clock& clock,
                                             std::string appResourcePath, std::string supportEmail)
    : registry_(registry),
      refresh_(std::move(refresh)),
      clock_(clock),
      appResourcePath_(std::move(appResourcePath)),
      supportEmail_(std::move(supportEmail)) {}

ComposioSessionHealer::~ComposioSessionHealer() = default;

// The callbacks capture `this`, so the healer must stay alive as long as the registry may call
// them. A finished bootstrap clears all budgets, which gives each server a fresh set of attempts.
void ComposioSessionHealer::install() {
  registry_.setHealPolicy({
      .shouldHealDisconnectedServer = [this](const MCPRegistry&,
                                             const std::string& id) { return shouldHealDisconnectedServer(id); },
      .shouldAttemptAutoHeal = [this](const MCPRegistry&, const InvokeError& error,
                                      const std::string& id) { return shouldAttemptAutoHeal(error, id); },
      .healRecordingFailure = [this](MCPRegistry&, std::string id) { return healRecordingFailure(std::move(id)); },
      .didBootstrap = [this] { healBudgets_.clear(); },
  });
}

std::optional<ComposioHealBudget> ComposioSessionHealer::budget(const std::string& serverID) const {
  const auto it = healBudgets_.find(serverID);
  if (it == healBudgets_.end()) return std::nullopt;
  return it->second;
}

// Only looks and charges nothing. A server without a record has not been tried yet and is allowed.
bool ComposioSessionHealer::budgetAllows(const std::string& serverID) const {
  const auto it = healBudgets_.find(serverID);
  return it == healBudgets_.end() || it->second.allowsAttempt(clock_.now());
}

// Applies to managed servers that are unavailable; one that is connected or unknown to the
// registry is left alone.
bool ComposioSessionHealer::shouldHealDisconnectedServer(const std::string& serverID) const {
  if (!registry_.composioManagedIDs().count(serverID)) return false;
  const std::optional<MCPRegistry::ServerStatus> status = registry_.status(serverID);
  if (!status || status->kind != MCPRegistry::ServerStatus::Kind::unavailable) return false;
  // Any other reason (no session yet, a refused start) is healed only after an earlier attempt.
  if (!Heal::isAuthFailure(status->reason) && !healBudgets_.count(serverID)) return false;
  return budgetAllows(serverID);
}

bool ComposioSessionHealer::shouldAttemptAutoHeal(const InvokeError& error, const std::string& serverID) const {
  if (!registry_.composioManagedIDs().count(serverID)) return false;
  // A missing connection is judged by the server's recorded status, the next two kinds by the
  // error itself. Every kind is listed without a default, so a compiler can warn when a new one is
  // added.
  switch (error.kind) {
    case InvokeError::Kind::serverNotConnected: return shouldHealDisconnectedServer(serverID);
    case InvokeError::Kind::rpc: return Heal::isRpcAuthFailure(error.rpcError) && budgetAllows(serverID);
    case InvokeError::Kind::other: return Heal::isAuthFailure(error.text) && budgetAllows(serverID);
    case InvokeError::Kind::unknownTool:
    case InvokeError::Kind::nonMCPCall:
    case InvokeError::Kind::timeout:
    case InvokeError::Kind::cancelled: return false;
  }
  return false;
}

// Leaves the reason for a failed heal on the server's status. An error of another kind, or one
// without text, gets a general sentence, so the status is never blank.
QCoro::Task<std::optional<MCPInvokeError>> ComposioSessionHealer::healRecordingFailure(std::string serverID) {
  std::optional<InvokeError> failure = co_await refreshComposioSession(serverID);
  if (failure) {
    const std::string message = failure->kind == InvokeError::Kind::other && !failure->text.empty()
                                    ? failure->text
                                    : "The Composio session could not be renewed.";
    registry_.setUnavailable(serverID, message);
  }
  co_return failure;
}

// Starts a heal or joins the running one. If two calls fail together, the first charges one
// attempt and starts the work; the second waits for the same result and charges nothing.
QCoro::Task<std::optional<MCPInvokeError>> ComposioSessionHealer::refreshComposioSession(std::string serverID) {
  if (auto running = healTasks_.find(serverID); running != healTasks_.end()) {
    // Joins the heal in flight: no attempt of its own, and the starter cleans up.
    FlightWait wait{running->second};
    std::optional<InvokeError> joined = co_await wait;
    co_return joined;
  }
  const WallTime now = clock_.now();
  const auto existing = healBudgets_.find(serverID);
  // With the budget used up nothing is started, and the server's status says so, even for a caller
  // that does not record failures itself.
  if (existing != healBudgets_.end() && !existing->second.allowsAttempt(now)) {
    registry_.setUnavailable(serverID, std::string(Heal::healExhaustedMessage));
    co_return InvokeError::other(std::string(Heal::healExhaustedMessage));
  }
  // Charged before the work begins, so a heal that fails, or never gets an answer, still counts.
  if (existing != healBudgets_.end()) {
    existing->second = existing->second.recordingAttempt(now);
  } else {
    healBudgets_.emplace(serverID, ComposioHealBudget::first(now));
  }
  auto flight = std::make_shared<Flight>();
  // Must precede runHeal: a QCoro task starts running as soon as it is called, and a request for
  // the same server arriving meanwhile has to find this flight.
  healTasks_[serverID] = flight;
  // Runs on by itself; every caller, this one included, waits on the flight.
  QCoro::Task<> running = runHeal(flight, serverID);
  FlightWait wait{flight};
  std::optional<InvokeError> result = co_await wait;
  const std::optional<MCPRegistry::ServerStatus> status = registry_.status(serverID);
  // No error is not enough to clear the budget, because a reload can end without one while the
  // server is still unavailable. Clearing it then would allow endless attempts.
  if (!result && status && status->kind == MCPRegistry::ServerStatus::Kind::connected) healBudgets_.erase(serverID);
  // Compares the flight as well as the id, so that only this call's own entry is removed.
  if (auto it = healTasks_.find(serverID); it != healTasks_.end() && it->second == flight) healTasks_.erase(it);
  co_return result;
}

// Takes the flight and the id by value, so both last until the end. Each way out has to call
// finish(), otherwise the waiters would stay suspended.
QCoro::Task<> ComposioSessionHealer::runHeal(std::shared_ptr<Flight> flight, std::string serverID) {
  std::variant<MCPServerConfig, ComposioSessionError> refreshed = co_await refresh_(serverID);
  if (const auto* error = std::get_if<ComposioSessionError>(&refreshed)) {
    // A missing key gets a message of its own; other errors are described with the support
    // address.
    const std::string text = error->kind == ComposioSessionError::Kind::missingAPIKey
                                 ? std::string(Heal::missingAPIKeyMessage)
                                 : error->description(supportEmail_);
    finish(flight, InvokeError::other(text));
    co_return;
  }
  const MCPServerConfig resolved =
      std::get<MCPServerConfig>(refreshed).resolved(appResourcePath_, QDir::homePath().toStdString());
  // A restart that leaves the server unavailable still ends the heal: the budget then stays.
  std::vector<std::string> noExtraRoots;
  co_await registry_.reload(serverID, resolved, noExtraRoots, false);
  finish(flight, std::nullopt);
}

void ComposioSessionHealer::finish(const std::shared_ptr<Flight>& flight, std::optional<InvokeError> result) {
  // Set before any waiter is scheduled, since a resumed waiter reads the result without checking
  // that it is there.
  flight->result = std::move(result);
  // The list is emptied as it is taken, so no handle can be resumed twice. Resuming goes through
  // the event loop, so waiters run after this function has returned and not inside its loop.
  for (std::coroutine_handle<> waiter : std::exchange(flight->waiters, {})) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
  }
}

QCoro::Task<> ComposioSessionHealer::healExpiredComposioSessions() {
  // The ids are copied first, because each heal suspends and the registry's entries may change in
  // the meantime.
  std::vector<std::string> ids;
  for (const MCPRegistry::StatusEntry& entry : registry_.statusForUI()) ids.push_back(entry.serverID);
  for (const std::string& id : ids) {
    // Checked when the server's turn comes, not up front, since an earlier heal in this loop may
    // have taken a while and the state may be different now.
    if (!shouldHealDisconnectedServer(id)) continue;
    // Servers are healed one after another. A failure is already on the server's status at this
    // point, so it is dropped here and the loop goes on to the next server.
    std::optional<InvokeError> ignored = co_await healRecordingFailure(id);
    (void)ignored;
  }
}

}  // namespace kestro
