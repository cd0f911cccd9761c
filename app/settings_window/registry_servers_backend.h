/*
 * Declares the adapter that lets the servers section work through the MCPServersBackend interface
 * while the real services stay elsewhere. Plain return types answer at once on the calling thread,
 * and the QCoro::Task ones have to be awaited for their result.
 */
#pragma once
// The servers section over the application's own registry, configuration file, secret store and
// connected-app provisioning environment. Secret-store calls block on D-Bus, so they run on the
// thread pool and are awaited.

#include <string>

#include "app/settings_window/mcp_servers_model.h"
#include "core/mcp/composio_provisioner.h"

namespace kestro {

// Forward declarations are enough here because Services holds these types by reference only.
class ComposioCatalogCache;
class ComposioSessionProvisioner;
class MCPConfigStore;
class MCPSecretStore;

class RegistryServersBackend final : public MCPServersBackend {
 public:
  // Nothing but the folder string is owned. The referenced objects must outlive the backend and
  // any task still running, since pool jobs keep using the secret store.
  struct Services {
    MCPRegistry& registry;
    MCPConfigStore& store;
    MCPSecretStore& secrets;
    ComposioProvisioner::Environment& environment;
    ComposioSessionProvisioner& provisioner;
    ComposioCatalogCache& toolkits;
    // Kept by value and passed to resolved() along with the home folder.
    std::string resourcesFolder;
  };
  explicit RegistryServersBackend(Services services);

  MCPServerConfig load() override;
  std::variant<MCPServerConfig, std::string> update(const std::function<void(MCPServerConfig&)>& change) override;
  MCPServerConfig resolved(const MCPServerConfig& config) override;
  QCoro::Task<> shutdownAll() override;
  QCoro::Task<> bootstrap(MCPServerConfig resolved) override;
  std::vector<MCPRegistry::StatusEntry> statusForUI() override;
  QCoro::Task<std::optional<std::string>> saveToken(std::string serverID, std::string token) override;
  QCoro::Task<> deleteToken(std::string serverID) override;
  QCoro::Task<bool> hasToken(std::string serverID) override;
  QCoro::Task<MCPConfigImporter::SecretsMoved> moveSecrets(MCPConfigImporter::Entries entries) override;
  std::optional<std::string> firstManagedServerID(const MCPServerConfig& config) override;
  std::optional<std::string> refusalReason(const MCPServerEntry& entry) override;
  // Hands out the same environment object that firstManagedServerID() consults, not a copy, so
  // changes made through it are seen there.
  ComposioProvisioner::Environment& provisioning() override { return s_.environment; }
  QCoro::Task<MCPServerConfig> prepareForBootstrap(MCPServerConfig config) override;
  QCoro::Task<Provisioned> connectComposio(std::string apiKey, MCPServerConfig config) override;
  QCoro::Task<Provisioned> refreshComposio(std::string serverID, MCPServerConfig config) override;
  QCoro::Task<Provisioned> refreshAllComposio(MCPServerConfig config) override;
  QCoro::Task<std::vector<ComposioToolkit>> toolkits(std::optional<std::string> apiKey) override;
  QCoro::Task<std::optional<std::string>> token(std::string serverID) override;

 private:
  Services s_;
};

}  // namespace kestro
