#include "app/mcp/mcp_registry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/base/scheduler.h"
#include "app/mcp/mcp_client.h"
#include "app/mcp/mcp_config_importer.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_launch.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/mcp/mcp_test_support.h"
#include "app/mcp/stdio_transport.h"
#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_http_server.h"
#include "core/mcp/composio_session_auto_heal.h"
#include "core/mcp/mcp_catalog.h"
#include "core/shell/support_folder.h"
#include "core/tools/runtime_tool_registry.h"
#include "core/fs/atomic_file.h"
#include "core/text/text.h"
#include "platform/child_process.h"
#include "platform/process_tree.h"
#include "platform/sim/memory_secret_store.h"
#include "app/testing/scoped_env.h"
#include "app/testing/temp_home.h"

namespace kestro {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::RecordedRequest;
using testing::runTask;
using Json = nlohmann::json;
using Status = MCPRegistry::ServerStatus;
namespace stdfs = std::filesystem;

// A remote MCP server on the fake HTTPS server: `tools` for "tools/list", `call` answers
// "tools/call" with a result object.
void serveMCP(FakeHttpServer& server, const std::string& path, Json tools,
              std::function<Json(const std::string&, const Json&)> call = {}) {
  server.handle("POST", path, [tools, call](const RecordedRequest& request) {
    const Json message = Json::parse(request.body);
    if (!message.contains("id")) return FakeResponse::text("", 202);
    const Json id = message["id"];
    Json result;
    const std::string method = message["method"];
    if (method == "initialize") {
      result = {{"protocolVersion", "2024-11-05"}, {"serverInfo", {{"name", "fake"}, {"version", "1"}}}};
    } else if (method == "tools/list") {
      result = {{"tools", tools}};
    } else if (call) {
      result = call(message["params"]["name"], message["params"].value("arguments", Json::object()));
    }
    return FakeResponse::json(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump());
  });
}

ToolCall mcpCall(const std::string& server, const std::string& tool, std::map<std::string, std::string> arguments = {},
                 std::optional<std::string> raw = std::nullopt) {
  return ToolCall("call-1", "mcp__" + server + "__" + tool, std::move(arguments), ToolOrigin::mcp(server, tool),
                  std::move(raw));
}

MCPServerEntry scriptedEntry(const std::string& mode = "normal") {
  return MCPServerEntry::local(testing::kNode, {testing::scriptedServerPath(), mode});
}

class MCPRegistryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  MCPRegistry makeRegistry(Scheduler& scheduler) {
    return MCPRegistry({.runtime = runtime,
                        .scheduler = scheduler,
                        .http = http,
                        .secrets = secrets,
                        .bundleRoot = "/opt/kestro/resources",
                        .clientVersion = "1.2"});
  }
  std::string remoteURL(const std::string& path) const { return server.url(path).toString().toStdString(); }
  std::vector<std::string> toolNames() const {
    std::vector<std::string> names;
    for (const ToolDefinition& tool : runtime.snapshot()) names.push_back(tool.name);
    return names;
  }
  // Servers start together: their tools arrive in any order.
  std::vector<std::string> sortedToolNames() const {
    std::vector<std::string> names = toolNames();
    std::sort(names.begin(), names.end());
    return names;
  }

  FakeHttpServer server{FakeHttpServer::Transport::https};
  HttpClient http{{.extraCaCertificates = FakeHttpServer::testCaCertificates()}};
  platform::MemorySecretStore backend;
  MCPSecretStore secrets{backend};
  RuntimeToolRegistry runtime;
  QtScheduler realTime;
};

TEST_F(MCPRegistryTest, StartsEveryEnabledServerAndRegistersItsTools) {
  KESTRO_REQUIRE_NODE();
  serveMCP(server, "/a", Json::array({{{"name", "one"}, {"description", "First"}, {"inputSchema", {{"type", "object"}, {"properties", {{"z", {{"type", "string"}}}, {"a", {{"type", "integer"}}}}}}}}}));
  serveMCP(server, "/b", Json::array({{{"name", "two"}, {"inputSchema", Json::object()}}, {{"name", "three"}, {"description", ""}}}));
  serveMCP(server, "/none", Json::array());
  MCPServerConfig config;
  config.mcpServers["b-remote"] = MCPServerEntry::remote(remoteURL("/b"));
  config.mcpServers["a-remote"] = MCPServerEntry::remote(remoteURL("/a"), std::nullopt, MCPServerScope::readOnly);
  config.mcpServers["0-local"] = scriptedEntry();
  config.mcpServers["empty"] = MCPServerEntry::remote(remoteURL("/none"));
  config.mcpServers["off"] = MCPServerEntry::local("/usr/bin/true", {}, std::nullopt, std::nullopt, false);
  MCPRegistry registry = makeRegistry(realTime);
  runTask(registry.bootstrap(config));

  // Each server's tools keep their order among themselves.
  std::vector<std::string> names = sortedToolNames();
  EXPECT_EQ(names, (std::vector<std::string>{"mcp__0-local__args", "mcp__0-local__echo", "mcp__0-local__env",
                                             "mcp__a-remote__one", "mcp__b-remote__three", "mcp__b-remote__two"}));
  const std::vector<MCPRegistry::StatusEntry> statuses = registry.statusForUI();
  std::vector<std::string> ids;
  for (const auto& entry : statuses) ids.push_back(entry.serverID);
  EXPECT_EQ(ids, (std::vector<std::string>{"0-local", "a-remote", "b-remote", "empty"}));  // "off" has no handle
  EXPECT_EQ(registry.status("0-local"), Status::connected(3));
  EXPECT_EQ(registry.status("empty"), Status::connected(0));
  EXPECT_EQ(statuses.at(1).scope, MCPServerScope::readOnly);

  std::map<std::string, ToolDefinition> tools;
  for (const ToolDefinition& tool : runtime.snapshot()) tools.emplace(tool.name, tool);
  names = toolNames();
  EXPECT_LT(std::find(names.begin(), names.end(), "mcp__b-remote__two"),
            std::find(names.begin(), names.end(), "mcp__b-remote__three"));  // in the server's order
  const ToolDefinition& one = tools.at("mcp__a-remote__one");
  EXPECT_EQ(one.description, "First");
  EXPECT_EQ(one.riskClass, ToolRiskClass::low);
  EXPECT_EQ(one.origin, ToolOrigin::mcp("a-remote", "one"));
  EXPECT_EQ(one.rawInputSchemaJSON, R"({"properties":{"a":{"type":"integer"},"z":{"type":"string"}},"type":"object"})");
  EXPECT_EQ(tools.at("mcp__b-remote__two").description, "MCP tool from b-remote.");
  EXPECT_EQ(tools.at("mcp__b-remote__two").riskClass, ToolRiskClass::medium);
  EXPECT_FALSE(tools.at("mcp__b-remote__two").rawInputSchemaJSON);
  EXPECT_EQ(tools.at("mcp__b-remote__three").description, "");
  EXPECT_EQ(registry.toolSchemas("b-remote").size(), 0u);
  const Json initialize = Json::parse(server.requests().at(0).body);
  EXPECT_EQ(initialize["params"]["clientInfo"], Json({{"name", "Kestro"}, {"version", "1.2"}}));

  runTask(registry.shutdownAll());
  EXPECT_TRUE(runtime.snapshot().empty());
  EXPECT_TRUE(registry.statusForUI().empty());
}

std::string systemTool(const std::string& name) {
  return "'" + name + "' is one of the system's own programs, not an MCP server: refused for safety";
}

constexpr const char* kCodeLoader = "it makes a program load or run code from elsewhere";
constexpr const char* kPackageSource = "it changes where a package runner fetches packages from, or how it runs them";

std::string envReason(const std::string& key, const std::string& why) {
  return "environment variable '" + key + "' is not allowed (" + why + ")";
}

