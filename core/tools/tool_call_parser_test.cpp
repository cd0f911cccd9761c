#include "core/tools/tool_call_parser.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

using nlohmann::json;
using Map = std::map<std::string, std::string>;

TEST(ToolCallParser, FlatteningRule) {
  auto input = json::parse(R"({
    "s": "text / with slash", "whole": 3, "wholeDouble": 3.0, "half": 2.5, "negative": -7,
    "yes": true, "no": false, "nothing": null,
    "nested": {"b": [1, 2.0, {"z": null, "a": "x"}], "a": true}, "list": []
  })");
  const Map expected{{"s", "text / with slash"},
                     {"whole", "3"},
                     {"wholeDouble", "3"},
                     {"half", "2.5"},
                     {"negative", "-7"},
                     {"yes", "true"},
                     {"no", "false"},
                     {"nested", R"({"a":true,"b":[1,2,{"a":"x","z":null}]})"},
                     {"list", "[]"}};
  EXPECT_EQ(ToolCallParser::stringifyArguments(input), expected);
}

TEST(ToolCallParser, WholeNumbersAreWrittenWithAllTheirDigits) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"9007199254740992", "9007199254740992"},    // 2^53
      {"9007199254740994.0", "9007199254740994"},  // 2^53 + 2, read as a double
      {"1e16", "10000000000000000"},
      {"-1e16", "-10000000000000000"},
      {"1e300", "1" + std::string(16, '0') + "52504760255204420248704468581108159154915854115511802457988908195786371375"
                "08044786404370444383288387817694252323536043057564479218478670698284838720092657580373783023379478"
                "80900593689532349707999450811190389676408800746527427801424945792587888200568428381156694721963868"
                "65459400540160"},
      {"0.1", "0.1"},
      {"-0.0", "0"},
      {"3.0", "3"},
  };
  for (const auto& [number, expected] : cases) {
    const json input = json::parse(std::string(R"({"n":)") + number + "}");
    EXPECT_EQ(ToolCallParser::stringifyArguments(input).at("n"), expected) << number;
    const auto call = ToolCallParser::parseRealtimeFunctionCall("c", "t", std::string(R"({"n":)") + number + "}");
    ASSERT_TRUE(call.rawArgumentsJSON) << number;
    EXPECT_EQ(*call.rawArgumentsJSON, R"({"n":)" + expected + "}") << number;
  }
}

TEST(ToolCallParser, CanonicalRawJSONIsSortedAtEveryLevel) {
  EXPECT_EQ(ToolCallParser::canonicalObjectJSON(R"({ "b": {"y": 1, "x": [ {"k2": 2, "k1": 1.0} ]}, "a": null })"),
            R"({"a":null,"b":{"x":[{"k1":1,"k2":2}],"y":1}})");
  for (const char* text : {"{}", "[1]", "3", "nope", ""}) {
    EXPECT_EQ(ToolCallParser::canonicalObjectJSON(text), std::nullopt) << text;
  }
}

TEST(ToolCallParser, MessagesReplySkipsMalformedBlocksAndKeepsTypedRaw) {
  auto reply = json::parse(R"({"content": [
    {"type": "text", "text": "Sure, "},
    {"type": "tool_use", "id": "tu_1", "name": "demo",
     "input": {"s": "x", "n": 3, "f": 2.5, "t": true, "F": false, "o": {"k": 1}, "z": null}},
    {"type": "tool_use", "name": "missing_id", "input": {}},
    {"type": "text", "text": " doing it.\n"}
  ]})");
  auto calls = ToolCallParser::parseAnthropic(reply);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, "tu_1");
  EXPECT_EQ(calls[0].name, "demo");
  EXPECT_EQ(calls[0].origin, ToolOrigin::builtin());
  EXPECT_EQ(calls[0].arguments,
            (Map{{"s", "x"}, {"n", "3"}, {"f", "2.5"}, {"t", "true"}, {"F", "false"}, {"o", R"({"k":1})"}}));
  EXPECT_EQ(calls[0].rawArgumentsJSON, R"({"F":false,"f":2.5,"n":3,"o":{"k":1},"s":"x","t":true,"z":null})");
  EXPECT_EQ(ToolCallParser::anthropicText(reply), "Sure,  doing it.");
}

TEST(ToolCallParser, MessagesReplyWithoutInputStillGivesACall) {
  auto reply = json::parse(R"({"content": [
    {"type": "tool_use", "id": "a", "name": "x"},
    {"type": "tool_use", "id": "b", "name": "y", "input": {}},
    {"type": "tool_use", "id": "c", "name": "z", "input": "text"}
  ]})");
  auto calls = ToolCallParser::parseAnthropic(reply);
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) {
    EXPECT_TRUE(call.arguments.empty());
    EXPECT_EQ(call.rawArgumentsJSON, std::nullopt);
  }
}

TEST(ToolCallParser, MalformedRepliesGiveNothing) {
  for (const char* text : {R"({})", R"({"content": "x"})", R"({"content": [1, {"type":"text","text":"a"}]})",
                           R"([])"}) {
    auto reply = json::parse(text);
    EXPECT_TRUE(ToolCallParser::parseAnthropic(reply).empty()) << text;
    EXPECT_EQ(ToolCallParser::anthropicText(reply), "") << text;
    EXPECT_TRUE(ToolCallParser::parseOpenAI(reply).empty()) << text;
  }
}

TEST(ToolCallParser, RealtimeFunctionCall) {
  for (const char* text : {"not json", "{}", "[1]"}) {
    auto call = ToolCallParser::parseRealtimeFunctionCall("c1", "delegate_to_agent", text);
    EXPECT_TRUE(call.arguments.empty()) << text;
    EXPECT_EQ(call.rawArgumentsJSON, std::nullopt) << text;
    EXPECT_EQ(call.id, "c1");
  }
  auto call = ToolCallParser::parseRealtimeFunctionCall("c2", "delegate_to_agent", R"({ "task" : "book it" })");
  EXPECT_EQ(call.arguments, (Map{{"task", "book it"}}));
  EXPECT_EQ(call.rawArgumentsJSON, R"({"task":"book it"})");
  EXPECT_EQ(call.name, "delegate_to_agent");
}

TEST(ToolCallParser, ChatCompletionsReadsOnlyTheFirstChoice) {
  auto reply = json::parse(R"({"choices": [
    {"message": {"tool_calls": [
      {"type": "function", "id": "x1", "function": {"name": "a"}},
      {"type": "function", "id": "x2", "function": {"name": "b", "arguments": "{\"k\":2.0}"}},
      {"type": "other", "id": "x3", "function": {"name": "c"}},
      {"type": "function", "id": "x4", "function": {"arguments": "{}"}}
    ]}},
    {"message": {"tool_calls": [{"type": "function", "id": "y", "function": {"name": "second"}}]}}
  ]})");
  auto calls = ToolCallParser::parseOpenAI(reply);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "a");
  EXPECT_TRUE(calls[0].arguments.empty());
  EXPECT_EQ(calls[0].rawArgumentsJSON, std::nullopt);
  EXPECT_EQ(calls[1].arguments, (Map{{"k", "2"}}));
  EXPECT_EQ(calls[1].rawArgumentsJSON, R"({"k":2})");
}

}  // namespace
}  // namespace kestro
