/*
 * Sorts an utterance into affirm, deny or ambiguous by looking up whole words in fixed lists. The
 * text is first cut into lower-case tokens, which are then tested in three passes: negatives,
 * affirmatives, and adjacent word pairs. The order of the passes is the rule, since the first hit
 * decides. Text that hits nothing, empty text included, stays ambiguous.
 */
#include "core/voice/voice_confirmation.h"

#include <unicode/uchar.h>

#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/text/text.h"

namespace kestro::VoiceConfirmation {

namespace {

// Entries must be single lower-case words, as the tokenizer yields them; a phrase with a space
// would never match.
const std::set<std::string>& negativeTokens() {
  static const std::set<std::string> tokens = {"no",    "nope",  "nah",   "cancel", "stop",   "deny",
                                               "abort", "don't", "dont",  "skip",   "never",  "wait",
                                               "hold",  "redo",  "change", "rewrite", "rephrase", "reform"};
  return tokens;
}

const std::set<std::string>& affirmativeTokens() {
  static const std::set<std::string> tokens = {"yes",     "yeah",      "yep",        "yup",        "sure",
                                               "ok",      "okay",      "approved",   "approve",    "confirm",
                                               "confirmed", "proceed", "absolutely", "definitely", "certainly",
                                               "affirmative"};
  return tokens;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kConsentBigrams{{
    {"go", "ahead"}, {"do", "it"}, {"go", "for"}, {"send", "it"}, {"sounds", "good"}, {"looks", "good"}, {"please", "do"},
}};

// Alphabetic scalars and the ASCII apostrophe make tokens; anything else (digits included) ends one.
std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  std::u32string current;
  for (char32_t c : text::toUtf32(text::lowercased(text))) {
    // Keeping the apostrophe leaves "don't" one token, so that it matches the vocabulary.
    if (c == U'\'' || u_isUAlphabetic(static_cast<UChar32>(c))) {
      current.push_back(c);
    } else if (!current.empty()) {
      out.push_back(text::fromUtf32(current));
      current.clear();
    }
  }
  // A word that runs to the end of the text has no separator after it to push it.
  if (!current.empty()) out.push_back(text::fromUtf32(current));
  return out;
}

}  // namespace

Decision decide(std::string_view text, bool echoProne) {
  const auto words = tokens(text);
  for (const auto& w : words)
    if (negativeTokens().contains(w)) return Decision::deny;
  for (const auto& w : words)
    if (affirmativeTokens().contains(w)) return Decision::affirm;
  // The pairs come last, so "don't do it" has already denied. "Go ahead!" gives "go", "ahead" and
  // affirms, or stays ambiguous when echo-prone; single affirmative words ignore that flag.
  for (const auto& [first, second] : kConsentBigrams)
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
      if (words[i] == first && words[i + 1] == second) return echoProne ? Decision::ambiguous : Decision::affirm;
  return Decision::ambiguous;
}

}  // namespace kestro::VoiceConfirmation
