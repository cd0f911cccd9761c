// The connected-app path against a real MCP server: the scripted node server started by the MCP
// registry, called through the tool router, and a call withdrawn by its cancellation token.

#include "app/tools/mcp_registry_invoker.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/base/scheduler.h"
#include "app/mcp/mcp_registry.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/mcp/mcp_test_support.h"
#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/tools/tool_router.h"
#include "app/tools/tools_test_support.h"
#include "platform/sim/memory_secret_store.h"

namespace kestro {
namespace {

using testing::runTask;
using Json = nlohmann::json;

ToolCall scripted(const std::string& tool, std::map<std::string, std::string> arguments = {}) {
  return ToolCall("c-" + tool, "mcp__local__" + tool, std::move(arguments), ToolOrigin::mcp("local", tool),
                  std::nullopt);
}

TEST(MCPRegistryInvoker, ACancelledCallIsWithdrawnAndTheServerHearsIt) {
  KESTRO_REQUIRE_NODE();
  testing::ensureCoreApplication();
  RuntimeToolRegistry runtime;
  QtScheduler scheduler;
  HttpClient http;
  platform::MemorySecretStore backend;
  MCPSecretStore secrets{backend};
  MCPRegistry registry({.runtime = runtime, .scheduler = scheduler, .http = http, .secrets = secrets,
                        .bundleRoot = "/opt/kestro/resources", .clientVersion = "1.2"});
  MCPServerConfig config;
  config.mcpServers["local"] = MCPServerEntry::local(testing::kNode, {testing::scriptedServerPath()});
  ::testing::internal::CaptureStdout();
  runTask(registry.bootstrap(config));
  ::testing::internal::GetCapturedStdout();

  MCPRegistryInvoker invoker(registry);
  testing::FakeIntegrationMemory memory;
  ConnectedAppCalls connected(invoker, memory, runtime);
  TurnRoutingContext turn;
  ToolRouter router(connected, runtime, turn);

  EXPECT_EQ(runTask(router.execute(scripted("echo", {{"message", "hi"}}))).humanMessage, "Echo: hi");
  // "never" is never answered: only the token ends it.
  CancellationToken token;
  auto running = router.execute(scripted("never"), {"session", token});
  token.cancel();
  const ToolExecutionResult withdrawn = runTask(std::move(running));
  EXPECT_FALSE(withdrawn.success);
  EXPECT_EQ(withdrawn.humanMessage, "MCP tool 'mcp__local__never' was cancelled.");

  // The server was told which request to stop: initialize, tools/list, echo, then never (4).
  const ToolExecutionResult heard = runTask(router.execute(scripted("heard")));
  ASSERT_TRUE(heard.success) << heard.humanMessage;
  Json cancelled;
  for (const Json& note : Json::parse(heard.humanMessage))
    if (note.value("method", "") == "notifications/cancelled") cancelled = note;
  ASSERT_TRUE(cancelled.is_object()) << heard.humanMessage;
  EXPECT_EQ(cancelled["params"]["requestId"], 4);
  EXPECT_EQ(cancelled["params"]["reason"], "The user cancelled the request.");

  // A token cancelled before the call sends nothing.
  CancellationToken early;
  early.cancel();
  EXPECT_EQ(runTask(router.execute(scripted("echo"), {"session", early})).humanMessage,
            "MCP tool 'mcp__local__echo' was cancelled.");
  runTask(registry.shutdownAll());
}

}  // namespace
}  // namespace kestro
