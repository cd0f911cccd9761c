/*
 * Runs each change to the server list as a coroutine that writes the configuration, handles the
 * secret where there is one, restarts the servers and reports through changed(). beginOperation
 * and endOperation bracket that work, counting what runs and clearing the old error at the start.
 * config_ is a copy for display, replaced by what the backend wrote or, after a failure, by what
 * it loads again. Operations can interleave where they wait, so restart() folds overlapping
 * requests into the loop already running.
 */
#include "app/settings_window/mcp_servers_model.h"

#include "core/text/text.h"

namespace kestro {

// The backend is held by reference and must outlive the model and its running tasks.
MCPServersModel::MCPServersModel(MCPServersBackend& backend, std::function<void()> onConfigChanged, QObject* parent)
    : QObject(parent), backend_(backend), onConfigChanged_(std::move(onConfigChanged)) {}

// Announces the configuration before the statuses, so a view can draw its rows while the token
// lookup is pending. Once loaded_ is set, later calls return at once.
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
  // Built as a fresh map, so a server the registry no longer reports loses its old status.
  Statuses statuses;
  for (const auto& entry : backend_.statusForUI()) statuses[entry.serverID] = entry.status;
  statuses_ = std::move(statuses);
  bool ownKey = false;
  if (const auto managed = backend_.firstManagedServerID(config_)) ownKey = co_await backend_.hasToken(*managed);
  hasOwnComposioKey_ = ownKey;
  emit changed();
}

void MCPServersModel::beginOperation() {
  // A count rather than a flag: two overlapping operations take it through 1, 2, 1, 0, and busy()
  // stays true until the last one ends.
  ++operations_;
  errorText_.reset();
  emit changed();
}

