#pragma once
// "mcp-servers.json" in the support folder: the MCP server configuration on disk.
//
// - Reading refuses a file another user could have planted or changed (not a regular file, a
//   symbolic link, another owner, group- or world-writable) and falls back to the seed
//   configuration, as it does for a file it cannot read or decode; such a file is left alone.
// - A missing file is created holding the seed (the only write a load makes).
// - Writing goes through the atomic writer with mode 0600 from the start. A file that a load
//   would refuse or cannot decode is first moved aside ("<name>.damaged-<stamp>", said on
//   standard error), never overwritten; when it cannot be moved, the write fails.
// - `update(change)` loads, changes and writes under one lock (in the process and across
//   processes), so that two writers never lose each other's edits.
//
// Diagnostics are single lines on standard output beginning with "MCP: ". Any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "app/account/connected_app_hooks.h"
#include "core/mcp/mcp_server_config.h"

namespace kestro {

// The configuration as the account side sees it (read-only snapshot).
class MCPConfigSnapshot final : public McpConfiguration {
 public:
  explicit MCPConfigSnapshot(MCPServerConfig config) : config_(std::move(config)) {}
  static McpConfig make(MCPServerConfig config) { return std::make_shared<const MCPConfigSnapshot>(std::move(config)); }
  // The configuration of a snapshot made here; none for any other kind.
  static std::optional<MCPServerConfig> configOf(const McpConfig& snapshot);

  const MCPServerConfig& config() const { return config_; }

  std::vector<std::string> serverIDs() const override;
  bool isEnabled(const std::string& serverID) const override;
  bool hasConnectedAppProvisioning(const std::string& serverID) const override;
  std::optional<std::string> url(const std::string& serverID) const override;
  // Placeholders replaced with this resource folder and the user's home folder.
  std::shared_ptr<const McpConfiguration> resolved(const std::string& appResourcePath) const override;

 private:
  MCPServerConfig config_;
};

class MCPConfigStore final : public McpConfigurationStore {
 public:
  using DeviceUserID = std::function<std::string()>;

  MCPConfigStore(std::filesystem::path file, DeviceUserID deviceUserID);
  // supportFolder()/"mcp-servers.json", seeded for the device id of the standard preferences.
  static MCPConfigStore& shared();

  const std::filesystem::path& path() const { return file_; }

  // A regular file (not followed through a link), owned by this user, without group or other
  // write permission.
  static bool isSafeToRead(const std::filesystem::path& path);
  // Far more than any configuration takes; a larger file is moved aside unread (and reported),
  // and the seed is written in its place.
  static constexpr std::uint64_t maxFileBytes = 4 * 1024 * 1024;

  // Never fails: the seed when the file is missing (then written), refused or unreadable.
  MCPServerConfig loadConfig();
  // Absent on success; otherwise a sentence naming what failed.
  std::optional<std::string> writeConfig(const MCPServerConfig& config);
  // Loads, applies `change`, writes; the written configuration or why it could not be written.
  std::variant<MCPServerConfig, std::string> update(const std::function<void(MCPServerConfig&)>& change);

  McpConfig load() override;
  bool write(const McpConfig& config) override;

 private:
  // Holds the in-process mutex and an advisory lock on "<file>.lock".
  class Lock;
  MCPServerConfig loadUnlocked();
  std::optional<std::string> writeUnlocked(const MCPServerConfig& config);

  std::filesystem::path file_;
  DeviceUserID deviceUserID_;
  std::recursive_mutex mutex_;
};

}  // namespace kestro
