/*
 * Checks both halves of the batch code: the creation body, through its canonical text and single
 * fields, and the choice of a reply from a results body with unusable lines in it.
 */
#include "core/llm/message_batch.h"

#include "core/json/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

TEST(MessageBatch, GoldenCreationBody) {
  // The 20000 requested here must appear as 16384 in the expected text.
  MessageBatch::Params params{"claude-sonnet-5", 20000, "SYS", "Extract facts", std::string("low")};
  const std::string id = MessageBatch::customID("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
  EXPECT_EQ(id, "kestro-1b4e28ba");
  EXPECT_EQ(json::canonical(MessageBatch::creationBody(params, id)),
            R"({"requests":[{"custom_id":"kestro-1b4e28ba","params":{"max_tokens":16384,)"
            R"("messages":[{"content":"Extract facts","role":"user"}],"model":"claude-sonnet-5",)"
            R"("output_config":{"effort":"low"},"system":[{"text":"SYS","type":"text"}]}}]})");
}

TEST(MessageBatch, OutputLimitHasNoOpusFloorAndEffortFollowsTheModel) {
  // A small limit must stay at 1000 for this model too, not be raised.
  MessageBatch::Params params{"claude-opus-4-8", 1000, "S", "u", std::string("high")};
  nlohmann::json body = MessageBatch::creationBody(params, "kestro-x");
  EXPECT_EQ(body["requests"][0]["params"]["max_tokens"], 1000);
  params.maxTokens = 0;
  // The effort is still "high" from above, so the missing output_config is due to the model alone.
  params.model = "claude-haiku-4-5";
  body = MessageBatch::creationBody(params, "kestro-x");
  EXPECT_EQ(body["requests"][0]["params"]["max_tokens"], 1);
  EXPECT_FALSE(body["requests"][0]["params"].contains("output_config"));
}

TEST(MessageBatch, TheFirstSucceededLineWithTextWins) {
  // Each line before the last fails for a different reason: an errored result that does have text,
  // an empty line, text that is not JSON, and a succeeded result with only a tool call.
  const std::string body =
      R"({"custom_id":"kestro-1","result":{"type":"errored","message":{"content":[{"type":"text","text":"no"}]}}})" "\n"
      "\n"
      "not json\n"
      R"({"result":{"type":"succeeded","message":{"content":[{"type":"tool_use","id":"t","name":"x","input":{}}]}}})" "\n"
      R"({"result":{"type":"succeeded","message":{"content":[{"type":"text","text":" third "}],)"
      R"("usage":{"input_tokens":5,"output_tokens":2},"stop_reason":"max_tokens"}}})" "\n";
  auto reply = MessageBatch::parseResultLine(body);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "third");
  // The two cache counts are absent from the usage object and read as 0.
  EXPECT_EQ(reply->usage, (LLMUsage{5, 0, 0, 2}));
  EXPECT_TRUE(reply->hitMaxTokens);
  EXPECT_FALSE(MessageBatch::parseResultLine("\xff\xfe"));
  // Text made only of spaces is trimmed to nothing, so the line does not qualify.
  EXPECT_FALSE(MessageBatch::parseResultLine(
      R"({"result":{"type":"succeeded","message":{"content":[{"type":"text","text":"  "}]}}})"));
}

}  // namespace
}  // namespace kestro
