/*
 * Checks the managed request body and its helpers against fixed expectations. One test compares a
 * fully populated body with its whole canonical text; the others vary one parameter set to reach
 * the caps, the optional fields and the image limit. The last two call clamp(), utf16Length(),
 * systemComposition() and rungForModelID() directly, where a failure is easier to place than in a
 * whole body.
 */
#include "core/llm/managed_chat_request.h"

#include "core/json/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

using Json = nlohmann::json;
namespace Limits = ManagedRequestLimits;

// The risk class and origin are left at their defaults, which the golden body shows as "low" and
// "builtin".
ToolDefinition openApp() {
  ToolDefinition tool;
  tool.name = "open_app";
  tool.description = "Open an app.";
  tool.parameters = {{"app", "App name", ToolParameter::Kind::string, true}};
  return tool;
}

// Covers the other form of declaration: an MCP origin, a raw input schema and no parameters of its
// own.
ToolDefinition mcpSearch() {
  ToolDefinition tool;
  tool.name = "mcp__gh__search";
  tool.description = "Search issues";
  tool.riskClass = ToolRiskClass::medium;
  tool.origin = ToolOrigin::mcp("gh", "search");
  tool.rawInputSchemaJSON = R"({"type":"object","properties":{"q":{"type":"string"}}})";
  return tool;
}

TEST(ManagedChatRequest, GoldenBody) {
  // Three bytes make exactly one Base64 group, "/9j/", and are enough for the media type to come
  // out as image/jpeg.
  const std::string jpeg = "\xff\xd8\xff";
  ManagedChatParams params;
  params.userMessage = "What now?";
  params.turnContext = " [Current time: x] \n";
  params.history = {{ChatTurn::Role::user, "a"}, {ChatTurn::Role::assistant, "b"}};
  params.tools = {openApp(), mcpSearch()};
  params.cacheableContext = "CTX";
  params.systemPromptOverride = "RAW";
  params.toolChoice = LLMToolChoice::forced("open_app");
  params.modelRung = "sonnet";
  params.answerStyle = "concise";
  params.maxOutputTokens = 20000;
  params.image = &jpeg;
  params.stream = true;

  // Keys stand in alphabetical order at every level because the comparison is made on canonical
  // text. A new field in the body has to be added here at its sorted place.
  const std::string expected =
      R"({"history":[{"role":"user","text":"a"},{"role":"assistant","text":"b"}],)"
      R"("image":{"dataBase64":"/9j/","mediaType":"image/jpeg"},"limits":{"maxOutputTokens":12000},)"
      R"("message":"[Current time: x]\n\nWhat now?","modelPreference":{"mode":"sonnet"},"schemaVersion":1,)"
      R"("stream":true,"system":{"answerStyle":"concise","cacheableContext":"CTX","raw":"RAW"},)"
      R"("toolChoice":{"name":"open_app","type":"tool"},"tools":[{"description":"Open an app.","name":"open_app",)"
      R"("origin":{"type":"builtin"},"parameters":[{"description":"App name","kind":"string","name":"app","required":true}],)"
      R"("riskClass":"low"},{"description":"Search issues","inputSchema":{"properties":{"q":{"type":"string"}},"type":"object"},)"
      R"("name":"mcp__gh__search","origin":{"original":"search","serverID":"gh","type":"mcp"},"parameters":[],)"
      R"("riskClass":"medium"}]})";
  auto body = ManagedChatRequest::body(params);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(json::canonical(*body), expected);
}

TEST(ManagedChatRequest, CapsAndOptionalFields) {
  ManagedChatParams params;
  params.userMessage = "hi";
  params.turnContext = " \n ";
  params.maxOutputTokens = 0;
  params.systemPromptOverride = "   ";
  params.toolChoice = LLMToolChoice::forced("open_app");
  // Each turn's text is its own index, so the first one kept shows which was dropped: 161 turns
  // against a cap of 160 must begin with "1".
  for (int i = 0; i < 161; ++i)
    params.history.push_back({i % 2 ? ChatTurn::Role::assistant : ChatTurn::Role::user, std::to_string(i)});
  for (int i = 0; i < 70; ++i) params.tools.push_back(openApp());
  params.tools[0].name = std::string(200, 'n');
  // The forced name equals the overlong name of the first tool. Both must come out with the same
  // 128 characters, or the choice would name a tool that was not declared.
  params.toolChoice = LLMToolChoice::forced(std::string(200, 'n'));

  Json body = *ManagedChatRequest::body(params);
  EXPECT_EQ(body["message"], "hi") << "a blank turn context leaves the message as written";
  EXPECT_EQ(body["limits"]["maxOutputTokens"], 1);
  EXPECT_FALSE(body["system"].contains("raw")) << "a blank override sends no raw text";
  EXPECT_FALSE(body.contains("stream"));
  EXPECT_FALSE(body.contains("image"));
  ASSERT_EQ(body["history"].size(), 160u);
  EXPECT_EQ(body["history"][0], Json({{"role", "assistant"}, {"text", "1"}})) << "turns 2 to 161";
  EXPECT_EQ(body["tools"].size(), 64u);
  EXPECT_EQ(body["tools"][0]["name"], std::string(128, 'n'));
  EXPECT_EQ(body["toolChoice"]["name"], std::string(128, 'n'));

  params.tools.clear();
  EXPECT_FALSE(ManagedChatRequest::body(params)->contains("toolChoice")) << "no tools, no tool choice";
  params.tools = {openApp()};
  // An automatic choice is expressed by leaving the field out, even though a tool is present.
  params.toolChoice = LLMToolChoice::automatic();
  EXPECT_FALSE(ManagedChatRequest::body(params)->contains("toolChoice"));
  params.toolChoice = LLMToolChoice::requireTool();
  EXPECT_EQ((*ManagedChatRequest::body(params))["toolChoice"], Json({{"type", "any"}}));
}

