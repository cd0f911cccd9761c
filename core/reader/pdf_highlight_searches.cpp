/*
 * Passes three sources through one lambda that trims, filters and drops repeats, so the order of
 * the calls decides both the order of the list and which flag a repeated text keeps.
 */
#include "core/reader/pdf_highlight_searches.h"

#include <set>

#include "core/text/text.h"

namespace kestro::PdfHighlightSearches {

std::vector<Search> searches(const ReaderAnalysis& analysis, std::string_view query) {
  std::vector<Search> list;
  std::set<std::string> used;
  const auto add = [&](std::string_view candidate, bool exact) {
    std::string trimmed = text::trimmed(candidate);
    if (text::characterCount(trimmed) < 2) return;
    // Recorded before the search, so a text that finds nothing still blocks its duplicates.
    if (!used.insert(text::lowercased(trimmed)).second) return;
    list.push_back({std::move(trimmed), exact});
  };
  for (const std::string& exact : analysis.exactMatches) add(exact, true);
  add(query, true);
  for (const ReaderRelatedConcept& relatedConcept : analysis.relatedConcepts) {
    std::string label;
    // The word steps in only for a missing or blank phrase; a one-character phrase is dropped
    // without trying it.
    if (relatedConcept.phrase && !text::trimmed(*relatedConcept.phrase).empty()) label = *relatedConcept.phrase;
    else if (relatedConcept.word) label = *relatedConcept.word;
    add(label, false);
  }
  return list;
}

}  // namespace kestro::PdfHighlightSearches
