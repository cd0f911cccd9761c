/*
 * Carries out the servers section's requests by forwarding them to the registry, configuration
 * store, provisioner and toolkit cache. Secret-store work instead follows one pattern: a lambda
 * with its own copies of the arguments runs through QtConcurrent, and the coroutine suspends until
 * the future finishes. No state is kept here beyond the services handed in, so results come
 * straight from them. Arguments of the coroutines are taken by value, since a reference could
 * dangle once the caller moves on during a suspension.
 */
#include "app/settings_window/registry_servers_backend.h"

#include <QCoroFuture>
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include "app/mcp/composio_catalog_cache.h"
#include "app/mcp/composio_session_provisioner.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_secret_store.h"

namespace kestro {

RegistryServersBackend::RegistryServersBackend(Services services) : s_(std::move(services)) {}

MCPServerConfig RegistryServersBackend::load() { return s_.store.loadConfig(); }

std::variant<MCPServerConfig, std::string> RegistryServersBackend::update(
    const std::function<void(MCPServerConfig&)>& change) {
  return s_.store.update(change);
}

// Answers a separate resolved configuration and leaves the argument as it is, so the unresolved
// form remains available for storing.
MCPServerConfig RegistryServersBackend::resolved(const MCPServerConfig& config) {
  return config.resolved(s_.resourcesFolder, QDir::homePath().toStdString());
}

QCoro::Task<> RegistryServersBackend::shutdownAll() { co_await s_.registry.shutdownAll(); }

QCoro::Task<> RegistryServersBackend::bootstrap(MCPServerConfig resolved) {
  // A named local lives in the coroutine frame until bootstrap has finished, so it stays valid
  // across the suspension even if it is taken by reference.
  std::vector<std::string> noExtraRoots;
  co_await s_.registry.bootstrap(std::move(resolved), noExtraRoots, false);
}

std::vector<MCPRegistry::StatusEntry> RegistryServersBackend::statusForUI() { return s_.registry.statusForUI(); }

QCoro::Task<std::optional<std::string>> RegistryServersBackend::saveToken(std::string serverID, std::string token) {
  // The job captures the store's address rather than this, so it does not touch the backend
  // object; the store itself must live until the job ends.
  MCPSecretStore* secrets = &s_.secrets;
  // The store takes the token first and the server ID second, the reverse of this method. Both are
  // strings, so the compiler would not notice a swap.
  auto saving = QtConcurrent::run([secrets, serverID, token] { return secrets->saveToken(token, serverID); });
  co_return co_await saving;
}

QCoro::Task<> RegistryServersBackend::deleteToken(std::string serverID) {
  MCPSecretStore* secrets = &s_.secrets;
  auto deleting = QtConcurrent::run([secrets, serverID] { secrets->deleteToken(serverID); });
  // There is no result to return, but awaiting the future means a caller that awaits this task
  // continues only after the deletion call has returned.
  co_await deleting;
}

QCoro::Task<bool> RegistryServersBackend::hasToken(std::string serverID) {
  MCPSecretStore* secrets = &s_.secrets;
  // Only the presence of a token leaves the worker thread, not the token; token() below is the
  // call that hands out the value.
  auto reading = QtConcurrent::run([secrets, serverID] { return secrets->token(serverID).has_value(); });
  co_return co_await reading;
}

QCoro::Task<MCPConfigImporter::SecretsMoved> RegistryServersBackend::moveSecrets(MCPConfigImporter::Entries entries) {
  MCPSecretStore* secrets = &s_.secrets;
  // The entries are copied into the job, so the worker does not share them with the coroutine.
  auto moving = QtConcurrent::run([secrets, entries] { return MCPConfigImporter::moveSecrets(entries, *secrets); });
  co_return co_await moving;
}

std::optional<std::string> RegistryServersBackend::firstManagedServerID(const MCPServerConfig& config) {
  return ComposioProvisioner::firstManagedServerID(config, s_.environment);
}

std::optional<std::string> RegistryServersBackend::refusalReason(const MCPServerEntry& entry) {
  MCPServerConfig one;
  // The entry is wrapped in a configuration of one, under a throwaway key, so that it is resolved
  // exactly as a full configuration would be before the registry judges it. at() throws if that
  // key does not survive resolving.
  one.mcpServers["entry"] = entry;
  return s_.registry.refusalReason(resolved(one).mcpServers.at("entry"));
}

QCoro::Task<MCPServerConfig> RegistryServersBackend::prepareForBootstrap(MCPServerConfig config) {
  MCPServerConfig prepared = co_await s_.provisioner.prepareForBootstrap(std::move(config));
  co_return prepared;
}

QCoro::Task<MCPServersBackend::Provisioned> RegistryServersBackend::connectComposio(std::string apiKey,
                                                                                  MCPServerConfig config) {
  Provisioned connected = co_await s_.provisioner.connect(std::move(apiKey), std::move(config));
  co_return connected;
}

QCoro::Task<MCPServersBackend::Provisioned> RegistryServersBackend::refreshComposio(std::string serverID,
                                                                                  MCPServerConfig config) {
  Provisioned refreshed = co_await s_.provisioner.refresh(std::move(serverID), std::move(config), true);
  co_return refreshed;
}

QCoro::Task<MCPServersBackend::Provisioned> RegistryServersBackend::refreshAllComposio(MCPServerConfig config) {
  Provisioned refreshed = co_await s_.provisioner.refreshAll(std::move(config));
  co_return refreshed;
}

QCoro::Task<std::vector<ComposioToolkit>> RegistryServersBackend::toolkits(std::optional<std::string> apiKey) {
  std::vector<ComposioToolkit> listed = co_await s_.toolkits.toolkits(std::move(apiKey));
  co_return listed;
}

QCoro::Task<std::optional<std::string>> RegistryServersBackend::token(std::string serverID) {
  MCPSecretStore* secrets = &s_.secrets;
  auto reading = QtConcurrent::run([secrets, serverID] { return secrets->token(serverID); });
  co_return co_await reading;
}

}  // namespace kestro
