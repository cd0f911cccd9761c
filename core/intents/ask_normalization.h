#pragma once
// The one reading of an ask that every classifier shares: lower-cased, split into words of letters
// and numbers ("Don't open the web-site!" gives don, t, open, the, web, site), and padded (words
// joined by single spaces, one space at each end). Phrase tables are written in that form (an
// apostrophe becomes a space, as in "what s") and match whole words only: "code a" matches
// "please code a game" but not "decode again".

#include <string>
#include <string_view>
#include <vector>

#include "core/guides/phrase_table.h"

namespace kestro::AskNormalization {

std::vector<std::string> normalizedWords(std::string_view ask);
// Two spaces for an ask without words.
std::string padded(std::string_view ask);
// True when some phrase of the table occurs in the padded string as whole words.
bool containsAny(std::string_view paddedAsk, const PhraseTable& table);

// The creation verbs shared by the deliverable-build test and the spoken-answer test.
const PhraseTable& creationVerbs();

}  // namespace kestro::AskNormalization
