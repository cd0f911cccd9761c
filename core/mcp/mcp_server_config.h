#pragma once
// The MCP servers Kestro may start, as held in "mcp-servers.json": the whole file
// (`MCPServerConfig`), one server (`MCPServerEntry`), what its tools may do (`MCPServerScope`) and
// the connected-app service's block inside an entry (`ComposioProvisioning`).
//
// The reader is lenient: it ignores keys it does not know, fills in what is missing and treats a
// value of the wrong type as absent. It fails only when the document is not a configuration at
// all, declares a newer schema, or holds an entry that is neither remote nor has a command. The
// writer is canonical: pretty-printed, keys in ascending order, one of two forms per entry:
//
//   remote (an entry with a "url", or one provisioned by the connected-app service):
//     {"apiKeyHeader", "composio": {"sessionSource", "toolkits", "userId"}, "enabled": false,
//      "headers", "scope", "url"}
//   command:
//     {"args", "command", "enabled": false, "env", "scope"}
//
// "enabled" is written only for a disabled entry. A provisioned entry whose session address has
// not been minted yet is written in the remote form with "url": "", so that its provisioning
// survives the round trip.
//
// Pure values; every function may run on any thread.

#include "core/tools/tool_risk_class.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestro {

enum class MCPServerScope : std::uint8_t { readOnly, mutatesUser, network };
enum class MCPTransportKind : std::uint8_t { stdio, http };
enum class ComposioSessionSource : std::uint8_t { managed, userKey };

// "read_only", "mutates_user", "network"; any other text gives none.
std::optional<MCPServerScope> mcpServerScopeFromRaw(std::string_view raw);
std::string_view rawValue(MCPServerScope scope);
// "stdio", "http".
std::optional<MCPTransportKind> mcpTransportKindFromRaw(std::string_view raw);
std::string_view rawValue(MCPTransportKind kind);
// "managed", "userKey".
std::optional<ComposioSessionSource> composioSessionSourceFromRaw(std::string_view raw);
std::string_view rawValue(ComposioSessionSource source);

// The risk class of every tool of a server with this scope: low for a read-only server or when
// all servers are trusted, medium otherwise (also without a scope). Never high.
ToolRiskClass riskClass(std::optional<MCPServerScope> scope, bool trustAll);

// No switch trusts every MCP server: the risk of a server's tools follows from its scope alone.
struct MCPTrustPolicy {
  static constexpr bool trustAllMCP = false;
};

using MCPStringMap = std::map<std::string, std::string>;

// Members of a server entry read the lenient way (also for other programs' configuration files):
// an object member whose members are all strings, absent for anything else (one stray member
// spoils it); an array member of strings, empty for anything else.
std::optional<MCPStringMap> mcpStringMapMember(const nlohmann::json& object, const char* key);
std::vector<std::string> mcpStringListMember(const nlohmann::json& object, const char* key);

// Whether a header name or value holds CR or LF: on the wire the line break would end the header
// line and add headers (or a body) of its own. The importer refuses such headers, the HTTP
// transport such a server.
bool holdsHeaderLineBreak(std::string_view nameOrValue);

struct ComposioProvisioning {
  std::string userId;                   // the identity the service keeps the connected accounts under
  std::vector<std::string> toolkits;    // empty: every toolkit
  std::optional<ComposioSessionSource> sessionSource;  // absent before the first mint

  friend bool operator==(const ComposioProvisioning&, const ComposioProvisioning&) = default;
};

struct MCPServerEntry {
  std::optional<std::string> command;  // program of a local server
  std::vector<std::string> args;       // may hold "${appResourcePath}" and "${home}"
  std::optional<MCPStringMap> env;     // when present, the child's whole environment
  std::optional<std::string> url;      // present (even empty): a remote server
  std::optional<MCPStringMap> headers;
  std::optional<std::string> apiKeyHeader;  // header that carries the stored token raw
  std::optional<MCPServerScope> scope;
  bool enabled = true;
  std::optional<ComposioProvisioning> composio;

  static MCPServerEntry remote(std::string url, std::optional<MCPStringMap> headers = std::nullopt,
                               std::optional<MCPServerScope> scope = std::nullopt, bool enabled = true,
                               std::optional<std::string> apiKeyHeader = std::nullopt,
                               std::optional<ComposioProvisioning> composio = std::nullopt);
  static MCPServerEntry local(std::string command, std::vector<std::string> args = {},
                              std::optional<MCPStringMap> env = std::nullopt,
                              std::optional<MCPServerScope> scope = std::nullopt, bool enabled = true);

  // http when `url` is present (an empty text counts), otherwise stdio.
  MCPTransportKind transport() const;
  // Whether the registry attaches the server's stored token: true unless the entry is
  // provisioned by the connected-app service with a session the account minted (or none yet).
  bool presentsKeychainSecret() const;

  friend bool operator==(const MCPServerEntry&, const MCPServerEntry&) = default;
};

struct MCPConfigError {
  enum class Kind : std::uint8_t { invalidEntry, unsupportedSchemaVersion, malformed };
  Kind kind = Kind::malformed;
  std::string serverID;       // invalidEntry
  std::int64_t version = 0;   // unsupportedSchemaVersion

  static MCPConfigError invalidEntry(std::string id) { return {Kind::invalidEntry, std::move(id), 0}; }
  static MCPConfigError unsupportedSchemaVersion(std::int64_t v) { return {Kind::unsupportedSchemaVersion, {}, v}; }
  static MCPConfigError malformed() { return {}; }

  // A plain sentence for logs: "The server entry “x” is not usable.", ...
  std::string description() const;
  friend bool operator==(const MCPConfigError&, const MCPConfigError&) = default;
};

struct MCPServerConfig {
  static constexpr std::int64_t currentSchemaVersion = 1;

  std::map<std::string, MCPServerEntry> mcpServers;

  static std::variant<MCPServerConfig, MCPConfigError> decode(std::string_view bytes);
  // The file's bytes, pretty-printed with sorted keys. Text that is not valid UTF-8 is written
  // with U+FFFD in its place (parsed input never holds any).
  std::string encode() const;

  // The configuration of a first launch: only the connected-app service's default entry under
  // "composio", for the device's user id.
  static MCPServerConfig seedDefault(const std::string& deviceUserID);

  // A copy in which every argument of a command entry has "${appResourcePath}" and then "${home}"
  // replaced (literal, case-sensitive). Remote entries, commands and environments stay as they are.
  MCPServerConfig resolved(std::string_view appResourcePath, std::string_view home) const;

  friend bool operator==(const MCPServerConfig&, const MCPServerConfig&) = default;
};

namespace ComposioProvisioner {
// The connected-app service's entry before its first session: remote without an address,
// "x-api-key" as the key header, scope network, enabled, for `userID`, every toolkit.
MCPServerEntry defaultEntry(const std::string& userID);
}  // namespace ComposioProvisioner

}  // namespace kestro
