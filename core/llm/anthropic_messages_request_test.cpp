/*
 * Pins the request body that AnthropicMessagesRequest builds from its params. Two golden tests
 * compare the whole body as canonical JSON text, so an extra, missing or changed key fails them.
 * The other tests look at single keys, at the clamp and image helpers, and at the number of cache
 * marks. Each test that builds a body fills its own params.
 */
#include "core/llm/anthropic_messages_request.h"

#include "core/json/json.h"
#include "core/llm/chat_system_prompt.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

using Json = nlohmann::json;

// The tool's one parameter is required, so it shows up in both `properties` and `required` of the
// golden schema.
ToolDefinition openApp() {
  ToolDefinition tool;
  tool.name = "open_app";
  tool.description = "Open an app.";
  tool.parameters = {{"app", "App name", ToolParameter::Kind::string, true}};
  return tool;
}

// All four cache marks are in use: one on the tool, two on the system blocks, one on the last
// history turn. Only that marked turn becomes a block list; the earlier ones stay plain strings.
// The history mark has no `ttl`, while the other three ask for `1h`.
TEST(AnthropicMessagesRequest, GoldenBodyWithHistoryImageToolsAndOpus) {
  // Six bytes, 89 50 4E 47 0D 0A, which encode to `iVBORw0K` with no padding.
  const std::string png = "\x89PNG\r\n";
  AnthropicMessagesParams params;
  params.model = "claude-opus-4-8";
  params.system = "SYS";
  params.volatileSystem = "  VOL \n";
  params.history = {{ChatTurn::Role::user, "first"}, {ChatTurn::Role::assistant, "second"}, {ChatTurn::Role::user, "third"}};
  params.user = "Hi";
  params.maxTokens = 1000;
  params.tools = {openApp()};
  params.toolChoice = LLMToolChoice::forced("open_app");
  // Borrowed pointer: `png` has to stay alive until the body is built.
  params.image = &png;
  params.effort = "high";

  const std::string expected =
      R"({"max_tokens":4096,"messages":[{"content":"first","role":"user"},{"content":"second","role":"assistant"},)"
      R"({"content":[{"cache_control":{"type":"ephemeral"},"text":"third","type":"text"}],"role":"user"},)"
      R"({"content":[{"source":{"data":"iVBORw0K","media_type":"image/png","type":"base64"},"type":"image"},)"
      R"({"text":"Hi","type":"text"}],"role":"user"}],"model":"claude-opus-4-8","output_config":{"effort":"high"},)"
      R"("stream":true,"system":[{"cache_control":{"ttl":"1h","type":"ephemeral"},"text":"SYS","type":"text"},)"
      R"({"cache_control":{"ttl":"1h","type":"ephemeral"},"text":"VOL","type":"text"}],"thinking":{"type":"adaptive"},)"
      R"("tool_choice":{"name":"open_app","type":"tool"},"tools":[{"cache_control":{"ttl":"1h","type":"ephemeral"},)"
      R"("description":"Open an app.","input_schema":{"properties":{"app":{"description":"App name","type":"string"}},)"
      R"("required":["app"],"type":"object"},"name":"open_app"}]})";
  EXPECT_EQ(json::canonical(AnthropicMessagesRequest::body(params)), expected);
}

TEST(AnthropicMessagesRequest, GoldenBodyWithDocumentSkillsAndNoTools) {
  AnthropicMessagesParams params;
  params.model = "claude-haiku-4-5";
  params.system = "S";
  // Only whitespace, so it trims to nothing and the body has a single system block.
  params.volatileSystem = " \n";
  params.user = "hello";
  params.maxTokens = 0;
  // No tools are declared here, so the demand for one is dropped; the code execution entry in
  // `tools` does not bring `tool_choice` back.
  params.toolChoice = LLMToolChoice::requireTool();
  params.effort = "high";  // haiku takes no effort
  params.cloudDocumentSkills = true;

  // Dumped through Json below, so quotes or line breaks in the paragraph are escaped as in the
  // body.
  const std::string systemText = "S\n\n" + std::string(ChatSystemPrompt::documentSkillsParagraph());
  const std::string expected =
      R"({"container":{"skills":[{"skill_id":"docx","type":"anthropic","version":"latest"},)"
      R"({"skill_id":"xlsx","type":"anthropic","version":"latest"},{"skill_id":"pptx","type":"anthropic","version":"latest"},)"
      R"({"skill_id":"pdf","type":"anthropic","version":"latest"}]},"max_tokens":1,)"
      R"("messages":[{"content":"hello","role":"user"}],"model":"claude-haiku-4-5","stream":true,)"
      R"("system":[{"cache_control":{"ttl":"1h","type":"ephemeral"},"text":)" +
      Json(systemText).dump() +
      R"(,"type":"text"}],"tools":[{"name":"code_execution","type":"code_execution_20260521"}]})";
  EXPECT_EQ(json::canonical(AnthropicMessagesRequest::body(params)), expected);
}