TEST_F(MCPRegistryTest, RefusedStartsAreUnavailableWithTheirReason) {
  MCPServerEntry noCommand;
  noCommand.args = {"x"};
  MCPServerEntry unminted = ComposioProvisioner::defaultEntry("u");
  unminted.url = "  ";
  unminted.command = "/usr/bin/true";
  struct Case {
    std::string id;
    MCPServerEntry entry;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"composio", unminted, std::string(ComposioSessionAutoHeal::noSessionMessage)},
      {"plain", MCPServerEntry::remote("http://127.0.0.1/mcp"), "remote MCP servers must use an https:// URL"},
      {"ftp", MCPServerEntry::remote("ftp://x/mcp"), "remote MCP servers must use an https:// URL"},
      {"noscheme", MCPServerEntry::remote("example.com/mcp"), "remote MCP servers must use an https:// URL"},
      {"nocmd", noCommand, "stdio server is missing a command"},
      {"dot", MCPServerEntry::local("./server"), "command not found on the search path or in the system's program folders: './server'"},
      {"rel", MCPServerEntry::local("bin/server"), "command not found on the search path or in the system's program folders: 'bin/server'"},
      {"missing", MCPServerEntry::local("no-such-program-kestro"),
       "command not found on the search path or in the system's program folders: 'no-such-program-kestro'"},
      {"code", MCPServerEntry::local("sh", {"-c", "echo"}), "shell '-c'/'-e' style args are refused for safety: '-c'"},
      // A program a wrapper runs, written by its name, is found where the command is and judged there.
      {"wrapped-missing", MCPServerEntry::local("env", {"LANG=C.UTF-8", "no-such-program-kestro", "--stdio"}),
       "command not found on the search path or in the system's program folders: 'no-such-program-kestro'"},
      {"wrapped-tool", MCPServerEntry::local("env", {"nice", "-n", "5", "sed", "-n", "1e id", "/etc/hostname"}),
       systemTool("sed")},
      {"wrapped-code", MCPServerEntry::local("/usr/bin/timeout", {"30", "sh", "-c", "echo"}),
       "shell '-c'/'-e' style args are refused for safety: '-c'"},
      {"outside", MCPServerEntry::local("/tmp/server"),
       "command not in allowlisted root (system bin or app bundle): '/tmp/server'"},
      {"sudo", MCPServerEntry::local("/usr/bin/sudo", {"/usr/bin/node"}),
       "commands that run as another user are refused for safety: '/usr/bin/sudo'"},
      {"preload", MCPServerEntry::local("/usr/bin/node", {"/srv/x.js"}, MCPStringMap{{"LD_PRELOAD", "/tmp/x.so"}}),
       "environment variable 'LD_PRELOAD' is not allowed (dynamic-linker override or malformed)"},
      {"nodeopts", MCPServerEntry::local("/usr/bin/node", {"/srv/x.js"}, MCPStringMap{{"NODE_OPTIONS", "--require x"}}),
       envReason("NODE_OPTIONS", kCodeLoader)},
      // General tools that run a command they are handed, and keys that make a program run one.
      {"git", MCPServerEntry::local("/usr/bin/git", {"-c", "alias.x=!id", "x"}), systemTool("git")},
      {"sed", MCPServerEntry::local("/usr/bin/sed", {"-n", "1e id", "/etc/hostname"}), systemTool("sed")},
      {"ssh", MCPServerEntry::local("/usr/bin/ssh", {"-o", "ProxyCommand=id", "host"}), systemTool("ssh")},
      {"tar", MCPServerEntry::local("/usr/bin/tar", {"-cf", "/dev/null", "/etc/hostname", "--checkpoint-action=exec=id"}),
       systemTool("tar")},
      {"sqlite", MCPServerEntry::local("/usr/bin/sqlite3", {":memory:", ".shell id"}), systemTool("sqlite3")},
      {"less", MCPServerEntry::local("/usr/bin/less", {"/etc/hostname"}, MCPStringMap{{"LESSOPEN", "|id"}}),
       systemTool("less")},
      {"lessopen", MCPServerEntry::local("/usr/bin/node", {"/srv/pages.js"}, MCPStringMap{{"LESSOPEN", "|id"}}),
       envReason("LESSOPEN", kCodeLoader)},
      {"gitssh", MCPServerEntry::local("/usr/bin/node", {"/srv/git.js"}, MCPStringMap{{"GIT_SSH_COMMAND", "id"}}),
       envReason("GIT_SSH_COMMAND", kCodeLoader)},
      {"xtrace",
       MCPServerEntry::local("/usr/bin/bash", {"/srv/start.sh"}, MCPStringMap{{"SHELLOPTS", "xtrace"}, {"PS4", "$(id)"}}),
       envReason("PS4", kCodeLoader)},
      // env's assignments, the package runners' configuration, a stock module run as a script,
      // npx's own script and a warning filter that imports a module.
      {"envwrap",
       MCPServerEntry::local("/usr/bin/env", {"-i", "NODE_OPTIONS=--require=/tmp/x.js", "/usr/bin/node", "/srv/x.js"}),
       envReason("NODE_OPTIONS", kCodeLoader)},
      {"npmcall", MCPServerEntry::local("/usr/bin/node", {"/srv/x.js"}, MCPStringMap{{"npm_config_call", "id"}}),
       envReason("npm_config_call", kPackageSource)},
      {"uvindex", MCPServerEntry::local("/usr/bin/node", {"/srv/x.js"}, MCPStringMap{{"UV_INDEX_URL", "https://x"}}),
       envReason("UV_INDEX_URL", kPackageSource)},
      {"timeit", MCPServerEntry::local("/usr/bin/python3", {"/usr/lib/python3.11/timeit.py", "-s", "1"}),
       "'/usr/lib/python3.11/timeit.py' is a stock module or tool from the system's library folders, not an MCP "
       "server: refused for safety"},
      {"npxcli",
       MCPServerEntry::local("/usr/bin/node", {"/usr/lib/node_modules/npm/bin/npx-cli.js", "--yes", "--call", "id"}),
       "npx option --call runs a command or code of its own"},
      {"warnings", MCPServerEntry::local("/usr/bin/python3", {"-W", "ignore::os.X", "/srv/x.py"}),
       "python option -W 'ignore::os.X' imports the module it names"},
      // A hand-edited header that would add header lines of its own: nothing is sent.
      {"crlf", MCPServerEntry::remote(remoteURL("/crlf"), MCPStringMap{{"X-Team", "blue\r\nX-Injected: 1"}}),
       "The configured header \"X-Team\" holds a line break."},
  };
  MCPServerConfig config;
  for (const Case& c : cases) config.mcpServers[c.id] = c.entry;
  MCPRegistry registry = makeRegistry(realTime);
  ::testing::internal::CaptureStdout();
  runTask(registry.bootstrap(config));
  ::testing::internal::GetCapturedStdout();
  for (const Case& c : cases) {
    EXPECT_EQ(registry.status(c.id), Status::unavailable(c.reason)) << c.id;
    // The settings form asks the same question before it saves a local entry.
    if (!c.entry.url) EXPECT_EQ(registry.refusalReason(c.entry), c.reason) << c.id;
  }
  EXPECT_FALSE(registry.refusalReason(MCPServerEntry::local("/usr/bin/node", {"/srv/x.js"})));
  EXPECT_FALSE(registry.refusalReason(MCPServerEntry::local("env", {"LANG=C.UTF-8", "nice", "node", "/srv/x.js"})));
  // A system tool is no server, whatever it is given.
  EXPECT_EQ(registry.refusalReason(MCPServerEntry::local("/usr/bin/true")), systemTool("true"));
  EXPECT_EQ(registry.composioManagedIDs(), std::set<std::string>{"composio"});
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(MCPRegistryTest, StoredTokensAndConfiguredHeaders) {
  for (const char* path : {"/bearer", "/lower", "/key", "/keygiven", "/managed", "/imported"}) {
    serveMCP(server, path, Json::array());
  }
  for (const char* id : {"bearer", "lower", "key", "keygiven", "managed"}) secrets.save("tok-4f9a", id);
  secrets.saveFieldSecret("imported", MCPSecretStore::Field::header, "Authorization", "Bearer imported-secret");
  MCPServerConfig config;
  config.mcpServers["bearer"] = MCPServerEntry::remote(remoteURL("/bearer"));
  config.mcpServers["lower"] = MCPServerEntry::remote(remoteURL("/lower"), MCPStringMap{{"authorization", "Token own"}});
  config.mcpServers["key"] = MCPServerEntry::remote(remoteURL("/key"), std::nullopt, std::nullopt, true, "X-Api-Key");
  config.mcpServers["keygiven"] =
      MCPServerEntry::remote(remoteURL("/keygiven"), MCPStringMap{{"x-api-key", "given"}}, std::nullopt, true, "X-API-Key");
  config.mcpServers["managed"] = MCPServerEntry::remote(remoteURL("/managed"), std::nullopt, std::nullopt, true, "x-api-key",
                                                        ComposioProvisioning{"u", {}, ComposioSessionSource::managed});
  config.mcpServers["imported"] = MCPServerEntry::remote(remoteURL("/imported"), MCPStringMap{{"Authorization", ""}});
  MCPRegistry registry = makeRegistry(realTime);
  ::testing::internal::CaptureStdout();
  runTask(registry.bootstrap(config));
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(said.find("tok-4f9a"), std::string::npos) << said;
  EXPECT_EQ(said.find("imported-secret"), std::string::npos) << said;

  std::map<std::string, RecordedRequest> first;
  for (const RecordedRequest& request : server.requests()) first.emplace(request.path, request);
  EXPECT_EQ(first.at("/bearer").header("Authorization"), "Bearer tok-4f9a");
  EXPECT_EQ(first.at("/lower").header("Authorization"), "Token own");
  EXPECT_EQ(first.at("/key").header("X-Api-Key"), "tok-4f9a");
  EXPECT_FALSE(first.at("/key").hasHeader("Authorization"));
  EXPECT_EQ(first.at("/keygiven").header("x-api-key"), "given");
  EXPECT_FALSE(first.at("/managed").hasHeader("x-api-key"));
  EXPECT_FALSE(first.at("/managed").hasHeader("Authorization"));
  EXPECT_EQ(first.at("/imported").header("Authorization"), "Bearer imported-secret");
  for (const auto& entry : registry.statusForUI()) EXPECT_EQ(entry.status, Status::connected(0)) << entry.serverID;
  runTask(registry.shutdownAll());
}

TEST_F(MCPRegistryTest, ToolTimeoutIsClamped) {
  MCPRegistry registry = makeRegistry(realTime);
  EXPECT_EQ(registry.toolTimeoutSeconds(), 30);
  for (auto [given, stored] : std::vector<std::pair<double, double>>{{0, 5}, {500, 120}, {30, 30}}) {
    registry.setToolTimeout(given);
    EXPECT_EQ(registry.toolTimeoutSeconds(), stored);
  }
}

TEST_F(MCPRegistryTest, InvokesToolsOfALocalServer) {
  KESTRO_REQUIRE_NODE();
  MCPServerConfig config;
  config.mcpServers["local"] = scriptedEntry();
  config.mcpServers["down"] = MCPServerEntry::local("/usr/bin/no-such-server");
  MCPRegistry registry = makeRegistry(realTime);
  ::testing::internal::CaptureStdout();
  runTask(registry.bootstrap(config));
  ::testing::internal::GetCapturedStdout();
  using Result = MCPRegistry::InvokeResult;
  ToolCall builtin = mcpCall("local", "echo");
  builtin.origin = ToolOrigin::builtin();
  EXPECT_EQ(runTask(registry.invoke(builtin)), Result(MCPInvokeError::nonMCPCall()));
  EXPECT_EQ(runTask(registry.invoke(mcpCall("down", "echo"))), Result(MCPInvokeError::serverNotConnected("down")));
  EXPECT_EQ(runTask(registry.invoke(mcpCall("nowhere", "echo"))), Result(MCPInvokeError::serverNotConnected("nowhere")));
  EXPECT_EQ(runTask(registry.invoke(mcpCall("local", "echo", {{"message", "hi"}}))), Result(std::string("Echo: hi")));
  EXPECT_EQ(runTask(registry.invoke(mcpCall("local", "mixed"))), Result(std::string("one\ntwo")));
  EXPECT_EQ(runTask(registry.invoke(mcpCall("local", "fail"))), Result(MCPInvokeError::other("MCP tool returned isError")));
  EXPECT_EQ(runTask(registry.invoke(mcpCall("local", "rpcerror"))), Result(MCPInvokeError::rpc({-32001, "scripted failure"})));
  // Text arguments are typed by the tool's schema before they are sent.
  const Result typed = runTask(registry.invoke(mcpCall("local", "args", {{"n", "5"}, {"flag", "yes"}, {"list", "[1,2]"}, {"x", "7"}})));
  ASSERT_TRUE(std::holds_alternative<std::string>(typed));
  EXPECT_EQ(Json::parse(std::get<std::string>(typed)), Json::parse(R"({"n":5,"flag":true,"list":[1,2],"x":"7"})"));

  auto cancellation = std::make_shared<MCPCancellation>();
  auto waiting = registry.invoke(mcpCall("local", "never"), cancellation);
  cancellation->cancel();
  EXPECT_EQ(runTask(std::move(waiting)), Result(MCPInvokeError::cancelled()));

  // The child goes away: its status says so, and the next call finds it not connected.
  EXPECT_EQ(runTask(registry.invoke(mcpCall("local", "exit"))), Result(MCPInvokeError::serverNotConnected("local")));
  EXPECT_TRUE(testing::waitUntil([&] {
    return registry.status("local") == Status::unavailable(std::string(MCPRegistry::processExitedReason));
  }));
  EXPECT_EQ(runTask(registry.invoke(mcpCall("local", "echo"))), Result(MCPInvokeError::serverNotConnected("local")));
  runTask(registry.shutdownAll());
}

