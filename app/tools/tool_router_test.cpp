#include "app/tools/tool_router.h"

#include <gtest/gtest.h>

#include "app/testing/event_loop.h"
#include "app/tools/tools_test_support.h"
#include "core/tools/tool_catalog.h"

namespace kestro {
namespace {

using testing::runTask;

ToolCall builtin(const std::string& name, std::map<std::string, std::string> args = {}) {
  return ToolCall("call-" + name, name, std::move(args), ToolOrigin::builtin(), std::string(R"({"raw":1})"));
}

ToolDefinition mcpTool(const std::string& server, const std::string& original) {
  ToolDefinition d;
  d.name = "mcp__" + server + "__" + original;
  d.origin = ToolOrigin::mcp(server, original);
  return d;
}

class ToolRouterTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureCoreApplication(); }
  ToolExecutionResult run(ToolCall call, ToolCallContext context = {}) {
    return runTask(router.execute(std::move(call), std::move(context)));
  }
  testing::FakeMcpInvoker invoker;
  testing::FakeIntegrationMemory memory;
  RuntimeToolRegistry registry;
  TurnRoutingContext turn;
  ConnectedAppCalls connected{invoker, memory, registry};
  ToolRouter router{connected, registry, turn};
};

TEST_F(ToolRouterTest, EveryCatalogToolHasASlotAndAnEmptySlotSaysSo) {
  ASSERT_EQ(ToolCatalog::all().size(), 51u);
  for (const auto& definition : ToolCatalog::all()) {
    const ToolCall call = builtin(definition.name);
    const ToolExecutionResult result = run(call);
    EXPECT_FALSE(result.success) << definition.name;
    EXPECT_EQ(result.humanMessage, definition.name + " isn't available yet.");
    EXPECT_EQ(result.call, call);
  }
  std::string seenLoop;
  router.handlers().set("open_url", [&](ToolCall call, ToolCallContext context) -> QCoro::Task<ToolExecutionResult> {
    seenLoop = context.loopId;
    co_return ToolExecutionResult::succeeded(std::move(call), "opened");
  });
  const ToolExecutionResult opened = run(builtin("open_url", {{"url", "https://a.example"}}), {"agent-7"});
  EXPECT_TRUE(opened.success);
  EXPECT_EQ(opened.humanMessage, "opened");
  EXPECT_EQ(seenLoop, "agent-7");
  EXPECT_EQ(opened.call.id, "call-open_url");
  EXPECT_EQ(opened.call.rawArgumentsJSON, R"({"raw":1})");
}

TEST_F(ToolRouterTest, NamesOutsideTheCatalogAreUnknownEvenWithARoutine) {
  bool ran = false;
  router.handlers().set("speak_to_user", [&](ToolCall call, ToolCallContext) -> QCoro::Task<ToolExecutionResult> {
    ran = true;
    co_return ToolExecutionResult::succeeded(std::move(call), "spoke");
  });
  for (const std::string name : {"speak_to_user", "delegate_to_agent", "cancel_agent_task", "Open_url", "open_url "}) {
    const ToolExecutionResult result = run(builtin(name));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.humanMessage, "Unknown tool '" + name + "'.");
  }
  EXPECT_FALSE(ran);
}

TEST_F(ToolRouterTest, AnMcpCallNamedLikeABuiltinGoesToItsServer) {
  bool builtinRan = false;
  router.handlers().set("open_url", [&](ToolCall call, ToolCallContext) -> QCoro::Task<ToolExecutionResult> {
    builtinRan = true;
    co_return ToolExecutionResult::succeeded(std::move(call), "builtin");
  });
  invoker.queued.push_back(std::string("from the server"));
  const ToolCall call("c1", "open_url", {{"url", "x"}}, ToolOrigin::mcp("files", "open_url"), std::nullopt);
  const ToolExecutionResult result = run(call);
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.humanMessage, "from the server");
  EXPECT_EQ(result.call, call);
  EXPECT_FALSE(builtinRan);
  ASSERT_EQ(invoker.calls.size(), 1u);
  EXPECT_TRUE(memory.observed.empty());  // a user's own server: the integration memory is untouched
}

TEST_F(ToolRouterTest, ScreenFallbacksAreRefusedOnAGoogleDocsTurnOnlyWhileTheIntegrationRouterIsOffered) {
  int ran = 0;
  for (const std::string name : {"copy_to_clipboard", "screen_snapshot", "screen_act", "screen_click_at"}) {
    router.handlers().set(name, [&](ToolCall call, ToolCallContext) -> QCoro::Task<ToolExecutionResult> {
      ++ran;
      co_return ToolExecutionResult::succeeded(std::move(call), "ran");
    });
  }
  turn.set("paste this paragraph into my google doc", std::nullopt);
  struct Case {
    bool withIntegration;
    bool refused;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    registry.unregister("composio");
    if (c.withIntegration)
      registry.registerTools({mcpTool("composio", "COMPOSIO_SEARCH_TOOLS"), mcpTool("composio", "COMPOSIO_MULTI_EXECUTE_TOOL")});
    ran = 0;
    for (const std::string name : {"copy_to_clipboard", "screen_snapshot", "screen_act", "screen_click_at"}) {
      const ToolExecutionResult result = run(builtin(name));
      EXPECT_EQ(result.success, !c.refused) << name;
      if (c.refused) {
        EXPECT_EQ(result.humanMessage.rfind(name + " cannot write into Google Docs in a browser — ", 0), 0u)
            << result.humanMessage;
      }
    }
    EXPECT_EQ(ran, c.refused ? 0 : 4);
  }
  // Another turn: no refusal even with the integration router offered.
  turn.set("copy this sentence", std::nullopt);
  EXPECT_TRUE(run(builtin("copy_to_clipboard")).success);
}

}  // namespace
}  // namespace kestro
