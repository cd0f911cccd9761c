#pragma once
// The one clean-up every reader analysis goes through before its phrases are shown or painted:
// exact matches of fewer than three words go unless the query is a short term and no long match
// exists, related concepts of a single word go, and both lists are capped. It looks at the
// analysis and the query only (no comparison with the text, no de-duplication).

#include <cstddef>
#include <string_view>

#include "core/reader/reader_records.h"

namespace kestro::ReaderAnalysisSanitizer {

inline constexpr std::size_t kMaxExactMatches = 8;
inline constexpr std::size_t kMaxRelatedConcepts = 6;

// Runs of characters that are not white space or line breaks.
std::size_t wordCount(std::string_view text);

ReaderAnalysis sanitize(const ReaderAnalysis& analysis, std::string_view query);

}  // namespace kestro::ReaderAnalysisSanitizer
