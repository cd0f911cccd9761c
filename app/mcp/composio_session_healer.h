#pragma once
// Healing of integration-service (Composio) servers whose session expired: when such a server's
// start or one of its tool calls fails with an authentication failure ("HTTP 401", or JSON-RPC
// code 401), a fresh session is minted, saved and the server restarted, and the registry retries
// the call once. It plugs into the registry as its `HealPolicy`.
//
// - Only servers whose entry is provisioned by the service (`composioManagedIDs`) are healed.
// - A budget bounds the work per server: at most 3 heals in a 600-second window
//   (`ComposioHealBudget`); a heal that ends with the server connected forgets the budget, and
//   every bootstrap starts all budgets afresh. A request past the budget marks the server
//   unavailable with the heal-exhausted text.
// - Heals of one server requested at the same time share one attempt: one mint, one restart;
//   only the first request counts against the budget.
// - At launch, right after bootstrap, the servers whose start failed with "HTTP 401" are healed
//   one after another.
//
// Main thread, like the registry.

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/mcp/mcp_registry.h"
#include "core/mcp/composio_heal_budget.h"
#include "core/mcp/composio_session_error.h"

namespace kestro {

class Clock;
class ComposioSessionProvisioner;
class MCPConfigStore;

class ComposioSessionHealer {
 public:
  using InvokeError = MCPInvokeError;
  // Mints a fresh session for the server and saves it; the saved configuration (unresolved).
  using Refresh = std::function<QCoro::Task<std::variant<MCPServerConfig, ComposioSessionError>>(std::string serverID)>;
  // Loads the configuration and refreshes the server's session with persisting on.
  static Refresh refreshWith(ComposioSessionProvisioner& provisioner, MCPConfigStore& store);

  // Everything must outlive the healer.
  ComposioSessionHealer(MCPRegistry& registry, Refresh refresh, const Clock& clock, std::string appResourcePath,
                        std::string supportEmail = std::string(kKestroSupportEmail));
  ~ComposioSessionHealer();
  ComposioSessionHealer(const ComposioSessionHealer&) = delete;
  ComposioSessionHealer& operator=(const ComposioSessionHealer&) = delete;

  // Becomes the registry's heal policy.
  void install();
  // At launch, after bootstrap: heals each integration server that start-up left unavailable
  // with an authentication failure, one after another; failures stay in the servers' statuses.
  QCoro::Task<> healExpiredComposioSessions();

  bool shouldHealDisconnectedServer(const std::string& serverID) const;
  bool shouldAttemptAutoHeal(const InvokeError& error, const std::string& serverID) const;
  // Heals; on failure the server (when it has a handle) is unavailable with the failure's text,
  // which is also answered.
  QCoro::Task<std::optional<InvokeError>> healRecordingFailure(std::string serverID);

  std::optional<ComposioHealBudget> budget(const std::string& serverID) const;
  bool isHealing(const std::string& serverID) const { return healTasks_.count(serverID) != 0; }

 private:
  struct Flight;
  struct FlightWait;

  bool budgetAllows(const std::string& serverID) const;
  QCoro::Task<std::optional<InvokeError>> refreshComposioSession(std::string serverID);
  QCoro::Task<> runHeal(std::shared_ptr<Flight> flight, std::string serverID);
  void finish(const std::shared_ptr<Flight>& flight, std::optional<InvokeError> result);

  MCPRegistry& registry_;
  Refresh refresh_;
  const Clock& clock_;
  std::string appResourcePath_;
  std::string supportEmail_;
  std::map<std::string, ComposioHealBudget> healBudgets_;
  std::map<std::string, std::shared_ptr<Flight>> healTasks_;
};

}  // namespace kestro
