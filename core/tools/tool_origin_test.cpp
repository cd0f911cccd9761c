/*
 * Pins the exact JSON text of tool origins, the error kind for each malformed shape, and the
 * equality and hashing of the tool value types built on them. Encoded values are fed back to the
 * decoder to show that nothing is lost, while hand-written JSON covers what the encoder doesn't
 * produce. Raw-string lookups for risk classes and parameter kinds are checked here too.
 */
#include "core/tools/tool_origin.h"

#include "core/tools/tool_call.h"
#include "core/tools/tool_definition.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

using nlohmann::json;

// A different case or a leading space gives no value: the text is neither trimmed nor case-folded.
TEST(ToolRiskClass, BuildsFromExactRawValueOnly) {
  EXPECT_EQ(toolRiskClassFromRaw("high"), ToolRiskClass::high);
  EXPECT_EQ(toolRiskClassFromRaw("low"), ToolRiskClass::low);
  EXPECT_EQ(toolRiskClassFromRaw("High"), std::nullopt);
  EXPECT_EQ(toolRiskClassFromRaw(" medium"), std::nullopt);
  EXPECT_EQ(rawValue(ToolRiskClass::medium), "medium");
  EXPECT_EQ(toolParameterKindFromRaw("string"), ToolParameter::Kind::string);
  EXPECT_EQ(toolParameterKindFromRaw("String"), std::nullopt);
}

TEST(ToolOrigin, EncodesTheOneKeyForms) {
  EXPECT_EQ(ToolOrigin::builtin().toJson().dump(), R"({"builtin":{}})");
  // nlohmann::json keeps object keys sorted, so "original" comes out before "serverID" although
  // toJson lists them the other way round.
  EXPECT_EQ(ToolOrigin::mcp("fs", "read_file").toJson().dump(), R"({"mcp":{"original":"read_file","serverID":"fs"}})");
}

TEST(ToolOrigin, RoundTrips) {
  // The mcp origin with two empty strings must come back as mcp, not turn into builtin.
  for (const auto& origin : {ToolOrigin::builtin(), ToolOrigin::mcp("srv", "tool"), ToolOrigin::mcp("", "")}) {
    auto decoded = decodeToolOrigin(origin.toJson());
    // Stops the test here on a decode error; std::get below would otherwise throw.
    ASSERT_TRUE(std::holds_alternative<ToolOrigin>(decoded));
    EXPECT_EQ(std::get<ToolOrigin>(decoded), origin);
  }
}

TEST(ToolOrigin, DecodeFailures) {
  using Kind = ToolOriginDecodeError::Kind;
  struct Case {
    const char* text;
    Kind kind;
  };
  // An unknown key alone counts as no key, so {"other":1} fails like {}. Only a missing payload
  // field gives keyNotFound; a field of the wrong type is a typeMismatch.
  const Case cases[] = {
      {R"({})", Kind::typeMismatch},
      {R"({"builtin":{},"mcp":{"serverID":"a","original":"b"}})", Kind::typeMismatch},
      {R"({"other":1})", Kind::typeMismatch},
      {R"({"mcp":{"serverID":"a"}})", Kind::keyNotFound},
      {R"({"mcp":{"serverID":"a","original":3}})", Kind::typeMismatch},
      {R"({"builtin":[]})", Kind::typeMismatch},
      {R"([])", Kind::typeMismatch},
  };
  for (const auto& c : cases) {
    auto decoded = decodeToolOrigin(json::parse(c.text));
    ASSERT_TRUE(std::holds_alternative<ToolOriginDecodeError>(decoded)) << c.text;
    EXPECT_EQ(std::get<ToolOriginDecodeError>(decoded).kind, c.kind) << c.text;
  }
  auto none = std::get<ToolOriginDecodeError>(decodeToolOrigin(json::parse("{}")));
  EXPECT_EQ(none.debugDescription, "Invalid number of keys found, expected one.");
  // The empty mcp payload would fail on its own for want of serverID, but the key count is checked
  // first and decides the message.
  auto both = std::get<ToolOriginDecodeError>(decodeToolOrigin(json::parse(R"({"builtin":{},"mcp":{}})")));
  EXPECT_EQ(both.debugDescription, "Invalid number of keys found, expected one.");
}

TEST(ToolOrigin, IgnoresUnknownKeysAndBuiltinContents) {
  auto decoded = decodeToolOrigin(json::parse(R"({"builtin":{"x":1},"extra":true})"));
  ASSERT_TRUE(std::holds_alternative<ToolOrigin>(decoded));
  EXPECT_EQ(std::get<ToolOrigin>(decoded), ToolOrigin::builtin());
}

TEST(ToolValues, EqualityAndHashUseEveryField) {
  ToolCall plain("id1", "tool", {{"a", "1"}, {"b", "2"}}, ToolOrigin::builtin(), std::nullopt);
  // Arguments live in a std::map, so the order in which they are written affects neither equality
  // nor the hash.
  ToolCall reordered("id1", "tool", {{"b", "2"}, {"a", "1"}}, ToolOrigin::builtin(), std::nullopt);
  ToolCall withRaw("id1", "tool", {{"a", "1"}, {"b", "2"}}, ToolOrigin::builtin(), R"({"a":1,"b":2})");
  EXPECT_EQ(plain, reordered);
  EXPECT_EQ(std::hash<ToolCall>{}(plain), std::hash<ToolCall>{}(reordered));
  EXPECT_NE(plain, withRaw);
  // Unequal values may share a hash in general; this holds for these two because the raw text
  // takes part in the hash.
  EXPECT_NE(std::hash<ToolCall>{}(plain), std::hash<ToolCall>{}(withRaw));

  ToolParameter a{"a", "first", ToolParameter::Kind::string, true};
  ToolParameter b{"b", "second", ToolParameter::Kind::string, false};
  ToolDefinition ab{"t", "d", {a, b}, ToolRiskClass::low, ToolOrigin::builtin(), std::nullopt};
  ToolDefinition ba{"t", "d", {b, a}, ToolRiskClass::low, ToolOrigin::builtin(), std::nullopt};
  // Parameters are an ordered list, so swapping them makes a different definition.
  EXPECT_NE(ab, ba);
  EXPECT_EQ(std::hash<ToolDefinition>{}(ab), std::hash<ToolDefinition>{}(ToolDefinition(ab)));

  EXPECT_NE(ToolOrigin::mcp("s", "a"), ToolOrigin::mcp("s", "b"));
  // The kind alone tells these apart, as both have empty payload fields.
  EXPECT_NE(ToolOrigin::mcp("", ""), ToolOrigin::builtin());
}

}  // namespace
}  // namespace kestro
