// The MCP servers section: its rows brought up to date for 100 servers (≤ 10 ms), the toolkit checklist
// worked out over 200 toolkits per keystroke (≤ 0.2 ms), a switch flipped until the registry is
// asked to start the servers (the update of a 100-entry file and its resolution, ≤ 10 ms), and
// the import scan of two 1 MB files from other applications (≤ 30 ms).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "app/mcp/mcp_config_importer.h"
#include "app/mcp/mcp_config_store.h"
#include "app/settings_window/mcp_servers_model.h"
#include "app/settings_window/mcp_servers_view.h"
#include "bench/offscreen_application.h"
#include "core/fs/atomic_file.h"
#include "core/mcp/composio_toolkits_choice.h"

namespace {

using namespace kestro;

class Environment final : public ComposioProvisioner::Environment {
 public:
  std::string deviceUserID() override { return "bench"; }
  bool flag(const std::string&) override { return true; }
  void setFlag(const std::string&) override {}
  std::string markerDomain() override { return "composio.dev"; }
  void say(const std::string&) override {}
};

// The file for real; the registry answers at once and reports every enabled server connected.
class Backend final : public MCPServersBackend {
 public:
  explicit Backend(std::filesystem::path file) : store(std::move(file), [] { return std::string("bench"); }) {}
  MCPConfigStore store;
  Environment environment;
  int bootstraps = 0;
  MCPServerConfig last;

