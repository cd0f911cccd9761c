#pragma once
// The one owner of every running MCP server. It starts the enabled entries of the configuration
// one after another (remote entries first, each group in id order; "initialize" and "tools/list"
// within 60 s each), keeps one handle per server with its client, status and scope, registers each
// server's tools with the runtime tool registry as "mcp__<id>__<tool>", remembers their input
// schemas for argument coercion, calls tools within the tool time limit, reports every server's
// status to the settings pane, and shuts servers down again.
//
// A start never fails loudly: a server that cannot start is `unavailable` with a reason sentence.
// The registry lives on the main thread; its operations are coroutines that interleave at their
// waits, and every result that arrives after a wait is applied only while the handle it belongs
// to is still the one stored (a reload or shutdown in between wins). Blocking secret reads run off
// the main thread.
//
// Healing of the connected-app service's sessions plugs in through `HealPolicy`; by default
// nothing is healed.

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/account/connected_app_hooks.h"
#include "app/base/scheduler.h"
#include "app/settings/settings_services.h"
#include "core/mcp/mcp_server_config.h"
#include "core/mcp/mcp_tool_result.h"
#include "core/tools/tool_call.h"
#include "platform/process_tree.h"

namespace kestro {

class HttpClient;
class MCPCancellation;
class MCPClient;
class MCPSecretStore;
class RuntimeToolRegistry;
class Scheduler;
class StdioTransport;

class MCPRegistry final : public McpServerReloader, public McpToolTimeoutTarget {
 public:
  using InvokeError = MCPInvokeError;

  struct ServerStatus {
    enum class Kind { connected, unavailable, connecting };
    Kind kind = Kind::connecting;
    int toolCount = 0;   // connected
    std::string reason;  // unavailable: shown to the user

    static ServerStatus connected(int toolCount) { return {Kind::connected, toolCount, {}}; }
    // Connected with the first `kept` of the `listed` tools; the reason says so.
    static ServerStatus connectedCapped(int kept, int listed) {
      return {Kind::connected, kept,
              "the server listed " + std::to_string(listed) + " tools; Kestro takes at most " + std::to_string(kept) +
                  " from one server"};
    }
    static ServerStatus unavailable(std::string reason) { return {Kind::unavailable, 0, std::move(reason)}; }
    static ServerStatus connecting() { return {}; }
    friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
  };

  struct StatusEntry {
    std::string serverID;
    ServerStatus status;
    std::optional<MCPServerScope> scope;
    friend bool operator==(const StatusEntry&, const StatusEntry&) = default;
  };

  // The text of the tool's reply, or why the call failed.
  using InvokeResult = std::variant<std::string, InvokeError>;

  // Session healing of connected-app servers (their ids are `composioManagedIDs()`).
  struct HealPolicy {
    std::function<bool(const MCPRegistry&, const std::string& serverID)> shouldHealDisconnectedServer;
    std::function<bool(const MCPRegistry&, const InvokeError&, const std::string& serverID)> shouldAttemptAutoHeal;
    // Heals the server (mint, save, reload); absent on success, else the error to give the caller.
    std::function<QCoro::Task<std::optional<InvokeError>>(MCPRegistry&, std::string serverID)> healRecordingFailure;
    // Called as every bootstrap begins (heal budgets start afresh).
    std::function<void()> didBootstrap;
  };

  struct Dependencies {
    RuntimeToolRegistry& runtime;
    Scheduler& scheduler;
    HttpClient& http;
    MCPSecretStore& secrets;
    // The allowed root of programs shipped with Kestro (the installed resources folder).
    std::string bundleRoot;
    std::string clientVersion = "0.1";
    // Where a bare command name is looked for, in order.
    std::vector<std::string> commandDirectories = defaultCommandDirectories();
    // The files entries are imported from (another application's MCP file): like Kestro's own
    // folders, they hold an entry's text and are never its script, option value or setting.
    std::vector<std::string> importSources = defaultImportSources();
  };

  // The most tools taken from one server; the rest are left out and the status says so.
  static constexpr std::size_t maxToolsPerServer = 512;
  // How often the processes below the local servers are noted, so that those that leave their
  // server stay known until Kestro quits.
  static constexpr double trackingIntervalSeconds = 2.0;
  // The reason of a local server whose process ended while it was in use.
  static constexpr std::string_view processExitedReason = "the server's process exited";

  static const std::vector<std::string>& defaultCommandDirectories();
  // The importer's sources in this user's home ($HOME, $XDG_CONFIG_HOME).
  static std::vector<std::string> defaultImportSources();
  // The registry of the application, over the shared runtime tool registry, created on first use.
  static MCPRegistry& shared();

  explicit MCPRegistry(Dependencies dependencies);
  ~MCPRegistry() override;
  MCPRegistry(const MCPRegistry&) = delete;
  MCPRegistry& operator=(const MCPRegistry&) = delete;

  // Clamped to 5...120 s; applies to the next tool call.
  void setToolTimeout(double seconds) override;
  double toolTimeoutSeconds() const { return toolTimeoutSeconds_; }

  // Starts every enabled server of a resolved configuration, one after another; returns when each
  // is connected or unavailable. Adds to what runs already (callers shut down first).
  QCoro::Task<> bootstrap(MCPServerConfig config, std::vector<std::string> extraAllowedRoots = {}, bool trustAll = false);
  // shutdownAll(), then bootstrap().
  QCoro::Task<> reloadAll(MCPServerConfig config, std::vector<std::string> extraAllowedRoots = {}, bool trustAll = false);
  // Stops one server with everything that came from it (also what left its process group),
  // forgets its tools, and starts it again from `config` when it is there and enabled.
  QCoro::Task<> reload(std::string serverID, MCPServerConfig config, std::vector<std::string> extraAllowedRoots = {},
                       bool trustAll = false);
  QCoro::Task<> reload(std::string serverID, McpConfig config, std::vector<std::string> extraAllowedRoots,
                       bool trustAll) override;
  // Stops every server (all at once), each with everything that came from it, and forgets every
  // handle and its tools.
  QCoro::Task<> shutdownAll();

