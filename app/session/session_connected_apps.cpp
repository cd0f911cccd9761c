/*
 * Connects the session's lookups to the shared MCP registry, configuration, secret and catalog
 * objects. Nothing is read while the lookups are built: each one is a callable that asks its
 * source when it is called, so the answer follows the state of that moment.
 */
#include "app/session/session_connected_apps.h"

#include "app/mcp/composio_catalog_cache.h"
#include "app/mcp/mcp_builtin_catalog.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_registry.h"
#include "app/mcp/mcp_secret_store.h"

namespace kestro::SessionConnectedApps {

namespace {

QCoro::Task<std::vector<std::string>> connectedServers() {
  std::vector<std::string> ids;
  for (const MCPRegistry::StatusEntry& entry : MCPRegistry::shared().statusForUI())
    if (entry.status.kind == MCPRegistry::ServerStatus::Kind::connected) ids.push_back(entry.serverID);
  co_return ids;
}

}  // namespace

SuggestionLookups sharedLookups(ComposioProvisioner::Environment& environment) {
  SuggestionLookups lookups;
  lookups.connectedServerIDs = connectedServers;
  lookups.catalog = [] { return MCPBuiltinCatalog::builtIn(); };
  // The lambda keeps this raw pointer, so the environment must outlive every copy of the returned
  // lookups.
  ComposioProvisioner::Environment* env = &environment;
  lookups.integrationEntry = [env]() -> std::optional<SuggestionLookups::IntegrationEntry> {
    const MCPServerConfig config = MCPConfigStore::shared().loadConfig();
    // The id and its toolkits come from one loaded config, so both describe the same
    // configuration.
    const std::optional<std::string> id = ComposioProvisioner::firstManagedServerID(config, *env);
    if (!id) return std::nullopt;
    return SuggestionLookups::IntegrationEntry{*id, ComposioProvisioner::currentToolkits(*id, config, *env),
                                               MCPSecretStore::shared().token(*id)};
  };
  lookups.toolkits = [](std::optional<std::string> apiKey) {
    return ComposioCatalogCache::shared().toolkits(std::move(apiKey));
  };
  return lookups;
}

std::function<std::unordered_set<std::string>()> sharedIntegrationServerIDs() {
  return [] {
    // Copied into a new set, so later registry changes don't alter what the caller holds.
    const std::set<std::string>& ids = MCPRegistry::shared().composioManagedIDs();
    return std::unordered_set<std::string>(ids.begin(), ids.end());
  };
}

}  // namespace kestro::SessionConnectedApps