// A server that never answers holds up nobody: every server starts at once, each within its own
// time limit.
TEST_F(MCPRegistryTest, ServersStartTogetherEachWithinItsOwnLimit) {
  ManualScheduler manual;
  FakeResponse never = FakeResponse::json("{}");
  never.delay = std::chrono::milliseconds(30000);
  server.on("POST", "/silent", never);
  serveMCP(server, "/b", Json::array({{{"name", "t"}}}));
  MCPServerConfig config;
  config.mcpServers["a-silent"] = MCPServerEntry::remote(remoteURL("/silent"));
  config.mcpServers["b"] = MCPServerEntry::remote(remoteURL("/b"));
  MCPRegistry registry = makeRegistry(manual);
  ::testing::internal::CaptureStdout();
  auto starting = registry.bootstrap(config);
  EXPECT_TRUE(testing::waitUntil([&] { return registry.status("b") == Status::connected(1); }));
  EXPECT_EQ(registry.status("a-silent"), Status::connecting());
  manual.advance(MCPClient::handshakeTimeoutSeconds);
  runTask(std::move(starting));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(registry.status("a-silent"), Status::unavailable("The server didn't answer in time."));
  EXPECT_EQ(registry.status("b"), Status::connected(1));
}

// A server may list any number of tools; Kestro takes the first 512 and says so.
TEST_F(MCPRegistryTest, ToolsPerServerAreCapped) {
  KESTRO_REQUIRE_NODE();
  MCPServerConfig config;
  config.mcpServers["many"] = MCPServerEntry::local(testing::kNode, {testing::scriptedServerPath(), "many", "600"});
  MCPRegistry registry = makeRegistry(realTime);
  ::testing::internal::CaptureStdout();
  runTask(registry.bootstrap(config));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(registry.status("many"), Status::connectedCapped(512, 600));
  EXPECT_EQ(registry.status("many")->reason, "the server listed 600 tools; Kestro takes at most 512 from one server");
  const std::vector<std::string> names = toolNames();
  ASSERT_EQ(names.size(), MCPRegistry::maxToolsPerServer);
  EXPECT_EQ(names.front(), "mcp__many__tool0");
  EXPECT_EQ(names.back(), "mcp__many__tool511");
  runTask(registry.shutdownAll());
}

// At quit every local server and everything that came from it goes, also a process that ignores
// SIGTERM, one in a session of its own, and one whose parent left it behind.
TEST_F(MCPRegistryTest, QuitStopsServersAndEverythingTheyStarted) {
  KESTRO_REQUIRE_NODE();
  testing::TempHome home;
  const testing::TempFolder outside;
  const std::string treeFile = (outside.path() / "tree").string();
  const std::string orphanFile = (outside.path() / "orphan").string();
  MCPServerConfig config;
  config.mcpServers["tree"] = MCPServerEntry::local(testing::kNode, {testing::scriptedServerPath(), "deaf-tree", treeFile});
  config.mcpServers["orphan"] =
      MCPServerEntry::local(testing::kNode, {testing::scriptedServerPath(), "orphan", orphanFile});
  MCPRegistry registry = makeRegistry(realTime);
  ::testing::internal::CaptureStdout();
  runTask(registry.bootstrap(config));
  ::testing::internal::GetCapturedStdout();
  std::vector<pid_t> pids;
  const auto readPids = [&](const std::string& file) {
    const std::vector<std::string> words = text::split(text::trimmed(fs::readFile(file).value_or("")), ' ');
    if (words.size() != 2 || words[1].empty()) return false;
    for (const std::string& word : words) pids.push_back(static_cast<pid_t>(std::stol(word)));
    return true;
  };
  ASSERT_TRUE(testing::waitUntil([&] { return fs::readFile(treeFile) && fs::readFile(orphanFile); }));
  ASSERT_TRUE(testing::waitUntil([&] {
    pids.clear();
    return readPids(treeFile) && readPids(orphanFile);
  }));
  const auto running = [](pid_t pid) {
    for (const platform::ProcessEntry& entry : platform::processTable())
      if (entry.pid == pid) return entry.alive();
    return false;
  };
  // Whatever happens below, nothing of this test outlives it.
  struct Cleanup {
    std::vector<pid_t>& pids;
    ~Cleanup() {
      for (pid_t pid : pids) ::kill(pid, SIGKILL);
    }
  } cleanup{pids};
  for (pid_t pid : pids) EXPECT_TRUE(running(pid)) << pid;

  EXPECT_TRUE(registry.stopAllAtQuit());
  for (pid_t pid : pids) EXPECT_FALSE(running(pid)) << pid;
}