  // One entry per handle, sorted by server id.
  std::vector<StatusEntry> statusForUI() const;

  // Calls an MCP tool: the call's origin names the server and the tool's own name there.
  QCoro::Task<InvokeResult> invoke(ToolCall call, std::shared_ptr<MCPCancellation> cancellation = {});

  void setHealPolicy(HealPolicy policy) { heal_ = std::move(policy); }
  const std::set<std::string>& composioManagedIDs() const { return composioManagedIDs_; }
  // The server's status, none without a handle.
  std::optional<ServerStatus> status(const std::string& serverID) const;
  // Marks a server that has a handle unavailable with `reason` (its client stays until the next
  // reload or shutdown); no effect without a handle.
  void setUnavailable(const std::string& serverID, std::string reason);
  // The input schemas of a server's tools by their own names.
  std::map<std::string, std::string> toolSchemas(const std::string& serverID) const;

  // The application is quitting: every local server, its group and every process that came from
  // it (also those that left the group or their parent) get SIGTERM, then SIGKILL after a
  // second; returns within about 1.5 s. Answers whether none is left.
  bool stopAllAtQuit();

  // What a local entry starts: its command found, and its arguments with every program a wrapper
  // runs that is written as a bare name found the same way ("xvfb-run -a npx …" runs
  // /usr/bin/npx), as the guard judged them.
  struct LocalStart {
    std::string program;
    std::vector<std::string> args;
  };
  // The start of a local entry, or why it would not be started (a missing or unknown program, a
  // refused program or environment): the same sentence its status would give.
  static std::variant<LocalStart, std::string> localStart(
      const MCPServerEntry& entry, const std::vector<std::string>& directories, const std::string& bundleRoot,
      const std::vector<std::string>& extraAllowedRoots,
      const std::vector<std::string>& importSources = defaultImportSources());
  // Why a local entry would not be started; none for a startable or remote entry. The settings
  // form asks this before it saves.
  static std::optional<std::string> localRefusal(const MCPServerEntry& entry,
                                                 const std::vector<std::string>& directories,
                                                 const std::string& bundleRoot,
                                                 const std::vector<std::string>& extraAllowedRoots,
                                                 const std::vector<std::string>& importSources = defaultImportSources());
  std::optional<std::string> refusalReason(const MCPServerEntry& entry) const;

  // A bare name looked up in `directories` (executable files only); an absolute command as it is;
  // none for an empty command or a relative path.
  static std::optional<std::string> resolveCommand(const std::string& command,
                                                   const std::vector<std::string>& directories);

 private:
  struct ServerHandle {
    std::string id;
    std::shared_ptr<MCPClient> client;
    ServerStatus status;
    std::optional<MCPServerScope> scope;
    // What the server is sent as credentials (token, secret headers, secret environment
    // values): masked by value in every text of the server that is passed on.
    std::vector<std::string> secrets;
  };

  QCoro::Task<> bootstrapServer(std::string id, MCPServerEntry entry, std::vector<std::string> extraAllowedRoots,
                                bool effectiveTrustAll);
  QCoro::Task<InvokeResult> invokeAllowingHeal(ToolCall call, bool allowAutoHeal,
                                               std::shared_ptr<MCPCancellation> cancellation);
  QCoro::Task<InvokeResult> performToolCall(std::string serverID, std::string original, ToolCall call,
                                            std::shared_ptr<MCPCancellation> cancellation);
  // Whether the handle of `id` is still the one that holds `client`.
  bool stillCurrent(const std::string& id, const std::shared_ptr<MCPClient>& client) const;
  void markUnavailable(const std::string& id, const std::optional<MCPServerScope>& scope, std::string reason);
  bool shouldAttemptAutoHeal(const InvokeError& error, const std::string& serverID) const;
  // The local servers' transports by server id.
  std::map<std::string, StdioTransport*> stdioTransports() const;
  // Notes the processes running below each local server; repeats while there are any.
  void trackDescendants();
  // Everything that runs below the named servers now or came from them before (also what left
  // their process group or its parent), the servers themselves left out, and forgets it: what
  // stopping a server's own group does not reach.
  std::set<platform::ProcessIdentity> takeTrees(const std::set<std::string>& ids);
  // Stops those of `processes` that still run, off the main thread.
  QCoro::Task<> stopLeftovers(std::set<platform::ProcessIdentity> processes);
  bool shouldHealDisconnectedServer(const std::string& serverID) const;

  Dependencies deps_;
  std::map<std::string, ServerHandle> servers_;
  // Bumped by every start, reload and shutdown, so a start that waited can tell it is stale.
  std::map<std::string, std::uint64_t> startEpochs_;
  std::uint64_t allEpoch_ = 0;
  std::map<std::string, std::map<std::string, std::string>> toolSchemasByServer_;
  double toolTimeoutSeconds_ = 30;
  std::set<std::string> composioManagedIDs_;
  HealPolicy heal_;
  // Processes seen below each local server, by server id.
  std::map<std::string, std::set<platform::ProcessIdentity>> descendants_;
  ScheduledWork tracking_;
};

}  // namespace kestro
