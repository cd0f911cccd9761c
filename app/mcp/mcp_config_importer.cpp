#include "app/mcp/mcp_config_importer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "core/fs/atomic_file.h"
#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro::MCPConfigImporter {

using Json = nlohmann::json;

std::vector<Source> sources(const std::filesystem::path& home, const std::filesystem::path& xdgConfigHome) {
  const std::filesystem::path config = xdgConfigHome.empty() ? home / ".config" : xdgConfigHome;
  return {{"Cursor", home / ".cursor" / "mcp.json"},
          {"Claude Desktop", config / "Claude" / "claude_desktop_config.json"}};
}

namespace {

std::string commandLine(const MCPServerEntry& entry) {
  std::string line = *entry.command;
  line += '\0';
  line += text::join(entry.args, std::string_view("\0", 1));
  return line;
}

}  // namespace

Entries parseLeniently(std::string_view bytes) {
  Entries entries;
  const std::optional<Json> document = json::parseObject(bytes);
  if (!document) return entries;
  const auto servers = document->find("mcpServers");
  if (servers == document->end() || !servers->is_object()) return entries;
  for (const auto& [id, value] : servers->items()) {
    if (!value.is_object() || value.empty()) continue;
    if (const auto url = value.find("url"); url != value.end() && url->is_string()) {
      entries[id] =
          MCPServerEntry::remote(url->get<std::string>(), mcpStringMapMember(value, "headers"), std::nullopt, false);
    } else if (const auto command = value.find("command"); command != value.end() && command->is_string()) {
      entries[id] = MCPServerEntry::local(command->get<std::string>(), mcpStringListMember(value, "args"),
                                          mcpStringMapMember(value, "env"), std::nullopt, false);
    }
  }
  return entries;
}

Entries newEntries(const Entries& discovered, const MCPServerConfig& existing) {
  std::set<std::string> urls;
  std::set<std::string> commandLines;
  for (const auto& [id, entry] : existing.mcpServers) {
    if (entry.url) urls.insert(*entry.url);
    if (entry.command) commandLines.insert(commandLine(entry));
  }
  Entries fresh;
  for (const auto& [id, entry] : discovered) {
    if (existing.mcpServers.count(id) != 0) continue;
    if (entry.url && urls.count(*entry.url) != 0) continue;
    if (entry.command && commandLines.count(commandLine(entry)) != 0) continue;
    fresh.emplace(id, entry);
  }
  return fresh;
}

std::vector<Discovered> discoverFromDisk(const MCPServerConfig& existing, const std::filesystem::path& home,
                                         const std::filesystem::path& xdgConfigHome) {
  std::vector<Discovered> found;
  for (const Source& source : sources(home, xdgConfigHome)) {
    const std::optional<std::string> bytes = fs::readFile(source.file);
    if (!bytes) continue;
    for (auto& [id, entry] : newEntries(parseLeniently(*bytes), existing)) {
      found.push_back({id, std::move(entry), source.label});
    }
  }
  return found;
}

MCPServerConfig merge(const Entries& chosen, MCPServerConfig into) {
  for (const auto& [id, entry] : chosen) into.mcpServers[id] = entry;
  return into;
}

bool isSecretEnvName(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const char* word : {"TOKEN", "KEY", "SECRET", "PASSWORD"}) {
    if (upper.find(word) != std::string::npos) return true;
  }
  return false;
}

bool isSecretHeaderName(std::string_view name) {
  static constexpr std::string_view kNeverSecret[] = {"accept",        "accept-encoding", "accept-language",
                                                      "cache-control", "content-type",    "mcp-protocol-version",
                                                      "user-agent"};
  const std::string lowered = text::asciiLower(name);
  return !lowered.empty() && std::find(std::begin(kNeverSecret), std::end(kNeverSecret), lowered) == std::end(kNeverSecret);
}

SecretsMoved moveSecrets(Entries entries, MCPSecretStore& secrets) {
  SecretsMoved moved;
  for (auto& [id, entry] : entries) {
    if (entry.env) {
      for (auto& [name, value] : *entry.env) {
        if (value.empty() || !isSecretEnvName(name)) continue;
        if (!secrets.saveFieldSecret(id, MCPSecretStore::Field::env, name, value)) moved.notSaved.push_back(id + ": " + name);
        value.clear();
      }
    }
    if (entry.headers) {
      for (auto& [name, value] : *entry.headers) {
        if (value.empty() || !isSecretHeaderName(name)) continue;
        if (!secrets.saveFieldSecret(id, MCPSecretStore::Field::header, name, value)) {
          moved.notSaved.push_back(id + ": " + name);
        }
        value.clear();
      }
    }
  }
  moved.entries = std::move(entries);
  return moved;
}

MCPServerEntry withStoredSecrets(const std::string& serverID, MCPServerEntry entry, MCPSecretStore& secrets) {
  if (entry.env) {
    for (auto& [name, value] : *entry.env) {
      if (!value.empty() || !isSecretEnvName(name)) continue;
      if (std::optional<std::string> stored = secrets.fieldSecret(serverID, MCPSecretStore::Field::env, name)) {
        value = *stored;
      }
    }
  }
  if (entry.headers) {
    for (auto it = entry.headers->begin(); it != entry.headers->end();) {
      if (!it->second.empty() || !isSecretHeaderName(it->first)) {
        ++it;
        continue;
      }
      std::optional<std::string> stored = secrets.fieldSecret(serverID, MCPSecretStore::Field::header, it->first);
      if (stored && !stored->empty()) {
        it->second = *stored;
        ++it;
      } else {
        it = entry.headers->erase(it);
      }
    }
  }
  return entry;
}

}  // namespace kestro::MCPConfigImporter
