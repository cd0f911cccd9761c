/*
 * Reads a catalog from JSON text, writes it back and turns one of its servers into a configuration
 * entry. decode walks packs and then servers, with small helpers that check each member's kind; a
 * single bad member makes the whole decode return nothing. encode mirrors it, writing an optional
 * field just when it is set, so a null that was read comes out as absent.
 */
#include "core/mcp/mcp_catalog.h"

#include <nlohmann/json.hpp>

#include "core/json/json.h"

namespace kestro {

using Json = nlohmann::json;

std::optional<MCPServerEntry> MCPCatalogServer::asServerEntry() const {
  // A scope text the parser does not know gives no scope and does not stop the install.
  const std::optional<MCPServerScope> entryScope = scope ? mcpServerScopeFromRaw(*scope) : std::nullopt;
  if (transport == "http") {
    if (!url || url->empty()) return std::nullopt;
    return MCPServerEntry::remote(*url, std::nullopt, entryScope, false);
  }
  if (transport == "stdio") {
    if (!command || command->empty()) return std::nullopt;
    // Absent args become an empty list. The closing false is what leaves the entry switched off.
    return MCPServerEntry::local(*command, args.value_or(std::vector<std::string>{}), std::nullopt, entryScope, false);
  }
  return std::nullopt;
}

namespace {

// Strict keyed decoding: false when a required member is missing or any member has the wrong kind.
bool text(const Json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool optionalText(const Json& object, const char* key, std::optional<std::string>& out) {
  const auto it = object.find(key);
  // Absent and null both succeed and leave out untouched, so the caller's optional stays empty.
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool optionalTexts(const Json& object, const char* key, std::optional<std::vector<std::string>>& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  // Collected aside and moved over at the end, so a wrong item leaves out as it was. An empty list
  // still counts as present, unlike null.
  std::vector<std::string> list;
  for (const Json& item : *it) {
    if (!item.is_string()) return false;
    list.push_back(item.get<std::string>());
  }
  out = std::move(list);
  return true;
}

std::optional<MCPCatalogServer> readServer(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  MCPCatalogServer server;
  // The chain stops at the first member that fails, and the half-filled server is dropped. Keys
  // that are not looked up here are ignored.
  if (!text(object, "id", server.id) || !text(object, "name", server.name) ||
      !text(object, "description", server.description) || !text(object, "transport", server.transport) ||
      !optionalText(object, "url", server.url) || !optionalText(object, "command", server.command) ||
      !optionalTexts(object, "args", server.args) || !optionalText(object, "scope", server.scope) ||
      !optionalTexts(object, "triggerBundleIDs", server.triggerBundleIDs) ||
      !optionalTexts(object, "triggerDomains", server.triggerDomains)) {
    return std::nullopt;
  }
  if (const auto secret = object.find("requiresSecret"); secret != object.end() && !secret->is_null()) {
    if (!secret->is_boolean()) return std::nullopt;
    server.requiresSecret = secret->get<bool>();
  }
  return server;
}

}  // namespace

std::optional<MCPCatalog> MCPCatalog::decode(std::string_view json) {
  const std::optional<Json> root = json::parseObject(json);
  if (!root) return std::nullopt;
  const auto packs = root->find("packs");
  if (packs == root->end() || !packs->is_array()) return std::nullopt;
  MCPCatalog catalog;
  for (const Json& item : *packs) {
    if (!item.is_object()) return std::nullopt;
    MCPPack pack;
    if (!text(item, "id", pack.id) || !text(item, "name", pack.name) || !text(item, "description", pack.description))
      return std::nullopt;
    const auto servers = item.find("servers");
    if (servers == item.end() || !servers->is_array()) return std::nullopt;
    for (const Json& value : *servers) {
      std::optional<MCPCatalogServer> server = readServer(value);
      // One unreadable server rejects the catalog instead of being left out, so a caller never
      // gets a shortened pack.
      if (!server) return std::nullopt;
      pack.servers.push_back(std::move(*server));
    }
    catalog.packs.push_back(std::move(pack));
  }
  return catalog;
}

std::string MCPCatalog::encode() const {
  Json packsJson = Json::array();
  for (const MCPPack& pack : packs) {
    Json servers = Json::array();
    for (const MCPCatalogServer& s : pack.servers) {
      // The braces form an object because every inner pair starts with a text key. Optional
      // members follow one by one, so unset ones leave no null behind.
      Json server = {{"id", s.id}, {"name", s.name}, {"description", s.description}, {"transport", s.transport}};
      if (s.url) server["url"] = *s.url;
      if (s.command) server["command"] = *s.command;
      if (s.args) server["args"] = *s.args;
      if (s.scope) server["scope"] = *s.scope;
      if (s.requiresSecret) server["requiresSecret"] = *s.requiresSecret;
      if (s.triggerBundleIDs) server["triggerBundleIDs"] = *s.triggerBundleIDs;
      if (s.triggerDomains) server["triggerDomains"] = *s.triggerDomains;
      servers.push_back(std::move(server));
    }
    packsJson.push_back(
        {{"id", pack.id}, {"name", pack.name}, {"description", pack.description}, {"servers", std::move(servers)}});
  }
  return json::canonical(Json{{"packs", std::move(packsJson)}});
}

std::vector<MCPCatalogServer> MCPCatalog::allServers() const {
  std::vector<MCPCatalogServer> all;
  // Copies the servers, so the result stays usable after the catalog changes; a pack without
  // servers adds nothing.
  for (const MCPPack& pack : packs) all.insert(all.end(), pack.servers.begin(), pack.servers.end());
  return all;
}

}  // namespace kestro
