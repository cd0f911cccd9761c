/*
 * Pins the exact text of the context block and of the JSON, the round trip through encoding and
 * parsing, and the documents that parsing refuses. The last test covers a separate unit,
 * SearchLimit::parse, with a table of inputs and expected limits. The tests share no state.
 */
#include "core/tools/web_search_response.h"

#include "core/tools/search_limit.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(WebSearchResponse, ContextBlockByteForByte) {
  // The second result has an empty snippet, so its Snippet line must be missing, and the error is
  // set to show that it stays out of the block.
  WebSearchResponse response{{{"First title", "https://a.example/1", "A snippet.", "Example"},
                              {"Second", "https://b.example/2", "", "Blog"}},
                             "ignored error"};
  EXPECT_EQ(response.modelContextBlock(),
            "[Web search results \xE2\x80\x94 answer using ONLY this information.\n"
            "Sources appear separately in the HUD with site tags; you may end with \"See sources below.\"\n"
            "Do not invent URLs or facts not supported by these snippets.]\n"
            "\n"
            "1. [Example] First title\n"
            "   URL: https://a.example/1\n"
            "   Snippet: A snippet.\n"
            "\n"
            "2. [Blog] Second\n"
            "   URL: https://b.example/2\n");
  EXPECT_EQ(WebSearchResponse{}.modelContextBlock(),
            "[Web search results \xE2\x80\x94 answer using ONLY this information.\n"
            "Sources appear separately in the HUD with site tags; you may end with \"See sources below.\"\n"
            "Do not invent URLs or facts not supported by these snippets.]\n");
}

TEST(WebSearchResponse, EncodesAndParsesBack) {
  WebSearchResponse response{{{"T", "https://x.com/a", "", "X"}}, std::nullopt};
  auto encoded = response.encodedJSONString();
  ASSERT_TRUE(std::holds_alternative<std::string>(encoded));
  // The keys come out in alphabetical order, not in the order the encoder lists them.
  EXPECT_EQ(std::get<std::string>(encoded),
            R"({"results":[{"siteLabel":"X","snippet":"","title":"T","url":"https://x.com/a"}]})");
  // The optional equals the response only when it holds a value, so a failed parse fails here too.
  EXPECT_EQ(WebSearchResponse::parseJSON(std::get<std::string>(encoded)), response);

  response.error = "rate limited";
  auto withError = WebSearchResponse::parseJSON(std::get<std::string>(response.encodedJSONString()));
  ASSERT_TRUE(withError);
  EXPECT_EQ(withError->error, "rate limited");

  // 0xFF never occurs in UTF-8. The space after it ends the hex escape, which would otherwise take
  // the b of "byte" as another digit.
  WebSearchResponse broken{{{"bad \xFF byte", "u", "", "Web"}}, std::nullopt};
  EXPECT_TRUE(std::holds_alternative<WebSearchResponseEncodeError>(broken.encodedJSONString()));
}

TEST(WebSearchResponse, ParseRejectsMalformedDocuments) {
  const char* bad[] = {
      R"({"results":[{"title":"t","url":"u","snippet":"s"}]})",                   // no siteLabel
      R"({"error":"x"})",                                                         // no results
      R"({"results":{}})",                                                        // not an array
      R"({"results":[],"error":5})",                                              // error of another type
      R"([])", "not json",
  };
  for (const char* text : bad) EXPECT_EQ(WebSearchResponse::parseJSON(text), std::nullopt) << text;
  // An unknown member is ignored, and a null error reads as no error.
  auto nullError = WebSearchResponse::parseJSON(R"({"results":[],"error":null,"extra":1})");
  ASSERT_TRUE(nullError);
  EXPECT_EQ(nullError->error, std::nullopt);
}

TEST(SearchLimit, ParsesAndClamps) {
  struct Case {
    const char* text;
    std::int64_t expected;
  };
  // Numbers out of range go to the nearer bound, 0 to 1 and 200 to 50, while unreadable text gives
  // 10. The long row of nines also expects 10, not 50, so overflow counts as unreadable.
  const Case cases[] = {{"", 10},   {"  7 \n", 7}, {"0", 1},        {"-3", 1},  {"+12", 12},
                        {"200", 50}, {"5.0", 10},  {"five", 10},    {"1 2", 10}, {"+-3", 10},
                        {"99999999999999999999", 10}, {"-", 10}, {"+", 10}};
  for (const auto& c : cases) EXPECT_EQ(SearchLimit::parse(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace kestro
