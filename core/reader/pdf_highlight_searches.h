#pragma once
// The texts a PDF is searched for to mark the passages that answer a query, in order: the exact
// matches, the query, then each related concept's phrase (else its word), each trimmed. A text
// under 2 characters adds nothing, and a text already listed in any letter case is not searched
// again (so a related concept equal to the query keeps the exact colour). Pure.

#include <string>
#include <string_view>
#include <vector>

#include "core/reader/reader_records.h"

namespace kestro::PdfHighlightSearches {

struct Search {
  std::string text;
  bool exact = true;  // exact matches and the query; false for related concepts
  friend bool operator==(const Search&, const Search&) = default;
};

std::vector<Search> searches(const ReaderAnalysis& analysis, std::string_view query);

}  // namespace kestro::PdfHighlightSearches
