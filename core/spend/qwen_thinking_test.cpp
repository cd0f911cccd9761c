/*
 * One table-driven test passes hosts to disableEntries and compares the whole JSON answer,
 * including an empty host and an absent one.
 */
#include "core/spend/qwen_thinking.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

TEST(QwenThinking, AnswersTheEntriesTheHostExpects) {
  const nlohmann::json openRouter = {{"reasoning", {{"enabled", false}}}};
  const nlohmann::json dashScope = {{"enable_thinking", false}};
  // Built with object() because a default json value is null and would not equal {}.
  const nlohmann::json none = nlohmann::json::object();
  struct Case {
    std::optional<std::string> host;
    nlohmann::json expected;
  };
  // "dashscope.example.net" matches by "dashscope" alone and the bailian host by "aliyuncs.com"
  // alone, so both halves of that condition are exercised.
  const Case cases[] = {
      {"openrouter.ai", openRouter},
      {"OPENROUTER.AI", openRouter},
      {"api.OpenRouter.ai", openRouter},
      {"dashscope.aliyuncs.com", dashScope},
      {"DashScope-intl.aliyuncs.com", dashScope},
      {"dashscope.example.net", dashScope},
      {"bailian.cn-beijing.ALIYUNCS.COM", dashScope},
      {"api.openai.com", none},
      {"", none},
      {std::nullopt, none},
  };
  for (const Case& c : cases) {
    const nlohmann::json answer = QwenThinking::disableEntries(c.host);
    EXPECT_TRUE(answer.is_object()) << c.host.value_or("<none>");
    EXPECT_EQ(answer, c.expected) << c.host.value_or("<none>");
  }
}

}  // namespace
}  // namespace kestro
