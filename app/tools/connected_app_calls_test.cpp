/*
 * Exercises ConnectedAppCalls with a fake invoker that replays prepared replies and a fake memory
 * that exposes what it was taught. Replies come either from a queue or by a tool's original name,
 * and the tests then check the result, the calls sent and the memory. Batch tests first have to
 * put an action in the memory's ran or fetched set if the batch is meant to get past the schema
 * check.
 */
#include "app/tools/connected_app_calls.h"

#include <gtest/gtest.h>

#include "app/testing/event_loop.h"
#include "app/tools/tools_test_support.h"

namespace kestro {
namespace {

using testing::runTask;

// Shared by tool and callOf, because the schema tool is looked up by the calling tool's server id.
constexpr const char* kServer = "composio";

// The name follows the same pattern callOf uses, with the server and original name repeated in the
// origin, which is what the schema lookup compares.
ToolDefinition tool(const std::string& original, std::optional<std::string> schema = std::nullopt,
                    const std::string& server = kServer) {
  ToolDefinition d;
  d.name = "mcp__" + server + "__" + original;
  d.origin = ToolOrigin::mcp(server, original);
  d.rawInputSchemaJSON = std::move(schema);
  return d;
}

// The fixed id "c9" is what makes the follow-up schema call's id "c9-schemas".
ToolCall callOf(const std::string& original, std::optional<std::string> raw = std::nullopt,
                std::map<std::string, std::string> args = {}) {
  return ToolCall("c9", "mcp__composio__" + original, std::move(args), ToolOrigin::mcp(kServer, original), std::move(raw));
}

// GoogleTest builds a new fixture for each test, so nothing learned in one reaches the next. The
// calls member refers to the three members declared above it, so it stays last.
class ConnectedAppCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureCoreApplication(); }
  ToolExecutionResult run(ToolCall call) { return runTask(calls.execute(std::move(call))); }
  testing::FakeMcpInvoker invoker;
  testing::FakeIntegrationMemory memory;
  RuntimeToolRegistry registry;
  ConnectedAppCalls calls{invoker, memory, registry};
};

// Runs one refused batch against five input schemas, to check both the refusal and the argument
// name and form the schema call uses.
TEST_F(ConnectedAppCallsTest, ABatchWithAnUnseenActionIsRefusedWithTheSchemasFetchedInTheServersForm) {
  // SEEN_ONE is put in the ran set below, so only A_X and B_Y may appear in the refusal and the
  // schema call.
  const std::string batch = R"({"tools":[{"tool_slug":"SEEN_ONE","arguments":{}},{"tool_slug":"A_X"},{"tool_slug":"B_Y"}]})";
  struct Case {
    std::optional<std::string> schema;
    std::string argument;
    std::string value;
  };
  // In order: a list type; a list of types, where "slugs" is picked over "zeta"; a plain string;
  // no name containing "slug", so its array type is ignored; and no schema at all. The last two
  // fall back to "tool_slugs" with comma-separated text.
  const Case cases[] = {
      {R"({"properties":{"tool_slugs":{"type":"array"}}})", "tool_slugs", R"(["A_X","B_Y"])"},
      {R"({"properties":{"zeta":{},"slugs":{"type":["array","null"]}}})", "slugs", R"(["A_X","B_Y"])"},
      {R"({"properties":{"the_slug":{"type":"string"}}})", "the_slug", "A_X,B_Y"},
      {R"({"properties":{"names":{"type":"array"}}})", "tool_slugs", "A_X,B_Y"},
      {std::nullopt, "tool_slugs", "A_X,B_Y"},
  };
  for (const auto& c : cases) {
    // The registry lives through the whole loop, so the previous round's schema tool has to go
    // before the next one is registered. The copy on "other-server" checks that the lookup
    // respects the server.
    registry.unregister(kServer);
    registry.registerTools({tool("COMPOSIO_MULTI_EXECUTE_TOOL"), tool("COMPOSIO_GET_TOOL_SCHEMAS", c.schema),
                            tool("COMPOSIO_GET_TOOL_SCHEMAS", std::nullopt, "other-server")});
    // Assigning keeps the same object, so the reference held by calls stays valid while its
    // contents start afresh.
    memory = {};
    memory.ran.insert("SEEN_ONE");
    invoker.calls.clear();
    // The reply has to name both actions, since one it leaves out would not be marked as fetched.
    invoker.byOriginal["COMPOSIO_GET_TOOL_SCHEMAS"] = std::string("A_X needs to; B_Y needs cc");

    const ToolExecutionResult result = run(callOf("COMPOSIO_MULTI_EXECUTE_TOOL", batch));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.humanMessage,
              "Schema check: arguments for A_X, B_Y were guessed before their schema was seen. The schemas have been "
              "fetched FOR you below — re-run COMPOSIO_MULTI_EXECUTE_TOOL now with arguments built from them. Do NOT "
              "call COMPOSIO_GET_TOOL_SCHEMAS.\n\nA_X needs to; B_Y needs cc");
    ASSERT_EQ(invoker.calls.size(), 1u);  // only the schema call: the batch was never sent
    const ToolCall& schemaCall = invoker.calls[0];
    EXPECT_EQ(schemaCall.id, "c9-schemas");
    EXPECT_EQ(schemaCall.name, "mcp__composio__COMPOSIO_GET_TOOL_SCHEMAS");
    EXPECT_EQ(schemaCall.arguments, (std::map<std::string, std::string>{{c.argument, c.value}}));
    EXPECT_FALSE(schemaCall.rawArgumentsJSON);
    EXPECT_EQ(memory.fetched, (std::set<std::string>{"A_X", "B_Y"}));
    EXPECT_EQ(memory.schemaTexts.at("B_Y"), "A_X needs to; B_Y needs cc");
  }
}