  MCPServerConfig load() override { return store.loadConfig(); }
  std::variant<MCPServerConfig, std::string> update(const std::function<void(MCPServerConfig&)>& change) override {
    return store.update(change);
  }
  MCPServerConfig resolved(const MCPServerConfig& config) override { return config.resolved("/opt/kestro", "/home/me"); }
  QCoro::Task<> shutdownAll() override { co_return; }
  QCoro::Task<> bootstrap(MCPServerConfig resolved) override {
    ++bootstraps;
    last = std::move(resolved);
    co_return;
  }
  std::vector<MCPRegistry::StatusEntry> statusForUI() override {
    std::vector<MCPRegistry::StatusEntry> statuses;
    for (const auto& [id, entry] : last.mcpServers)
      if (entry.enabled) statuses.push_back({id, MCPRegistry::ServerStatus::connected(7), entry.scope});
    return statuses;
  }
  QCoro::Task<std::optional<std::string>> saveToken(std::string, std::string) override { co_return std::nullopt; }
  QCoro::Task<> deleteToken(std::string) override { co_return; }
  QCoro::Task<bool> hasToken(std::string) override { co_return false; }
  QCoro::Task<MCPConfigImporter::SecretsMoved> moveSecrets(MCPConfigImporter::Entries entries) override {
    co_return MCPConfigImporter::SecretsMoved{std::move(entries), {}};
  }
  std::optional<std::string> firstManagedServerID(const MCPServerConfig& config) override {
    return ComposioProvisioner::firstManagedServerID(config, environment);
  }
  std::optional<std::string> refusalReason(const MCPServerEntry&) override { return std::nullopt; }
  ComposioProvisioner::Environment& provisioning() override { return environment; }
  QCoro::Task<MCPServerConfig> prepareForBootstrap(MCPServerConfig config) override { co_return config; }
  QCoro::Task<Provisioned> connectComposio(std::string, MCPServerConfig config) override { co_return config; }
  QCoro::Task<Provisioned> refreshComposio(std::string, MCPServerConfig config) override { co_return config; }
  QCoro::Task<Provisioned> refreshAllComposio(MCPServerConfig config) override { co_return config; }
  QCoro::Task<std::vector<ComposioToolkit>> toolkits(std::optional<std::string>) override { co_return {}; }
  QCoro::Task<std::optional<std::string>> token(std::string) override { co_return std::nullopt; }
};

MCPServerConfig hundredServers() {
  MCPServerConfig config;
  for (int i = 0; i < 100; ++i) {
    const std::string id = "server-" + std::to_string(1000 + i);
    MCPServerEntry entry = i % 2 ? MCPServerEntry::remote("https://mcp" + std::to_string(i) + ".example.com/mcp")
                                 : MCPServerEntry::local("${HOME}/bin/server", {"--port", std::to_string(i), "stdio"});
    entry.scope = i % 3 ? MCPServerScope::readOnly : MCPServerScope::network;
    config.mcpServers[id] = entry;
  }
  return config;
}

void BM_RowsRebuiltFor100Servers(benchmark::State& state) {
  bench::ensureOffscreenApplication();
  QTemporaryDir dir;
  auto owned = std::make_unique<Backend>(std::filesystem::path(dir.path().toStdString()) / "mcp-servers.json");
  Backend& backend = *owned;
  if (backend.store.writeConfig(hundredServers())) state.SkipWithError("could not write the file");
  backend.last = backend.store.loadConfig();
  MCPServersView view(std::move(owned), {}, {});
  while (!view.model().loaded()) QCoreApplication::processEvents();
  for (auto _ : state) {
    // A status refresh rebuilds every row; the rows it replaced go at once.
    QCoro::Task<> refreshing = view.model().refreshStatuses();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_RowsRebuiltFor100Servers)->Unit(benchmark::kMillisecond);

// For comparison: the section built afresh with its 100 rows (the first load).
void BM_SectionBuiltWith100Servers(benchmark::State& state) {
  bench::ensureOffscreenApplication();
  QTemporaryDir dir;
  const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "mcp-servers.json";
  if (MCPConfigStore(file, [] { return std::string("bench"); }).writeConfig(hundredServers()))
    state.SkipWithError("could not write the file");
  for (auto _ : state) {
    MCPServersView view(std::make_unique<Backend>(file), {}, {});
    while (!view.model().loaded()) QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_SectionBuiltWith100Servers)->Unit(benchmark::kMillisecond);

void BM_VisibleToolkitsPerKeystroke(benchmark::State& state) {
  ComposioToolkitsChoice choice = ComposioToolkitsChoice::startingFrom({"linear", "zoom", "app-77"});
  for (int i = 0; i < 200; ++i)
    choice.catalog.push_back({"app-" + std::to_string(i), "Application Number " + std::to_string(i),
                              "Reads and writes the records of application " + std::to_string(i) + "."});
  const char* keystrokes[] = {"a", "ap", "app", "app-", "app-1", "Number 19"};
  std::size_t at = 0;
  for (auto _ : state) {
    choice.query = keystrokes[at++ % std::size(keystrokes)];
    benchmark::DoNotOptimize(choice.visibleToolkits());
  }
}
BENCHMARK(BM_VisibleToolkitsPerKeystroke)->Unit(benchmark::kMicrosecond);

void BM_ToggleUntilBootstrap(benchmark::State& state) {
  bench::ensureOffscreenApplication();
  QTemporaryDir dir;
  Backend backend(std::filesystem::path(dir.path().toStdString()) / "mcp-servers.json");
  if (backend.store.writeConfig(hundredServers())) state.SkipWithError("could not write the file");
  MCPServersModel model(backend, {});
  QCoro::Task<> loading = model.loadIfNeeded();
  bool on = false;
  for (auto _ : state) {
    // The registry answers at once, so the whole change (file, resolution, bootstrap) runs here.
    QCoro::Task<> toggling = model.setEnabled("server-1050", on = !on);
  }
  if (backend.bootstraps < static_cast<int>(state.iterations())) state.SkipWithError("no bootstrap");
}
BENCHMARK(BM_ToggleUntilBootstrap)->Unit(benchmark::kMillisecond);

void BM_ImportScanOfTwoMegabyteFiles(benchmark::State& state) {
  QTemporaryDir dir;
  const std::filesystem::path home = dir.path().toStdString();
  const auto file = [](const std::string& prefix) {
    nlohmann::json servers = nlohmann::json::object();
    for (int i = 0; i % 200 != 0 || servers.dump().size() < 1'000'000; ++i) {
      const std::string id = prefix + std::to_string(i);
      if (i % 2)
        servers[id] = {{"url", "https://" + id + ".example.com/mcp"},
                       {"headers", {{"Authorization", "Bearer " + std::string(40, 'x')}}}};
      else
        servers[id] = {{"command", "/usr/bin/node"},
                       {"args", {"/opt/servers/" + id + "/index.js", "--stdio"}},
                       {"env", {{"API_TOKEN", std::string(32, 'y')}}}};
    }
    return nlohmann::json{{"mcpServers", servers}}.dump();
  };
  std::filesystem::create_directories(home / ".cursor");
  std::filesystem::create_directories(home / "xdg" / "Claude");
  if (fs::writeAtomically(home / ".cursor" / "mcp.json", file("cursor-")) ||
      fs::writeAtomically(home / "xdg" / "Claude" / "claude_desktop_config.json", file("claude-")))
    state.SkipWithError("could not write the files");
  const MCPServerConfig existing = hundredServers();
  for (auto _ : state) {
    benchmark::DoNotOptimize(MCPConfigImporter::discoverFromDisk(existing, home, home / "xdg"));
  }
}
BENCHMARK(BM_ImportScanOfTwoMegabyteFiles)->Unit(benchmark::kMillisecond);

}  // namespace
