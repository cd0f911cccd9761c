/*
 * Decides by phrase lookup whether a request is about a whole document. The text goes through the
 * two phrase_words helpers once, and the result is looked up in two constant tables, one of
 * full-extent phrases and one of scrolling phrases.
 */
#include "core/guides/tour_scope.h"

#include "core/guides/phrase_table.h"

namespace kestro::TourScope {

namespace {

// Built on the first call and kept until the program ends; later calls only hand out the
// reference.
const PhraseTable& wholeDocumentPhrases() {
  static const PhraseTable table{
      "whole paper", "whole article", "whole document", "whole doc", "whole essay", "whole thesis",
      "whole page", "whole post", "whole pdf", "whole report", "whole thing", "entire paper",
      "entire article", "entire document", "entire doc", "entire essay", "entire thesis",
      "entire page", "entire post", "entire pdf", "entire report", "entire thing", "full paper",
      "full article", "full document", "full essay", "full thesis", "full report", "top to bottom",
      "start to finish", "beginning to end", "read through", "go through the whole",
      "through the entire"};
  return table;
}

const PhraseTable& scrollingPhrases() {
  static const PhraseTable table{
      "by scrolling", "scroll through", "scrolling through", "as you scroll", "scroll down",
      "scroll and", "and scroll", "scrolling and", "can scroll", "scroll as you go"};
  return table;
}

}  // namespace

bool isWholeDocumentTour(std::string_view text) {
  // One match is enough: "explain it as you scroll" has nothing in the first table but hits "as
  // you scroll" in the second.
  const std::string padded = phrase_words::padded(phrase_words::letterNumberWords(text));
  return wholeDocumentPhrases().foundIn(padded) || scrollingPhrases().foundIn(padded);
}

}  // namespace kestro::TourScope
