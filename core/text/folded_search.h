#pragma once
// Searching a text without regard to letter case, and by default without regard to diacritics,
// answering where each occurrence stands in the original text. The reader's phrase checks, the
// window clip around a query and the highlight builders all search this way.
//
// Folding works per code point: canonical decomposition, nonspacing marks dropped (unless
// diacritics are kept), then full Unicode case folding, the same for the text and the needle, and
// never dependent on a locale. "Café" finds "CAFE" and "cafe\u0301"; "Straße" finds "STRASSE".
// An occurrence begins and ends on whole code points of the original: a needle never matches
// half of what one character folds to ("s" is not found inside "ß"). Marks dropped after the
// last matched character belong to the occurrence, so "cafe" found in "cafe\u0301" covers the
// accent too.
//
//   const text::FoldedText article(content);
//   if (article.contains("renewable energy")) ...
//   for (text::FoldedText::Range r : article.findAll("solar")) ...  // UTF-8 byte ranges

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::text {

class FoldedText {
 public:
  enum class Diacritics { fold, keep };

  // A range of the original text in UTF-8 bytes, [begin, end).
  struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };

  // Keeps a copy of the text. Invalid UTF-8 reads as U+FFFD per bad sequence.
  explicit FoldedText(std::string_view original, Diacritics diacritics = Diacritics::fold);

  const std::string& original() const { return original_; }

  // The first occurrence that begins at or after byte `fromByte`; absent for an empty needle (or
  // one that folds to nothing) and when there is none.
  std::optional<Range> find(std::string_view needle, std::size_t fromByte = 0) const;
  bool contains(std::string_view needle) const { return find(needle).has_value(); }
  // Every occurrence, left to right, none overlapping the one before (the scan goes on after
  // each occurrence's end).
  std::vector<Range> findAll(std::string_view needle) const;
  // The same, keeping only occurrences that stand as whole words: neither the code point just
  // before nor the one just after is a word character (isWordCharacter). Where an occurrence
  // fails that test the scan goes on from its next code point, as a regular expression
  // "(?<!\w)needle(?!\w)" would.
  std::vector<Range> findAllWholeWords(std::string_view needle) const;

  // Characters (grapheme clusters) of the original before byte `offset`.
  std::size_t characterOffset(std::size_t byteOffset) const;

 private:
  struct Needle;
  Needle fold(std::string_view needle) const;
  // The first match of the folded needle whose first unit is at or after `fromUnit`, as units.
  std::optional<std::pair<std::size_t, std::size_t>> findUnits(const std::u32string& needle, std::size_t fromUnit) const;
  Range rangeOf(std::size_t beginUnit, std::size_t endUnit) const;
  std::size_t unitAtOrAfterByte(std::size_t byte) const;

  std::string original_;
  Diacritics diacritics_;
  std::u32string folded_;
  // The original's code points.
  std::u32string points_;
  // For each folded unit: the index of the original code point it came from.
  std::vector<std::uint32_t> source_;
  // For each original code point (and one past the last): its first byte.
  std::vector<std::uint32_t> codePointBytes_;
  // For each original code point: the first folded unit at or after it (one past the last: the
  // folded length).
  std::vector<std::uint32_t> firstUnit_;
};

// A word character as regular expressions count one (ICU's \w): alphabetic, a mark, a decimal
// digit, connector punctuation, or the zero-width joiner and non-joiner.
bool isWordCharacter(char32_t c);

// One code point folded as FoldedText folds (appended to `out`).
void appendFolded(char32_t c, FoldedText::Diacritics diacritics, std::u32string& out);

}  // namespace kestro::text
