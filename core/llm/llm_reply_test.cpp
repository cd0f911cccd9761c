#include "core/llm/chat_turn.h"
#include "core/llm/llm_reply.h"
#include "core/llm/llm_tool_choice.h"
#include "core/llm/llm_usage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

using Json = nlohmann::json;

TEST(ChatTurnRole, OnlyTheExactRawValuesGiveARole) {
  EXPECT_EQ(chatRoleFromRaw("user"), ChatTurn::Role::user);
  EXPECT_EQ(chatRoleFromRaw("assistant"), ChatTurn::Role::assistant);
  for (const char* bad : {"User", "system", "", " user"}) EXPECT_FALSE(chatRoleFromRaw(bad)) << bad;
  EXPECT_EQ(rawValue(ChatTurn::Role::assistant), "assistant");
}

TEST(LLMToolChoice, EqualityAndWireObjects) {
  EXPECT_EQ(LLMToolChoice::forced("a"), LLMToolChoice::forced("a"));
  EXPECT_NE(LLMToolChoice::forced("a"), LLMToolChoice::forced("b"));
  EXPECT_NE(LLMToolChoice::automatic(), LLMToolChoice::requireTool());

  for (const auto& choice : {LLMToolChoice::forced("x"), LLMToolChoice::automatic(), LLMToolChoice::requireTool()})
    EXPECT_FALSE(toolChoiceObject(choice, false)) << "no tools, no choice";
  EXPECT_FALSE(toolChoiceObject(LLMToolChoice::automatic(), true));
  EXPECT_EQ(*toolChoiceObject(LLMToolChoice::requireTool(), true), Json({{"type", "any"}}));
  EXPECT_EQ(*toolChoiceObject(LLMToolChoice::forced("open_app"), true), Json({{"type", "tool"}, {"name", "open_app"}}));
}

TEST(LLMUsage, TotalsAndTolerantParsing) {
  EXPECT_EQ((LLMUsage{100, 2000, 50, 10}.totalInputTokens()), 2150);

  const Json partial = {{"input_tokens", 12}, {"output_tokens", 3}};
  EXPECT_EQ(parseAnthropicUsage(&partial), (LLMUsage{12, 0, 0, 3}));
  EXPECT_FALSE(parseAnthropicUsage(nullptr));
  const Json notObject = Json::array();
  EXPECT_FALSE(parseAnthropicUsage(&notObject));
  const Json empty = Json::object();
  EXPECT_EQ(parseAnthropicUsage(&empty), LLMUsage{});
  const Json fractional = {{"input_tokens", 12.5}, {"cache_read_input_tokens", "7"}, {"output_tokens", 4}};
  EXPECT_EQ(parseAnthropicUsage(&fractional), (LLMUsage{0, 0, 0, 4}));

  const Json managed = {{"nonCachedInputTokens", 5}, {"cacheReadTokens", 6}, {"cacheCreationTokens", 7.5},
                        {"outputTokens", 8}};
  EXPECT_EQ(parseManagedUsage(&managed), (LLMUsage{5, 6, 0, 8}));
}

}  // namespace
}  // namespace kestro
