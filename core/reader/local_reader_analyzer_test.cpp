/*
 * Checks the window, the reading of replies, the stub test and the message, mostly through tables
 * whose case name is printed on failure. The clip cases give the expected start and compare with a
 * plain slice from there. The parse cases share one text and compare the whole analysis, so order,
 * trimming, spelling and default reasons are checked together.
 */
#include "core/reader/local_reader_analyzer.h"

#include <gtest/gtest.h>

#include "core/text/text.h"

namespace kestro {
namespace {

namespace Local = LocalReaderAnalyzer;

// A text of `length` characters of filler with `marker` placed at `at`.
std::string textWith(std::size_t length, std::size_t at, const std::string& marker) {
  // As many bytes are replaced as the marker has, so the marker starts at `at` and the byte length
  // stays the same. A marker with a multi-byte letter leaves fewer characters than `length`.
  std::string text(length, '.');
  text.replace(at, marker.size(), marker);
  return text;
}

TEST(LocalReaderAnalyzer, ClipKeepsAWindowAroundTheFirstMatch) {
  struct Case {
    const char* name;
    std::string text;
    std::string query;
    std::size_t start;  // where the window begins; it always holds 16,000 characters
  };
  // A third of 16,000 is 5,333 in integer division, so a hit at 20,000 starts the window at
  // 14,667. The late hit would start at 34,667 but is held at 50,000 - 16,000 = 34,000.
  const std::vector<Case> cases = {
      {"a hit late in the text", textWith(50'000, 40'000, "NEEDLE"), "needle", 34'000},
      {"a hit near the start", textWith(50'000, 1'000, "needle"), "needle", 0},
      {"a hit in the middle", textWith(50'000, 20'000, "needle"), "needle", 20'000 - 5'333},
      {"case and accents are ignored", textWith(50'000, 30'000, "Crème"), " CREME ", 30'000 - 5'333},
      {"no hit", textWith(50'000, 30'000, "needle"), "haystack", 0},
      {"a blank query", textWith(50'000, 30'000, "needle"), "   ", 0},
  };
  for (const Case& c : cases) {
    const std::string window = Local::clip(c.text, c.query, Local::kClipLimit);
    EXPECT_EQ(window, text::slice(c.text, c.start, 16'000)) << c.name;
  }
  // A text exactly at the limit comes back whole, even though the query is not in it.
  const std::string exact = textWith(16'000, 3, "x");
  EXPECT_EQ(Local::clip(exact, "absent", Local::kClipLimit), exact);
  EXPECT_EQ(text::characterCount(Local::clip(textWith(50'000, 40'000, "needle"), "needle", 16'000)), 16'000u);
}

TEST(LocalReaderAnalyzer, ParseKeepsOnlyPhrasesOfTheText) {
  const std::string text =
      "Solar panels convert sunlight into electricity. Wind turbines spin in the breeze. Café culture thrives.";
  struct Case {
    const char* name;
    std::string reply;
    std::string query;
    std::optional<ReaderAnalysis> analysis;
  };
  // In the second case "S" is too short, 7 is not a string, and " Solar panels " repeats "solar
  // PANELS", which keeps the reply's spelling. In the case on related phrases, the entry with an
  // empty phrase is lost despite its word, the one without a phrase uses its word and, its reason
  // being blank, the default one, and the bare "x" is skipped as no object. In the last case the
  // span between the braces lifts the object out of its array.
  const std::vector<Case> cases = {
      {"prose and a fence around the object",
       "Here you go:\n```json\n{\"exactMatches\":[\"Solar panels convert sunlight\"],\"relatedConcepts\":[{\"phrase\":"
       "\"wind turbines\",\"reason\":\" also power \"}],\"searchSummary\":\" About energy. \"}\n```",
       "solar",
       ReaderAnalysis{{"Solar panels convert sunlight"}, {{"wind turbines", std::nullopt, "also power"}}, "About energy."}},
      {"short, absent and repeated matches are dropped",
       R"({"exactMatches":["S","not in the text","solar PANELS"," Solar panels ",7],"relatedConcepts":[]})", "x",
       ReaderAnalysis{{"solar PANELS"}, {}, std::nullopt}},
      {"accents and case are ignored against the text", R"({"exactMatches":["CAFE CULTURE"],"relatedConcepts":[]})",
       "", ReaderAnalysis{{"CAFE CULTURE"}, {}, std::nullopt}},
      {"the query stands in for no exact match", R"({"exactMatches":[],"relatedConcepts":[],"searchSummary":"S."})",
       " breeze ", ReaderAnalysis{{"breeze"}, {}, "S."}},
      {"the query is left out when it is not in the text", R"({"exactMatches":[],"searchSummary":"Only this."})",
       "nuclear", ReaderAnalysis{{}, {}, "Only this."}},
      {"a related phrase equal to an exact one is dropped; words stand in only without a phrase",
       R"({"exactMatches":["wind turbines"],"relatedConcepts":[{"phrase":"Wind Turbines","reason":"dup"},)"
       R"({"phrase":"","word":"the breeze","reason":"r"},{"word":"the breeze","reason":"  "},"x",)"
       R"({"phrase":"electricity"}]})",
       "", ReaderAnalysis{{"wind turbines"}, {{"the breeze", std::nullopt, "Semantically related"},
                                             {"electricity", std::nullopt, "Semantically related"}}, std::nullopt}},
      {"nothing usable", R"({"exactMatches":["absent words"],"relatedConcepts":[]})", "nuclear", std::nullopt},
      {"the last brace before the first", "} nothing {", "", std::nullopt},
      {"no object at all", "I could not find anything.", "", std::nullopt},
      {"only the span between the braces is read", R"([{"exactMatches":["Solar"]}] )", "", ReaderAnalysis{{"Solar"}, {}, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(Local::parse(c.reply, text, c.query), c.analysis) << c.name;
}

TEST(LocalReaderAnalyzer, StubAnswersAndTheMessage) {
  EXPECT_TRUE(Local::isStubAnalysis({{}, {}, "Running in STUB MODE today"}));
  // Only the second concept's reason carries the words, so the loop has to go past the first.
  EXPECT_TRUE(Local::isStubAnalysis({{"stub mode"}, {{"a b", std::nullopt, "x"}, {"c d", std::nullopt, "Stub Mode"}}, {}}));
  // "stub mode" as an exact match does not count, and neither "stubs" nor "mode" alone is enough.
  EXPECT_FALSE(Local::isStubAnalysis({{"stub mode"}, {{"a b", std::nullopt, "stubs"}}, "mode"}));
  // The spaces before the article stay because only the ends of the whole message are trimmed.
  EXPECT_EQ(Local::userMessage("solar?", "  The article.  \n"), "QUERY: solar?\n\nARTICLE:\n  The article.");
}

}  // namespace
}  // namespace kestro
