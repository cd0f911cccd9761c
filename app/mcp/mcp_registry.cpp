#include "app/mcp/mcp_registry.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "app/base/scheduler.h"
#include "app/mcp/http_transport.h"
#include "app/mcp/mcp_client.h"
#include "app/mcp/mcp_config_importer.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_launch.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/mcp/stdio_transport.h"
#include "app/net/http_client.h"
#include "core/json/json.h"
#include "core/mcp/composio_session_auto_heal.h"
#include "core/mcp/mcp_argument_coercion.h"
#include "core/mcp/mcp_command_validator.h"
#include "core/redaction/log_redaction.h"
#include "core/shell/support_folder.h"
#include "core/redaction/request_secret_masking.h"
#include "core/spend/redirect_auth_scrubber.h"
#include "core/text/text.h"
#include "core/tools/runtime_tool_registry.h"
#include "core/tools/tool_definition.h"
#include "platform/process_tree.h"

namespace kestro {

namespace {

constexpr const char* kClientName = "Kestro";

// One line on standard output, credentials masked.
void say(const std::string& line) { std::cout << redactForLog(line) << std::endl; }

bool hasHeader(const MCPStringMap& headers, const std::string& name) {
  const std::string lowered = text::asciiLower(name);
  for (const auto& [key, value] : headers) {
    if (text::asciiLower(key) == lowered) return true;
  }
  return false;
}

// What a start needs of the secret store, read off the main thread.
struct Prepared {
  std::optional<std::string> token;
  MCPServerEntry entry;
};

// A server's error made fit to show and to hand to the model: its credentials masked by value,
// then every credential shape.
MCPClientError quoted(MCPClientError error, const std::vector<std::string>& secrets) {
  error.text = maskRequestSecrets(error.text, secrets);
  error.rpcError.message = maskRequestSecrets(error.rpcError.message, secrets);
  return error;
}

MCPInvokeError quoted(MCPInvokeError error, const std::vector<std::string>& secrets) {
  error.text = maskRequestSecrets(error.text, secrets);
  error.rpcError.message = maskRequestSecrets(error.rpcError.message, secrets);
  return error;
}

}  // namespace

const std::vector<std::string>& MCPRegistry::defaultCommandDirectories() {
  static const std::vector<std::string> directories{"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin",
                                                    "/bin",              "/usr/sbin",      "/sbin"};
  return directories;
}

std::vector<std::string> MCPRegistry::defaultImportSources() {
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::vector<std::string> files;
  if (home == nullptr || *home != '/') return files;
  for (const MCPConfigImporter::Source& source :
       MCPConfigImporter::sources(home, xdg != nullptr && *xdg == '/' ? xdg : ""))
    files.push_back(source.file.string());
  return files;
}

MCPRegistry& MCPRegistry::shared() {
  static HttpClient* http = new HttpClient(QCoreApplication::instance());
  static MCPRegistry* registry = new MCPRegistry({
      .runtime = RuntimeToolRegistry::shared(),
      .scheduler = QtScheduler::application(),
      .http = *http,
      .secrets = MCPSecretStore::shared(),
      .bundleRoot = MCPLaunch::resourcesFolder(),
      .clientVersion = QCoreApplication::applicationVersion().isEmpty()
                           ? std::string("0.1")
                           : QCoreApplication::applicationVersion().toStdString(),
  });
  return *registry;
}

MCPRegistry::MCPRegistry(Dependencies dependencies) : deps_(std::move(dependencies)) {}

MCPRegistry::~MCPRegistry() { tracking_.cancel(); }

void MCPRegistry::setToolTimeout(double seconds) {
  toolTimeoutSeconds_ = seconds < 5 ? 5 : (seconds > 120 ? 120 : seconds);
}

std::optional<std::string> MCPRegistry::resolveCommand(const std::string& command,
                                                       const std::vector<std::string>& directories) {
  if (text::startsWith(command, "/")) return command;
  if (command.empty() || command.find('/') != std::string::npos) return std::nullopt;
  for (const std::string& directory : directories) {
    const std::string candidate = (text::endsWith(directory, "/") ? directory : directory + "/") + command;
    struct stat status {};
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

bool MCPRegistry::stillCurrent(const std::string& id, const std::shared_ptr<MCPClient>& client) const {
  const auto it = servers_.find(id);
  return it != servers_.end() && it->second.client == client;
}

void MCPRegistry::markUnavailable(const std::string& id, const std::optional<MCPServerScope>& scope, std::string reason) {
  // The reason may quote the entry's command or arguments, where a credential may have been put.
  say("MCP: " + id + " is unavailable: " + reason);
  servers_[id] = ServerHandle{id, nullptr, ServerStatus::unavailable(std::move(reason)), scope, {}};
}

QCoro::Task<> MCPRegistry::bootstrap(MCPServerConfig config, std::vector<std::string> extraAllowedRoots, bool) {
  if (heal_.didBootstrap) heal_.didBootstrap();
  composioManagedIDs_.clear();
  for (const auto& [id, entry] : config.mcpServers) {
    if (entry.composio) composioManagedIDs_.insert(id);
  }
  // Every enabled server starts at once, each within its own limits: a silent one holds up
  // nobody else. Remote entries are started first, each group in id order.
  std::vector<std::string> order;
  for (const auto& [id, entry] : config.mcpServers) {
    if (entry.url) order.push_back(id);
  }
  for (const auto& [id, entry] : config.mcpServers) {
    if (!entry.url) order.push_back(id);
  }
  std::vector<QCoro::Task<>> starting;
  for (const std::string& id : order) {
    const MCPServerEntry& entry = config.mcpServers.at(id);
    if (entry.enabled) starting.push_back(bootstrapServer(id, entry, extraAllowedRoots, false));
  }
  for (QCoro::Task<>& start : starting) co_await start;
}

std::variant<MCPRegistry::LocalStart, std::string> MCPRegistry::localStart(
    const MCPServerEntry& entry, const std::vector<std::string>& directories, const std::string& bundleRoot,
    const std::vector<std::string>& extraAllowedRoots, const std::vector<std::string>& importSources) {
  const auto notFound = [](const std::string& name) {
    return "command not found on the search path or in the system's program folders: '" + name + "'";
  };
  if (!entry.command) return std::string("stdio server is missing a command");
  // The files as they are: links resolved, programs known by their identity too, Kestro's own
  // folders and the files entries are imported from, which keep the entry's text verbatim.
  MCPCommandValidator::FileView view = MCPCommandValidator::systemView(
      {}, {supportFolder().string(), configFolder().string()}, importSources);
  // A bare name is found where the server would find it: on the entry's search path (or
  // Kestro's), among the folders of it that hold programs that may start, then in the system's
  // program folders and the user's own, where installers put them.
  std::string searchPath;
  if (entry.env && entry.env->count("PATH") != 0) {
    searchPath = entry.env->at("PATH");
  } else if (const char* inherited = std::getenv("PATH")) {
    searchPath = inherited;
  }
  std::vector<std::string> folders = MCPCommandValidator::programFoldersOf(searchPath, view);
  std::vector<std::string> fallback = directories;
  for (const std::string& own : MCPCommandValidator::usersProgramFolders(view.home)) fallback.push_back(own);
  for (const std::string& folder : fallback)
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  view.programFolders = folders;
  const std::optional<std::string> command = resolveCommand(*entry.command, folders);
  if (!command) return notFound(*entry.command);
  // A program a wrapper runs is found as the command is, and started as it was judged: by its path.
  MCPCommandValidator::FoundPrograms found = MCPCommandValidator::findWrappedPrograms(
      *command, entry.args, view, [&](const std::string& name) { return resolveCommand(name, folders); });
  if (found.missing) return notFound(*found.missing);
  if (auto refused = MCPCommandValidator::validate(*command, found.args, bundleRoot, extraAllowedRoots, view))
    return refused->reason();
  if (auto refused = MCPCommandValidator::refusedEnvironment(entry.env, view)) return refused->reason();
  return LocalStart{*command, std::move(found.args)};
}

std::optional<std::string> MCPRegistry::localRefusal(const MCPServerEntry& entry,
                                                     const std::vector<std::string>& directories,
                                                     const std::string& bundleRoot,
                                                     const std::vector<std::string>& extraAllowedRoots,
                                                     const std::vector<std::string>& importSources) {
  std::variant<LocalStart, std::string> start =
      localStart(entry, directories, bundleRoot, extraAllowedRoots, importSources);
  if (std::string* refused = std::get_if<std::string>(&start)) return std::move(*refused);
  return std::nullopt;
}

std::optional<std::string> MCPRegistry::refusalReason(const MCPServerEntry& entry) const {
  if (entry.url) return std::nullopt;
  return localRefusal(entry, deps_.commandDirectories, deps_.bundleRoot, {}, deps_.importSources);
}

QCoro::Task<> MCPRegistry::bootstrapServer(std::string id, MCPServerEntry entry,
                                           std::vector<std::string> extraAllowedRoots, bool effectiveTrustAll) {
  // Any later start of this id, its reload or a shutdown of all makes this start stale.
  ++startEpochs_[id];
  const auto startEpochs = [this, id] { return std::make_pair(allEpoch_, startEpochs_[id]); };
  const auto epochs = startEpochs();
  const std::optional<MCPServerScope> scope = entry.scope;
  if (entry.composio && text::trimmed(entry.url.value_or("")).empty()) {
    markUnavailable(id, scope, std::string(ComposioSessionAutoHeal::noSessionMessage));
    co_return;
  }

  std::shared_ptr<MCPTransport> transport;
  std::shared_ptr<StdioTransport> stdio;
  std::vector<std::string> sentSecrets;
  if (entry.url) {
    const QUrl url(QString::fromStdString(*entry.url), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.scheme().toLower() != QStringLiteral("https")) {
      markUnavailable(id, scope, "remote MCP servers must use an https:// URL");
      co_return;
    }
    // The stored token, and imported header credentials, come from the secret store.
    MCPSecretStore* secrets = &deps_.secrets;
    const bool wantsToken = entry.presentsKeychainSecret();
    auto reading = QtConcurrent::run([secrets, id, entry, wantsToken] {
      Prepared prepared{wantsToken ? secrets->token(id) : std::nullopt,
                        MCPConfigImporter::withStoredSecrets(id, entry, *secrets)};
      return prepared;
    });
    const Prepared prepared = co_await reading;
    MCPStringMap headers = prepared.entry.headers.value_or(MCPStringMap{});
    // Every configured secret header and the token's header, whatever their names, stay with
    // this server's origin on a redirect.
    std::vector<std::string> credentialHeaders;
    for (const auto& [name, value] : headers) {
      if (MCPConfigImporter::isSecretHeaderName(name)) credentialHeaders.push_back(name);
    }
    if (prepared.token) {
      const std::string keyHeader = entry.apiKeyHeader.value_or("");
      if (!keyHeader.empty()) {
        if (!hasHeader(headers, keyHeader)) headers[keyHeader] = *prepared.token;
        credentialHeaders.push_back(keyHeader);
      } else if (!hasHeader(headers, "Authorization")) {
        headers["Authorization"] = "Bearer " + *prepared.token;
      }
    }
    for (const auto& [name, value] : headers) {
      if (RedirectAuthScrubber::isCredentialHeader(name, credentialHeaders)) addHeaderSecrets(sentSecrets, value);
    }
    transport = std::make_shared<HTTPTransport>(url, std::move(headers), deps_.http, std::move(credentialHeaders));
  } else {
    // The environment is judged as the server gets it: the secrets the importer moved to the
    // keyring are put back first, so their values pass the same checks as any other.
    std::optional<MCPStringMap> env = entry.env;
    const bool wantsSecrets =
        env && std::any_of(env->begin(), env->end(), [](const auto& variable) {
          return variable.second.empty() && MCPConfigImporter::isSecretEnvName(variable.first);
        });
    if (wantsSecrets) {
      MCPSecretStore* secrets = &deps_.secrets;
      auto reading = QtConcurrent::run(
          [secrets, id, entry] { return MCPConfigImporter::withStoredSecrets(id, entry, *secrets).env; });
      env = co_await reading;
      if (epochs != startEpochs()) co_return;  // stopped or started anew while the secrets were read
    }
    MCPServerEntry judged = entry;
    judged.env = env;
    std::variant<LocalStart, std::string> start =
        localStart(judged, deps_.commandDirectories, deps_.bundleRoot, extraAllowedRoots, deps_.importSources);
    if (std::string* refused = std::get_if<std::string>(&start)) {
      markUnavailable(id, scope, std::move(*refused));
      co_return;
    }
    LocalStart& local = std::get<LocalStart>(start);
    if (env) {
      for (const auto& [name, value] : *env) {
        if (MCPConfigImporter::isSecretEnvName(name) && !value.empty()) sentSecrets.push_back(value);
      }
    }
    // The entry's environment names what its server needs besides what every program gets (a key,
    // a setting): it is laid over the environment a server without one gets. Taken alone it would
    // leave the server no PATH or HOME, and npm, for one, would then find no package's program.
    if (env) {
      MCPStringMap whole = StdioTransport::inheritedEnvironment();
      for (auto& [name, value] : *env) whole[name] = std::move(value);
      env = std::move(whole);
    }
    stdio = std::make_shared<StdioTransport>(std::move(local.program), std::move(local.args), std::move(env),
                                             deps_.scheduler);
    transport = stdio;
  }

  if (epochs != startEpochs()) co_return;  // stopped or started anew while the secrets were read
  auto client = std::make_shared<MCPClient>(transport, deps_.scheduler);
  // A later start of the same id (a reload) replaces this handle; so does a shutdown.
  servers_[id] = ServerHandle{id, client, ServerStatus::connecting(), scope, sentSecrets};
  if (stdio) {
    // The status follows the child: once its output ends it will not answer again.
    std::weak_ptr<MCPClient> started = client;
    stdio->setExitHandler([this, id, started] {
      const auto it = servers_.find(id);
      if (it == servers_.end() || it->second.client != started.lock()) return;
      it->second.status = ServerStatus::unavailable(std::string(processExitedReason));
      say("MCP: " + id + " is unavailable: " + std::string(processExitedReason));
    });
    trackDescendants();
  }

  std::optional<MCPClientError> failure;
  std::vector<MCPToolDescriptor> tools;
  MCPDone started = co_await client->start();
  if (!started.ok()) failure = started.error();
  if (!failure) {
    MCPOutcome<MCPInitializeResult> initialized =
        co_await client->initialize(kClientName, deps_.clientVersion, MCPClient::handshakeTimeoutSeconds);
    if (!initialized.ok()) failure = initialized.error();
  }
  if (!failure) {
    MCPOutcome<std::vector<MCPToolDescriptor>> listed =
        co_await client->listTools(MCPClient::handshakeTimeoutSeconds);
    if (listed.ok()) {
      tools = std::move(listed).value();
    } else {
      failure = listed.error();
    }
  }
  if (failure) {
    failure = quoted(*failure, sentSecrets);
    co_await client->shutdown();
    if (stillCurrent(id, client)) {
      // The log has the case only: a transport's words may carry an address.
      const std::string diagnostic = failure->diagnostic();
      say("MCP: " + id + " failed to start (" + diagnostic.substr(0, diagnostic.find('(')) + ")");
      servers_[id].status = ServerStatus::unavailable(failure->sentence());
    }
    co_return;
  }
  if (!stillCurrent(id, client)) {
    // Removed or replaced meanwhile: nothing of this start may linger.
    co_await client->shutdown();
    co_return;
  }

  std::vector<ToolDefinition> definitions;
  std::map<std::string, std::string> schemas;
  // A server may list any number of tools; only the first `maxToolsPerServer` are taken.
  const std::size_t listed = tools.size();
  if (tools.size() > maxToolsPerServer) tools.resize(maxToolsPerServer);
  for (const MCPToolDescriptor& tool : tools) {
    ToolDefinition definition;
    definition.name = "mcp__" + id + "__" + tool.name;
    definition.description = tool.description.value_or("MCP tool from " + id + ".");
    definition.riskClass = riskClass(scope, effectiveTrustAll);
    definition.origin = ToolOrigin::mcp(id, tool.name);
    if (tool.inputSchemaRaw.is_object() && !tool.inputSchemaRaw.empty()) {
      definition.rawInputSchemaJSON = json::canonical(tool.inputSchemaRaw);
      schemas[tool.name] = *definition.rawInputSchemaJSON;
    }
    definitions.push_back(std::move(definition));
  }
  deps_.runtime.registerTools(definitions);
  toolSchemasByServer_[id] = std::move(schemas);
  servers_[id].status = listed > tools.size()
                            ? ServerStatus::connectedCapped(static_cast<int>(tools.size()), static_cast<int>(listed))
                            : ServerStatus::connected(static_cast<int>(tools.size()));
  say("MCP: " + id + " connected with " + std::to_string(tools.size()) + " tools");
}

QCoro::Task<> MCPRegistry::reloadAll(MCPServerConfig config, std::vector<std::string> extraAllowedRoots, bool trustAll) {
  co_await shutdownAll();
  co_await bootstrap(std::move(config), std::move(extraAllowedRoots), trustAll);
}

QCoro::Task<> MCPRegistry::reload(std::string serverID, MCPServerConfig config,
                                  std::vector<std::string> extraAllowedRoots, bool) {
  ++startEpochs_[serverID];
  if (auto it = servers_.find(serverID); it != servers_.end()) {
    std::shared_ptr<MCPClient> client = it->second.client;
    std::set<platform::ProcessIdentity> leftovers = takeTrees({serverID});
    // Forget the handle first, so that a start still under way cannot bring it back.
    servers_.erase(it);
    if (client) co_await client->shutdown();
    co_await stopLeftovers(std::move(leftovers));
  }
  toolSchemasByServer_.erase(serverID);
  deps_.runtime.unregister(serverID);
  composioManagedIDs_.clear();
  for (const auto& [id, entry] : config.mcpServers) {
    if (entry.composio) composioManagedIDs_.insert(id);
  }
  const auto entry = config.mcpServers.find(serverID);
  if (entry != config.mcpServers.end() && entry->second.enabled) {
    co_await bootstrapServer(serverID, entry->second, std::move(extraAllowedRoots), false);
  }
}

QCoro::Task<> MCPRegistry::reload(std::string serverID, McpConfig config, std::vector<std::string> extraAllowedRoots,
                                  bool trustAll) {
  MCPServerConfig ours = MCPConfigSnapshot::configOf(config).value_or(MCPServerConfig{});
  co_await reload(std::move(serverID), std::move(ours), std::move(extraAllowedRoots), trustAll);
}

QCoro::Task<> MCPRegistry::shutdownAll() {
  ++allEpoch_;
  const std::map<std::string, ServerHandle> snapshot = servers_;
  std::set<std::string> ids;
  for (const auto& [id, handle] : snapshot) ids.insert(id);
  std::set<platform::ProcessIdentity> leftovers = takeTrees(ids);
  // Forget them now: a start still under way sees its handle gone and stops itself.
  servers_.clear();
  toolSchemasByServer_.clear();
  std::vector<QCoro::Task<>> stopping;
  for (const auto& [id, handle] : snapshot) {
    if (handle.client) stopping.push_back(handle.client->shutdown());
  }
  for (QCoro::Task<>& task : stopping) co_await task;
  co_await stopLeftovers(std::move(leftovers));
  for (const auto& [id, handle] : snapshot) {
    if (servers_.count(id) == 0) deps_.runtime.unregister(id);
  }
}

std::vector<MCPRegistry::StatusEntry> MCPRegistry::statusForUI() const {
  std::vector<StatusEntry> entries;
  for (const auto& [id, handle] : servers_) entries.push_back({id, handle.status, handle.scope});
  return entries;
}

std::optional<MCPRegistry::ServerStatus> MCPRegistry::status(const std::string& serverID) const {
  const auto it = servers_.find(serverID);
  if (it == servers_.end()) return std::nullopt;
  return it->second.status;
}

void MCPRegistry::setUnavailable(const std::string& serverID, std::string reason) {
  const auto it = servers_.find(serverID);
  if (it == servers_.end()) return;
  it->second.status = ServerStatus::unavailable(std::move(reason));
}

std::map<std::string, std::string> MCPRegistry::toolSchemas(const std::string& serverID) const {
  const auto it = toolSchemasByServer_.find(serverID);
  return it == toolSchemasByServer_.end() ? std::map<std::string, std::string>{} : it->second;
}

std::map<std::string, StdioTransport*> MCPRegistry::stdioTransports() const {
  std::map<std::string, StdioTransport*> out;
  for (const auto& [id, handle] : servers_) {
    if (!handle.client) continue;
    if (auto* stdio = dynamic_cast<StdioTransport*>(handle.client->transport().get())) out.emplace(id, stdio);
  }
  return out;
}

void MCPRegistry::trackDescendants() {
  std::map<std::string, pid_t> servers;
  for (const auto& [id, stdio] : stdioTransports())
    if (const int pid = stdio->runningProcess(); pid > 0) servers.emplace(id, pid);
  const std::vector<platform::ProcessEntry> table = platform::processTable();
  // Forget what has ended, then take in what runs below each server now.
  std::set<platform::ProcessIdentity> alive;
  for (const platform::ProcessEntry& entry : table)
    if (entry.alive()) alive.insert({entry.pid, entry.startTime});
  for (auto server = descendants_.begin(); server != descendants_.end();) {
    std::erase_if(server->second, [&alive](const platform::ProcessIdentity& p) { return !alive.count(p); });
    server = server->second.empty() ? descendants_.erase(server) : std::next(server);
  }
  for (const auto& [id, pid] : servers) {
    for (const platform::ProcessEntry& entry : platform::descendantsOf(table, {pid}))
      if (entry.alive()) descendants_[id].insert({entry.pid, entry.startTime});
  }
  if (servers.empty() && descendants_.empty()) {
    tracking_.cancel();
  } else if (!tracking_.isActive()) {
    tracking_ = deps_.scheduler.every(trackingIntervalSeconds, [this] { trackDescendants(); });
  }
}

std::set<platform::ProcessIdentity> MCPRegistry::takeTrees(const std::set<std::string>& ids) {
  std::set<pid_t> roots;
  for (const auto& [id, stdio] : stdioTransports())
    if (const int pid = stdio->runningProcess(); pid > 0 && ids.count(id)) roots.insert(pid);
  std::set<platform::ProcessIdentity> known;
  for (const std::string& id : ids) {
    const auto found = descendants_.find(id);
    if (found == descendants_.end()) continue;
    known.insert(found->second.begin(), found->second.end());
    descendants_.erase(found);
  }
  // Nothing of theirs runs: the process table (every process of the machine, read one by one)
  // is not read, so that a quit with no server held costs nothing.
  if (roots.empty() && known.empty()) return {};
  // What left a server earlier is still its own: what runs below it goes too.
  const std::vector<platform::ProcessEntry> table = platform::processTable();
  std::set<platform::ProcessIdentity> tree;
  for (const platform::ProcessEntry& entry : table) {
    if (!entry.alive() || !known.count({entry.pid, entry.startTime})) continue;
    tree.insert({entry.pid, entry.startTime});
    roots.insert(entry.pid);
  }
  for (const platform::ProcessEntry& entry : platform::descendantsOf(table, roots))
    tree.insert({entry.pid, entry.startTime});
  return tree;
}

QCoro::Task<> MCPRegistry::stopLeftovers(std::set<platform::ProcessIdentity> processes) {
  if (processes.empty()) co_return;
  // Waiting for them to go takes up to 1.5 s: not on the main thread.
  auto stopping = QtConcurrent::run([processes] {
    return platform::stopProcesses(processes, {}, std::chrono::milliseconds(1000), std::chrono::milliseconds(500));
  });
  co_await stopping;
}

bool MCPRegistry::stopAllAtQuit() {
  std::set<pid_t> groups;
  std::set<std::string> ids;
  for (const auto& [id, stdio] : stdioTransports()) {
    stdio->closeInputNow();
    if (const int pid = stdio->runningProcess(); pid > 0) groups.insert(pid);
    ids.insert(id);
  }
  // Everything below the servers now, and what earlier left them (also of servers since gone).
  for (const auto& [id, known] : descendants_) ids.insert(id);
  std::set<platform::ProcessIdentity> processes = takeTrees(ids);
  if (!groups.empty())
    for (const platform::ProcessEntry& entry : platform::processTable())
      if (groups.count(entry.pid)) processes.insert({entry.pid, entry.startTime});
  tracking_.cancel();
  if (processes.empty() && groups.empty()) return true;
  return platform::stopProcesses(processes, groups, std::chrono::milliseconds(1000), std::chrono::milliseconds(500));
}

bool MCPRegistry::shouldAttemptAutoHeal(const InvokeError& error, const std::string& serverID) const {
  return heal_.shouldAttemptAutoHeal && heal_.shouldAttemptAutoHeal(*this, error, serverID);
}

bool MCPRegistry::shouldHealDisconnectedServer(const std::string& serverID) const {
  return heal_.shouldHealDisconnectedServer && heal_.shouldHealDisconnectedServer(*this, serverID);
}

QCoro::Task<MCPRegistry::InvokeResult> MCPRegistry::invoke(ToolCall call, std::shared_ptr<MCPCancellation> cancellation) {
  co_return co_await invokeAllowingHeal(std::move(call), true, std::move(cancellation));
}

QCoro::Task<MCPRegistry::InvokeResult> MCPRegistry::invokeAllowingHeal(ToolCall call, bool allowAutoHeal,
                                                                       std::shared_ptr<MCPCancellation> cancellation) {
  if (!call.origin.isMcp()) co_return InvokeError::nonMCPCall();
  const std::string serverID = call.origin.serverID;
  const std::string original = call.origin.original;
  const auto handle = servers_.find(serverID);
  const bool connected = handle != servers_.end() && handle->second.client &&
                         handle->second.status.kind == ServerStatus::Kind::connected;
  if (connected) {
    InvokeResult result = co_await performToolCall(serverID, original, call, cancellation);
    if (std::holds_alternative<std::string>(result)) co_return result;
    const InvokeError error = std::get<InvokeError>(result);
    if (error.kind == InvokeError::Kind::cancelled) co_return error;
    const bool sessionFailure = shouldAttemptAutoHeal(error, serverID);
    if (allowAutoHeal && sessionFailure && heal_.healRecordingFailure) {
      std::optional<InvokeError> healFailed = co_await heal_.healRecordingFailure(*this, serverID);
      if (healFailed) co_return *healFailed;
      InvokeResult retried = co_await invokeAllowingHeal(call, false, cancellation);
      if (const auto* retryError = std::get_if<InvokeError>(&retried)) {
        co_return MCPToolResult::wrapComposioAuthFailure(*retryError);
      }
      co_return retried;
    }
    if (sessionFailure) co_return MCPToolResult::wrapComposioAuthFailure(error);
    co_return error;
  }
  if (allowAutoHeal && heal_.healRecordingFailure && shouldHealDisconnectedServer(serverID)) {
    std::optional<InvokeError> healFailed = co_await heal_.healRecordingFailure(*this, serverID);
    if (healFailed) co_return *healFailed;
    co_return co_await invokeAllowingHeal(call, false, cancellation);
  }
  co_return InvokeError::serverNotConnected(serverID);
}

QCoro::Task<MCPRegistry::InvokeResult> MCPRegistry::performToolCall(std::string serverID, std::string original,
                                                                    ToolCall call,
                                                                    std::shared_ptr<MCPCancellation> cancellation) {
  const auto handle = servers_.find(serverID);
  if (handle == servers_.end() || !handle->second.client ||
      handle->second.status.kind != ServerStatus::Kind::connected) {
    co_return InvokeError::serverNotConnected(serverID);
  }
  std::shared_ptr<MCPClient> client = handle->second.client;
  const std::vector<std::string> secrets = handle->second.secrets;
  std::optional<std::string> schema;
  if (auto server = toolSchemasByServer_.find(serverID); server != toolSchemasByServer_.end()) {
    if (auto tool = server->second.find(original); tool != server->second.end()) schema = tool->second;
  }
  MCPArgumentObject arguments = MCPArgumentCoercion::argumentValues(call, schema);
  MCPOutcome<MCPCallToolResult> reply =
      co_await client->callTool(original, std::move(arguments), toolTimeoutSeconds_, std::move(cancellation));
  if (!reply.ok()) co_return MCPToolResult::mapClientError(quoted(reply.error(), secrets), serverID);
  std::variant<std::string, InvokeError> outcome = MCPToolResult::outcome(original, reply.value());
  if (auto* text = std::get_if<std::string>(&outcome)) {
    // A tool's answer goes to the model as the server wrote it, save the credentials it was sent.
    co_return maskSecretValues(*text, secrets);
  }
  co_return quoted(std::get<InvokeError>(outcome), secrets);
}

}  // namespace kestro
