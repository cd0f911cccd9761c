/*
 * Reads the server configuration from JSON, writes it back and answers questions about single
 * entries. decode checks the document's shape and schema version, then passes each member of
 * "mcpServers" to readEntry, which takes the remote form when there is a "url" and the command
 * form otherwise; encode mirrors this through writeEntry. Optional members of the wrong type are
 * mostly read as absent, while an unusable entry fails the whole document. Placeholders in
 * arguments survive decoding and encoding, and are filled in only on the copy that resolved
 * returns.
 */
#include "core/mcp/mcp_server_config.h"

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro {

using Json = nlohmann::json;

// The match is exact, case included. For any other text readEntry leaves the scope unset, which
// riskClass rates as medium.
std::optional<MCPServerScope> mcpServerScopeFromRaw(std::string_view raw) {
  if (raw == "read_only") return MCPServerScope::readOnly;
  if (raw == "mutates_user") return MCPServerScope::mutatesUser;
  if (raw == "network") return MCPServerScope::network;
  return std::nullopt;
}

std::string_view rawValue(MCPServerScope scope) {
  switch (scope) {
    case MCPServerScope::readOnly: return "read_only";
    case MCPServerScope::mutatesUser: return "mutates_user";
    case MCPServerScope::network: return "network";
  }
  return "network";
}

std::optional<MCPTransportKind> mcpTransportKindFromRaw(std::string_view raw) {
  if (raw == "stdio") return MCPTransportKind::stdio;
  if (raw == "http") return MCPTransportKind::http;
  return std::nullopt;
}

std::string_view rawValue(MCPTransportKind kind) { return kind == MCPTransportKind::http ? "http" : "stdio"; }

std::optional<ComposioSessionSource> composioSessionSourceFromRaw(std::string_view raw) {
  if (raw == "managed") return ComposioSessionSource::managed;
  if (raw == "userKey") return ComposioSessionSource::userKey;
  return std::nullopt;
}

std::string_view rawValue(ComposioSessionSource source) {
  return source == ComposioSessionSource::userKey ? "userKey" : "managed";
}

ToolRiskClass riskClass(std::optional<MCPServerScope> scope, bool trustAll) {
  // An absent scope compares unequal to readOnly, so it ends as medium like the other two scopes,
  // unless trustAll is set.
  if (trustAll || scope == MCPServerScope::readOnly) return ToolRiskClass::low;
  return ToolRiskClass::medium;
}

MCPServerEntry MCPServerEntry::remote(std::string url, std::optional<MCPStringMap> headers,
                                      std::optional<MCPServerScope> scope, bool enabled,
                                      std::optional<std::string> apiKeyHeader,
                                      std::optional<ComposioProvisioning> composio) {
  MCPServerEntry entry;
  entry.url = std::move(url);
  entry.headers = std::move(headers);
  entry.scope = scope;
  entry.enabled = enabled;
  entry.apiKeyHeader = std::move(apiKeyHeader);
  entry.composio = std::move(composio);
  return entry;
}

MCPServerEntry MCPServerEntry::local(std::string command, std::vector<std::string> args,
                                     std::optional<MCPStringMap> env, std::optional<MCPServerScope> scope,
                                     bool enabled) {
  MCPServerEntry entry;
  entry.command = std::move(command);
  entry.args = std::move(args);
  entry.env = std::move(env);
  entry.scope = scope;
  entry.enabled = enabled;
  return entry;
}

MCPTransportKind MCPServerEntry::transport() const {
  // Presence alone decides: an empty url still means http.
  return url ? MCPTransportKind::http : MCPTransportKind::stdio;
}

bool holdsHeaderLineBreak(std::string_view nameOrValue) {
  return nameOrValue.find_first_of("\r\n") != std::string_view::npos;
}

bool MCPServerEntry::presentsKeychainSecret() const {
  // True for every entry without provisioning. With provisioning, an absent session source
  // compares unequal to userKey and gives false, just as managed does.
  return !composio || composio->sessionSource == ComposioSessionSource::userKey;
}

std::string MCPConfigError::description() const {
  switch (kind) {
    case Kind::invalidEntry:
      return "The server entry \u201C" + serverID + "\u201D is not usable.";
    case Kind::unsupportedSchemaVersion:
      return "The configuration has schema version " + std::to_string(version) +
             ", which this version of Kestro can\u2019t read.";
    case Kind::malformed:
      break;
  }
  return "The configuration is not a JSON object with an \u201CmcpServers\u201D object.";
}

std::optional<MCPStringMap> mcpStringMapMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return std::nullopt;
  MCPStringMap map;
  for (const auto& [name, value] : it->items()) {
    // One value that is not a string discards the whole map: {"A":"1","B":2} gives none, not just
    // A. An empty object gives a map that is present but empty.
    if (!value.is_string()) return std::nullopt;
    map.emplace(name, value.get<std::string>());
  }
  return map;
}