TEST(ManagedChatRequest, AnImageOverTheCapIsRefusedNotDropped) {
  ManagedChatParams params;
  params.userMessage = "what's on my screen";
  // 1,500,000 bytes encode to exactly 2,000,000 Base64 characters.
  std::string fits(1500000, '\x01');
  // The parameters hold only a pointer, so each image string has to outlive the body() call that
  // reads it.
  params.image = &fits;
  auto body = ManagedChatRequest::body(params);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ((*body)["image"]["dataBase64"].get_ref<const std::string&>().size(), 2000000u);
  // One byte more starts another Base64 group, which takes the encoded text past the cap.
  std::string tooBig(1500001, '\x01');
  params.image = &tooBig;
  body = ManagedChatRequest::body(params);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().kind, LLMCompletionError::Kind::imageTooLarge);
}

TEST(ManagedRequestLimits, ClampNeverSplitsACharacter) {
  EXPECT_EQ(Limits::clamp("abc", 0), "");
  EXPECT_EQ(Limits::clamp("abc", 3), "abc");
  EXPECT_EQ(Limits::clamp("abcd", 3), "abc");
  // U+1F600 is two UTF-16 units: a cap inside it keeps the prefix before it.
  EXPECT_EQ(Limits::clamp("a\U0001F600b", 2), "a");
  // A cap of 3 is met exactly: one unit for "a" and two for the emoji.
  EXPECT_EQ(Limits::clamp("a\U0001F600b", 3), "a\U0001F600");
  // "e" + combining acute is one character of two units.
  EXPECT_EQ(Limits::clamp("xe\u0301y", 2), "x");
  // A family emoji (7 code points, 11 units) is all or nothing.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  // Four emoji of two units each and three joiners of one unit each: 8 + 3 = 11.
  EXPECT_EQ(Limits::utf16Length(family), 11u);
  // The pair has 22 units, and a cap of 15 falls four units into the second family, so the cut
  // goes back to the end of the first.
  EXPECT_EQ(Limits::clamp(family + family, 15), family);
  // One unit short of the only character, so nothing can be kept.
  EXPECT_EQ(Limits::clamp(family, 10), "");
  // One, two and three or more byte lengths do not matter here, only units: 1 + 1 + 2.
  EXPECT_EQ(Limits::utf16Length("\u00e9\u20ac\U0001F600"), 4u);
  // The helper is a template over the turn type, so plain integers are enough to check the count.
  EXPECT_EQ(Limits::clampHistoryCount(std::vector<int>(161, 1)).size(), 160u);
}

TEST(ManagedChatRequest, SystemCompositionAndRung) {
  using C = ManagedSystemComposition;
  // The override keeps its own trailing space while the volatile text loses its outer whitespace
  // before being appended.
  EXPECT_EQ(ManagedChatRequest::systemComposition(std::string("Raw "), "cache", "  vol \n"), (C{"Raw \n\nvol", "cache"}));
  EXPECT_EQ(ManagedChatRequest::systemComposition(std::string("Raw"), "cache", " "), (C{"Raw", "cache"}));
  // A blank override is reported as no override, and the volatile text then keeps its leading
  // space.
  EXPECT_EQ(ManagedChatRequest::systemComposition(std::string(" \n"), "cache", " vol"), (C{std::nullopt, "cache\n\n vol"}));
  // With no cacheable context there is no separator, so the result does not begin with a blank
  // line.
  EXPECT_EQ(ManagedChatRequest::systemComposition(std::nullopt, "", "vol"), (C{std::nullopt, "vol"}));
  EXPECT_EQ(ManagedChatRequest::systemComposition(std::nullopt, "cache", ""), (C{std::nullopt, "cache"}));

  EXPECT_EQ(ManagedChatRequest::rungForModelID(std::nullopt), "haiku");
  EXPECT_EQ(ManagedChatRequest::rungForModelID(std::string("")), "haiku");
  EXPECT_EQ(ManagedChatRequest::rungForModelID(std::string("Claude-OPUS-4-8")), "opus");
  EXPECT_EQ(ManagedChatRequest::rungForModelID(std::string("claude-sonnet-5")), "sonnet");
  // When both words occur, opus wins because it is looked for first, not because it stands first
  // in the identifier.
  EXPECT_EQ(ManagedChatRequest::rungForModelID(std::string("opus-vs-sonnet")), "opus");
  EXPECT_EQ(ManagedChatRequest::rungForModelID(std::string("gpt-5")), "haiku");
}

}  // namespace
}  // namespace kestro
