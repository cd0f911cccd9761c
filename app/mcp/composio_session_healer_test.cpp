#include "app/mcp/composio_session_healer.h"

#include <gtest/gtest.h>

#include "app/mcp/composio_test_support.h"
#include "app/mcp/mcp_launch.h"
#include "core/mcp/composio_session_auto_heal.h"
#include "core/tools/runtime_tool_registry.h"

namespace kestro {
namespace {

using testing::runTask;
using Status = MCPRegistry::ServerStatus;
using Result = MCPRegistry::InvokeResult;
namespace Heal = ComposioSessionAutoHeal;

ToolCall searchCall(const std::string& server = "composio") {
  return ToolCall("call-1", "mcp__" + server + "__COMPOSIO_SEARCH_TOOLS", {{"query", "mail"}},
                  ToolOrigin::mcp(server, "COMPOSIO_SEARCH_TOOLS"), std::nullopt);
}

MCPServerEntry integrationEntry(std::string url, ComposioSessionSource source = ComposioSessionSource::managed) {
  MCPServerEntry entry = ComposioProvisioner::defaultEntry("kestro-device");
  entry.url = std::move(url);
  entry.composio->sessionSource = source;
  return entry;
}

class ComposioHealing : public ::testing::Test {
 protected:
  ComposioHealing() {
    // Launches in these tests are not the first: the one-time migrations have run.
    rig.account.defaults.setBool(ComposioProvisioner::legacyGmailWidenedKey, true);
    rig.account.defaults.setBool(ComposioProvisioner::multiAccountUpgradedKey, true);
  }
  // The configuration on disk, started.
  void start(const MCPServerConfig& config) {
    ASSERT_EQ(rig.store.writeConfig(config), std::nullopt);
    runTask(registry.bootstrap(config));
  }
  std::size_t handshakes(const std::string& url) {
    std::size_t count = 0;
    for (const auto& request : rig.integration.server().requests()) {
      if (rig.integration.baseURL() + request.path == url && request.body.find("\"initialize\"") != std::string::npos)
        ++count;
    }
    return count;
  }

  testing::ComposioRig rig;
  RuntimeToolRegistry runtime;
  QtScheduler scheduler;
  MCPRegistry registry{{.runtime = runtime,
                        .scheduler = scheduler,
                        .http = rig.https,
                        .secrets = rig.secrets,
                        .bundleRoot = "/opt/kestro/resources"}};
  ManualClock clock;
  ComposioSessionHealer healer{registry, ComposioSessionHealer::refreshWith(rig.provisioner, rig.store), clock, ""};
};

TEST_F(ComposioHealing, ARefusedSessionIsMintedReloadedAndRetriedOnce) {
  rig.signIn();
  healer.install();
  MCPServerConfig config;
  config.mcpServers["composio"] = integrationEntry(rig.integration.mintSessionURL());
  start(config);
  ASSERT_EQ(registry.status("composio"), Status::connected(2));

  rig.integration.refuseNextCall();
  EXPECT_EQ(runTask(registry.invoke(searchCall())), Result(std::string("ok from trs_2")));
  const std::string fresh = rig.integration.mintedURLs().at(1);
  EXPECT_EQ(rig.account.service.requestCount("/api/composio/session"), 1u);
  EXPECT_EQ(handshakes(fresh), 1u);
  EXPECT_EQ(rig.integration.toolCalls().size(), 1u);
  EXPECT_EQ(rig.onDisk().mcpServers.at("composio").url, fresh);
  EXPECT_FALSE(healer.budget("composio"));  // healed and connected: the budget is forgotten

  // Two calls refused at the same time share one heal.
  rig.account.service.setDelay("/api/composio/session", std::chrono::milliseconds(300));
  rig.integration.refuseNextCall();
  auto first = registry.invoke(searchCall());
  auto second = registry.invoke(searchCall());
  EXPECT_EQ(runTask(std::move(first)), Result(std::string("ok from trs_3")));
  EXPECT_EQ(runTask(std::move(second)), Result(std::string("ok from trs_3")));
  EXPECT_EQ(rig.account.service.requestCount("/api/composio/session"), 2u);
  EXPECT_EQ(rig.integration.mintedURLs().size(), 3u);
  EXPECT_EQ(handshakes(rig.integration.mintedURLs().at(2)), 1u);
  EXPECT_FALSE(healer.isHealing("composio"));
}

TEST_F(ComposioHealing, TheBudgetAllowsThreeHealsIn600Seconds) {
  int mints = 0;
  // Every fresh session is refused again: each restart leaves the server unavailable.
  ComposioSessionHealer stubborn(
      registry,
      [&](std::string id) -> QCoro::Task<std::variant<MCPServerConfig, ComposioSessionError>> {
        ++mints;
        MCPServerConfig config;
        config.mcpServers[id] = integrationEntry(rig.integration.mintSessionURL());
        rig.integration.expireSessions();
        co_return config;
      },
      clock, "");
  stubborn.install();
  MCPServerConfig config;
  config.mcpServers["composio"] = integrationEntry(rig.integration.mintSessionURL());
  rig.integration.expireSessions();
  start(config);
  const Status refused = Status::unavailable("The server answered with HTTP 401.");
  ASSERT_EQ(registry.status("composio"), refused);

  const WallTime t0 = clock.now();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(runTask(registry.invoke(searchCall())), Result(MCPInvokeError::serverNotConnected("composio")));
    EXPECT_EQ(mints, i);
    clock.advanceSeconds(100);
  }
  EXPECT_EQ(stubborn.budget("composio"), ComposioHealBudget(t0, 3));
  clock.setNow(t0 + std::chrono::seconds(599));
  EXPECT_EQ(runTask(registry.invoke(searchCall())), Result(MCPInvokeError::serverNotConnected("composio")));
  EXPECT_EQ(mints, 3);
  EXPECT_EQ(registry.status("composio"), refused);  // the last restart's reason stays