std::vector<std::string> mcpStringListMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return {};
  std::vector<std::string> list;
  for (const auto& value : *it) {
    // All or nothing here too, but a caller can't tell a rejected list from an absent or empty
    // one.
    if (!value.is_string()) return {};
    list.push_back(value.get<std::string>());
  }
  return list;
}

namespace {

const std::string* stringMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  // Points into `object`, so the result must not outlive it or a change to it.
  return it->get_ptr<const std::string*>();
}

std::optional<ComposioProvisioning> readProvisioning(const Json& entry) {
  const auto it = entry.find("composio");
  if (it == entry.end() || !it->is_object()) return std::nullopt;
  const std::string* user = stringMember(*it, "userId");
  // The second spelling is tried only when the first is absent or not a string. A blank "userId"
  // does not fall back to it; it makes the whole block absent below.
  if (user == nullptr) user = stringMember(*it, "user_id");
  if (user == nullptr) return std::nullopt;
  ComposioProvisioning provisioning;
  provisioning.userId = text::trimmed(*user);
  if (provisioning.userId.empty()) return std::nullopt;
  provisioning.toolkits = mcpStringListMember(*it, "toolkits");
  if (const std::string* source = stringMember(*it, "sessionSource")) {
    provisioning.sessionSource = composioSessionSourceFromRaw(*source);
  }
  return provisioning;
}

std::optional<MCPServerEntry> readEntry(const Json& value) {
  // An empty object is refused like a value that is no object, and decode reports its id.
  if (!value.is_object() || value.empty()) return std::nullopt;
  MCPServerEntry entry;
  if (const std::string* scope = stringMember(value, "scope")) entry.scope = mcpServerScopeFromRaw(*scope);
  const auto enabled = value.find("enabled");
  // Only a literal false disables an entry; 0, "false" or null leave it enabled.
  entry.enabled = enabled == value.end() || !enabled->is_boolean() || enabled->get<bool>();

  // A url, even an empty one, wins over a command: "command", "args" and "env" are then not read.
  if (const std::string* url = stringMember(value, "url")) {
    entry.url = *url;
    entry.headers = mcpStringMapMember(value, "headers");
    if (const std::string* header = stringMember(value, "apiKeyHeader")) {
      std::string trimmed = text::trimmed(*header);
      if (!trimmed.empty()) entry.apiKeyHeader = std::move(trimmed);
    }
    entry.composio = readProvisioning(value);
    return entry;
  }
  const std::string* command = stringMember(value, "command");
  if (command == nullptr) return std::nullopt;
  entry.command = *command;
  entry.args = mcpStringListMember(value, "args");
  entry.env = mcpStringMapMember(value, "env");
  return entry;
}

