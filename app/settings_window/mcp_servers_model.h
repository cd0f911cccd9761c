#pragma once
// The state and the operations of the MCP servers section: the configuration as last written,
// each server's live status, whether a change or restart runs, and the one error line.
//
// Every change is one locked update of the file as it stands at that moment (so what the registry
// or the connected-app service wrote since stays), then the secret step, then a restart of all
// servers. Restarts never overlap: a change made while one runs is written at once and asks for
// one more restart, which starts from the file as it then stands. `busy` stays true until the last
// operation ends. The model lives on the main thread; its operations are tasks that never throw.

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/mcp/mcp_config_importer.h"
#include "app/mcp/mcp_registry.h"
#include "core/mcp/composio_provisioner.h"
#include "core/mcp/composio_session_error.h"
#include "core/mcp/mcp_catalog.h"
#include "core/mcp/mcp_server_config.h"

namespace kestro {

// What the section needs of the registry, the configuration store, the secret store and the
// connected-app provisioning; the real one is made over the application's shared services.
class MCPServersBackend {
 public:
  virtual ~MCPServersBackend() = default;
  virtual MCPServerConfig load() = 0;
  // The written configuration, or the sentence saying why the file could not be written.
  virtual std::variant<MCPServerConfig, std::string> update(const std::function<void(MCPServerConfig&)>& change) = 0;
  // The configuration with its placeholders filled in (resources folder, home).
  virtual MCPServerConfig resolved(const MCPServerConfig& config) = 0;
  virtual QCoro::Task<> shutdownAll() = 0;
  virtual QCoro::Task<> bootstrap(MCPServerConfig resolved) = 0;
  virtual std::vector<MCPRegistry::StatusEntry> statusForUI() = 0;
  // None when stored, else the store's reason.
  virtual QCoro::Task<std::optional<std::string>> saveToken(std::string serverID, std::string token) = 0;
  virtual QCoro::Task<> deleteToken(std::string serverID) = 0;
  virtual QCoro::Task<bool> hasToken(std::string serverID) = 0;
  // Imported credentials moved to the secret store (blocking: off the main thread).
  virtual QCoro::Task<MCPConfigImporter::SecretsMoved> moveSecrets(MCPConfigImporter::Entries entries) = 0;
  virtual std::optional<std::string> firstManagedServerID(const MCPServerConfig& config) = 0;
  // Why the registry would refuse to start this entry (resolved first); none when it would start.
  virtual std::optional<std::string> refusalReason(const MCPServerEntry& entry) = 0;

  // Connected apps: the integration-service entries' sessions. Each writes the entries it changed
  // onto the file as it then stands and answers what was written, or why it failed.
  using Provisioned = std::variant<MCPServerConfig, ComposioSessionError>;
  virtual ComposioProvisioner::Environment& provisioning() = 0;
  // The default entry when there is none, then a session for each enabled entry without one;
  // never fails (an entry that cannot be minted keeps no address).
  virtual QCoro::Task<MCPServerConfig> prepareForBootstrap(MCPServerConfig config) = 0;
  virtual QCoro::Task<Provisioned> connectComposio(std::string apiKey, MCPServerConfig config) = 0;
  virtual QCoro::Task<Provisioned> refreshComposio(std::string serverID, MCPServerConfig config) = 0;
  virtual QCoro::Task<Provisioned> refreshAllComposio(MCPServerConfig config) = 0;
  // The service's toolkits, listed with the key or through the account (empty: none to be had).
  virtual QCoro::Task<std::vector<ComposioToolkit>> toolkits(std::optional<std::string> apiKey) = 0;
  virtual QCoro::Task<std::optional<std::string>> token(std::string serverID) = 0;
};

class MCPServersModel final : public QObject {
  Q_OBJECT
 public:
  using Statuses = std::map<std::string, MCPRegistry::ServerStatus>;
  using Provisioned = MCPServersBackend::Provisioned;

  MCPServersModel(MCPServersBackend& backend, std::function<void()> onConfigChanged, QObject* parent = nullptr);

  const MCPServerConfig& config() const { return config_; }
  const Statuses& statuses() const { return statuses_; }
  bool loaded() const { return loaded_; }
  bool busy() const { return operations_ > 0; }
  const std::optional<std::string>& errorText() const { return errorText_; }
  bool hasOwnComposioKey() const { return hasOwnComposioKey_; }
  std::optional<std::string> refusalReason(const MCPServerEntry& entry) { return backend_.refusalReason(entry); }
  // The host is gone: operations still running end without calling it.
  void forgetHost() { onConfigChanged_ = nullptr; }

  QCoro::Task<> loadIfNeeded();
  QCoro::Task<> refreshStatuses();
  QCoro::Task<> addServer(std::string id, MCPServerEntry entry, std::optional<std::string> token);
  QCoro::Task<> updateServer(std::string id, MCPServerEntry entry, std::optional<std::string> token);
  QCoro::Task<> removeServer(std::string id);
  QCoro::Task<> setEnabled(std::string id, bool enabled);
  // A catalog record's entry (installed switched off) under the record's id.
  QCoro::Task<> installCatalogServer(MCPCatalogServer server, std::optional<std::string> token);
  // Credentials go to the secret store first; the file keeps their names only.
  QCoro::Task<> importEntries(MCPConfigImporter::Entries entries);

  // Connected apps. Each ends with a restart so the registry reaches the new session address,
  // except a key that could not start one (the servers then run on as before).
  QCoro::Task<> setUpManagedComposio();
  QCoro::Task<> connectComposio(std::string apiKey);
  QCoro::Task<> removeOwnComposioKey();
  QCoro::Task<> refreshComposioSession();
  QCoro::Task<> applyComposioToolkits(std::string serverID, std::vector<std::string> slugs);

  // What the connected-apps block and its toolkit sheet are built from.
  bool hasManagedEntries() { return ComposioProvisioner::hasManagedEntries(config_, backend_.provisioning()); }
  std::optional<std::string> firstManagedServerID() { return backend_.firstManagedServerID(config_); }
  std::vector<std::string> currentToolkits(const std::string& serverID) {
    return ComposioProvisioner::currentToolkits(serverID, config_, backend_.provisioning());
  }
  // The toolkits listed with the entry's own key, else through the account.
  QCoro::Task<std::vector<ComposioToolkit>> toolkitCatalog(std::string serverID);

 signals:
  // Anything shown changed.
  void changed();

 private:
  // Writes the change; false (with the error line set and the file's contents shown) when the
  // file could not be written.
  bool write(const std::function<void(MCPServerConfig&)>& change);
  QCoro::Task<> storeToken(const std::string& id, const std::optional<std::string>& token);
  // Restarts every server, or asks the running restart for one more.
  QCoro::Task<> restart();
  // Shows what a session operation wrote, else the file as it now stands, and restarts; answers
  // the failure's sentence.
  QCoro::Task<std::optional<std::string>> takeProvisioned(Provisioned result);
  void beginOperation();
  void endOperation();

  MCPServersBackend& backend_;
  std::function<void()> onConfigChanged_;
  MCPServerConfig config_;
  Statuses statuses_;
  bool loaded_ = false;
  int operations_ = 0;
  bool restarting_ = false;
  bool restartAgain_ = false;
  std::optional<std::string> errorText_;
  bool hasOwnComposioKey_ = false;
};

}  // namespace kestro