  // A heal that reaches the refresh with the budget spent says so.
  EXPECT_EQ(runTask(stubborn.healRecordingFailure("composio")),
            MCPInvokeError::other(std::string(Heal::healExhaustedMessage)));
  EXPECT_EQ(registry.status("composio"), Status::unavailable(std::string(Heal::healExhaustedMessage)));

  clock.setNow(t0 + std::chrono::seconds(600));
  runTask(registry.invoke(searchCall()));
  EXPECT_EQ(mints, 4);
  EXPECT_EQ(stubborn.budget("composio"), ComposioHealBudget(t0 + std::chrono::seconds(600), 1));
  // A new bootstrap starts every budget afresh.
  runTask(registry.reloadAll(config));
  EXPECT_FALSE(stubborn.budget("composio"));
}

TEST_F(ComposioHealing, WhatCountsAsARefusedSession) {
  healer.install();
  MCPServerConfig config;
  config.mcpServers["composio"] = integrationEntry(rig.integration.mintSessionURL());
  config.mcpServers["plain"] = MCPServerEntry::remote(rig.integration.mintSessionURL());
  config.mcpServers["unminted"] = ComposioProvisioner::defaultEntry("kestro-device");
  start(config);
  using E = MCPInvokeError;
  const std::vector<std::tuple<E, std::string, bool>> cases = {
      {E::other("MCP server returned an unexpected response: HTTP 401."), "composio", true},
      {E::other("MCP server returned an unexpected response: HTTP 401."), "plain", false},
      {E::other("http 401"), "composio", false},
      {E::rpc({401, "denied"}), "composio", true},
      {E::rpc({-32000, "HTTP 401 upstream"}), "composio", true},
      {E::rpc({-32000, "rate limited"}), "composio", false},
      {E::timeout(), "composio", false},
      {E::cancelled(), "composio", false},
      {E::unknownTool("x"), "composio", false},
      {E::serverNotConnected("composio"), "composio", false},  // connected: nothing to heal
      {E::serverNotConnected("unminted"), "unminted", false},  // no session is not a refused one
  };
  for (const auto& [error, id, expected] : cases)
    EXPECT_EQ(healer.shouldAttemptAutoHeal(error, id), expected) << id << " " << error.text << error.rpcError.message;
  EXPECT_EQ(registry.status("unminted"), Status::unavailable(std::string(Heal::noSessionMessage)));
}

// At launch: minted sessions, then only the servers refused with "HTTP 401" are healed.
TEST_F(ComposioHealing, LaunchHealsOnlyRefusedSessions) {
  rig.integration.acceptKey("ck_live");
  ASSERT_TRUE(rig.secrets.save("ck_live", "composio"));
  MCPServerConfig config;
  config.mcpServers["composio"] = integrationEntry(rig.integration.mintSessionURL(), ComposioSessionSource::userKey);
  config.mcpServers["fresh"] = ComposioProvisioner::defaultEntry("kestro-device");  // signed out: stays unminted
  rig.integration.expireSessions();
  ASSERT_EQ(rig.store.writeConfig(config), std::nullopt);

  runTask(MCPLaunch::startServers(registry, rig.store, 30, "", &rig.provisioner, &healer));
  EXPECT_EQ(registry.status("composio"), Status::connected(2));
  EXPECT_EQ(registry.status("fresh"), Status::unavailable(std::string(Heal::noSessionMessage)));
  EXPECT_EQ(rig.onDisk().mcpServers.at("composio").url, rig.integration.mintedURLs().back());
  EXPECT_EQ(rig.onDisk().mcpServers.at("composio").composio->sessionSource, ComposioSessionSource::userKey);
  EXPECT_FALSE(healer.budget("fresh"));
}

TEST_F(ComposioHealing, LaunchSignedInConnectsTheSeedEntry) {
  rig.signIn();
  ::testing::internal::CaptureStdout();
  runTask(MCPLaunch::startServers(registry, rig.store, 30, "", &rig.provisioner, &healer));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(registry.status("composio"), Status::connected(2));
  EXPECT_EQ(rig.fileJSON()["mcpServers"]["composio"]["composio"]["sessionSource"], "managed");
  EXPECT_EQ(rig.lines.back(), "Composio: provisioned session for 'composio' (managed).");
  std::vector<std::string> names;
  for (const ToolDefinition& tool : runtime.snapshot()) names.push_back(tool.name);
  EXPECT_EQ(names, (std::vector<std::string>{"mcp__composio__COMPOSIO_MANAGE_CONNECTIONS",
                                             "mcp__composio__COMPOSIO_SEARCH_TOOLS"}));
  runTask(registry.shutdownAll());
}

TEST_F(ComposioHealing, AFailedMintIsTheServersReason) {
  healer.install();
  MCPServerConfig config;
  config.mcpServers["composio"] = integrationEntry(rig.integration.mintSessionURL());
  start(config);
  rig.integration.refuseNextCall();  // signed out, no key: the mint fails
  const Result result = runTask(registry.invoke(searchCall()));
  const std::string reason = ComposioSessionError::managedUnavailable(ManagedComposioFailure::notSignedIn).description();
  EXPECT_EQ(result, Result(MCPInvokeError::other(reason)));
  EXPECT_EQ(registry.status("composio"), Status::unavailable(reason));
  EXPECT_EQ(healer.budget("composio")->attempts, 1);
}

}  // namespace
}  // namespace kestro
