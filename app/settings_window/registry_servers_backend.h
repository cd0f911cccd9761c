#pragma once
// The servers section over the application's own registry, configuration file, secret store and
// connected-app provisioning environment. Secret-store calls block on D-Bus, so they run on the
// thread pool and are awaited.

#include <string>

#include "app/settings_window/mcp_servers_model.h"
#include "core/mcp/composio_provisioner.h"

namespace kestro {

class MCPConfigStore;
class MCPSecretStore;

class RegistryServersBackend final : public MCPServersBackend {
 public:
  RegistryServersBackend(MCPRegistry& registry, MCPConfigStore& store, MCPSecretStore& secrets,
                         ComposioProvisioner::Environment& environment, std::string resourcesFolder);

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

 private:
  MCPRegistry& registry_;
  MCPConfigStore& store_;
  MCPSecretStore& secrets_;
  ComposioProvisioner::Environment& environment_;
  std::string resourcesFolder_;
};

}  // namespace kestro
