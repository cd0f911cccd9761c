#pragma once
// Whole-word phrase matching over the user's words. Every classifier of an ask reads it the same
// way: lower-cased, split into words of letters and numbers, and padded (words joined by single
// spaces, one space at each end), so that " phrase " found in the padded text is a whole-word hit.
// Tables are built once (function-local statics) and are immutable, so they can be shared by
// every thread.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestro {

namespace phrase_words {

// Lower-cases the text (full Unicode mapping) and answers the maximal runs of letters and numbers
// (Unicode L and N categories). Everything else separates words and is dropped; a combining mark
// stays with the word it follows (so a decomposed "é" reads as one letter).
std::vector<std::string> letterNumberWords(std::string_view text);
// The same with letters only: digits separate words too.
std::vector<std::string> letterWords(std::string_view text);
// One space, the words joined by single spaces, one space. No words gives two spaces.
std::string padded(const std::vector<std::string>& words);
// One space, the text, one space.
std::string spaced(std::string_view text);
// True when the text holds nothing but spaces and tabs (or nothing at all).
bool isOnlySpacesAndTabs(std::string_view text);

}  // namespace phrase_words

// An ordered, immutable list of phrases searched in a text.
class PhraseTable {
 public:
  enum class Match {
    WholeWords,  // the phrase with one space on each side, searched in a padded text
    Substring,   // the entry exactly as written (its own spaces included)
  };

  PhraseTable(std::initializer_list<std::string_view> phrases, Match match = Match::WholeWords);
  PhraseTable(const std::vector<std::string>& phrases, Match match = Match::WholeWords);

  // True at the first entry, in table order, found in the text.
  bool foundIn(std::string_view text) const;
  // The smallest byte position at which any entry occurs (its leading space for whole words).
  std::optional<std::size_t> firstPositionIn(std::string_view text) const;

  std::size_t size() const { return phrases_.size(); }
  const std::vector<std::string>& phrases() const { return phrases_; }

 private:
  void index();

  Match match_;
  std::vector<std::string> phrases_;  // as written
  std::vector<std::string> needles_;  // as searched
  // Whole words: the needles by the phrase's first word, so that a text is read once, word by
  // word, instead of once per phrase.
  struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const { return std::hash<std::string_view>{}(word); }
  };
  std::unordered_map<std::string, std::vector<std::size_t>, WordHash, std::equal_to<>> byFirstWord_;
};

// The first position at or after `from` where `body` occurs right after a space; the position is
// that of the space. Looks for the body itself (spaces are everywhere in a padded text, the
// body's first letter is not).
std::size_t findAfterSpace(std::string_view text, std::string_view body, std::size_t from = 0);

// An immutable set of single words.
class WordSet {
 public:
  WordSet(std::initializer_list<std::string_view> words);
  bool contains(std::string_view word) const;
  // True when any of the words is in the set.
  bool intersects(const std::vector<std::string>& words) const;
  std::size_t size() const { return words_.size(); }

 private:
  std::vector<std::string> words_;  // sorted
};

}  // namespace kestro