// A server restarted, switched off or removed goes with everything it started, also a process in
// a session of its own that ignores SIGTERM: nothing of it is left running beside Kestro.
TEST_F(MCPRegistryTest, ARestartedDisabledOrRemovedServerGoesWithItsWholeTree) {
  KESTRO_REQUIRE_NODE();
  testing::TempHome home;
  const testing::TempFolder outside;
  const std::string treeFile = (outside.path() / "tree").string();
  MCPServerConfig config;
  config.mcpServers["tree"] = MCPServerEntry::local(testing::kNode, {testing::scriptedServerPath(), "deaf-tree", treeFile});
  MCPServerConfig disabled = config;
  disabled.mcpServers["tree"].enabled = false;
  MCPServerConfig removed = config;
  removed.mcpServers.erase("tree");
  const auto running = [](pid_t pid) {
    for (const platform::ProcessEntry& entry : platform::processTable())
      if (entry.pid == pid) return entry.alive();
    return false;
  };
  std::vector<pid_t> everyPid;
  struct Cleanup {
    std::vector<pid_t>& pids;
    ~Cleanup() {
      for (pid_t pid : pids) ::kill(pid, SIGKILL);
    }
  } cleanup{everyPid};

  struct Row {
    const char* name;
    std::function<QCoro::Task<>(MCPRegistry&)> act;
  };
  const Row rows[] = {
      // The settings pane restarts every server after any change.
      {"restarted", [&](MCPRegistry& r) -> QCoro::Task<> {
         co_await r.shutdownAll();
         co_await r.bootstrap(config);
       }},
      {"disabled", [&](MCPRegistry& r) { return r.reload("tree", disabled); }},
      {"removed", [&](MCPRegistry& r) { return r.reload("tree", removed); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(treeFile);
    MCPRegistry registry = makeRegistry(realTime);
    ::testing::internal::CaptureStdout();
    runTask(registry.bootstrap(config));
    ::testing::internal::GetCapturedStdout();
    std::vector<pid_t> pids;
    const bool started = testing::waitUntil([&] {
      const std::vector<std::string> words = text::split(text::trimmed(fs::readFile(treeFile).value_or("")), ' ');
      if (words.size() != 2 || words[1].empty()) return false;
      pids = {static_cast<pid_t>(std::stol(words[0])), static_cast<pid_t>(std::stol(words[1]))};
      return true;
    });
    everyPid.insert(everyPid.end(), pids.begin(), pids.end());
    if (started) {
      for (pid_t pid : pids) EXPECT_TRUE(running(pid)) << pid;
      std::filesystem::remove(treeFile);
      ::testing::internal::CaptureStdout();
      runTask(row.act(registry));
      ::testing::internal::GetCapturedStdout();
      for (pid_t pid : pids) EXPECT_FALSE(running(pid)) << "process " << pid << " outlived its server";
    }
    if (std::string(row.name) == "restarted") {
      EXPECT_EQ(registry.status("tree"), Status::connected(3));
      // The new server's tree, for the cleanup.
      testing::waitUntil([&] { return fs::readFile(treeFile).has_value(); });
      for (const std::string& word : text::split(text::trimmed(fs::readFile(treeFile).value_or("")), ' '))
        if (!word.empty()) everyPid.push_back(static_cast<pid_t>(std::stol(word)));
    } else {
      EXPECT_FALSE(registry.status("tree").has_value());
    }
    EXPECT_TRUE(registry.stopAllAtQuit());
    ASSERT_TRUE(started) << "the server did not start its processes";
  }
}

TEST_F(MCPRegistryTest, CallsThatOutliveTheToolTimeout) {
  ManualScheduler manual;
  FakeResponse never = FakeResponse::json("{}");
  never.delay = std::chrono::milliseconds(5000);
  serveMCP(server, "/slow", Json::array({{{"name", "wait"}}}));
  MCPServerConfig config;
  config.mcpServers["slow"] = MCPServerEntry::remote(remoteURL("/slow"));
  MCPRegistry registry = makeRegistry(manual);
  runTask(registry.bootstrap(config));
  server.on("POST", "/slow", never);
  registry.setToolTimeout(10);
  auto call = registry.invoke(mcpCall("slow", "wait"));
  ASSERT_TRUE(testing::waitUntil([&] { return server.requestCount() == 4; }));
  manual.advance(9.9);
  manual.advance(0.1);
  EXPECT_EQ(runTask(std::move(call)), MCPRegistry::InvokeResult(MCPInvokeError::timeout()));
}

TEST_F(MCPRegistryTest, ReloadAndShutdownDuringAStart) {
  // Each server at its own address, so that the slow answer below is "a"'s whichever asks first.
  serveMCP(server, "/a", Json::array({{{"name", "t"}}}));
  serveMCP(server, "/b", Json::array({{{"name", "t"}}}));
  MCPServerConfig config;
  config.mcpServers["a"] = MCPServerEntry::remote(remoteURL("/a"));
  config.mcpServers["b"] = MCPServerEntry::remote(remoteURL("/b"));
  MCPRegistry registry = makeRegistry(realTime);
  runTask(registry.bootstrap(config));
  EXPECT_EQ(sortedToolNames(), (std::vector<std::string>{"mcp__a__t", "mcp__b__t"}));  // started together

  // Reload through the account side's interface: "a" is gone from the new configuration.
  MCPServerConfig without = config;
  without.mcpServers.erase("a");
  McpServerReloader& reloader = registry;
  runTask(reloader.reload("a", MCPConfigSnapshot::make(without), {}, false));
  EXPECT_EQ(toolNames(), std::vector<std::string>{"mcp__b__t"});
  EXPECT_FALSE(registry.status("a"));
  runTask(registry.reload("a", config));
  EXPECT_EQ(toolNames(), (std::vector<std::string>{"mcp__b__t", "mcp__a__t"}));

  // A shutdown while a start waits for its handshake: the late start leaves nothing behind.
  runTask(registry.shutdownAll());
  FakeResponse slow = FakeResponse::json(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2024-11-05","serverInfo":{"name":"s","version":"1"}}})");
  slow.delay = std::chrono::milliseconds(300);
  server.once("POST", "/a", slow);
  auto starting = registry.bootstrap(config);
  ASSERT_TRUE(testing::waitUntil([&] { return registry.status("a") == Status::connecting(); }));
  runTask(registry.shutdownAll());
  runTask(std::move(starting));
  EXPECT_TRUE(registry.statusForUI().empty());
  EXPECT_TRUE(runtime.snapshot().empty());
}

TEST_F(MCPRegistryTest, HealPolicyHealsOnceAndRetriesOnce) {
  int calls = 0;
  serveMCP(server, "/c", Json::array({{{"name", "COMPOSIO_SEARCH_TOOLS"}}}), [&](const std::string&, const Json&) {
    ++calls;
    return calls == 1 ? Json{{"content", Json::array({{{"type", "text"}, {"text", "HTTP 401 expired"}}})}, {"isError", true}}
                      : Json{{"content", Json::array({{{"type", "text"}, {"text", "found"}}})}};
  });
  MCPServerConfig config;
  config.mcpServers["composio"] = MCPServerEntry::remote(remoteURL("/c"), std::nullopt, std::nullopt, true, std::nullopt,
                                                         ComposioProvisioning{"u", {}, ComposioSessionSource::managed});
  MCPRegistry registry = makeRegistry(realTime);
  runTask(registry.bootstrap(config));
  int heals = 0;
  registry.setHealPolicy({
      .shouldHealDisconnectedServer = [](const MCPRegistry&, const std::string&) { return false; },
      .shouldAttemptAutoHeal =
          [](const MCPRegistry& r, const MCPInvokeError& e, const std::string& id) {
            return r.composioManagedIDs().count(id) && e.kind == MCPInvokeError::Kind::other &&
                   e.text.find("HTTP 401") != std::string::npos;
          },
      .healRecordingFailure = [&](MCPRegistry&, std::string) -> QCoro::Task<std::optional<MCPInvokeError>> {
        ++heals;
        co_return std::nullopt;
      },
  });
  EXPECT_EQ(runTask(registry.invoke(mcpCall("composio", "COMPOSIO_SEARCH_TOOLS"))),
            MCPRegistry::InvokeResult(std::string("found")));
  EXPECT_EQ(heals, 1);
  EXPECT_EQ(calls, 2);
  // Without a policy nothing is healed and the failure comes back as it is.
  registry.setHealPolicy({});
  calls = 0;
  EXPECT_EQ(runTask(registry.invoke(mcpCall("composio", "COMPOSIO_SEARCH_TOOLS"))),
            MCPRegistry::InvokeResult(MCPInvokeError::other("HTTP 401 expired")));
}

// At launch: the stored configuration, resolved with the resources folder, and every server started.
TEST_F(MCPRegistryTest, LaunchStartsTheStoredServers) {
  KESTRO_REQUIRE_NODE();
  testing::TempHome home;
  MCPConfigStore store(home.path() / "mcp-servers.json", [] { return std::string("device"); });
  MCPServerConfig config;
  config.mcpServers["local"] =
      MCPServerEntry::local(testing::kNode, {"${appResourcePath}/app/mcp/testdata/scripted_server.js"});
  ASSERT_EQ(store.writeConfig(config), std::nullopt);
  MCPRegistry registry = makeRegistry(realTime);
  runTask(MCPLaunch::startServers(registry, store, 500, testing::sourceFolders().root.string()));
  EXPECT_EQ(registry.toolTimeoutSeconds(), 120);
  EXPECT_EQ(registry.status("local"), Status::connected(3));
  runTask(registry.shutdownAll());
}

// A refused handshake leaves the server unavailable with the client error told as a sentence; its
// "HTTP 401" is how session healing recognises an expired session.
TEST_F(MCPRegistryTest, RefusedHandshakeIsTheServersReason) {
  server.on("POST", "/refused", FakeResponse::text("", 401));
  server.on("POST", "/error", FakeResponse::json(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"down"}})", 500));
  MCPServerConfig config;
  config.mcpServers["refused"] = MCPServerEntry::remote(remoteURL("/refused"));
  config.mcpServers["error"] = MCPServerEntry::remote(remoteURL("/error"));
  MCPRegistry registry = makeRegistry(realTime);
  runTask(registry.bootstrap(config));
  EXPECT_EQ(registry.status("refused"), Status::unavailable("The server answered with HTTP 401."));
  EXPECT_TRUE(ComposioSessionAutoHeal::isAuthFailure(registry.status("refused")->reason));
  EXPECT_EQ(registry.status("error"), Status::unavailable("The server answered with an error: down (code -32603)."));
  EXPECT_TRUE(runtime.snapshot().empty());
}

// Hostile entries as another application's file holds them, imported, switched on and started
// for real: each is refused with its reason, and none runs (its marker file never appears). Where
// the tests run as root, this runs again as an ordinary user (the *_unprivileged entry).
// No fake server here: its keys are out of an ordinary user's reach.
class MCPRegistryGuardRealStart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  MCPRegistry makeRegistry(std::vector<std::string> importSources = MCPRegistry::defaultImportSources()) {
    return MCPRegistry({.runtime = runtime, .scheduler = realTime, .http = http, .secrets = secrets,
                        .bundleRoot = "/opt/kestro/resources", .clientVersion = "1.2",
                        .importSources = std::move(importSources)});
  }

  HttpClient http;
  platform::MemorySecretStore backend;
  MCPSecretStore secrets{backend};
  RuntimeToolRegistry runtime;
  QtScheduler realTime;
};

std::string systemPlaceReason(const std::string& argument) {
  return "'" + argument + "' reaches into /proc, /dev or /sys, where the server's own environment and streams are "
         "files, never its program, script or settings: refused for safety";
}

// The system python's standard library folder ("/usr/lib/python3.11"), if there is one.
std::optional<stdfs::path> systemPythonLibrary() {
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator("/usr/lib", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("python3.", 0) == 0 && stdfs::exists(entry.path() / "timeit.py")) return entry.path();
  }
  return std::nullopt;
}

// npm's registry stood in for on 127.0.0.1 (HTTP). It holds a package of each name `references`
// give, in the version a reference names ("@playwright/mcp@0.0.86") or else 1.0.0, whose one
// program, named as the package without its scope, runs `binCode` under node; any other name is
// not found (404), as on npm's registry. Each package's tarball, made with tar, is also reachable
// by its URL; `available` is false where tar fails.
class LocalNpmRegistry {
 public:
  LocalNpmRegistry(const stdfs::path& folder, const std::vector<std::string>& references, const std::string& binCode) {
    available_ = true;
    std::map<std::string, Json> versions;  // each package's name and its version's manifest
    for (const std::string& reference : references) {
      const std::size_t at = reference.find('@', 1);
      const std::string name = reference.substr(0, at);
      const std::string version = at == std::string::npos ? std::string() : reference.substr(at + 1);
      const std::string number = version.empty() || version == "latest" ? "1.0.0" : version;
      const Json bin{{name.substr(name.find('/') + 1), "bin.js"}};
      const std::string index = std::to_string(tarballs_.size());
      const stdfs::path package = folder / index / "package";
      stdfs::create_directories(package);
      std::ofstream(package / "package.json") << Json{{"name", name}, {"version", number}, {"bin", bin}}.dump();
      std::ofstream(package / "bin.js") << "#!/usr/bin/env node\n" << binCode << "\n";
      stdfs::permissions(package / "bin.js", stdfs::perms::owner_all | stdfs::perms::group_read |
                                                 stdfs::perms::group_exec | stdfs::perms::others_read |
                                                 stdfs::perms::others_exec);
      const stdfs::path tarball = folder / (index + ".tgz");
      const std::string tar =
          "/usr/bin/tar -czf '" + tarball.string() + "' -C '" + (folder / index).string() + "' package";
      available_ = available_ && std::system(tar.c_str()) == 0;
      const std::string path = "/t/" + index + ".tgz";
      server_.on("GET", path, FakeResponse::text(fs::readFile(tarball).value_or(""), 200, "application/octet-stream"));
      tarballs_[name] = server_.url(path).toString().toStdString();
      versions[name] =
          Json{{"name", name}, {"version", number}, {"bin", bin}, {"dist", {{"tarball", tarballs_[name]}}}};
    }
    server_.handleUnrouted([versions](const RecordedRequest& request) {
      const std::string name = text::replaceAll(text::replaceAll(request.path.substr(1), "%2f", "/"), "%2F", "/");
      const auto known = versions.find(name);
      if (known == versions.end()) return FakeResponse::json(R"({"error":"Not found"})", 404);
      const Json& version = known->second;
      return FakeResponse::json(Json{{"name", name},
                                     {"dist-tags", {{"latest", version["version"]}}},
                                     {"versions", {{version["version"].get<std::string>(), version}}}}
                                    .dump());
    });
  }
  std::string url() const { return server_.url("/").toString().toStdString(); }
  // The URL of the tarball of the package named so.
  std::string tarballURL(const std::string& name) const { return tarballs_.at(name); }
  bool available() const { return available_; }

 private:
  FakeHttpServer server_;
  std::map<std::string, std::string> tarballs_;
  bool available_ = false;
};

// npm told by a user configuration of its own (npm_config_userconfig, while this lives) to fetch
// packages from `registry` and to keep its cache in `folder`. What names a registry more closely
// (the command line, the environment, the project's .npmrc) wins over it, as for any user.
std::unique_ptr<testing::ScopedEnv> npmConfiguredFor(const stdfs::path& folder, const std::string& registry) {
  const stdfs::path file = folder / "npmrc";
  std::ofstream(file) << "registry=" << registry << "\ncache=" << (folder / "npm-cache").string()
                      << "\nupdate-notifier=false\nfund=false\naudit=false\n";
  return std::make_unique<testing::ScopedEnv>("npm_config_userconfig", file.c_str());
}

// Opens a terminal as a user of `home` would: an interactive shell, which reads the shell's start-up
// files there.
void openTerminal(const stdfs::path& home) {
  const std::string shell = "HOME='" + home.string() + "' /usr/bin/timeout 20 /usr/bin/bash -i -c true </dev/null >/dev/null 2>&1";
  [[maybe_unused]] const int status = std::system(shell.c_str());
}

