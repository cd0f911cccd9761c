/*
 * Works in two passes over the exact matches, because a single long match anywhere in the list
 * changes the rule for all of them; filtering and capping follow.
 */
#include "core/reader/reader_analysis_sanitizer.h"

#include "core/text/text.h"

namespace kestro::ReaderAnalysisSanitizer {

std::size_t wordCount(std::string_view text) { return text::splitWhitespace(text).size(); }

ReaderAnalysis sanitize(const ReaderAnalysis& analysis, std::string_view query) {
  std::vector<std::string> exact;
  for (const std::string& match : analysis.exactMatches) {
    std::string trimmed = text::trimmed(match);
    if (text::characterCount(trimmed) >= 2) exact.push_back(std::move(trimmed));
  }
  // For the query "tax credit", the match "levy" alone is kept; beside "the levy rose again",
  // which has four words, it goes.
  bool shortLookup = wordCount(query) < 4;
  for (const std::string& match : exact)
    if (wordCount(match) >= 4) shortLookup = false;

  ReaderAnalysis out;
  for (std::string& match : exact) {
    if (out.exactMatches.size() == kMaxExactMatches) break;
    if (shortLookup || wordCount(match) >= 3) out.exactMatches.push_back(std::move(match));
  }
  for (const ReaderRelatedConcept& related : analysis.relatedConcepts) {
    if (out.relatedConcepts.size() == kMaxRelatedConcepts) break;
    // The trimmed copy serves the word count only; the concept is passed on untouched.
    std::string tested = related.phrase ? text::trimmed(*related.phrase) : std::string();
    if (tested.empty()) tested = related.word ? text::trimmed(*related.word) : std::string();
    if (wordCount(tested) >= 2) out.relatedConcepts.push_back(related);
  }
  out.searchSummary = analysis.searchSummary;
  return out;
}

}  // namespace kestro::ReaderAnalysisSanitizer
