/*
 * Pins down which phrases survive the clean-up and in what form. Exact matches are tested through
 * a table of inputs, queries and kept texts. Related concepts are tested by position, since the
 * kept ones must equal their originals, spaces included.
 */
#include "core/reader/reader_analysis_sanitizer.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using ReaderAnalysisSanitizer::sanitize;

ReaderRelatedConcept phrase(std::string p) { return {std::move(p), std::nullopt, "r"}; }

TEST(ReaderAnalysisSanitizer, ExactMatchesByQueryAndLength) {
  struct Case {
    const char* name;
    std::vector<std::string> exact;
    std::string query;
    std::vector<std::string> kept;
  };
  // In the second case the match of five words ends the short lookup, so the terms of one and two
  // words go. An empty query has zero words and so counts as short. In the last case all ten
  // matches have three words and pass, so the cap alone cuts the list to eight.
  const std::vector<Case> cases = {
      {"short lookup keeps short terms", {"revenue", "net revenue", "x"}, "revenue", {"revenue", "net revenue"}},
      {"a long match turns short lookup off", {"revenue", "net revenue", "revenue grew by ten percent"}, "revenue",
       {"revenue grew by ten percent"}},
      {"three words survive a long query", {"one two", "one two three", "a"}, "what did the report say",
       {"one two three"}},
      {"an empty query is a short lookup", {"two words"}, "", {"two words"}},
      {"trimmed, and single characters dropped", {"  two words \n", "x"}, "q", {"two words"}},
      {"case duplicates both stay", {"Two words", "two words"}, "q", {"Two words", "two words"}},
      {"the first eight",
       {"a1 b c", "a2 b c", "a3 b c", "a4 b c", "a5 b c", "a6 b c", "a7 b c", "a8 b c", "a9 b c", "a10 b c"},
       "query of many words here",
       {"a1 b c", "a2 b c", "a3 b c", "a4 b c", "a5 b c", "a6 b c", "a7 b c", "a8 b c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize({c.exact, {}, std::nullopt}, c.query).exactMatches, c.kept) << c.name;
}

TEST(ReaderAnalysisSanitizer, RelatedConceptsNeedTwoWordsAndAreCapped) {
  ReaderAnalysis analysis;
  analysis.searchSummary = "  kept as it is ";
  // "single" has one word, and "one" decides against its concept although the word beside it would
  // pass. The blank phrase hands over to its word, and the entry with neither counts zero words.
  analysis.relatedConcepts = {phrase("single"),
                              {"one", "two words", "phrase decides"},
                              {"  ", " two words ", "blank phrase: the word decides"},
                              {std::nullopt, std::nullopt, "nothing"}};
  // These take indices 4 to 12, each with two words once trimmed.
  for (int i = 0; i < 9; ++i) analysis.relatedConcepts.push_back(phrase(" p" + std::to_string(i) + " q "));
  const ReaderAnalysis out = sanitize(analysis, "q");
  // Index 2 and the five concepts at 4 to 8 fill the cap, so 9 to 12 are cut although they would
  // pass.
  ASSERT_EQ(out.relatedConcepts.size(), 6u);
  EXPECT_EQ(out.relatedConcepts[0], analysis.relatedConcepts[2]);  // passed on untouched
  EXPECT_EQ(out.relatedConcepts[1], analysis.relatedConcepts[4]);
  EXPECT_EQ(out.relatedConcepts[5], analysis.relatedConcepts[8]);
  EXPECT_EQ(out.searchSummary, analysis.searchSummary);
  EXPECT_EQ(ReaderAnalysisSanitizer::wordCount("  a\tb \n c  "), 3u);
  EXPECT_EQ(ReaderAnalysisSanitizer::wordCount(" \n "), 0u);
}

}  // namespace
}  // namespace kestro
