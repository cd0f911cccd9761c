/*
 * Runs sample requests through isWholeDocumentTour, with hits from both phrase tables as well as
 * requests that must not match.
 */
#include "core/guides/tour_scope.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(TourScope, RecognisesWholeDocumentTours) {
  const std::pair<const char*, bool> cases[] = {
      {"Walk me through the whole paper", true},
      {"explain it as you scroll", true},
      {"go through the whole thing top to bottom", true},
      {"walk me through the first section", false},
      {"scrolling", false},  // "scroll" phrases need their second word
      {"", false},
  };
  // The rows share one expectation, so the trace is what names the failing text.
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TourScope::isWholeDocumentTour(text), expected);
  }
}

}  // namespace
}  // namespace kestro
