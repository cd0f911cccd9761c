/*
 * Pins down the wire helpers, the strict decoders, the error sentences and the related labels.
 * Most tests run a table of inputs through one function and print the failing input or case name.
 * Expected values are written out literally, so a change of wording or of decoding rules shows up
 * here.
 */
#include "core/reader/reader_wire.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/reader/reader_records.h"
#include "core/text/text.h"

namespace kestro {
namespace {

TEST(ReaderWire, NormalizedBase) {
  // The first row exercises several steps together: spaces trimmed, three slashes dropped, the
  // mixed-case host replaced, port and path kept. The row ending in "#top" keeps the slash inside
  // its path because only slashes at the very end are dropped. A longer host that merely begins
  // with the service's domain is not rewritten.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" https://Kestro.APP:8443/v1/// ", "https://www.kestro.app:8443/v1"},
      {"https://kestro.app", "https://www.kestro.app"},
      {"https://user@KESTRO.app/path/?q=1#top", "https://user@www.kestro.app/path/?q=1#top"},
      {"https://www.kestro.app/", "https://www.kestro.app"},
      {"https://Example.COM/reader/", "https://Example.COM/reader"},
      {"http://127.0.0.1:5055", "http://127.0.0.1:5055"},
      {"https://kestro.app.evil.example/", "https://kestro.app.evil.example"},
      {"/", "/"},
      {"  ///", "/"},
      {"not an address/", "not an address"},
      {"", ""},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(ReaderWire::normalizedBase(given), expected) << given;
}

TEST(ReaderWire, FailureMessages) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // One row has a usable error; the others reach the status fallback by different routes: a body
  // that is not JSON, an empty body, and an "error" that is null, blank or an object.
  const std::vector<Case> cases = {
      {503, R"({"error":"  busy \n"})", "busy"},
      {404, "<html><body>Not Found</body></html>", "Reader request failed (HTTP 404)."},
      {404, "", "Reader request failed (HTTP 404)."},
      {404, R"({"error":null})", "Reader request failed (HTTP 404)."},
      {404, R"({"error":"   "})", "Reader request failed (HTTP 404)."},
      {500, R"({"error":{"code":"x"}})", "Reader request failed (HTTP 500)."},
  };
  for (const Case& c : cases) EXPECT_EQ(ReaderWire::failureMessage(c.status, c.body), c.message) << c.body;
}

TEST(ReaderWire, AnalyzeSendsTheFirst120000CharactersAndTheWholeQuery) {
  // An emoji with a skin-tone modifier is one character of several code points.
  std::string text = "👍🏽";
  // Makes 300,000 characters in all, the emoji being the first, well over the limit.
  text += std::string(299'999, 'a');
  // Longer than the text limit on purpose, so a cut wrongly applied to the query would show.
  const std::string query(200'000, 'q');
  const auto body = nlohmann::json::parse(ReaderWire::analyzeBody(text, query));
  const std::string sent = body["text"].get<std::string>();
  // Counts characters, not bytes: the emoji takes 8 bytes in UTF-8, so the text sent is 1 +
  // 119,999 characters but 120,007 bytes.
  EXPECT_EQ(text::characterCount(sent), 120'000u);
  EXPECT_TRUE(text::startsWith(sent, "👍🏽a"));
  EXPECT_EQ(body["query"], query);
  // Both sides are compared as parsed JSON, so spacing and escaping of the body play no part.
  EXPECT_EQ(nlohmann::json::parse(ReaderWire::fetchBody("https://example.com/a?b=1")),
            (nlohmann::json{{"url", "https://example.com/a?b=1"}}));
}

TEST(ReaderRecords, DecodingIsStrictAboutRequiredKeys) {
  struct Case {
    const char* name;
    std::string body;
    bool decodes;
  };
  // The complete row also carries an unknown key, which must not fail the record.
  const std::vector<Case> articles = {
      {"complete", R"({"title":"T","author":"A","date":"D","content":"C","excerpt":"E","extra":1})", true},
      {"no excerpt", R"({"title":"T","author":"A","date":"D","content":"C"})", true},
      {"null excerpt", R"({"title":"T","author":"A","date":"D","content":"C","excerpt":null})", true},
      {"no date", R"({"title":"T","author":"A","content":"C"})", false},
      {"null content", R"({"title":"T","author":"A","date":"D","content":null})", false},
      {"a number for a string", R"({"title":1,"author":"A","date":"D","content":"C"})", false},
      {"not an object", R"(["title"])", false},
  };
  for (const Case& c : articles) EXPECT_EQ(decodeReaderArticle(c.body).has_value(), c.decodes) << c.name;
  // Relies on the position of the "no excerpt" row; putting a row before it would make this check
  // another body.
  EXPECT_EQ(decodeReaderArticle(articles[1].body)->excerpt, std::nullopt);

  // A related concept with only a reason decodes here, though relatedPairs later leaves it out for
  // want of a label.
  const std::vector<Case> analyses = {
      {"empty lists, no summary", R"({"exactMatches":[],"relatedConcepts":[]})", true},
      {"a related with neither phrase nor word", R"({"exactMatches":["a"],"relatedConcepts":[{"reason":"r"}]})", true},
      {"a related without reason", R"({"exactMatches":[],"relatedConcepts":[{"phrase":"p"}]})", false},
      {"no related list", R"({"exactMatches":[]})", false},
      {"a match that is not a string", R"({"exactMatches":[1],"relatedConcepts":[]})", false},
      {"a summary of the wrong type", R"({"exactMatches":[],"relatedConcepts":[],"searchSummary":3})", false},
  };
  for (const Case& c : analyses) EXPECT_EQ(decodeReaderAnalysis(c.body).has_value(), c.decodes) << c.name;
  const auto full = decodeReaderAnalysis(
      R"({"exactMatches":["x y"],"relatedConcepts":[{"phrase":"p q","word":null,"reason":"r"}],"searchSummary":"s"})");
  // Stops the test before the next line dereferences an absent result.
  ASSERT_TRUE(full);
  // The null word must come out as an absent value, not as an empty string.
  EXPECT_EQ(*full, (ReaderAnalysis{{"x y"}, {{"p q", std::nullopt, "r"}}, "s"}));
}

TEST(ReaderRecords, ErrorsAndRelatedPairs) {
  EXPECT_EQ(ArticleReaderError::unreachable("http://127.0.0.1:9").description(),
            "Can't reach Kestro Reader at http://127.0.0.1:9 — check the Kestro API URL in Settings → Brain & Search "
            "(under Kestro subscription), and that the site is up.");
  EXPECT_EQ(ArticleReaderError::invalidResponse().description(), "Unexpected response from Kestro Reader.");
  EXPECT_EQ(ArticleReaderError::message("busy").description(), "busy");

  ReaderAnalysis analysis;
  // Five concepts, one for each way a label can be found or lacking; the last two have nothing to
  // show, so three pairs remain. The reasons describe the cases and must come through untouched.
  analysis.relatedConcepts = {{"  solar power ", "ignored", "phrase wins"},
                              {"   ", "solar", "blank phrase, word used"},
                              {std::nullopt, " wind ", "no phrase"},
                              {"", std::nullopt, "nothing usable"},
                              {std::nullopt, std::nullopt, "nothing at all"}};
  EXPECT_EQ(relatedPairs(analysis), (std::vector<ReaderRelatedPair>{{"solar power", "phrase wins"},
                                                                    {"solar", "blank phrase, word used"},
                                                                    {"wind", "no phrase"}}));
  EXPECT_EQ(relatedPhrases(analysis), (std::vector<std::string>{"solar power", "solar", "wind"}));
}

}  // namespace
}  // namespace kestro
