#pragma once
// The configuration rules of integration-service (Composio) entries in "mcp-servers.json": the
// default entry, adoption of hand-made service entries, two one-time migrations, the clearing of
// account-minted sessions at sign-out, and small queries. They touch neither the network nor
// the secret store and never write the file; the app's session operations (minting, start-up
// preparation, refresh, connecting a pasted key) build on them.
//
// What they need of the world (the device's user id, two one-time flags in the user defaults,
// the service's marker domain, the diagnostic line sink) comes through `Environment`. Terms:
// - provisioned: the entry carries `composio`;
// - an empty URL: absent, or only white space and line breaks;
// - the service marker test: the URL, lower-cased, contains the marker domain, and the key
//   header is exactly "x-api-key".
// Diagnostics are single lines beginning with "Composio: ". Any thread.

#include <optional>
#include <string>
#include <vector>

#include "core/mcp/mcp_server_config.h"

namespace kestro {

// A freshly minted session: its MCP endpoint and who minted it.
struct MintedSession {
  std::string url;
  ComposioSessionSource source = ComposioSessionSource::managed;
  friend bool operator==(const MintedSession&, const MintedSession&) = default;
};

namespace ComposioProvisioner {

inline constexpr const char* defaultServerID = "composio";
inline constexpr const char* legacyGmailWidenedKey = "Kestro.composioLegacyGmailWidened";
inline constexpr const char* multiAccountUpgradedKey = "Kestro.composioMultiAccountUpgraded";

class Environment {
 public:
  virtual ~Environment() = default;
  // The device's pseudonymous user id for the service (made once, then kept).
  virtual std::string deviceUserID() = 0;
  // A one-time flag of the user defaults; false when never set or unreadable.
  virtual bool flag(const std::string& key) = 0;
  virtual void setFlag(const std::string& key) = 0;
  // The service's own domain name, found in every session URL it mints.
  virtual std::string markerDomain() = 0;
  // One diagnostic line, without line feed.
  virtual void say(const std::string& line) = 0;
};

struct Changed {
  MCPServerConfig config;
  bool changed = false;
};

struct Cleared {
  MCPServerConfig config;
  std::vector<std::string> clearedIDs;  // ascending
};

bool isEmptyURL(const std::optional<std::string>& url);
bool passesServiceMarker(const MCPServerEntry& entry, const std::string& markerDomain);

// The default entry for this device (see defaultEntry(userID)).
MCPServerEntry defaultEntry(Environment& environment);

// "composio" → defaultEntry() when no entry is (or would be adopted as) provisioned.
Changed ensureDefaultEntry(const MCPServerConfig& config, Environment& environment);
// Adopts hand-made service entries: each unprovisioned entry passing the marker test gets
// composio = (device user id, every toolkit, no session source), its URL kept.
Changed migrate(const MCPServerConfig& config, Environment& environment);
// Once per user-defaults domain: entries limited to exactly ["gmail"] get every toolkit, no
// session source and no URL.
Changed migrateLegacyGmailDefaultIfNeeded(const MCPServerConfig& config, Environment& environment);
// Once per user-defaults domain: every provisioned entry with a URL loses it (re-minted as a
// multi-account session).
Changed migrateToMultiAccountSessionsIfNeeded(const MCPServerConfig& config, Environment& environment);
// Sign-out: provisioned entries whose URL the account minted (or whose source is unknown) lose
// the URL and the source; entries minted with the user's key stay.
Cleared clearManagedSessions(const MCPServerConfig& config, Environment& environment);

// After adoption: the smallest provisioned id.
std::optional<std::string> firstManagedServerID(const MCPServerConfig& config, Environment& environment);
// "composio", else the first free "composio-2", "composio-3", ...
std::string availableServerID(const MCPServerConfig& config);
// Any entry provisioned or passing the marker test.
bool hasManagedEntries(const MCPServerConfig& config, Environment& environment);
// Any provisioned entry with a non-empty URL (enabled or not).
bool hasProvisionedSession(const MCPServerConfig& config);
// After adoption: the entry's toolkits; empty when it is missing or not provisioned.
std::vector<std::string> currentToolkits(const std::string& serverID, const MCPServerConfig& config,
                                         Environment& environment);
// After adoption: the entry's toolkits become the slugs trimmed, lower-cased, without blanks and
// repeats, sorted; its session source is cleared and its URL kept (the caller writes the
// configuration and renews the sessions). A missing or unprovisioned entry changes nothing.
MCPServerConfig setToolkits(const std::vector<std::string>& slugs, const std::string& serverID,
                            const MCPServerConfig& config, Environment& environment);

// The entry with the minted session in place (URL and source; user id and toolkits stay).
void applySession(MCPServerEntry& entry, const MintedSession& session);

}  // namespace ComposioProvisioner
}  // namespace kestro
