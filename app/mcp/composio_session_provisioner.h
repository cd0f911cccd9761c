#pragma once
// The session operations of integration-service (Composio) entries: minting a session URL (the
// user's own service key first, then the signed-in account), the start-up preparation (default
// entry, adoption, one-time migrations, then a session for every enabled entry without one),
// refreshing one or every entry, and connecting a key the user pastes. It is also the
// account side's `ConnectedAppProvisioner` (sign-out clearing, the default entry after sign-in,
// renewing every entry).
//
// Writes go through `MCPConfigStore::update`: the entries an operation changed land on a fresh
// load of the file, so an edit made meanwhile to another entry is kept. The operations answer
// the configuration as written (or, where a failed write is not an error, as computed).
// Within one call entries are minted one after another. Secret reads and writes run off the main
// thread; everything else on it. Diagnostic lines ("Composio: ...") go to the environment.

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/account/account_service_endpoint.h"
#include "app/account/connected_app_hooks.h"
#include "app/mcp/composio_session_client.h"
#include "core/mcp/composio_provisioner.h"
#include "core/mcp/composio_session_error.h"
#include "core/mcp/mcp_server_config.h"

namespace kestro {

class MCPConfigStore;
class MCPSecretStore;
class UserDefaults;

// The provisioner's world in the application: the device id and one-time flags in the user
// defaults, the build's marker domain, lines to standard output (or a sink).
class UserDefaultsProvisioningEnvironment final : public ComposioProvisioner::Environment {
 public:
  UserDefaultsProvisioningEnvironment(UserDefaults& defaults, std::string markerDomain, DiagnosticSink sink = {})
      : defaults_(defaults), markerDomain_(std::move(markerDomain)), sink_(std::move(sink)) {}
  std::string deviceUserID() override;
  bool flag(const std::string& key) override;
  void setFlag(const std::string& key) override;
  std::string markerDomain() override { return markerDomain_; }
  void say(const std::string& line) override { emitDiagnostic(sink_, line); }

 private:
  UserDefaults& defaults_;
  std::string markerDomain_;
  DiagnosticSink sink_;
};

class ComposioSessionProvisioner final : public ConnectedAppProvisioner {
 public:
  struct Dependencies {
    MCPConfigStore& store;
    MCPSecretStore& secrets;
    ComposioSessionClient client;   // the service with the user's key
    AccountServiceContext account;  // the account service
    ComposioProvisioner::Environment& environment;
    std::string supportEmail = std::string(kKestroSupportEmail);
  };
  using ConfigResult = ComposioResult<MCPServerConfig>;

  explicit ComposioSessionProvisioner(Dependencies dependencies) : deps_(std::move(dependencies)) {}

  // Never fails: an entry that cannot be minted keeps its empty URL; a failed write is ignored.
  QCoro::Task<MCPServerConfig> prepareForBootstrap(MCPServerConfig config);
  // A fresh session for one provisioned entry (enabled or not); an unknown or unprovisioned id
  // answers the adopted configuration untouched. With `persist` the file is written (a failed
  // write is the error).
  QCoro::Task<ConfigResult> refresh(std::string serverID, MCPServerConfig config, bool persist);
  // Every provisioned entry in turn; the file is written in every case (what succeeded is on disk
  // before the first failure is answered).
  QCoro::Task<ConfigResult> refreshAll(MCPServerConfig config);
  // Stores the pasted key for the first integration entry (or a new default one under a free id),
  // switches it on, writes the file and mints with the key. A blank key is `missingAPIKey`; a key
  // the secret store refuses fails the call before anything is written or minted.
  QCoro::Task<ConfigResult> connect(std::string apiKey, MCPServerConfig config);
  // The own key first, then the account; with both failing, the own key's error (the user
  // chose the key, so they see the service's answer) or the account's reason.
  QCoro::Task<ComposioResult<MintedSession>> mintSessionURL(std::string serverID, std::string userId,
                                                            std::vector<std::string> toolkits);

  // ConnectedAppProvisioner (configurations made by MCPConfigStore).
  Cleared clearManagedSessions(const McpConfig& config) override;
  Ensured ensureDefaultEntry(const McpConfig& config) override;
  QCoro::Task<Renewed> refreshAll(McpConfig config) override;

 private:
  // Lands the entries that differ between the two on a fresh load; the written configuration or
  // the writer's sentence.
  std::variant<MCPServerConfig, std::string> writeChanges(const MCPServerConfig& before, const MCPServerConfig& after);
  QCoro::Task<std::optional<std::string>> ownKey(std::string serverID);
  std::string describe(const ComposioSessionError& error) const { return error.description(deps_.supportEmail); }

  Dependencies deps_;
};

}  // namespace kestro