TEST(AnthropicMessagesRequest, ClampsEffortThinkingAndToolChoiceRules) {
  struct Row {
    const char* model;
    int requested;
    int sent;
  };
  // Opus has a floor of 4096 and the others of 1, under one ceiling of 16384: 1000 rises to 4096
  // for opus but stays for sonnet, and -5 becomes 1.
  for (const Row& row : {Row{"claude-opus-4-8", 1000, 4096}, Row{"claude-sonnet-5", 1000, 1000},
                         Row{"claude-haiku-4-5", 50000, 16384}, Row{"claude-opus-4-8", 50000, 16384},
                         Row{"claude-sonnet-5", 0, 1}, Row{"claude-sonnet-5", -5, 1}}) {
    EXPECT_EQ(AnthropicMessagesRequest::clampedMaxTokens(row.model, row.requested), row.sent) << row.model;
  }

  AnthropicMessagesParams params;
  params.model = "claude-sonnet-5";
  params.user = "u";
  params.effort = "";
  params.tools = {openApp()};
  Json body = AnthropicMessagesRequest::body(params);
  EXPECT_FALSE(body.contains("output_config")) << "an empty effort sends none";
  EXPECT_FALSE(body.contains("thinking"));
  EXPECT_TRUE(body.contains("tools"));
  EXPECT_FALSE(body.contains("tool_choice")) << "automatic writes no tool choice";
  EXPECT_EQ(body["messages"], Json::array({{{"role", "user"}, {"content", "u"}}})) << "no history: the user message only";

  // The same params are reused, now with an effort and without tools, so `requireTool` has nothing
  // to act on and leaves no key.
  params.effort = "medium";
  params.tools.clear();
  params.toolChoice = LLMToolChoice::requireTool();
  body = AnthropicMessagesRequest::body(params);
  EXPECT_EQ(body["output_config"], Json({{"effort", "medium"}}));
  EXPECT_FALSE(body.contains("tools"));
  EXPECT_FALSE(body.contains("tool_choice"));
}

TEST(AnthropicMessagesRequest, ImageTypeIsSniffedFromTheBytes) {
  EXPECT_EQ(AnthropicMessagesRequest::imageMediaType("\x89PNG"), "image/png");
  // Right prefix but three bytes, one short of the four the PNG check needs.
  EXPECT_EQ(AnthropicMessagesRequest::imageMediaType("\x89PN"), "image/jpeg");
  EXPECT_EQ(AnthropicMessagesRequest::imageMediaType("\xff\xd8\xff\xe0"), "image/jpeg");
  EXPECT_EQ(AnthropicMessagesRequest::imageMediaType(""), "image/jpeg");
}

TEST(AnthropicMessagesRequest, NeverMoreThanFourCacheMarksWithDocumentSkillsAndHistory) {
  AnthropicMessagesParams params;
  params.model = "claude-sonnet-5";
  params.system = "S";
  params.volatileSystem = "V";
  params.history = {{ChatTurn::Role::user, "a"}};
  params.user = "u";
  params.tools = {openApp(), openApp()};
  params.cloudDocumentSkills = true;
  Json body = AnthropicMessagesRequest::body(params);
  int marks = 0;
  for (const auto& tool : body["tools"]) marks += tool.contains("cache_control");
  for (const auto& block : body["system"]) marks += block.contains("cache_control");
  for (const auto& m : body["messages"])
    if (m["content"].is_array())
      for (const auto& block : m["content"]) marks += block.contains("cache_control");
  EXPECT_EQ(marks, 4);
  EXPECT_TRUE(body["tools"][1].contains("cache_control")) << "the last declared tool keeps its mark";
  // Comparing the whole object also proves that the appended code execution tool has no mark of
  // its own, which would make a fifth.
  EXPECT_EQ(body["tools"][2], Json({{"type", "code_execution_20260521"}, {"name", "code_execution"}}));
}

}  // namespace
}  // namespace kestro
