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

#include "app/tools/builtin_tools.h"
#include "app/tools/composio_integration_memory.h"
#include "platform/sim/memory_secret_store.h"
#include "app/testing/temp_home.h"
#include "platform/sim/sim_workspace.h"
#include "app/automation/doc_focus.h"
#include "app/automation/human_typing_engine.h"
#include "app/llm/llm_test_support.h"
#include "app/settings/spend_ledger_store.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_input_events.h"

namespace kestro {
namespace {

TEST(BuiltinTools, FillTheirSlotsAndLeaveTheOthersToTheirAreas) {
  testing::ensureCoreApplication();
  platform::SimWorkspace workspace;
  ManualScheduler scheduler;
  platform::MemorySecretStore secrets;
  KeychainStore keychain(secrets);
  ActionHistory history;
  CreatedDocuments documents;
  ToolEnvironment env;
  env.home = "/nonexistent-home";
  BuiltinTools tools({workspace, scheduler, keychain, history, documents}, env);
  ToolHandlerTable table;
  tools.registerInto(table);
  std::vector<std::string> registered;
  for (const auto& definition : ToolCatalog::all()) {
    if (table.contains(definition.name)) registered.push_back(definition.name);
  }
  std::sort(registered.begin(), registered.end());
  EXPECT_EQ(registered, (std::vector<std::string>{
                            "add_calendar_event", "add_reminder", "check_background_tasks", "compose_email",
                            "copy_to_clipboard", "create_document", "create_folder", "delete_calendar_event",
                            "delete_reminder", "deliver_document", "find_calendar_event", "find_file", "find_reminder",
                            "get_repo_last_commit", "list_folder", "move_file", "open_app", "open_url",
                            "read_document", "read_imessage_from", "remember", "resume_background_task", "run_app_action",
                            "run_shortcut", "search_imessage_history", "send_imessage", "start_background_task",
                            "start_coding_task", "take_screenshot", "undo_last_action", "watch_screen", "web_search",
                            "workspace_exec", "workspace_read_file", "workspace_write_file"}));
}

// A router with no connected apps, for the built-in tools alone.
struct BuiltinRouter {
  UnconnectedMcpInvoker invoker;
  testing::FakeIntegrationMemory memory;
  RuntimeToolRegistry registry;
  ConnectedAppCalls calls{invoker, memory, registry};
  TurnRoutingContext turn;
  ToolRouter router{calls, registry, turn};
};

TEST(BuiltinTools, RememberThroughTheRouterRunsItsHook) {
  testing::ensureCoreApplication();
  testing::TempHome home;
  UserDefaults defaults(home.path() / "defaults.json");
  defaults.registerBool("memory.storeEnabled", true);
  platform::SimWorkspace workspace;
  ManualScheduler scheduler;
  platform::MemorySecretStore secrets;
  KeychainStore keychain(secrets);
  BuiltinTools tools({.workspace = workspace, .scheduler = scheduler, .keychain = keychain, .defaults = defaults},
                     ToolEnvironment());
  BuiltinRouter built;
  ToolRouter& router = built.router;
  tools.registerInto(router);
  int remembered = 0;
  router.hooks().onMemoryRemembered = [&] { ++remembered; };
  const ToolCall call("c1", "remember", {{"name", "coffee_order"}, {"details", "oat flat white"}}, ToolOrigin(),
                      std::nullopt);
  const ToolExecutionResult result = runTask(router.execute(call));
  EXPECT_TRUE(result.success) << result.humanMessage;
  EXPECT_EQ(result.humanMessage, "Remembered: coffee_order \xE2\x80\x94 oat flat white.");
  EXPECT_EQ(remembered, 1);
  EXPECT_TRUE(std::filesystem::exists(home.path() / "memory.sqlite"));
}

class UnusedCaret final : public DocFocus {
 public:
  QCoro::Task<Result> ensureCaretInDocument(CancellationToken) override { co_return std::string("unused"); }
};

TEST(BuiltinTools, OfferLiveWritingWithTheServicesItNeeds) {
  testing::LLMRig rig;
  platform::SimWorkspace workspace;
  platform::SimAccessibility ax;
  platform::SimInputEvents input;
  SpendLedgerStore spend(rig.home.path() / "spend.json", rig.clock);
  HumanTypingEngine typing({input, ax, workspace, rig.scheduler, {}, 1});
  UnusedCaret caret;
  BuiltinTools tools({.workspace = workspace, .scheduler = rig.scheduler, .keychain = rig.keychain, .typing = &typing,
                      .docFocus = &caret, .llm = &rig.service, .settings = &rig.settings, .spend = &spend},
                     ToolEnvironment());
  BuiltinRouter built;
  ToolRouter& router = built.router;
  tools.registerInto(router);
  ASSERT_TRUE(router.handlers().contains("write_in_doc"));
  const ToolCall call("c1", "write_in_doc", {{"brief", " "}}, ToolOrigin(), std::nullopt);
  const ToolExecutionResult result = runTask(router.execute(call));
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.humanMessage, "write_in_doc needs a non-empty 'brief' \u2014 what to write.");
  EXPECT_TRUE(workspace.openedURLs().empty());
}

TEST(ComposioIntegrationMemory, TheSharedMemoryStopsGuessedBatchesUntilASchemaWasSeen) {
  testing::ensureCoreApplication();
  ComposioToolMemory memory;
  ComposioIntegrationMemory view(memory);
  testing::FakeMcpInvoker invoker;
  RuntimeToolRegistry registry;
  ConnectedAppCalls calls(invoker, view, registry);
  const std::string batch = R"({"tools":[{"tool_slug":"GMAIL_SEND_EMAIL","arguments":{}}]})";
  const ToolCall execute("c1", "mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL", {}, ToolOrigin::mcp("composio", "COMPOSIO_MULTI_EXECUTE_TOOL"), batch);
  EXPECT_FALSE(runTask(calls.execute(execute)).success);
  EXPECT_TRUE(invoker.calls.empty());

  invoker.queued.push_back(std::string(R"({"GMAIL_SEND_EMAIL":{"properties":{"to":{}}}})"));
  const ToolCall schema("c2", "mcp__composio__COMPOSIO_GET_TOOL_SCHEMAS", {}, ToolOrigin::mcp("composio", "COMPOSIO_GET_TOOL_SCHEMAS"),
                        std::string(R"({"tool_slugs":["GMAIL_SEND_EMAIL"]})"));
  EXPECT_TRUE(runTask(calls.execute(schema)).success);
  EXPECT_FALSE(memory.needsSchemaFetch("GMAIL_SEND_EMAIL"));
  invoker.queued.push_back(std::string(R"({"successful":true})"));
  EXPECT_TRUE(runTask(calls.execute(execute)).success);
}

TEST(UnconnectedMcpInvoker, EveryServerIsNotConnected) {
  testing::ensureCoreApplication();
  UnconnectedMcpInvoker invoker;
  testing::FakeIntegrationMemory memory;
  RuntimeToolRegistry registry;
  ConnectedAppCalls calls(invoker, memory, registry);
  const ToolCall call("c1", "mcp__files__read", {}, ToolOrigin::mcp("files", "read"), std::nullopt);
  EXPECT_EQ(runTask(calls.execute(call)).humanMessage, "MCP server 'files' isn't connected.");
}

TEST_F(ToolRouterTest, TheCallsTokenReachesTheRoutineAndWithdrawsAnMcpCall) {
  CancellationToken token;
  bool sawCancel = false;
  router.handlers().set("wait_for_user_step", [&](ToolCall call, ToolCallContext context) -> QCoro::Task<ToolExecutionResult> {
    CancellationToken cancel = context.cancel;
    co_await cancel.cancelled();
    sawCancel = true;
    co_return ToolExecutionResult::failed(std::move(call), "stopped");
  });
  auto waiting = router.execute(builtin("wait_for_user_step"), {"session", token});
  token.cancel();
  EXPECT_EQ(runTask(std::move(waiting)).humanMessage, "stopped");
  EXPECT_TRUE(sawCancel);

  invoker.hold = true;
  CancellationToken mcpToken;
  ToolCall call("m1", "mcp__files__slow", {}, ToolOrigin::mcp("files", "slow"), std::nullopt);
  auto calling = router.execute(call, {"session", mcpToken});
  ASSERT_EQ(invoker.calls.size(), 1u);
  mcpToken.cancel();
  const ToolExecutionResult withdrawn = runTask(std::move(calling));
  EXPECT_FALSE(withdrawn.success);
  EXPECT_EQ(withdrawn.humanMessage, "MCP tool 'mcp__files__slow' was cancelled.");
  EXPECT_EQ(invoker.withdrawn, 1);
}

}  // namespace
}  // namespace kestro