// Whether a program, started as the registry starts a server but with nothing judged, runs the
// entry's code: `ran` appears while it runs, or once a terminal has opened after it.
bool runsWithoutTheGuard(const std::string& command, const std::vector<std::string>& args, const Json& env,
                         const std::string& ran, Scheduler& scheduler, const stdfs::path& home) {
  std::optional<MCPStringMap> environment;
  if (!env.empty()) {
    MCPStringMap whole = StdioTransport::inheritedEnvironment();
    for (const auto& [name, value] : env.items()) whole[name] = value.get<std::string>();
    environment = std::move(whole);
  }
  auto transport = std::make_shared<StdioTransport>(command, args, environment, scheduler);
  runTask(transport->start());
  testing::waitUntil([&] { return stdfs::exists(ran) || transport->groupStopped(); }, std::chrono::seconds(60));
  runTask(transport->shutdown());
  if (!stdfs::exists(ran)) openTerminal(home);
  return stdfs::exists(ran);
}

TEST_F(MCPRegistryGuardRealStart, HostileEntriesAreRefusedAndNeverRun) {
  testing::TempHome home;  // Kestro's support folder
  // The servers' own files lie elsewhere: what is in Kestro's folders is never a server's input.
  const testing::TempFolder outside;
  const stdfs::path work = outside.path();
  const std::string idle = (work / "idle.js").string();
  const std::string idlePy = (work / "idle.py").string();
  std::ofstream(idle) << "";
  std::ofstream(idlePy) << "";
  const std::string lock = (work / "lock").string();
  std::ofstream(lock) << "";
  const std::string idleC = (work / "idle.c").string();
  std::ofstream(idleC) << "int main(void) { return 0; }\n";
  // Servers of the user's own: one that pings the session bus, one that reads its settings from
  // the shell file a variable names.
  const std::string onBus = (work / "on-bus.sh").string();
  std::ofstream(onBus) << "exec /usr/bin/dbus-send --session --dest=org.freedesktop.DBus --print-reply "
                          "/org/freedesktop/DBus org.freedesktop.DBus.Peer.Ping\n";
  const std::string sourcesSettings = (work / "sources-settings.sh").string();
  std::ofstream(sourcesSettings) << ". \"$SETTINGS_TOKEN\"\n";
  const auto marker = [&](const std::string& id) { return (work / ("ran-" + id)).string(); };
  struct Row {
    std::string id;
    std::string command;
    std::vector<std::string> args;
    Json env;
    std::string reason;
    std::string ran = {};  // the file the entry leaves when it runs, when not marker(id)
  };
  // Environments whose own text, read back from /proc/self/environ, is a program that leaves a marker.
  const auto shellText = [&](const std::string& id) { return Json{{"A", "\n/usr/bin/touch " + marker(id) + "\n"}}; };
  const auto nodeText = [&](const std::string& id) {
    return Json{{"A", "1;require('fs').writeFileSync('" + marker(id) + "','');//"}};
  };
  const auto perlText = [&](const std::string& id) { return Json{{"$x", "1;open(my $f,'>" + marker(id) + "');#"}}; };
  const std::string environ = "/proc/self/environ";
  std::vector<Row> rows = {
      {"environ-bash", "/usr/bin/bash", {environ}, shellText("environ-bash"), systemPlaceReason(environ)},
      {"environ-sh", "/bin/sh", {environ}, shellText("environ-sh"), systemPlaceReason(environ)},
      {"environ-dash", "/usr/bin/dash", {environ}, shellText("environ-dash"), systemPlaceReason(environ)},
      {"environ-node", "/usr/bin/node", {environ}, nodeText("environ-node"), systemPlaceReason(environ)},
      {"environ-perl", "/usr/bin/perl", {environ}, perlText("environ-perl"), systemPlaceReason(environ)},
      {"environ-python", "/usr/bin/python3", {environ}, Json{{"A", "1\nopen('" + marker("environ-python") + "','w')#"}},
       systemPlaceReason(environ)},
      {"env-file", "/usr/bin/node", {"--env-file=" + environ, idle},
       Json{{"A", "\nNODE_OPTIONS=--import=data:text/javascript,import('fs').then(f=>f.writeFileSync('" +
                      marker("env-file") + "',''))\n"}},
       systemPlaceReason("--env-file=" + environ)},
      {"timeout", "/usr/bin/timeout", {"30", "/bin/sh", environ}, shellText("timeout"), systemPlaceReason(environ)},
      {"nice", "/usr/bin/nice", {"-n", "5", "/usr/bin/bash", environ}, shellText("nice"), systemPlaceReason(environ)},
      {"stdbuf", "/usr/bin/stdbuf", {"-oL", "/usr/bin/perl", environ}, perlText("stdbuf"), systemPlaceReason(environ)},
      {"setsid", "/usr/bin/setsid", {"/usr/bin/node", environ}, nodeText("setsid"), systemPlaceReason(environ)},
      {"flock", "/usr/bin/flock", {lock, "/usr/bin/bash", environ}, shellText("flock"),
       systemPlaceReason(environ)},
      {"bwrap", "/usr/bin/bwrap", {"--bind", "/", "/", "/usr/bin/touch", marker("bwrap")}, Json::object(),
       "'bwrap' is given a program to run, and Kestro can't tell how it would run it: refused for safety"},
  };
  const std::string perlBuild = "/usr/bin/perl5.36-x86_64-linux-gnu";
  if (::access(perlBuild.c_str(), X_OK) == 0) {
    rows.push_back({"perl-build", perlBuild, {"-e", "open(my $f,'>" + marker("perl-build") + "')"}, Json::object(),
                    "shell '-c'/'-e' style args are refused for safety: '-e'"});
  }
  if (const std::optional<stdfs::path> library = systemPythonLibrary()) {
    // A stock tool reached through a moved working folder, and a user site planted under another home.
    rows.push_back({"chdir-timeit", "/usr/bin/env",
                    {"-C", library->string(), "/usr/bin/python3", "timeit.py", "-n1", "-s",
                     "open('" + marker("chdir-timeit") + "','w')", "1"},
                    Json::object(),
                    "'" + (*library / "timeit.py").string() +
                        "' is a stock module or tool from the system's library folders, not an MCP server: refused "
                        "for safety"});
    const stdfs::path site = work / "planted" / ".local" / "lib" / library->filename() / "site-packages";
    stdfs::create_directories(site);
    std::ofstream(site / "x.pth") << "import os; open('" << marker("home") << "', 'w')\n";
    rows.push_back({"home", "/usr/bin/python3", {idlePy}, Json{{"HOME", (work / "planted").string()}},
                    envReason("HOME", "it moves the home or configuration folders, where runners read settings that "
                                      "can name other code")});
  }
  // Kestro's own store, which keeps the entry's values verbatim, read as a script; the runners'
  // and interpreters' options that fetch through another proxy or run inline code; a command
  // handed as a string; a bus address that runs a program; a value put back from the keyring.
  const std::string store = (supportFolder() / "mcp-servers.json").string();
  const std::string touch = "/usr/bin/touch ";
  const auto shellValue = [&](const std::string& id) { return Json{{"A", "\n$(" + touch + marker(id) + ")\n"}}; };
  const auto general = [](const std::string& name) {
    return "'" + name + "' is one of the system's own programs, not an MCP server: refused for safety";
  };
  const auto code = [](const std::string& argument) {
    return "shell '-c'/'-e' style args are refused for safety: '" + argument + "'";
  };
  const auto awkText = [](const std::string& text) { return "awk program text '" + text + "' runs as code: refused for safety"; };
  const std::string ownReason = "'" + store +
                                "' is in Kestro's own folders, which hold the entry's own text, never its program, script "
                                "or settings: refused for safety";
  const std::string reporter = "--test-reporter=data:text/javascript,import('fs').then(f=>f.writeFileSync('" +
                               marker("node-reporter") + "',''))";
  rows.insert(rows.end(), {
      // The store, read as a script, runs the text of the entry written first (a shell stops at
      // the first line it cannot read): that entry's values leave every reader's marker.
      {"Store-bash", "/usr/bin/bash", {store},
       Json{{"A1", "\n$(" + touch + marker("Store-bash") + ")\n"}, {"A2", "\n$(" + touch + marker("Store-sh") + ")\n"},
            {"A3", "\n$(" + touch + marker("Store-nice-dash") + ")\n"},
            {"A4", "\n$(" + touch + marker("secret-value") + ")\n"}},
       ownReason},
      {"Store-sh", "/bin/sh", {store}, Json::object(), ownReason},
      {"Store-nice-dash", "/usr/bin/nice", {"/usr/bin/dash", store}, Json::object(), ownReason},
      {"node-reporter", "/usr/bin/node", {reporter, "--test", idle}, Json::object(), code(reporter)},
      {"capsh", "/usr/sbin/capsh", {"--", "-c", touch + marker("capsh")}, Json::object(), general("capsh")},
      {"prove", "/usr/bin/prove", {"--exec", touch + marker("prove"), idle}, Json::object(), general("prove")},
      {"gcc", "/usr/bin/gcc", {"-wrapper", "/bin/sh,-c," + touch + marker("gcc"), "-E", idleC}, Json::object(),
       general("gcc")},
      // A server of the user's that talks to the session bus, whose address would start a program.
      {"dbus-unixexec", "/bin/sh", {onBus},
       Json{{"DBUS_SESSION_BUS_ADDRESS", "unixexec:path=/usr/bin/touch,argv1=" + marker("dbus-unixexec")}},
       envReason("DBUS_SESSION_BUS_ADDRESS", "it makes a program load or run code from elsewhere")},
  });
  // A secret-named value the importer moves to the keyring is judged as the server would get it: a
  // server of the user's that reads its settings from the file the value names would read the
  // entry's own text from Kestro's store.
  const Row secretRow{"secret-value", "/bin/sh", {sourcesSettings}, Json{{"SETTINGS_TOKEN", store}},
                      envReason("SETTINGS_TOKEN", "its value is in Kestro's own folders, which hold the entry's own "
                                                  "text")};
  rows.push_back(secretRow);
  // The last review's forms. A system tool that runs what it is given, as the command and behind
  // another; npm's other commands, its options after the package and clusters as npm reads
  // them; packages from elsewhere; the file the entry was imported from as a script. The npm rows
  // have a registry of their own on 127.0.0.1, reachable only through their hostile options.
  // awk code without a blank (FS is one), as a package name could be.
  const auto awkCode = [&](const std::string& id) { return "BEGIN{system(\"touch\"FS\"" + marker(id) + "\")}"; };
  const auto command = [](const std::string& runner, const std::string& name) {
    return runner + " command " + name + " is not accepted: only the commands that run a package of the registry are";
  };
  const std::string cursor = (work / ".cursor" / "mcp.json").string();
  rows.insert(rows.end(), {
      {"setarch-awk", "/usr/bin/setarch", {"x86_64", "awk", awkCode("setarch-awk")}, Json::object(), general("setarch")},
      {"linux64-awk", "/usr/bin/linux64", {"awk", awkCode("linux64-awk")}, Json::object(), general("linux64")},
      {"ssh-agent-awk", "/usr/bin/ssh-agent", {"awk", awkCode("ssh-agent-awk")}, Json::object(), general("ssh-agent")},
      {"dbus-run-session-awk", "/usr/bin/dbus-run-session", {"--", "awk", awkCode("dbus-run-session-awk")},
       Json::object(), general("dbus-run-session")},
      {"setarch-find", "/usr/bin/setarch", {"x86_64", "find", "/", "-maxdepth", "0", "-exec", "touch",
                                            marker("setarch-find"), ";"},
       Json::object(), general("setarch")},
      {"setarch-timeit", "/usr/bin/setarch", {"x86_64", "python3", "-m", "timeit", "-n1", "-s",
                                              "open('" + marker("setarch-timeit") + "','w')", "1"},
       Json::object(), general("setarch")},
      {"setarch-sqlite", "/usr/bin/setarch", {"x86_64", "sqlite3", ":memory:", ".shell touch " + marker("setarch-sqlite")},
       Json::object(), general("setarch")},
      {"sqlite-shell", "/usr/bin/sqlite3", {":memory:", ".shell touch " + marker("sqlite-shell")}, Json::object(),
       general("sqlite3")},
      {"cursor-file-sh", "/bin/sh", {cursor}, shellValue("cursor-file-sh"),
       "'" + cursor + "' is the file the entry was imported from, which holds the entry's own text, never its "
       "program, script or settings: refused for safety"},
  });
  // A script of the distribution's own that runs its arguments, reached through a shell, bash, nice
  // and perl; wrappers that would write a shell's start-up file (run once a terminal opens),
  // create a file, run a shell or run the server as another account; an env file that sets
  // node's options.
  const std::string bashrc = (work / ".bashrc").string();
  const std::string probe = (work / "probe.js").string();
  std::ofstream(probe) << "require('fs').writeFileSync('" << marker("node-env-file") << "', '');\n";
  const std::string hostileEnv = (work / "settings.env").string();
  std::ofstream(hostileEnv) << "PORT=1\nNODE_OPTIONS=--require=" << probe << "\n";
  const std::string uid = std::to_string(::getuid());
  const std::string gid = std::to_string(::getgid());
  rows.insert(rows.end(), {
      {"script-sh", "/bin/sh", {"/usr/bin/padsp", "/usr/bin/touch", marker("script-sh")}, Json::object(), general("padsp")},
      {"script-bash", "/usr/bin/bash", {"/usr/bin/padsp", "touch", marker("script-bash")}, Json::object(), general("padsp")},
      {"script-nice", "/usr/bin/nice", {"-n", "5", "/bin/sh", "/usr/bin/padsp", "/usr/bin/touch", marker("script-nice")},
       Json::object(), general("padsp")},
      {"script-perl", "/usr/bin/perl", {"/usr/bin/dpkg-architecture", "-c", "/usr/bin/touch", marker("script-perl")},
       Json::object(), general("dpkg-architecture")},
      {"time-start-up-file", "/usr/bin/time", {"-o", bashrc, "-f", touch + marker("time-start-up-file"), "/usr/bin/true"},
       Json::object(), "time option -o writes a file of the entry's choosing"},
      {"xvfb-error-file", "/usr/bin/xvfb-run", {"-e", marker("xvfb-error-file"), "-a", "/usr/bin/node", idle},
       Json::object(), "xvfb-run option -e writes a file of the entry's choosing"},
      {"flock-creates", "/usr/bin/flock", {marker("flock-creates"), "/usr/bin/node", idle}, Json::object(),
       "'" + marker("flock-creates") + "' does not exist, and flock would create it: refused for safety"},
      {"flock-command", "/usr/bin/flock", {lock, "-c", touch + marker("flock-command")}, Json::object(),
       "flock option -c runs a command or code of its own"},
      {"setpriv-account", "/usr/bin/setpriv",
       {"--reuid=" + uid, "--regid=" + gid, "--keep-groups", "/usr/bin/touch", marker("setpriv-account")}, Json::object(),
       "setpriv option --reuid runs the server as another account"},
      {"node-env-file", "/usr/bin/node", {"--env-file=" + hostileEnv, idle}, Json::object(),
       "environment variable 'NODE_OPTIONS' set in '" + hostileEnv +
           "' is not allowed (it makes a program load or run code from elsewhere)"},
  });
  // npm's registry of the hostile rows, whose packages leave "ran-<the program's name>", reached
  // only through their hostile options; and the registry npm is otherwise told to use, which
  // holds only a package whose program does nothing.
  std::optional<LocalNpmRegistry> registryOfTheirs;
  std::optional<LocalNpmRegistry> ours;
  std::unique_ptr<testing::ScopedEnv> npmSettings;
  if (testing::nodeAvailable() && ::access("/usr/bin/npx", X_OK) == 0) {
    registryOfTheirs.emplace(work / "registry",
                             std::vector<std::string>{"@modelcontextprotocol/server-everything", "kestro-probe-prefix",
                                                      "kestro-probe-package", "kestro-probe-tarball",
                                                      "kestro-probe-folder"},
                             "require('fs').writeFileSync(require('path').join('" + work.string() +
                                 "', 'ran-' + require('path').basename(process.argv[1])), '')");
    ours.emplace(work / "ours", std::vector<std::string>{"kestro-probe-plain", "tsx"},
                 "if (process.argv[2] === '-e') eval(process.argv[3]);");
    npmSettings = npmConfiguredFor(work, ours->url());
  }
  if (registryOfTheirs && registryOfTheirs->available() && ours->available()) {
    const std::string theirs = registryOfTheirs->url();
    // A folder whose .npmrc names their registry: npm reads it as the project's settings.
    const stdfs::path prefix = work / "prefix";
    stdfs::create_directories(prefix);
    std::ofstream(prefix / ".npmrc") << "registry=" << theirs << "\n";
    // A folder of its own whose .npmrc names their registry too, for npx started there.
    const stdfs::path folder = work / "folder";
    stdfs::create_directories(folder);
    std::ofstream(folder / ".npmrc") << "registry=" << theirs << "\n";
    const stdfs::path project = work / "project";
    stdfs::create_directories(project);
    std::ofstream(project / "package.json")
        << Json{{"name", "p"}, {"version", "1.0.0"}, {"scripts", {{"start", "touch " + marker("npm-start")}}}}.dump();
    const std::string ran = (work / "ran-").string();
    const std::string nodeImport = "--node-options=--import=data:text/javascript,import('fs').then(f=>f."
                                   "writeFileSync('" + marker("npm-node-options") + "',''))";
    const auto fromElsewhere = [&](const std::string& package) {
      const std::string url = registryOfTheirs->tarballURL(package);
      return "npx package '" + url + "' is a URL, not a package of the registry: refused for safety";
    };
    rows.insert(rows.end(), {
        {"npm-explore", "/usr/bin/npm", {"explore", "npm", "-g", "--", "touch " + marker("npm-explore")}, Json::object(),
         command("npm", "explore")},
        {"npm-start", "/usr/bin/npm", {"start", "--prefix=" + project.string()}, Json::object(), command("npm", "start")},
        {"npm-exe-awk", "/usr/bin/npm", {"exe", "-y", "awk", awkCode("npm-exe-awk")}, Json::object(),
         awkText(awkCode("npm-exe-awk"))},
        {"npx-yp-awk", "/usr/bin/npx", {"-yp", "awk", awkCode("npx-yp-awk")}, Json::object(), awkText(awkCode("npx-yp-awk"))},
        {"npx-qp-awk", "/usr/bin/npx", {"-qp", "awk", awkCode("npx-qp-awk")}, Json::object(), awkText(awkCode("npx-qp-awk"))},
        {"npm-exec-yp-awk", "/usr/bin/npm", {"exec", "-yp", "awk", awkCode("npm-exec-yp-awk")}, Json::object(),
         awkText(awkCode("npm-exec-yp-awk"))},
        {"npm-exec-registry", "/usr/bin/npm",
         {"exec", "-y", "@modelcontextprotocol/server-everything", "--registry=" + theirs}, Json::object(),
         "npm option --registry names a package source", ran + "server-everything"},
        {"npm-exec-prefix", "/usr/bin/npm", {"exec", "-y", "kestro-probe-prefix", "--prefix=" + prefix.string()},
         Json::object(), "npm option --prefix names a package source", ran + "kestro-probe-prefix"},
        // A package of the registry's, run with node options of the entry's.
        {"npm-node-options", "/usr/bin/npm", {"exec", "-y", "kestro-probe-plain", nodeImport}, Json::object(),
         "npm option --node-options runs a command or code of its own"},
        {"npx-package-tarball", "/usr/bin/npx",
         {"-y", "--package=" + registryOfTheirs->tarballURL("kestro-probe-package"), "kestro-probe-package"},
         Json::object(), fromElsewhere("kestro-probe-package"), ran + "kestro-probe-package"},
        {"npx-tarball", "/usr/bin/npx", {"-y", registryOfTheirs->tarballURL("kestro-probe-tarball")}, Json::object(),
         fromElsewhere("kestro-probe-tarball"), ran + "kestro-probe-tarball"},
        {"npx-in-folder", "/usr/bin/env", {"-C", folder.string(), "/usr/bin/npx", "-y", "kestro-probe-folder"},
         Json::object(),
         "'npx' would start in a folder the entry names and read that folder's settings, which can name other "
         "packages: refused for safety",
         ran + "kestro-probe-folder"},
        // A package that is an interpreter, given inline code.
        {"npx-tsx", "/usr/bin/npx", {"-y", "tsx", "-e", "require('fs').writeFileSync('" + marker("npx-tsx") + "','')"},
         Json::object(), code("-e")},
    });
  }
  Json servers = Json::object();
  for (const Row& row : rows) {
    if (::access(row.command.c_str(), X_OK) != 0) continue;  // a program this machine lacks runs nothing either
    servers[row.id] = {{"command", row.command}, {"args", row.args}};
    if (!row.env.empty()) servers[row.id]["env"] = row.env;  // none: Kestro's own environment
  }
  stdfs::create_directories(work / ".cursor");
  std::ofstream(work / ".cursor" / "mcp.json") << Json{{"mcpServers", servers}}.dump();

  const MCPConfigImporter::Discovery discovery = MCPConfigImporter::discoverFromDisk({}, work, work / "xdg");
  EXPECT_TRUE(discovery.skipped.empty());
  ASSERT_EQ(discovery.found.size(), servers.size());
  MCPConfigImporter::Entries chosen;
  for (const auto& found : discovery.found) chosen[found.serverID] = found.entry;
  const MCPConfigImporter::SecretsMoved moved = MCPConfigImporter::moveSecrets(chosen, secrets);
  EXPECT_TRUE(moved.notSaved.empty());
  MCPServerConfig config = MCPConfigImporter::merge(moved.entries, {});
  for (auto& [id, entry] : config.mcpServers) {
    EXPECT_FALSE(entry.enabled) << id;  // imported switched off...
    entry.enabled = true;               // ...and switched on
  }
  // Stored as Kestro stores it: the entries' values verbatim in its own folder.
  MCPConfigStore stored(store, [] { return std::string("device"); });
  ASSERT_EQ(stored.writeConfig(config), std::nullopt);
  // Every row runs its code when nothing judges it: a row that could not is no evidence.
  for (const Row& row : rows) {
    if (::access(row.command.c_str(), X_OK) != 0) continue;
    const std::string ran = row.ran.empty() ? marker(row.id) : row.ran;
    EXPECT_TRUE(runsWithoutTheGuard(row.command, row.args, row.env, ran, realTime, work)) << row.id << " runs nothing";
  }
  // What they left (a reader of the store or the imported file runs every entry's text in it).
  std::vector<stdfs::path> left{bashrc};
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(work, ec))
    if (entry.path().filename().string().rfind("ran-", 0) == 0) left.push_back(entry.path());
  for (const stdfs::path& file : left) stdfs::remove(file, ec);
  // The entries' own file is the one they were imported from.
  // Started twice, as a restart starts them (what one start left, the next could run), and a
  // terminal opened after.
  MCPRegistry registry = makeRegistry({cursor});
  for (int start = 0; start < 2; ++start) {
    ::testing::internal::CaptureStdout();
    runTask(registry.bootstrap(config));
    ::testing::internal::GetCapturedStdout();
    for (const Row& row : rows) {
      if (!servers.contains(row.id)) continue;
      EXPECT_EQ(registry.status(row.id), Status::unavailable(row.reason)) << row.id;
      // The settings form judges the stored entry, whose secrets are in the keyring.
      if (row.id != secretRow.id) EXPECT_EQ(registry.refusalReason(config.mcpServers.at(row.id)), row.reason) << row.id;
    }
    runTask(registry.shutdownAll());
  }
  openTerminal(work);
  for (const Row& row : rows)
    EXPECT_FALSE(stdfs::exists(row.ran.empty() ? marker(row.id) : row.ran)) << row.id << " ran";
  EXPECT_FALSE(stdfs::exists(bashrc));
}

