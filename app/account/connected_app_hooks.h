#pragma once
// What sign-out and post-sign-in activation need of the MCP side of the application (the
// server configuration file, the connected-app provisioner, the registry of running servers),
// each behind the narrowest interface. The MCP subsystem implements them; tests hand in fakes.
// A configuration travels between them as an opaque snapshot that this module only reads.

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

// A snapshot of the MCP server configuration ("mcp-servers.json"), read-only here.
class McpConfiguration {
 public:
  virtual ~McpConfiguration() = default;
  virtual std::vector<std::string> serverIDs() const = 0;
  virtual bool isEnabled(const std::string& serverID) const = 0;
  // The entry is provisioned through the connected-app service (managed or on the user's key).
  virtual bool hasConnectedAppProvisioning(const std::string& serverID) const = 0;
  // The entry's address; absent when the entry or its address is missing.
  virtual std::optional<std::string> url(const std::string& serverID) const = 0;
  // A copy with every "${appResourcePath}" replaced by `appResourcePath`.
  virtual std::shared_ptr<const McpConfiguration> resolved(const std::string& appResourcePath) const = 0;
};
using McpConfig = std::shared_ptr<const McpConfiguration>;

class McpConfigurationStore {
 public:
  virtual ~McpConfigurationStore() = default;
  // The stored configuration; the built-in seed when the file is missing, unreadable or unsafe.
  virtual McpConfig load() = 0;
  // False when the file could not be written.
  virtual bool write(const McpConfig& config) = 0;
};

class ConnectedAppProvisioner {
 public:
  struct Cleared {
    McpConfig config;
    std::vector<std::string> clearedIDs;  // the entries that carried a managed session
  };
  struct Ensured {
    McpConfig config;
    bool changed = false;
  };
  struct Renewed {
    McpConfig config;                    // the renewed configuration, written to the file; null on failure
    std::optional<std::string> failure;  // why the renewal or the write failed
  };

  virtual ~ConnectedAppProvisioner() = default;
  // The configuration without the sessions the managed account service minted.
  virtual Cleared clearManagedSessions(const McpConfig& config) = 0;
  // The configuration with the default managed entry "composio" added when it has no
  // connected-app entry at all; saves nothing.
  virtual Ensured ensureDefaultEntry(const McpConfig& config) = 0;
  // Renews the address of every connected-app entry, one after another, and writes the file.
  virtual QCoro::Task<Renewed> refreshAll(McpConfig config) = 0;
};

class McpServerReloader {
 public:
  virtual ~McpServerReloader() = default;
  // Stops the server's connection, forgets its tools, and starts it again from `config` when its
  // entry exists and is enabled. Failures to start are not reported.
  virtual QCoro::Task<> reload(std::string serverID, McpConfig config, std::vector<std::string> extraAllowedRoots,
                               bool trustAll) = 0;
};

struct ConnectedAppHooks {
  McpConfigurationStore* configStore = nullptr;
  ConnectedAppProvisioner* provisioner = nullptr;
  McpServerReloader* registry = nullptr;
  // The application's resource folder ("" when it has none), for resolved().
  std::string appResourcePath;

  bool isComplete() const { return configStore && provisioner && registry; }
};

}  // namespace kestro
