#include "core/guides/spatial_deixis.h"

#include <string>

#include "core/guides/phrase_table.h"
#include "core/text/text.h"

namespace kestro::SpatialDeixis {

namespace {

const PhraseTable& pointingWords() {
  static const PhraseTable table{"here", "this", "right there", "over there", "cursor", "pointer"};
  return table;
}

// "that", "these", "those" point only in a short ask; in a long one they usually refer back to
// something said.
const PhraseTable& demonstratives() {
  static const PhraseTable table{"that", "these", "those"};
  return table;
}

constexpr std::size_t kShortAskWordLimit = 9;

}  // namespace

bool isSpatialAsk(std::string_view text) {
  // Only these punctuation marks become spaces; runs of spaces, line breaks and hyphens stay as
  // they are, so the test sees the words where the user put them.
  std::string lowered = text::lowercased(text);
  for (char& c : lowered) {
    switch (c) {
      case '.': case ',': case '!': case '?': case ';': case ':': case '\'': case '"':
        c = ' ';
        break;
      default:
        break;
    }
  }
  const std::string padded = phrase_words::spaced(lowered);
  if (pointingWords().foundIn(padded)) return true;
  if (demonstratives().foundIn(padded)) {
    return phrase_words::letterNumberWords(text).size() < kShortAskWordLimit;
  }
  return false;
}

}  // namespace kestro::SpatialDeixis