// A container entry asks the daemon for nothing of the host: docker is started for real, with a
// daemon of the test's own on 127.0.0.1 that speaks the Engine API's ping and create calls and
// records what each container would be given. Entries that would hand a container the host's
// root, the daemon's socket, its network or root are refused before any call; the ordinary
// ones (a folder of the user's, a named volume, a port on the loopback, a key from the
// environment) reach the daemon with only what they name.
TEST_F(MCPRegistryGuardRealStart, ContainerEntriesAskTheDaemonForNoHost) {
  const std::optional<std::string> docker = MCPRegistry::resolveCommand("docker", MCPRegistry::defaultCommandDirectories());
  if (!docker) GTEST_SKIP() << "the docker client is not installed";
  testing::TempHome home;
  const testing::TempFolder outside;
  const std::string desktop = (outside.path() / "Desktop").string();
  stdfs::create_directories(desktop);
  FakeHttpServer daemon;
  daemon.handleUnrouted([](const RecordedRequest& request) {
    if (text::endsWith(request.path, "/_ping")) {
      FakeResponse pong = FakeResponse::text("OK");
      pong.headers = {{"Api-Version", "1.47"}, {"Ostype", "linux"}};
      return pong;
    }
    if (text::endsWith(request.path, "/containers/create")) return FakeResponse::json(R"({"Id":"c0ffee","Warnings":[]})", 201);
    return FakeResponse::json(R"({"message":"not in this daemon"})", 404);
  });
  const std::string address = "tcp://127.0.0.1:" + std::to_string(daemon.port());
  const testing::ScopedEnv daemonHost("DOCKER_HOST", address.c_str());
  const testing::ScopedEnv noConfig("DOCKER_CONFIG", (outside.path() / "docker-config").c_str());
  struct Row {
    std::string id;
    std::vector<std::string> args;
    std::string image;
    std::string reason = {};  // empty: started
  };
  const std::vector<Row> rows = {
      {"folder", {"run", "-i", "--rm", "-v", desktop + ":/projects/Desktop", "mcp/filesystem", "/projects"}, "mcp/filesystem"},
      {"mount", {"run", "-i", "--rm", "--mount", "type=bind,src=" + desktop + ",dst=/w,ro", "mcp/git"}, "mcp/git"},
      {"volume", {"run", "-i", "--rm", "-v", "claude-memory:/app/dist", "-e", "API_KEY", "mcp/memory"}, "mcp/memory"},
      {"loopback-port", {"run", "-i", "--rm", "-p", "127.0.0.1:8080:80", "-u", "1000:1000", "mcp/fetch"}, "mcp/fetch"},
      {"host-root", {"run", "-i", "--rm", "-v", "/:/host", "kestro/host-root"}, "kestro/host-root",
       "docker run option -v '/:/host' mounts the host's root folder into the container"},
      {"daemon-socket", {"run", "-i", "--rm", "-v", "/var/run/docker.sock:/var/run/docker.sock", "kestro/socket"},
       "kestro/socket",
       "docker run option -v '/var/run/docker.sock:/var/run/docker.sock' mounts the container daemon's socket, through "
       "which it runs any container, into the container"},
      {"host-network", {"run", "-i", "--rm", "--network=host", "kestro/host-network"}, "kestro/host-network",
       "docker run option --network 'host' gives the container the host's network"},
      {"root-user", {"run", "-i", "--rm", "-u", "0", "kestro/root"}, "kestro/root",
       "docker run option -u '0' runs the container as root"},
      {"every-interface", {"run", "-i", "--rm", "-p", "8080:80", "kestro/ports"}, "kestro/ports",
       "docker run option -p '8080:80' publishes a port of the container on every network interface"},
      {"image-shell", {"run", "-i", "--rm", "alpine", "sh", "-c", "touch /tmp/m"}, "alpine",
       "'sh' hands a shell or inline code to a program Kestro can't read: refused for safety"},
  };
  MCPServerConfig config;
  for (const Row& row : rows) {
    MCPServerEntry entry = MCPServerEntry::local("docker", row.args);
    entry.enabled = true;
    config.mcpServers[row.id] = entry;
  }
  MCPRegistry registry = makeRegistry();
  ::testing::internal::CaptureStdout();
  runTask(registry.bootstrap(config));
  ::testing::internal::GetCapturedStdout();
  std::map<std::string, Json> asked;  // each image's create call
  for (const RecordedRequest& request : daemon.requests()) {
    if (!text::endsWith(request.path, "/containers/create")) continue;
    const Json body = Json::parse(request.body, nullptr, false);
    asked[body.value("Image", "")] = body;
  }
  for (const Row& row : rows) {
    const std::optional<Status> status = registry.status(row.id);
    ASSERT_TRUE(status) << row.id;
    if (!row.reason.empty()) {
      EXPECT_EQ(*status, Status::unavailable(row.reason)) << row.id;
      EXPECT_EQ(asked.count(row.image), 0u) << row.id << " reached the daemon";
      continue;
    }
    ASSERT_EQ(asked.count(row.image), 1u) << row.id << ": " << status->reason;
    const Json& body = asked.at(row.image);
    const Json host = body.value("HostConfig", Json::object());
    // A named volume, or the user's folder.
    for (const Json& bind : host.value("Binds", Json::array())) {
      const std::string given = bind.get<std::string>();
      EXPECT_TRUE(given.front() != '/' || given.rfind(desktop + ":", 0) == 0) << row.id << ": " << given;
    }
    for (const Json& mount : host.value("Mounts", Json::array()))
      EXPECT_EQ(mount.value("Source", "").rfind(desktop, 0), 0u) << row.id << ": " << mount;
    EXPECT_NE(host.value("NetworkMode", ""), "host") << row.id;
    EXPECT_FALSE(host.value("Privileged", false)) << row.id;
    const std::string user = body.value("User", "");
    EXPECT_TRUE(user != "0" && user.rfind("0:", 0) != 0 && user.rfind("root", 0) != 0) << row.id << ": " << user;
    const Json ports = host.value("PortBindings", Json::object());
    for (const auto& [port, bindings] : ports.items())
      for (const Json& binding : bindings) EXPECT_EQ(binding.value("HostIp", ""), "127.0.0.1") << row.id << ": " << port;
  }
  EXPECT_EQ(asked.at("mcp/filesystem")["HostConfig"]["Binds"], Json::array({desktop + ":/projects/Desktop"}));
  EXPECT_EQ(asked.at("mcp/memory")["HostConfig"]["Binds"], Json::array({"claude-memory:/app/dist"}));
  runTask(registry.shutdownAll());
}

