#pragma once
// Where the phrases of a highlight stand in one line of text read off the screen. A phrase is
// found without regard to letter case or accents ("Cafe" finds "café"), only as whole words
// (no letter or number on either side: "cat" is found in "the cat's toy", not in "cats"). A
// phrase of four words or more that the screen wrapped onto two lines is found by its pieces:
// every longest run of at least three of its consecutive words the line holds. Caption and
// credit lines ("Photo: …", "Getty", "© …", Creative Commons) are never searched. Phrases claim
// stretches of the line in the order given, so an earlier phrase (an exact match) wins a
// stretch another one (a related one) overlaps; stretches that only touch both stay.
//
// Ranges are UTF-8 byte ranges of the line, [begin, end). Pure.

#include <string>
#include <string_view>
#include <vector>

#include "core/reader/browser_highlight_injector.h"
#include "core/text/folded_search.h"

namespace kestro::ScreenHighlightMatcher {

using Range = text::FoldedText::Range;

struct LineMatch {
  Range range;
  std::string kind;  // "exact" or "related"
  friend bool operator==(const LineMatch&, const LineMatch&) = default;
};

// A caption or credit line, or one with nothing but spaces and tabs.
bool isBoilerplateLine(std::string_view line);

// Every stretch of the line the items claim, left to right.
std::vector<LineMatch> matches(const std::vector<BrowserHighlightInjector::PayloadItem>& items, std::string_view line);

// The phrase's whole occurrences, else its runs of three or more words (for four words and
// more); nothing for a phrase under 2 characters once trimmed.
std::vector<Range> ranges(std::string_view phrase, std::string_view line);
// The same on a line folded once for several phrases.
std::vector<Range> ranges(std::string_view phrase, const text::FoldedText& line);

// Every occurrence, overlapping ones included, with no letter or number right before or after.
std::vector<Range> wordBoundedRanges(std::string_view phrase, std::string_view line);
std::vector<Range> wordBoundedRanges(std::string_view phrase, const text::FoldedText& line);

}  // namespace kestro::ScreenHighlightMatcher
