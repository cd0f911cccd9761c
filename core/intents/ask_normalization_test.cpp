/*
 * Checks the shared reading of an ask in two steps: first the splitting into words and the
 * padding, then phrase matching on the padded result. The second test goes through padded for each
 * case, as the classifiers are expected to.
 */
#include "core/intents/ask_normalization.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Words = std::vector<std::string>;

TEST(AskNormalization, SplitsIntoLowerCaseWordsOfLettersAndNumbers) {
  const std::pair<const char*, Words> cases[] = {
      {"Don't open the web-site!", {"don", "t", "open", "the", "web", "site"}},
      {"What's on my screen", {"what", "s", "on", "my", "screen"}},
      {"Résumé for ÉCOLE 42 \U0001F600 now", {"résumé", "for", "école", "42", "now"}},
      {"cafe\u0301 au lait", {"cafe\u0301", "au", "lait"}},  // a combining accent stays in its word
      {"", {}},
      {" ?!  ... ", {}},
  };
  for (const auto& [ask, words] : cases) {
    SCOPED_TRACE(ask);
    EXPECT_EQ(AskNormalization::normalizedWords(ask), words);
  }
  EXPECT_EQ(AskNormalization::padded("What's on my screen"), " what s on my screen ");
  // Punctuation alone leaves no words, so just the two end spaces remain.
  EXPECT_EQ(AskNormalization::padded("?!"), "  ");
}

TEST(AskNormalization, MatchesPhrasesOnWholeWordsOnly) {
  // "clickable" and "decode again" contain the letters of a phrase but not its whole words;
  // "What's up" matches "what s" because the apostrophe splits the word.
  const PhraseTable table{"click", "code a", "what s"};
  const std::pair<const char*, bool> cases[] = {
      {"click the blue button", true},
      {"clickable", false},
      {"please code a game", true},
      {"decode again", false},
      {"What's up", true},
      {"", false},
  };
  for (const auto& [ask, expected] : cases) {
    SCOPED_TRACE(ask);
    EXPECT_EQ(AskNormalization::containsAny(AskNormalization::padded(ask), table), expected);
  }
}

}  // namespace
}  // namespace kestro