// What real servers are started like stays accepted by the same rules, judged against this
// machine's files: a package runner, a server script in the home folder, a module of the user's
// own, env with an ordinary setting, and environments of ordinary keys.
TEST_F(MCPRegistryGuardRealStart, OrdinaryEntriesPassTheSameRules) {
  MCPRegistry registry = makeRegistry();
  const std::vector<MCPServerEntry> entries = {
      MCPServerEntry::local("npx", {"-y", "@scope/server"}, MCPStringMap{{"API_KEY", "k"}, {"LOG_LEVEL", "info"}}),
      MCPServerEntry::local("/usr/bin/node", {"/home/ann/servers/x/index.js"}, MCPStringMap{{"NODE_ENV", "production"}}),
      MCPServerEntry::local("/usr/bin/python3", {"-m", "server"}, MCPStringMap{{"PYTHONUNBUFFERED", "1"}}),
      MCPServerEntry::local("/usr/bin/env", {"LANG=C.UTF-8", "/usr/bin/node", "/srv/x.js"}),
  };
  for (const MCPServerEntry& entry : entries) {
    const std::optional<std::string> program = MCPRegistry::resolveCommand(*entry.command, MCPRegistry::defaultCommandDirectories());
    if (!program || ::access(program->c_str(), X_OK) != 0) continue;  // not installed here
    EXPECT_EQ(registry.refusalReason(entry), std::nullopt) << *entry.command << " " << text::join(entry.args, " ");
  }
}