// Covers both sides of the check for the same batch: first with A_X unknown, then with its schema
// marked as fetched.
TEST_F(ConnectedAppCallsTest, WithoutASchemaToolTheBatchIsRefusedWithGuidanceAndSeenActionsPassStraightThrough) {
  registry.registerTools({tool("COMPOSIO_MULTI_EXECUTE_TOOL")});
  const std::string batch = R"({"tools":[{"tool_slug":"A_X"}]})";
  const ToolExecutionResult refused = run(callOf("COMPOSIO_MULTI_EXECUTE_TOOL", batch));
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.humanMessage.rfind("Schema check: you have not fetched the argument schema for A_X and it has never "
                                       "run successfully.", 0),
            0u);
  // With no schema tool registered there is nothing to ask, so neither a schema call nor the batch
  // reaches the invoker.
  EXPECT_TRUE(invoker.calls.empty());

  // This alone lets the identical batch through; A_X has still never run.
  memory.fetched.insert("A_X");
  invoker.queued.push_back(std::string(R"({"results":[{"successful":true}]})"));
  const ToolExecutionResult ran = run(callOf("COMPOSIO_MULTI_EXECUTE_TOOL", batch));
  EXPECT_TRUE(ran.success);
  ASSERT_EQ(memory.observed.size(), 1u);
  EXPECT_TRUE(memory.observed[0].success);
}

// A_X counts as already run, so every batch here passes the schema check and the reply text alone
// decides the outcome.
TEST_F(ConnectedAppCallsTest, OnlyABatchWithNoSuccessAtAllIsAllFailed) {
  memory.ran.insert("A_X");
  const std::string batch = R"({"tools":[{"tool_slug":"A_X"}]})";
  struct Case {
    std::string reply;
    bool allFailed;
  };
  // The replies vary spacing, capitals and the double-l spelling. One true beside a false, or no
  // flags at all, must not count as total failure.
  const Case cases[] = {
      {R"([{"successful": false}, {"successful":false}])", true},
      {R"([{"Successfull" :false}])", true},
      {R"([{"successful":true},{"successful":false}])", false},
      {R"({"data":"no flags at all"})", false},
      {R"([{"SUCCESSFUL":  true}])", false},
  };
  for (const auto& c : cases) {
    memory.observed.clear();
    invoker.queued.push_back(c.reply);
    // The url is passed so the check below can confirm it reaches the memory on both the failing
    // and the succeeding path.
    const ToolExecutionResult result = run(callOf("COMPOSIO_MULTI_EXECUTE_TOOL", batch, {{"url", "https://x"}}));
    EXPECT_EQ(result.success, !c.allFailed) << c.reply;
    if (c.allFailed) {
      EXPECT_EQ(result.humanMessage.rfind("(ALL sub-tools in this batch FAILED — nothing was executed.", 0), 0u);
      // The server's reply must follow the warning in full, as it holds the per-tool errors the
      // model is told to read.
      EXPECT_TRUE(result.humanMessage.ends_with(")\n" + c.reply));
    } else {
      EXPECT_EQ(result.humanMessage, c.reply);
    }
    ASSERT_EQ(memory.observed.size(), 1u);
    EXPECT_EQ(memory.observed[0].success, !c.allFailed);
    EXPECT_EQ(memory.observed[0].url, "https://x");
  }
}

