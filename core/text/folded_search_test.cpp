/*
 * Checks the search through what a caller sees: ranges are cut out of the original text and
 * compared with the expected spelling, so a wrong fold and a wrong mapping back to bytes both
 * show. Tables of cases cover plain and whole-word search, and separate tests cover the starting
 * byte, character counts and the word-character classes.
 */
#include "core/text/folded_search.h"

#include <gtest/gtest.h>

namespace kestro::text {
namespace {

using Range = FoldedText::Range;
using Diacritics = FoldedText::Diacritics;

// The pieces of the original text that the ranges cover.
std::vector<std::string> pieces(const FoldedText& text, const std::vector<Range>& ranges) {
  std::vector<std::string> out;
  // The ranges are byte offsets, so they cut the UTF-8 string directly; an edge inside a character
  // would show as a broken piece.
  for (const Range& r : ranges) out.push_back(text.original().substr(r.begin, r.end - r.begin));
  return out;
}

TEST(FoldedText, FindsWithoutRegardToCaseOrDiacriticsAndAnswersTheOriginal) {
  struct Case {
    const char* name;
    std::string text;
    std::string needle;
    Diacritics diacritics;
    std::vector<std::string> found;
  };
  // Expected pieces carry the text's spelling, not the needle's: "STRASSE" must bring back
  // "Straße". "Øre" is passed over because "Ø" has no canonical decomposition to an "O".
  const std::vector<Case> cases = {
      {"case and accent", "Le Café, le CAFE", "cafe", Diacritics::fold, {"Café", "CAFE"}},
      {"accent in the needle", "cafe noir", "CAFÉ", Diacritics::fold, {"cafe"}},
      {"a decomposed accent belongs to the match", "cafe\u0301 noir", "cafe", Diacritics::fold, {"cafe\u0301"}},
      {"full case folding", "Die Straße", "STRASSE", Diacritics::fold, {"Straße"}},
      {"never half of a character", "Straße", "s", Diacritics::fold, {"S"}},
      {"letters without a base letter stay", "Øre and Ore", "ore", Diacritics::fold, {"Ore"}},
      {"kept accents must match", "café, cafe, CAFÉ", "Café", Diacritics::keep, {"café", "CAFÉ"}},
      {"non-overlapping, left to right", "aaaaa", "aa", Diacritics::fold, {"aa", "aa"}},
      {"after an emoji", "👍🏽 Solar", "solar", Diacritics::fold, {"Solar"}},
      {"greek final sigma", "ΟΔΟΣ οδος", "οδοσ", Diacritics::fold, {"ΟΔΟΣ", "οδος"}},
      {"an empty needle finds nothing", "text", "", Diacritics::fold, {}},
      {"a needle of marks only finds nothing", "cafe\u0301", "\u0301", Diacritics::fold, {}},
  };
  for (const Case& c : cases) {
    // The text's mode governs the needle too: with accents kept, "Café" folds to "café" and passes
    // over "cafe".
    const FoldedText text(c.text, c.diacritics);
    EXPECT_EQ(pieces(text, text.findAll(c.needle)), c.found) << c.name;
    EXPECT_EQ(text.contains(c.needle), !c.found.empty()) << c.name;
  }
}

TEST(FoldedText, FindStartsWhereAskedAndCountsCharacters) {
  const FoldedText text("👍🏽 solar and SOLAR");
  const auto first = text.find("Solar");
  ASSERT_TRUE(first);
  // The emoji and its modifier take 8 bytes and the space one, so the match begins at byte 9 with
  // 2 characters before it.
  EXPECT_EQ(text.characterOffset(first->begin), 2u);  // the emoji with its modifier is one character
  // One byte further on lies inside the first word, so the search has to go on to the second.
  const auto second = text.find("solar", first->begin + 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(text.original().substr(second->begin, 5), "SOLAR");
  EXPECT_FALSE(text.find("solar", second->begin + 1));
  EXPECT_FALSE(text.find("solar", 10'000));
}

TEST(FoldedText, WholeWordsNeedNoWordCharacterOnEitherSide) {
  struct Case {
    const char* name;
    std::string text;
    std::string needle;
    std::vector<std::string> found;
  };
  // "etc." also covers a match that ends with the text, where there is no following code point to
  // test. In "a2 a_ a" the first two are rejected for what follows them.
  const std::vector<Case> cases = {
      {"punctuation and spaces are edges", "Art. party artist the art of", "art", {"Art", "art"}},
      {"a final full stop", "apples, pears, etc.", "etc.", {"etc."}},
      {"a phrase that starts with punctuation", "say (hi) now", "(hi)", {"(hi)"}},
      {"digits and underscores are word characters", "a2 a_ a", "a", {"a"}},
      {"an accented letter is a word character", "éa a", "a", {"a"}},
      {"a failed edge moves on by one character", "xsolar solar", "solar", {"solar"}},
      {"an apostrophe is an edge", "the cat's toy", "cat", {"cat"}},
  };
  for (const Case& c : cases) {
    const FoldedText text(c.text, Diacritics::keep);
    EXPECT_EQ(pieces(text, text.findAllWholeWords(c.needle)), c.found) << c.name;
  }
}

TEST(FoldedText, WordCharactersAsRegularExpressionsCountThem) {
  // Beyond letters and ASCII digits, the row holds a combining accent, an Arabic-Indic digit and
  // the zero-width joiner. The cast makes a failure print the code point's number.
  for (char32_t c : {U'a', U'Z', U'7', U'_', U'é', U'ж', U'中', U'\u0301', U'٣', U'\u200d'}) EXPECT_TRUE(isWordCharacter(c)) << int(c);
  for (char32_t c : {U' ', U'.', U'\'', U'-', U'(', U'😀', U'\u00a0', U'’'}) EXPECT_FALSE(isWordCharacter(c)) << int(c);
}

}  // namespace
}  // namespace kestro::text
