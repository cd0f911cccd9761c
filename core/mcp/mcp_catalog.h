#pragma once
// The catalog of MCP servers the user can install with one click, grouped in packs. It ships as
// "mcp-catalog.json" in the resources folder; this is its model, its strict decoder (every
// required member there with its kind, optional members absent, null or of their kind) and the
// rule that turns a catalog server into a configuration entry. Installed servers always start
// switched off. Plain values; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/mcp_server_config.h"

namespace kestro {

struct MCPCatalogServer {
  std::string id;  // the server id it is installed under
  std::string name;
  std::string description;
  std::string transport;  // "stdio" or "http"
  std::optional<std::string> url;
  std::optional<std::string> command;
  std::optional<std::vector<std::string>> args;  // may hold "${home}"
  std::optional<std::string> scope;              // "read_only", "mutates_user", "network"
  std::optional<bool> requiresSecret;
  std::optional<std::vector<std::string>> triggerBundleIDs;
  std::optional<std::vector<std::string>> triggerDomains;  // bare lower-case domains

  // A disabled entry: remote for "http" with a URL, a command entry for "stdio" with a command;
  // none for anything else (another transport text, in any letter case, or a missing endpoint).
  std::optional<MCPServerEntry> asServerEntry() const;

  friend bool operator==(const MCPCatalogServer&, const MCPCatalogServer&) = default;
};

struct MCPPack {
  std::string id;
  std::string name;
  std::string description;
  std::vector<MCPCatalogServer> servers;
  friend bool operator==(const MCPPack&, const MCPPack&) = default;
};

struct MCPCatalog {
  std::vector<MCPPack> packs;

  // Absent when the text is not a catalog.
  static std::optional<MCPCatalog> decode(std::string_view json);
  // Compact JSON with sorted keys; absent optional fields are left out.
  std::string encode() const;
  // Every server: packs in order, servers in pack order.
  std::vector<MCPCatalogServer> allServers() const;

  friend bool operator==(const MCPCatalog&, const MCPCatalog&) = default;
};

}  // namespace kestro