Json writeEntry(const MCPServerEntry& entry) {
  Json object = Json::object();
  // A provisioned entry without an address yet is still a remote entry: the command form has no
  // room for its provisioning, which would be lost on the next read.
  if (entry.url || entry.composio) {
    // The empty string makes readEntry take the remote branch again, where it reads the
    // provisioning back.
    object["url"] = entry.url.value_or("");
    if (entry.headers && !entry.headers->empty()) object["headers"] = *entry.headers;
    if (entry.apiKeyHeader && !entry.apiKeyHeader->empty()) object["apiKeyHeader"] = *entry.apiKeyHeader;
    if (entry.composio) {
      Json block = {{"userId", entry.composio->userId}, {"toolkits", entry.composio->toolkits}};
      if (entry.composio->sessionSource) block["sessionSource"] = rawValue(*entry.composio->sessionSource);
      object["composio"] = std::move(block);
    }
  } else {
    object["command"] = entry.command.value_or("");
    object["args"] = entry.args;
    if (entry.env) object["env"] = *entry.env;
  }
  if (entry.scope) object["scope"] = rawValue(*entry.scope);
  // Written only when false, since reading takes an absent member as enabled.
  if (!entry.enabled) object["enabled"] = false;
  return object;
}

}  // namespace

std::variant<MCPServerConfig, MCPConfigError> MCPServerConfig::decode(std::string_view bytes) {
  const std::optional<Json> document = json::parse(bytes);
  if (!document || !document->is_object() || document->empty()) return MCPConfigError::malformed();
  const auto servers = document->find("mcpServers");
  if (servers == document->end() || !servers->is_object()) return MCPConfigError::malformed();
  // Only an integer of 2 or more is refused. An absent version, "2" as text or 2.0 passes as if no
  // version were given.
  if (const auto version = document->find("schemaVersion");
      version != document->end() && version->is_number_integer()) {
    // Read as unsigned first, because 18446744073709551615 taken as a signed value would be -1 and
    // pass the check. For the error it is capped at INT64_MAX.
    if (version->is_number_unsigned()) {
      const auto value = version->get<std::uint64_t>();
      if (value >= 2) {
        return MCPConfigError::unsupportedSchemaVersion(
            value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value));
      }
    } else if (const auto value = version->get<std::int64_t>(); value >= 2) {
      return MCPConfigError::unsupportedSchemaVersion(value);
    }
  }
  MCPServerConfig config;
  for (const auto& [id, value] : servers->items()) {
    std::optional<MCPServerEntry> entry = readEntry(value);
    // The first unusable entry ends the decoding, so no partly read configuration is returned.
    if (!entry) return MCPConfigError::invalidEntry(id);
    config.mcpServers.emplace(id, std::move(*entry));
  }
  return config;
}

std::string MCPServerConfig::encode() const {
  Json servers = Json::object();
  for (const auto& [id, entry] : mcpServers) servers[id] = writeEntry(entry);
  const Json document = {{"schemaVersion", currentSchemaVersion}, {"mcpServers", std::move(servers)}};
  // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler would
  // throw.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

MCPServerConfig MCPServerConfig::seedDefault(const std::string& deviceUserID) {
  MCPServerConfig config;
  config.mcpServers.emplace("composio", ComposioProvisioner::defaultEntry(deviceUserID));
  return config;
}

MCPServerConfig MCPServerConfig::resolved(std::string_view appResourcePath, std::string_view home) const {
  MCPServerConfig copy = *this;
  for (auto& [id, entry] : copy.mcpServers) {
    if (entry.url) continue;
    for (std::string& argument : entry.args) {
      // Fills in arguments only; the command and the environment stay as written. "${home}/x" with
      // home "/h" becomes "/h/x". The home pass runs last, so a "${home}" inside appResourcePath
      // is expanded as well.
      argument = text::replaceAll(text::replaceAll(argument, "${appResourcePath}", appResourcePath), "${home}", home);
    }
  }
  return copy;
}

namespace ComposioProvisioner {

// Sets neither url nor session source, so presentsKeychainSecret is false for this entry and
// writeEntry, seeing the provisioning, still writes it in the remote form.
MCPServerEntry defaultEntry(const std::string& userID) {
  MCPServerEntry entry;
  entry.apiKeyHeader = "x-api-key";
  entry.scope = MCPServerScope::network;
  entry.enabled = true;
  entry.composio = ComposioProvisioning{userID, {}, std::nullopt};
  return entry;
}

}  // namespace ComposioProvisioner

}  // namespace kestro