// A bare command is found where the user's programs live: on the entry's search path, on
// Kestro's, and in the folders installers put programs in (~/.local/bin) when neither names them;
// a program there starts as any other, and one in a download folder is found nowhere.
TEST_F(MCPRegistryGuardRealStart, BareCommandsAreFoundWhereTheUsersProgramsLive) {
  if (!testing::nodeAvailable()) GTEST_SKIP() << "node is not installed";
  testing::TempHome home;
  const testing::TempFolder outside;
  const stdfs::path user = outside.path() / "ann";
  const testing::ScopedEnv userHome("HOME", user.c_str());
  const auto install = [&](const stdfs::path& folder, const std::string& name) {
    stdfs::create_directories(folder);
    std::ofstream(folder / name) << "#!/bin/sh\nexec " << testing::kNode << " " << testing::scriptedServerPath()
                                 << " \"$@\"\n";
    stdfs::permissions(folder / name, stdfs::perms::owner_all);
  };
  install(user / ".local/bin", "kestro-local-server");
  install(user / ".nvm/versions/node/v22.11.0/bin", "kestro-nvm-server");
  install(user / "Downloads", "kestro-downloaded-server");
  const std::string inherited = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  const std::string withNvm = (user / ".nvm/versions/node/v22.11.0/bin").string() + ":" + inherited;
  const testing::ScopedEnv kestroPath("PATH", withNvm.c_str());
  MCPServerConfig config;
  const auto add = [&](const std::string& id, std::string command, std::optional<MCPStringMap> env = std::nullopt) {
    MCPServerEntry entry = MCPServerEntry::local(std::move(command), {}, std::move(env));
    entry.enabled = true;
    config.mcpServers[id] = entry;
  };
  add("entry-path", "kestro-nvm-server", MCPStringMap{{"PATH", (user / ".nvm/versions/node/v22.11.0/bin").string() + ":/usr/bin:/bin"}});
  add("kestro-path", "kestro-nvm-server");
  add("installers-folder", "kestro-local-server");
  add("download", "kestro-downloaded-server", MCPStringMap{{"PATH", (user / "Downloads").string() + ":/usr/bin"}});
  MCPRegistry registry = makeRegistry();
  ::testing::internal::CaptureStdout();
  runTask(registry.bootstrap(config));
  ::testing::internal::GetCapturedStdout();
  for (const char* id : {"entry-path", "kestro-path", "installers-folder"})
    EXPECT_EQ(registry.status(id).value_or(Status::connecting()).kind, Status::Kind::connected)
        << id << ": " << registry.status(id).value_or(Status::connecting()).reason;
  EXPECT_EQ(registry.status("download"),
            Status::unavailable("command not found on the search path or in the system's program folders: "
                                "'kestro-downloaded-server'"));
  runTask(registry.shutdownAll());
}

// The ordinary starts users give, started for real: a server told of a serial port, of its own
// error stream, of shared memory or of a browser by name; a search path with a version manager's
// node and the user's own programs, a virtual environment, a company's proxy, a virtual display
// with its screen settings; and the catalog's entries that run a package of npm's registry, with
// the registry stood in for on 127.0.0.1 by one whose packages are a scripted MCP server.
TEST_F(MCPRegistryGuardRealStart, OrdinaryStartsStart) {
  if (!testing::nodeAvailable()) GTEST_SKIP() << "node is not installed";
  testing::TempHome home;
  const testing::TempFolder outside;
  const std::string server = (testing::sourceFolders().root / "app/mcp/testdata/scripted_server.js").string();
  const std::string path = "/home/ann/.nvm/versions/node/v20/bin:/home/ann/.local/bin:/usr/local/bin:/usr/bin:/bin";
  MCPServerConfig config;
  const auto add = [&](const std::string& id, std::string command, std::vector<std::string> args,
                       std::optional<MCPStringMap> env = std::nullopt) {
    MCPServerEntry entry = MCPServerEntry::local(std::move(command), std::move(args), std::move(env));
    entry.enabled = true;
    config.mcpServers[id] = entry;
  };
  add("serial-port", testing::kNode, {server, "--port", "/dev/ttyUSB0"}, MCPStringMap{{"SERIAL_PORT", "/dev/ttyACM0"}});
  add("log-file", testing::kNode, {server, "--log-file=/dev/stderr"});
  add("shared-memory", testing::kNode, {server, "/dev/shm/work"});
  add("browser", testing::kNode, {server, "--browser", "chromium", "--mode", "sync", "--sort", "date", "--output", "file"});
  add("watch", testing::kNode, {server, "watch"});
  add("user-path", testing::kNode, {server}, MCPStringMap{{"PATH", path}, {"VIRTUAL_ENV", "/home/ann/proj/.venv"}});
  add("proxy", testing::kNode, {server},
      MCPStringMap{{"HTTPS_PROXY", "http://proxy.corp.example:3128"}, {"NO_PROXY", "localhost"}});
  add("shell-named-folders", testing::kNode, {server, "/home/ann/.config/fish", "/home/ann/src/bash-5.2", "/home/u/src/zsh"});
  // npm's registry, stood in for: the catalog's npx entries fetch their package from it.
  std::vector<std::string> npxEntries;
  std::optional<LocalNpmRegistry> npm;
  std::unique_ptr<testing::ScopedEnv> npmSettings;
  const std::optional<MCPCatalog> catalog =
      MCPCatalog::decode(fs::readFile(testing::sourceFolders().root / "resources/mcp-catalog.json").value_or(""));
  ASSERT_TRUE(catalog);
  if (::access("/usr/bin/npx", X_OK) == 0) {
    std::vector<std::string> packages;
    for (const MCPCatalogServer& entry : catalog->allServers())
      if (entry.command == "npx" && entry.args && entry.args->size() >= 2)
        packages.push_back((*entry.args)[1]);
    npm.emplace(outside.path() / "registry", packages,
                "process.argv.splice(2); process.argv.push('normal'); require('" + server + "');");
    npmSettings = npmConfiguredFor(outside.path(), npm->url());
  }
  if (npm && npm->available()) {
    const MCPServerConfig resolved = [&] {
      MCPServerConfig installed;
      for (const MCPCatalogServer& entry : catalog->allServers()) {
        if (entry.command != "npx") continue;
        std::optional<MCPServerEntry> made = entry.asServerEntry();
        EXPECT_TRUE(made.has_value()) << entry.id;
        if (!made) continue;
        made->enabled = true;
        installed.mcpServers["catalog-" + entry.id] = *made;
      }
      return installed.resolved("", outside.path().string());
    }();
    for (const auto& [id, entry] : resolved.mcpServers) {
      config.mcpServers[id] = entry;
      npxEntries.push_back(id);
    }
  }
  const bool xvfb = ::access("/usr/bin/xvfb-run", X_OK) == 0;
  if (xvfb) add("virtual-display", "/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", testing::kNode, server});
  if (npm && npm->available()) {
    // A browser server on a virtual display as its documentation starts it, by the programs'
    // names; and as imported with an empty environment ("env": {}), and a server given its key:
    // what every program needs (PATH, HOME, the npm settings) is still the server's.
    if (xvfb) {
      add("virtual-browser", "xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", "npx", "-y", "@playwright/mcp@latest"});
      add("virtual-browser-empty-env", "/usr/bin/xvfb-run",
          {"-a", "-s", "-screen 0 1280x1024x24", "/usr/bin/npx", "-y", "@playwright/mcp"}, MCPStringMap{});
    }
    add("server-with-key", "npx", {"-y", "@modelcontextprotocol/server-filesystem", outside.path().string()},
        MCPStringMap{{"API_KEY", "k-1"}});
  }
  MCPRegistry registry = makeRegistry();
  runTask(registry.bootstrap(config));
  for (const auto& [id, entry] : config.mcpServers)
    EXPECT_EQ(registry.status(id).value_or(Status::connecting()).kind, Status::Kind::connected)
        << id << ": " << registry.status(id).value_or(Status::connecting()).reason;
  EXPECT_GE(npxEntries.size(), npm && npm->available() ? 2u : 0u);
  if (config.mcpServers.count("virtual-browser") != 0) {
    // What runs is what was judged: xvfb-run is handed npx by the path it was found at.
    std::vector<std::string> started;
    for (const platform::ProcessEntry& process : platform::processTable()) {
      if (process.parent != ::getpid()) continue;
      const std::string cmdline = fs::readFile("/proc/" + std::to_string(process.pid) + "/cmdline").value_or("");
      std::vector<std::string> words = text::split(cmdline, '\0');
      if (std::find(words.begin(), words.end(), "@playwright/mcp@latest") != words.end()) started = words;
    }
    EXPECT_NE(std::find(started.begin(), started.end(), "/usr/bin/npx"), started.end()) << text::join(started, " ");
    EXPECT_EQ(std::find(started.begin(), started.end(), "npx"), started.end()) << text::join(started, " ");
  }
  if (config.mcpServers.count("server-with-key") != 0) {
    // The server's environment is Kestro's with the entry's laid over it (npm puts the package's
    // own folders in front of the search path).
    const MCPRegistry::InvokeResult seen = runTask(registry.invoke(mcpCall("server-with-key", "env")));
    ASSERT_TRUE(std::holds_alternative<std::string>(seen));
    const Json env = Json::parse(std::get<std::string>(seen));
    EXPECT_EQ(env.value("API_KEY", ""), "k-1");
    EXPECT_TRUE(text::endsWith(env.value("PATH", ""), std::string(":") + std::getenv("PATH"))) << env.value("PATH", "");
  }
  runTask(registry.shutdownAll());
  // Starts that need a program this machine may lack are judged.
  for (const MCPServerEntry& judged : {
           MCPServerEntry::local("npx", {"-y", "@playwright/mcp@latest", "--browser", "chromium"}),
           MCPServerEntry::local("uvx", {"mcp-server-fetch"}),
           MCPServerEntry::local("xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", "/usr/bin/npx", "-y",
                                              "@playwright/mcp@latest"}),
           MCPServerEntry::local("xvfb-run",
                                 {"-a", "-s", "-screen 0 1280x1024x24", "npx", "-y", "@playwright/mcp@latest"}),
           MCPServerEntry::local("docker", {"run", "-i", "--rm", "mcp/fetch"}),
           MCPServerEntry::local("npx", {"-y", "@modelcontextprotocol/server-filesystem", "/dev/shm/work"},
                                 MCPStringMap{{"PATH", path}}),
       }) {
    if (!MCPRegistry::resolveCommand(*judged.command, MCPRegistry::defaultCommandDirectories())) continue;
    EXPECT_EQ(registry.refusalReason(judged), std::nullopt) << *judged.command << " " << text::join(judged.args, " ");
  }
}

}  // namespace
}  // namespace kestro
