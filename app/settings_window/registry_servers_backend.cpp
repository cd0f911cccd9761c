#include "app/settings_window/registry_servers_backend.h"

#include <QCoroFuture>
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_secret_store.h"

namespace kestro {

RegistryServersBackend::RegistryServersBackend(MCPRegistry& registry, MCPConfigStore& store, MCPSecretStore& secrets,
                                               ComposioProvisioner::Environment& environment,
                                               std::string resourcesFolder)
    : registry_(registry),
      store_(store),
      secrets_(secrets),
      environment_(environment),
      resourcesFolder_(std::move(resourcesFolder)) {}

MCPServerConfig RegistryServersBackend::load() { return store_.loadConfig(); }

std::variant<MCPServerConfig, std::string> RegistryServersBackend::update(
    const std::function<void(MCPServerConfig&)>& change) {
  return store_.update(change);
}

MCPServerConfig RegistryServersBackend::resolved(const MCPServerConfig& config) {
  return config.resolved(resourcesFolder_, QDir::homePath().toStdString());
}

QCoro::Task<> RegistryServersBackend::shutdownAll() { co_await registry_.shutdownAll(); }

QCoro::Task<> RegistryServersBackend::bootstrap(MCPServerConfig resolved) {
  std::vector<std::string> noExtraRoots;
  co_await registry_.bootstrap(std::move(resolved), noExtraRoots, false);
}

std::vector<MCPRegistry::StatusEntry> RegistryServersBackend::statusForUI() { return registry_.statusForUI(); }

QCoro::Task<std::optional<std::string>> RegistryServersBackend::saveToken(std::string serverID, std::string token) {
  MCPSecretStore* secrets = &secrets_;
  auto saving = QtConcurrent::run([secrets, serverID, token] { return secrets->saveToken(token, serverID); });
  co_return co_await saving;
}

QCoro::Task<> RegistryServersBackend::deleteToken(std::string serverID) {
  MCPSecretStore* secrets = &secrets_;
  auto deleting = QtConcurrent::run([secrets, serverID] { secrets->deleteToken(serverID); });
  co_await deleting;
}

QCoro::Task<bool> RegistryServersBackend::hasToken(std::string serverID) {
  MCPSecretStore* secrets = &secrets_;
  auto reading = QtConcurrent::run([secrets, serverID] { return secrets->token(serverID).has_value(); });
  co_return co_await reading;
}

QCoro::Task<MCPConfigImporter::SecretsMoved> RegistryServersBackend::moveSecrets(MCPConfigImporter::Entries entries) {
  MCPSecretStore* secrets = &secrets_;
  auto moving = QtConcurrent::run([secrets, entries] { return MCPConfigImporter::moveSecrets(entries, *secrets); });
  co_return co_await moving;
}

std::optional<std::string> RegistryServersBackend::firstManagedServerID(const MCPServerConfig& config) {
  return ComposioProvisioner::firstManagedServerID(config, environment_);
}

std::optional<std::string> RegistryServersBackend::refusalReason(const MCPServerEntry& entry) {
  MCPServerConfig one;
  one.mcpServers["entry"] = entry;
  return registry_.refusalReason(resolved(one).mcpServers.at("entry"));
}

}  // namespace kestro
