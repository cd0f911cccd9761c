/*
 * Checks the JSON each provider form produces from small hand-made tools, and how raw schema text
 * is chosen, refused and cached. Two helpers build the tools, and results are compared as JSON
 * values, so key order within an object does not matter. The parse cache lives as long as the
 * process and is shared by tests in one run, so the counting test needs a schema text of its own.
 */
#include "core/tools/tool_schema_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace kestro {
namespace {

using nlohmann::json;

// Passing `raw` also gives the tool an MCP origin; without it the tool counts as builtin.
ToolDefinition definition(std::string name, std::vector<ToolParameter> parameters = {},
                          std::optional<std::string> raw = std::nullopt) {
  // Built first, because the return statement moves `name` away.
  std::string description = "does " + name;
  // Braced initialisers are evaluated left to right, so `raw` is tested for the origin before the
  // last one moves it out.
  return {std::move(name), std::move(description), std::move(parameters), ToolRiskClass::low,
          raw ? ToolOrigin::mcp("srv", "x") : ToolOrigin::builtin(), std::move(raw)};
}

ToolParameter param(std::string name, bool required, std::string description = "") {
  return {std::move(name), std::move(description), ToolParameter::Kind::string, required};
}

TEST(ToolSchemaJSON, BuiltSchemaKeepsRequiredOrderAndEmptyLists) {
  auto schema = ToolSchemaJSON::jsonSchema(
      definition("t", {param("first", true, "one"), param("second", false), param("third", true)}));
  // "second" is optional and so is left out; the other two keep their declaration order.
  EXPECT_EQ(schema["required"], json::parse(R"(["first","third"])"));
  EXPECT_EQ(schema["properties"]["second"], json::parse(R"({"type":"string","description":""})"));
  EXPECT_EQ(schema["type"], "object");

  EXPECT_EQ(ToolSchemaJSON::jsonSchema(definition("none")),
            json::parse(R"({"type":"object","properties":{},"required":[]})"));

  // A later parameter of the same name replaces the earlier member.
  auto duplicate = ToolSchemaJSON::jsonSchema(definition("d", {param("p", true, "old"), param("p", false, "new")}));
  EXPECT_EQ(duplicate["properties"].size(), 1u);
  EXPECT_EQ(duplicate["properties"]["p"]["description"], "new");
}

TEST(ToolSchemaJSON, RawSchemaReplacesParametersOnlyWhenItIsAnObject) {
  const std::string raw = R"({"type":"object","properties":{"n":{"type":"integer"}},"required":["n"]})";
  auto withRaw = definition("r", {param("ignored", true)}, raw);
  EXPECT_EQ(ToolSchemaJSON::jsonSchema(withRaw), json::parse(raw));

  // The array and the quoted string are valid JSON but not objects, while "not json" does not
  // parse at all; either way the schema is built from parameter p.
  for (const char* bad : {"[1,2]", "not json", "", "\"text\""}) {
    auto fallback = definition("f", {param("p", true)}, std::string(bad));
    EXPECT_EQ(ToolSchemaJSON::jsonSchema(fallback)["required"], json::parse(R"(["p"])")) << bad;
  }
}

TEST(ToolSchemaJSON, ADeeplyNestedServerSchemaIsRefusedNotCopied) {
  // An MCP server's schema nested 12,000 levels deep: copying it recursed once per level.
  std::string deep = R"({"type":"object","properties":)";
  for (int i = 0; i < 12000; ++i) deep += "{\"a\":";
  // 12,000 braces close the nested objects and one more closes the outer object, so the text is
  // well-formed and is refused for its depth, not for a syntax error.
  deep += "1" + std::string(12000, '}') + "}";
  auto fallback = definition("deep", {param("p", true)}, deep);
  EXPECT_EQ(ToolSchemaJSON::jsonSchema(fallback)["required"], json::parse(R"(["p"])"));
  // Refusing the schema does not drop the tool: its declaration is still in the list.
  EXPECT_EQ(ToolSchemaJSON::anthropicBody({fallback}).size(), 1u);
}

TEST(ToolSchemaJSON, EachRawSchemaTextIsParsedOnce) {
  const std::string raw = R"({"type":"object","properties":{"unique_to_this_test":{}}})";
  auto d = definition("cached", {}, raw);
  // The counter runs from start-up and other tests add to it, so only the difference is
  // meaningful: one parse for two calls.
  const auto before = ToolSchemaJSON::rawSchemaParseCount();
  auto first = ToolSchemaJSON::jsonSchema(d);
  auto second = ToolSchemaJSON::jsonSchema(d);
  EXPECT_EQ(ToolSchemaJSON::rawSchemaParseCount() - before, 1u);
  EXPECT_EQ(first, second);
}

TEST(ToolSchemaJSON, CacheIsSafeFromManyThreads) {
  std::vector<ToolDefinition> tools;
  for (int i = 0; i < 50; ++i) {
    // Each tool gets a different text, for example {"type":"object","x":7} for i = 7, so a
    // mixed-up cache entry would show as a mismatch.
    tools.push_back(definition("t" + std::to_string(i), {},
                               R"({"type":"object","x":)" + std::to_string(i) + "}"));
  }
  // Computed before any thread starts; the 4 x 20 = 80 concurrent results are each compared with
  // it.
  const auto expected = ToolSchemaJSON::anthropicBody(tools);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        if (ToolSchemaJSON::anthropicBody(tools) != expected) ++mismatches;
      }
    });
  }
  // Joining must come before the count is read and before the locals that the threads capture by
  // reference go out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
}

TEST(ToolSchemaJSON, CacheControlOnlyOnTheLastMessagesDeclaration) {
  EXPECT_EQ(ToolSchemaJSON::anthropicBody({}), json::array());
  EXPECT_EQ(ToolSchemaJSON::realtimeBody({}), json::array());
  EXPECT_EQ(ToolSchemaJSON::openAIBody({}), json::array());

  // A lone tool is also the last one, so it carries the breakpoint.
  auto one = ToolSchemaJSON::anthropicBody({definition("only")});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["cache_control"], json::parse(R"({"type":"ephemeral","ttl":"1h"})"));

  auto three = ToolSchemaJSON::anthropicBody({definition("a"), definition("b"), definition("c")});
  EXPECT_FALSE(three[0].contains("cache_control"));
  EXPECT_FALSE(three[1].contains("cache_control"));
  EXPECT_TRUE(three[2].contains("cache_control"));
  EXPECT_EQ(three[1]["name"], "b");
  EXPECT_EQ(three[1].size(), 3u);  // name, description, input_schema
}

TEST(ToolSchemaJSON, RealtimeAndChatCompletionsForms) {
  auto d = definition("t", {param("p", true, "pd")});
  const auto schema = ToolSchemaJSON::jsonSchema(d);
  // The realtime form keeps name, description and parameters beside "type"; the chat-completions
  // form nests them under "function".
  EXPECT_EQ(ToolSchemaJSON::realtimeBody({d})[0],
            (json{{"type", "function"}, {"name", "t"}, {"description", "does t"}, {"parameters", schema}}));
  EXPECT_EQ(ToolSchemaJSON::openAIBody({d})[0],
            (json{{"type", "function"},
                  {"function", {{"name", "t"}, {"description", "does t"}, {"parameters", schema}}}}));
}

}  // namespace
}  // namespace kestro
