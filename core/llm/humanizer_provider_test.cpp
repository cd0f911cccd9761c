/*
 * Pins the request's exact JSON text, the case-sensitive strength names, and which text is picked
 * from each reply layout.
 */
#include "core/llm/humanizer_provider.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(HumanizerProvider, RequestBody) {
  EXPECT_EQ(HumanizerProvider::requestObject("Hi", HumanizerIntensity::medium).at("intensity"), "medium");
  // The whole string is compared, so key order (intensity before text) and the escaping of inner
  // quotes are fixed too.
  EXPECT_EQ(HumanizerProvider::requestData("Hi \"you\"", HumanizerIntensity::high),
            R"({"intensity":"high","text":"Hi \"you\""})");
  EXPECT_EQ(humanizerIntensityFromRaw("low"), HumanizerIntensity::low);
  EXPECT_FALSE(humanizerIntensityFromRaw("Low"));
}

TEST(HumanizerProvider, ReadsEveryAcceptedReplyShape) {
  struct Row {
    const char* body;
    std::optional<std::string> expected;
  };
  // The rows cover precedence as well as shape: top-level "text" beats "output" inside "data", and
  // a numeric "output" and a string "data" are passed over until "response" yields "deep". Valid
  // JSON that is neither string nor object, such as a list or 42, gives nothing.
  const Row rows[] = {
      {R"("  plain text  ")", "plain text"},
      {R"("   ")", std::nullopt},
      {R"({"output":"  ","text":"from text"})", "from text"},
      {R"({"result":{"humanized_text":" inner "}})", "inner"},
      {R"({"result":"direct"})", "direct"},
      {R"({"text":"top","data":{"output":"nested"}})", "top"},
      {R"({"output":5,"data":"x","response":{"humanized":"deep"}})", "deep"},
      {R"({"data":{"other":"x"}})", std::nullopt},
      {"not json", std::nullopt},
      {R"(["array"])", std::nullopt},
      {"42", std::nullopt},
  };
  // The body is printed on failure, since the rows share one assertion.
  for (const Row& row : rows) EXPECT_EQ(HumanizerProvider::parseHumanizedText(row.body), row.expected) << row.body;
}

}  // namespace
}  // namespace kestro