// Five actions are found but only the first three are asked for, and the schema reply names just
// two of those.
TEST_F(ConnectedAppCallsTest, ASearchPrefetchesTheSchemasOfTheFirstThreeUnseenActions) {
  registry.registerTools({tool("COMPOSIO_SEARCH_TOOLS"), tool("COMPOSIO_GET_TOOL_SCHEMAS")});
  const std::string found = "Found: ONE_A TWO_B THREE_C FOUR_D FIVE_E";
  invoker.byOriginal["COMPOSIO_SEARCH_TOOLS"] = found;
  invoker.byOriginal["COMPOSIO_GET_TOOL_SCHEMAS"] = std::string("schemas of ONE_A and THREE_C");
  const ToolExecutionResult result = run(callOf("COMPOSIO_SEARCH_TOOLS"));
  EXPECT_TRUE(result.success);
  ASSERT_EQ(invoker.calls.size(), 2u);
  // The schema tool was registered without an input schema, so the fallback name and
  // comma-separated form apply.
  EXPECT_EQ(invoker.calls[1].arguments.at("tool_slugs"), "ONE_A,TWO_B,THREE_C");
  EXPECT_EQ(result.humanMessage, found +
                                     "\n\n(Schemas for ONE_A, TWO_B, THREE_C were prefetched below — run "
                                     "COMPOSIO_MULTI_EXECUTE_TOOL directly with arguments built from them. Do NOT call "
                                     "COMPOSIO_GET_TOOL_SCHEMAS.)\n\nschemas of ONE_A and THREE_C");
  // Only the mentioned ones count as fetched.
  EXPECT_EQ(memory.fetched, (std::set<std::string>{"ONE_A", "THREE_C"}));

  // With a schema fetch that fails, the search text comes back unchanged.
  invoker.calls.clear();
  // A new action name is used so that a prefetch is attempted again and meets the timeout.
  invoker.byOriginal["COMPOSIO_SEARCH_TOOLS"] = std::string("Found: SIX_F");
  invoker.byOriginal["COMPOSIO_GET_TOOL_SCHEMAS"] = McpInvokeError{McpInvokeError::Kind::timeout};
  EXPECT_EQ(run(callOf("COMPOSIO_SEARCH_TOOLS")).humanMessage, "Found: SIX_F");
}

// The call has no raw JSON, so the action names are taken from the argument values. BETA_TWO is
// missing from the reply: it still counts as fetched but gets no schema text.
TEST_F(ConnectedAppCallsTest, ASchemaCallMarksEveryRequestedActionAndRecordsOnlyTheMentionedOnes) {
  invoker.queued.push_back(std::string("schema of ALPHA_ONE only"));
  const ToolExecutionResult result =
      run(callOf("COMPOSIO_GET_TOOL_SCHEMAS", std::nullopt, {{"tool_slugs", "ALPHA_ONE,BETA_TWO"}}));
  EXPECT_TRUE(result.success);
  EXPECT_EQ(memory.fetched, (std::set<std::string>{"ALPHA_ONE", "BETA_TWO"}));
  EXPECT_EQ(memory.schemaTexts.size(), 1u);
  EXPECT_EQ(memory.schemaTexts.count("ALPHA_ONE"), 1u);
}

// Timeout and nonMCPCall are given no text, which shows their sentences do not depend on it.
TEST_F(ConnectedAppCallsTest, RegistryErrorsBecomeSentences) {
  using Kind = McpInvokeError::Kind;
  const std::pair<McpInvokeError, std::string> cases[] = {
      {{Kind::unknownTool, "mcp__x__y"}, "Unknown MCP tool 'mcp__x__y'."},
      {{Kind::serverNotConnected, "files"}, "MCP server 'files' isn't connected."},
      {{Kind::rpc, "Invalid params", -32602}, "MCP error -32602: Invalid params"},
      {{Kind::other, "The server went away."}, "The server went away."},
      {{Kind::nonMCPCall}, "Internal: .mcp origin missing on call."},
      {{Kind::timeout}, "MCP tool 'mcp__files__read' timed out."},
  };
  for (const auto& [error, message] : cases) {
    invoker.queued.push_back(error);
    const ToolCall call("c1", "mcp__files__read", {}, ToolOrigin::mcp("files", "read"), std::nullopt);
    const ToolExecutionResult result = run(call);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.humanMessage, message);
    // The call is moved into the result only after the message is built, and must arrive there
    // unchanged.
    EXPECT_EQ(result.call, call);
  }
  // The tool name lacks "COMPOSIO" and each reply is an error, so the memory must hear of none of
  // them.
  EXPECT_TRUE(memory.observed.empty());
}

}  // namespace
}  // namespace kestro
