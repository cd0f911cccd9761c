#include "app/mcp/composio_session_provisioner.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "app/base/user_defaults.h"
#include "app/mcp/composio_device_identity.h"
#include "app/mcp/managed_composio_session.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_secret_store.h"
#include "core/text/text.h"

namespace kestro {

namespace P = ComposioProvisioner;

std::string UserDefaultsProvisioningEnvironment::deviceUserID() {
  return ComposioDeviceIdentity::deviceUserID(defaults_);
}

bool UserDefaultsProvisioningEnvironment::flag(const std::string& key) {
  return defaults_.boolValue(key).value_or(false);
}

void UserDefaultsProvisioningEnvironment::setFlag(const std::string& key) { defaults_.setBool(key, true); }

std::variant<MCPServerConfig, std::string> ComposioSessionProvisioner::writeChanges(const MCPServerConfig& before,
                                                                                   const MCPServerConfig& after) {
  return deps_.store.update([&](MCPServerConfig& fresh) {
    for (const auto& [id, entry] : after.mcpServers) {
      const auto old = before.mcpServers.find(id);
      if (old == before.mcpServers.end() || old->second != entry) fresh.mcpServers[id] = entry;
    }
    for (const auto& [id, entry] : before.mcpServers) {
      if (!after.mcpServers.count(id)) fresh.mcpServers.erase(id);
    }
  });
}

QCoro::Task<std::optional<std::string>> ComposioSessionProvisioner::ownKey(std::string serverID) {
  MCPSecretStore* secrets = &deps_.secrets;
  auto reading = QtConcurrent::run([secrets, serverID] { return secrets->token(serverID); });
  std::optional<std::string> key = co_await reading;
  co_return key;
}

QCoro::Task<ComposioResult<MintedSession>> ComposioSessionProvisioner::mintSessionURL(std::string serverID,
                                                                                       std::string userId,
                                                                                       std::vector<std::string> toolkits) {
  std::optional<ComposioSessionError> ownKeyError;
  if (std::optional<std::string> key = co_await ownKey(serverID)) {
    ComposioResult<std::string> minted = co_await deps_.client.createSession(*key, userId, toolkits);
    if (auto* url = std::get_if<std::string>(&minted)) co_return MintedSession{*url, ComposioSessionSource::userKey};
    ownKeyError = std::get<ComposioSessionError>(minted);
    deps_.environment.say("Composio: own key failed for '" + serverID + "' (" + describe(*ownKeyError) +
                          ") \u2014 trying Kestro.");
  }
  ManagedComposioSession::Outcome outcome = co_await ManagedComposioSession::createSessionOutcome(deps_.account, toolkits);
  if (auto* url = std::get_if<std::string>(&outcome)) co_return MintedSession{*url, ComposioSessionSource::managed};
  if (ownKeyError) co_return *ownKeyError;
  // The key may have been stored while the account was asked.
  if (std::optional<std::string> key = co_await ownKey(serverID)) {
    ComposioResult<std::string> minted = co_await deps_.client.createSession(*key, userId, toolkits);
    if (auto* url = std::get_if<std::string>(&minted)) co_return MintedSession{*url, ComposioSessionSource::userKey};
    co_return std::get<ComposioSessionError>(minted);
  }
  co_return ComposioSessionError::managedUnavailable(std::get<ManagedComposioFailure>(outcome));
}

QCoro::Task<MCPServerConfig> ComposioSessionProvisioner::prepareForBootstrap(MCPServerConfig config) {
  P::Environment& env = deps_.environment;
  P::Changed step = P::ensureDefaultEntry(config, env);
  bool changed = step.changed;
  for (auto rule : {&P::migrate, &P::migrateLegacyGmailDefaultIfNeeded, &P::migrateToMultiAccountSessionsIfNeeded}) {
    step = rule(step.config, env);
    changed = changed || step.changed;
  }
  MCPServerConfig prepared = std::move(step.config);

  std::vector<std::string> ids;
  for (const auto& [id, entry] : prepared.mcpServers) ids.push_back(id);
  for (const std::string& id : ids) {
    const MCPServerEntry entry = prepared.mcpServers.at(id);
    if (!entry.composio || !entry.enabled || !P::isEmptyURL(entry.url)) continue;
    ComposioResult<MintedSession> minted = co_await mintSessionURL(id, entry.composio->userId, entry.composio->toolkits);
    if (const auto* error = std::get_if<ComposioSessionError>(&minted)) {
      env.say("Composio: failed to provision '" + id + "': " + describe(*error));
      continue;
    }
    const MintedSession& session = std::get<MintedSession>(minted);
    if (auto it = prepared.mcpServers.find(id); it != prepared.mcpServers.end()) P::applySession(it->second, session);
    changed = true;
    env.say("Composio: provisioned session for '" + id + "' (" + std::string(rawValue(session.source)) + ").");
  }
  if (!changed) co_return prepared;
  std::variant<MCPServerConfig, std::string> written = writeChanges(config, prepared);
  if (auto* onDisk = std::get_if<MCPServerConfig>(&written)) co_return std::move(*onDisk);
  co_return prepared;  // the minted URLs still serve this run
}

QCoro::Task<ComposioSessionProvisioner::ConfigResult> ComposioSessionProvisioner::refresh(std::string serverID,
                                                                                           MCPServerConfig config,
                                                                                           bool persist) {
  MCPServerConfig adopted = P::migrate(config, deps_.environment).config;
  const auto it = adopted.mcpServers.find(serverID);
  if (it == adopted.mcpServers.end() || !it->second.composio) co_return adopted;
  const ComposioProvisioning provisioning = *it->second.composio;
  ComposioResult<MintedSession> minted = co_await mintSessionURL(serverID, provisioning.userId, provisioning.toolkits);
  if (auto* error = std::get_if<ComposioSessionError>(&minted)) co_return *error;
  const MintedSession session = std::get<MintedSession>(minted);
  P::applySession(adopted.mcpServers[serverID], session);
  if (persist) {
    std::variant<MCPServerConfig, std::string> written = writeChanges(config, adopted);
    if (auto* why = std::get_if<std::string>(&written)) co_return ComposioSessionError::configurationWrite(*why);
    adopted = std::get<MCPServerConfig>(std::move(written));
  }
  deps_.environment.say("Composio: refreshed session for '" + serverID + "' (" + std::string(rawValue(session.source)) +
                        ").");
  co_return adopted;
}

QCoro::Task<ComposioSessionProvisioner::ConfigResult> ComposioSessionProvisioner::refreshAll(MCPServerConfig config) {
  MCPServerConfig current = P::migrate(config, deps_.environment).config;
  std::vector<std::string> ids;
  for (const auto& [id, entry] : current.mcpServers) {
    if (entry.composio) ids.push_back(id);
  }
  std::optional<ComposioSessionError> firstError;
  for (const std::string& id : ids) {
    ConfigResult refreshed = co_await refresh(id, current, false);
    if (auto* error = std::get_if<ComposioSessionError>(&refreshed)) {
      deps_.environment.say("Composio: refresh failed for '" + id + "': " + describe(*error));
      if (!firstError) firstError = *error;
      continue;
    }
    current = std::get<MCPServerConfig>(std::move(refreshed));
  }
  std::variant<MCPServerConfig, std::string> written = writeChanges(config, current);
  if (auto* why = std::get_if<std::string>(&written)) co_return ComposioSessionError::configurationWrite(*why);
  if (firstError) co_return *firstError;
  co_return std::get<MCPServerConfig>(std::move(written));
}

QCoro::Task<ComposioSessionProvisioner::ConfigResult> ComposioSessionProvisioner::connect(std::string apiKey,
                                                                                           MCPServerConfig config) {
  const std::string key = text::trimmed(apiKey);
  if (key.empty()) co_return ComposioSessionError::missingAPIKey();
  MCPServerConfig adopted = P::migrate(config, deps_.environment).config;
  const std::string serverID =
      P::firstManagedServerID(adopted, deps_.environment).value_or(P::availableServerID(adopted));
  if (auto it = adopted.mcpServers.find(serverID); it != adopted.mcpServers.end()) {
    it->second.enabled = true;
  } else {
    adopted.mcpServers[serverID] = P::defaultEntry(deps_.environment);
  }
  // A key that was not stored would leave an entry no one can mint for: nothing goes further.
  MCPSecretStore* secrets = &deps_.secrets;
  auto saving = QtConcurrent::run([secrets, key, serverID] { return secrets->saveToken(key, serverID); });
  const std::optional<std::string> refused = co_await saving;
  if (refused) {
    co_return ComposioSessionError::secretStore("Couldn't store the Composio API key: " + *refused);
  }
  std::variant<MCPServerConfig, std::string> written = writeChanges(config, adopted);
  if (auto* why = std::get_if<std::string>(&written)) co_return ComposioSessionError::configurationWrite(*why);
  MCPServerConfig onDisk = std::get<MCPServerConfig>(std::move(written));
  ConfigResult refreshed = co_await refresh(serverID, std::move(onDisk), true);
  co_return refreshed;
}

ConnectedAppProvisioner::Cleared ComposioSessionProvisioner::clearManagedSessions(const McpConfig& config) {
  const std::optional<MCPServerConfig> ours = MCPConfigSnapshot::configOf(config);
  if (!ours) return {config, {}};
  P::Cleared cleared = P::clearManagedSessions(*ours, deps_.environment);
  return {MCPConfigSnapshot::make(std::move(cleared.config)), std::move(cleared.clearedIDs)};
}

ConnectedAppProvisioner::Ensured ComposioSessionProvisioner::ensureDefaultEntry(const McpConfig& config) {
  const std::optional<MCPServerConfig> ours = MCPConfigSnapshot::configOf(config);
  if (!ours) return {config, false};
  P::Changed ensured = P::ensureDefaultEntry(*ours, deps_.environment);
  return {MCPConfigSnapshot::make(std::move(ensured.config)), ensured.changed};
}

QCoro::Task<ConnectedAppProvisioner::Renewed> ComposioSessionProvisioner::refreshAll(McpConfig config) {
  std::optional<MCPServerConfig> ours = MCPConfigSnapshot::configOf(config);
  if (!ours) co_return Renewed{nullptr, std::string("The MCP configuration could not be read.")};
  ConfigResult renewed = co_await refreshAll(std::move(*ours));
  if (auto* error = std::get_if<ComposioSessionError>(&renewed)) co_return Renewed{nullptr, describe(*error)};
  co_return Renewed{MCPConfigSnapshot::make(std::get<MCPServerConfig>(std::move(renewed))), std::nullopt};
}

}  // namespace kestro