void MCPServersModel::endOperation() {
  --operations_;
  emit changed();
  // Called after failed operations as well, since config_ may have been reloaded from the file.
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

// An absent or empty token leaves the stored one alone. A refusal only sets the error line: the
// entry is already written, and the caller goes on to restart.
QCoro::Task<> MCPServersModel::storeToken(const std::string& id, const std::optional<std::string>& token) {
  if (!token || token->empty()) co_return;
  const std::optional<std::string> refused = co_await backend_.saveToken(id, *token);
  if (refused) {
    errorText_ = "Couldn't store the token for " + id + ": " + *refused;
    emit changed();
  }
}

// If B asks while A's pass is waiting, B only sets restartAgain_ and returns, and A's loop makes
// another pass. Several requests during one pass still cost just one more. B's operation may thus
// end before its change is live, but A's keeps busy() true.
QCoro::Task<> MCPServersModel::restart() {
  if (restarting_) {
    restartAgain_ = true;
    co_return;
  }
  restarting_ = true;
  do {
    // Cleared before the file is read: a request arriving after the load must set it again, or its
    // change would miss this pass and get no other.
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
  // Refused before beginOperation, so the model never turns busy and the configuration callback
  // does not run.
  if (trimmed.empty()) {
    errorText_ = "Server name can't be empty.";
    emit changed();
    co_return;
  }
  beginOperation();
  // An entry already stored under the trimmed name is replaced.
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
  // The token is deleted only after the entry is gone from the file, so a failed write leaves the
  // server with its secret.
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
    // Looked up again because the file may have lost the entry since config_ was read; operator[]
    // would bring it back as an empty one.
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
  // Secrets are moved before the write, so the merge uses the entries as they come back from the
  // secret store. The merge runs inside the update, on the file as it stands after that wait.
  const MCPConfigImporter::SecretsMoved moved = co_await backend_.moveSecrets(std::move(entries));
  const bool written = write([&](MCPServerConfig& config) { config = MCPConfigImporter::merge(moved.entries, config); });
  // Set only when the write landed, so the write's own error is not overwritten. Names "A" and "B"
  // are joined as "A, B".
  if (written && !moved.notSaved.empty()) {
    std::string names;
    for (const std::string& name : moved.notSaved) names += (names.empty() ? "" : ", ") + name;
    errorText_ = "Couldn't store these credentials in your desktop\u2019s keyring, so they were left out: " + names;
    emit changed();
  }
  if (written) co_await restart();
  endOperation();
}

// The connected-app operations hand the provisioner the file as it stands now, not the view's
// copy, so a session the registry renewed meanwhile is not undone.

QCoro::Task<> MCPServersModel::setUpManagedComposio() {
  beginOperation();
  MCPServerConfig prepared = co_await backend_.prepareForBootstrap(backend_.load());
  config_ = std::move(prepared);
  emit changed();
  co_await restart();
  // The preparation reports no error of its own, so success is judged by whether the configuration
  // now holds a session.
  if (!ComposioProvisioner::hasProvisionedSession(config_)) {
    errorText_ = "Couldn\u2019t set up app connections just now. Use \u201cRefresh Composio session\u201d to retry.";
  }
  endOperation();
}

QCoro::Task<> MCPServersModel::connectComposio(std::string apiKey) {
  beginOperation();
  Provisioned connected = co_await backend_.connectComposio(std::move(apiKey), backend_.load());
  if (auto* config = std::get_if<MCPServerConfig>(&connected)) {
    config_ = std::move(*config);
    emit changed();
    co_await restart();
  } else {
    const ComposioSessionError error = std::get<ComposioSessionError>(connected);
    // No restart here, but the statuses are refreshed because the key may have been saved even
    // though no session started, which changes hasOwnComposioKey_.
    config_ = backend_.load();
    co_await refreshStatuses();
    // A key the keyring refused was not saved: saying so would be false comfort.
    if (error.kind == ComposioSessionError::Kind::secretStore)
      errorText_ = error.description();
    else
      errorText_ = "Saved your key, but couldn\u2019t start a Composio session: " + error.description() +
                   ". Use \u201cRefresh Composio session\u201d to retry.";
  }
  endOperation();
}

QCoro::Task<> MCPServersModel::removeOwnComposioKey() {
  const std::optional<std::string> id = backend_.firstManagedServerID(config_);
  if (!id) co_return;
  beginOperation();
  // Deleted before the refresh, so the new session is requested without the user's own key.
  co_await backend_.deleteToken(*id);
  Provisioned refreshed = co_await backend_.refreshComposio(*id, backend_.load());
  if (const std::optional<std::string> failure = co_await takeProvisioned(std::move(refreshed))) {
    errorText_ = "Removed your Composio key, but couldn\u2019t start a Kestro-managed session: " + *failure +
                 " Use \u201cRefresh Composio session\u201d to retry.";
  }
  endOperation();
}

QCoro::Task<> MCPServersModel::refreshComposioSession() {
  beginOperation();
  Provisioned refreshed = co_await backend_.refreshAllComposio(backend_.load());
  if (const std::optional<std::string> failure = co_await takeProvisioned(std::move(refreshed))) {
    errorText_ = "Couldn\u2019t refresh Composio session: " + *failure;
  }
  endOperation();
}

// Returns the failure instead of setting errorText_, so each caller can word its own sentence. The
// restart happens in both cases, and the caller's endOperation announces the error.
QCoro::Task<std::optional<std::string>> MCPServersModel::takeProvisioned(Provisioned result) {
  std::optional<std::string> failure;
  if (auto* config = std::get_if<MCPServerConfig>(&result)) {
    config_ = std::move(*config);
  } else {
    // What succeeded before the failure is in the file.
    failure = std::get<ComposioSessionError>(result).description();
    config_ = backend_.load();
  }
  emit changed();
  co_await restart();
  co_return failure;
}

QCoro::Task<> MCPServersModel::applyComposioToolkits(std::string serverID, std::vector<std::string> slugs) {
  beginOperation();
  std::optional<std::string> failure;
  ComposioProvisioner::Environment& environment = backend_.provisioning();
  // Calls the backend directly instead of write(), so a failed save and a failed session refresh
  // end in the same error sentence below.
  auto written = backend_.update([&](MCPServerConfig& config) {
    config = ComposioProvisioner::setToolkits(slugs, serverID, config, environment);
  });
  if (auto* why = std::get_if<std::string>(&written)) {
    failure = *why;
  } else {
    config_ = std::get<MCPServerConfig>(std::move(written));
    emit changed();
    Provisioned refreshed = co_await backend_.refreshAllComposio(config_);
    if (auto* config = std::get_if<MCPServerConfig>(&refreshed))
      config_ = std::move(*config);
    else
      failure = std::get<ComposioSessionError>(refreshed).description();
  }
  // The toolkit choice may be in the file even though the refresh failed, so the view takes what
  // is stored.
  if (failure) config_ = backend_.load();
  emit changed();
  co_await restart();
  if (failure) errorText_ = "Couldn\u2019t update Composio apps: " + *failure;
  endOperation();
}

// Runs outside beginOperation and endOperation, so listing toolkits neither marks the model busy
// nor clears the error line.
QCoro::Task<std::vector<ComposioToolkit>> MCPServersModel::toolkitCatalog(std::string serverID) {
  std::optional<std::string> key = co_await backend_.token(std::move(serverID));
  std::vector<ComposioToolkit> listed = co_await backend_.toolkits(std::move(key));
  co_return listed;
}

}  // namespace kestro
