/*
 * Applies the rules for service entries to a configuration held in memory. The functions that
 * change a configuration edit and return a copy, so nothing lasts until the caller stores the
 * result; applySession instead edits the entry it is given. Resetting the URL is how the two
 * one-time migrations and sign-out mark an entry as needing a new session. firstManagedServerID,
 * currentToolkits and setToolkits run migrate first, so hand-made service entries count as adopted
 * there, and its diagnostic lines are emitted along the way.
 */
#include "core/mcp/composio_provisioner.h"

#include <algorithm>
#include <set>

#include "core/text/text.h"

namespace kestro::ComposioProvisioner {

bool isEmptyURL(const std::optional<std::string>& url) { return !url || text::isBlank(*url); }

bool passesServiceMarker(const MCPServerEntry& entry, const std::string& markerDomain) {
  if (!entry.url || entry.apiKeyHeader != "x-api-key") return false;
  const std::string marker = text::lowercased(markerDomain);
  // An empty marker would be found in every URL, so it is refused and adopts nothing.
  return !marker.empty() && text::contains(text::lowercased(*entry.url), marker);
}

MCPServerEntry defaultEntry(Environment& environment) { return defaultEntry(environment.deviceUserID()); }

Changed migrate(const MCPServerConfig& config, Environment& environment) {
  Changed out{config, false};
  const std::string marker = environment.markerDomain();
  for (auto& [id, entry] : out.config.mcpServers) {
    // Skipping provisioned entries makes a second run on the result change nothing, and keeps the
    // user id each entry already has.
    if (entry.composio || !passesServiceMarker(entry, marker)) continue;
    entry.composio = ComposioProvisioning{environment.deviceUserID(), {}, std::nullopt};
    out.changed = true;
    environment.say("Composio: adopted '" + id + "' as self-managed (user_id=" + entry.composio->userId +
                    ", open catalog).");
  }
  return out;
}

std::optional<std::string> firstManagedServerID(const MCPServerConfig& config, Environment& environment) {
  // std::map: ids come in ascending order.
  for (const auto& [id, entry] : migrate(config, environment).config.mcpServers) {
    if (entry.composio) return id;
  }
  return std::nullopt;
}

Changed ensureDefaultEntry(const MCPServerConfig& config, Environment& environment) {
  // An entry that would merely be adopted also stops the seeding, but the configuration goes back
  // as it came: storing the adoption takes a separate migrate call.
  if (firstManagedServerID(config, environment)) return {config, false};
  Changed out{config, true};
  // Assignment through operator[] replaces a plain entry that already has the default id.
  out.config.mcpServers[defaultServerID] = defaultEntry(environment);
  environment.say(std::string("Composio: seeded default '") + defaultServerID + "' entry (open catalog).");
  return out;
}

Changed migrateLegacyGmailDefaultIfNeeded(const MCPServerConfig& config, Environment& environment) {
  if (environment.flag(legacyGmailWidenedKey)) return {config, false};
  // Set before any entry is looked at, so a run that matches nothing also uses up the one try, and
  // a list later narrowed to gmail is left alone.
  environment.setFlag(legacyGmailWidenedKey);
  Changed out{config, false};
  for (auto& [id, entry] : out.config.mcpServers) {
    // The comparison is exact: {"gmail", "slack"} and {"Gmail"} stay as they are.
    if (!entry.composio || entry.composio->toolkits != std::vector<std::string>{"gmail"}) continue;
    entry.composio = ComposioProvisioning{entry.composio->userId, {}, std::nullopt};
    entry.url.reset();
    out.changed = true;
    environment.say("Composio: one-time widen of legacy gmail-only '" + id + "' to open catalog (will re-provision).");
  }
  return out;
}

Changed migrateToMultiAccountSessionsIfNeeded(const MCPServerConfig& config, Environment& environment) {
  if (environment.flag(multiAccountUpgradedKey)) return {config, false};
  environment.setFlag(multiAccountUpgradedKey);
  Changed out{config, false};
  for (auto& [id, entry] : out.config.mcpServers) {
    if (!entry.composio || isEmptyURL(entry.url)) continue;
    // Only the URL goes; toolkits and session source stay, unlike in the gmail migration.
    entry.url.reset();
    out.changed = true;
    environment.say("Composio: one-time re-mint of '" + id + "' for multi-account sessions (will re-provision).");
  }
  return out;
}

Cleared clearManagedSessions(const MCPServerConfig& config, Environment& environment) {
  Cleared out{config, {}};
  for (auto& [id, entry] : out.config.mcpServers) {
    // Only a source known to be the user's key protects a session. An absent source compares
    // unequal to userKey, so it is cleared too.
    if (!entry.composio || entry.composio->sessionSource == ComposioSessionSource::userKey || isEmptyURL(entry.url))
      continue;
    entry.url.reset();
    entry.composio->sessionSource.reset();
    out.clearedIDs.push_back(id);
    environment.say("Composio: cleared Kestro-minted session for '" + id + "' on sign-out.");
  }
  return out;  // std::map order: ascending
}

std::string availableServerID(const MCPServerConfig& config) {
  if (!config.mcpServers.count(defaultServerID)) return defaultServerID;
  // Ends because a configuration holds finitely many ids. With "composio" and "composio-2" taken,
  // the result is "composio-3".
  for (int n = 2;; ++n) {
    std::string candidate = std::string(defaultServerID) + "-" + std::to_string(n);
    if (!config.mcpServers.count(candidate)) return candidate;
  }
}

// Applies the same test as migrate, but without copying the configuration or emitting a line.
bool hasManagedEntries(const MCPServerConfig& config, Environment& environment) {
  const std::string marker = environment.markerDomain();
  return std::any_of(config.mcpServers.begin(), config.mcpServers.end(), [&](const auto& item) {
    return item.second.composio || passesServiceMarker(item.second, marker);
  });
}

bool hasProvisionedSession(const MCPServerConfig& config) {
  return std::any_of(config.mcpServers.begin(), config.mcpServers.end(),
                     [](const auto& item) { return item.second.composio && !isEmptyURL(item.second.url); });
}

std::vector<std::string> currentToolkits(const std::string& serverID, const MCPServerConfig& config,
                                         Environment& environment) {
  const MCPServerConfig adopted = migrate(config, environment).config;
  const auto it = adopted.mcpServers.find(serverID);
  if (it == adopted.mcpServers.end() || !it->second.composio) return {};
  return it->second.composio->toolkits;
}

MCPServerConfig setToolkits(const std::vector<std::string>& slugs, const std::string& serverID,
                            const MCPServerConfig& config, Environment& environment) {
  MCPServerConfig adopted = migrate(config, environment).config;
  const auto it = adopted.mcpServers.find(serverID);
  // This is the adopted copy, so other entries that migrate took over come back provisioned even
  // when this id is not found.
  if (it == adopted.mcpServers.end() || !it->second.composio) return adopted;
  // The set drops repeats and sorts in one go: " Gmail", "gmail", "" and "Slack " become "gmail",
  // "slack". If no slug is left, the list is empty, which stands for the open catalog.
  std::set<std::string> normalised;
  for (const std::string& slug : slugs) {
    std::string cleaned = text::lowercased(text::trimmed(slug));
    if (!cleaned.empty()) normalised.insert(std::move(cleaned));
  }
  it->second.composio = ComposioProvisioning{it->second.composio->userId,
                                             std::vector<std::string>(normalised.begin(), normalised.end()),
                                             std::nullopt};
  return adopted;
}

void applySession(MCPServerEntry& entry, const MintedSession& session) {
  entry.url = session.url;
  // The source needs a provisioning block to hold it; an entry without one receives just the URL.
  if (entry.composio) entry.composio->sessionSource = session.source;
}

}  // namespace kestro::ComposioProvisioner
