#include "app/settings_window/mcp_servers_model.h"

#include "core/text/text.h"

namespace kestro {

MCPServersModel::MCPServersModel(MCPServersBackend& backend, std::function<void()> onConfigChanged, QObject* parent)
    : QObject(parent), backend_(backend), onConfigChanged_(std::move(onConfigChanged)) {}

QCoro::Task<> MCPServersModel::loadIfNeeded() {
  if (loaded_) co_return;
  config_ = backend_.load();
  emit changed();
  co_await refreshStatuses();
  loaded_ = true;
  emit changed();
  if (onConfigChanged_) onConfigChanged_();
}

QCoro::Task<> MCPServersModel::refreshStatuses() {
  Statuses statuses;
  for (const auto& entry : backend_.statusForUI()) statuses[entry.serverID] = entry.status;
  statuses_ = std::move(statuses);
  bool ownKey = false;
  if (const auto managed = backend_.firstManagedServerID(config_)) ownKey = co_await backend_.hasToken(*managed);
  hasOwnComposioKey_ = ownKey;
  emit changed();
}

void MCPServersModel::beginOperation() {
  ++operations_;
  errorText_.reset();
  emit changed();
}

void MCPServersModel::endOperation() {
  --operations_;
  emit changed();
  if (onConfigChanged_) onConfigChanged_();
}

bool MCPServersModel::write(const std::function<void(MCPServerConfig&)>& change) {
  auto written = backend_.update(change);
  if (auto* config = std::get_if<MCPServerConfig>(&written)) {
    config_ = std::move(*config);
    emit changed();
    return true;
  }
  errorText_ = "Couldn't save config: " + std::get<std::string>(written);
  // Show what the file really holds, not the change that did not land.
  config_ = backend_.load();
  emit changed();
  return false;
}

QCoro::Task<> MCPServersModel::storeToken(const std::string& id, const std::optional<std::string>& token) {
  if (!token || token->empty()) co_return;
  const std::optional<std::string> refused = co_await backend_.saveToken(id, *token);
  if (refused) {
    errorText_ = "Couldn't store the token for " + id + ": " + *refused;
    emit changed();
  }
}

QCoro::Task<> MCPServersModel::restart() {
  if (restarting_) {
    restartAgain_ = true;
    co_return;
  }
  restarting_ = true;
  do {
    restartAgain_ = false;
    const MCPServerConfig resolved = backend_.resolved(backend_.load());
    co_await backend_.shutdownAll();
    co_await backend_.bootstrap(resolved);
    co_await refreshStatuses();
  } while (restartAgain_);
  restarting_ = false;
}

QCoro::Task<> MCPServersModel::addServer(std::string id, MCPServerEntry entry, std::optional<std::string> token) {
  const std::string trimmed = text::trimmed(id);
  if (trimmed.empty()) {
    errorText_ = "Server name can't be empty.";
    emit changed();
    co_return;
  }
  beginOperation();
  if (write([&](MCPServerConfig& config) { config.mcpServers[trimmed] = entry; })) {
    co_await storeToken(trimmed, token);
    co_await restart();
  }
  endOperation();
}

QCoro::Task<> MCPServersModel::updateServer(std::string id, MCPServerEntry entry, std::optional<std::string> token) {
  beginOperation();
  if (write([&](MCPServerConfig& config) { config.mcpServers[id] = entry; })) {
    co_await storeToken(id, token);
    co_await restart();
  }
  endOperation();
}

QCoro::Task<> MCPServersModel::removeServer(std::string id) {
  beginOperation();
  if (write([&](MCPServerConfig& config) { config.mcpServers.erase(id); })) {
    co_await backend_.deleteToken(id);
    co_await restart();
  }
  endOperation();
}

QCoro::Task<> MCPServersModel::setEnabled(std::string id, bool enabled) {
  if (!config_.mcpServers.contains(id)) co_return;
  beginOperation();
  const bool written = write([&](MCPServerConfig& config) {
    auto it = config.mcpServers.find(id);
    if (it != config.mcpServers.end()) it->second.enabled = enabled;
  });
  if (written) co_await restart();
  endOperation();
}

QCoro::Task<> MCPServersModel::installCatalogServer(MCPCatalogServer server, std::optional<std::string> token) {
  const std::optional<MCPServerEntry> entry = server.asServerEntry();
  if (!entry) {
    errorText_ = "Couldn't install " + server.name + ".";
    emit changed();
    co_return;
  }
  beginOperation();
  if (write([&](MCPServerConfig& config) { config.mcpServers[server.id] = *entry; })) {
    co_await storeToken(server.id, token);
    co_await restart();
  }
  endOperation();
}

QCoro::Task<> MCPServersModel::importEntries(MCPConfigImporter::Entries entries) {
  if (entries.empty()) co_return;
  beginOperation();
  const MCPConfigImporter::SecretsMoved moved = co_await backend_.moveSecrets(std::move(entries));
  const bool written = write([&](MCPServerConfig& config) { config = MCPConfigImporter::merge(moved.entries, config); });
  if (written && !moved.notSaved.empty()) {
    std::string names;
    for (const std::string& name : moved.notSaved) names += (names.empty() ? "" : ", ") + name;
    errorText_ = "Couldn't store these credentials in your desktop\u2019s keyring, so they were left out: " + names;
    emit changed();
  }
  if (written) co_await restart();
  endOperation();
}

}  // namespace kestro
