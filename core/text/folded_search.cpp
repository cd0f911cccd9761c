/*
 * Folds a text once into a flat string of comparable units and answers searches in it with byte
 * ranges of the original. The constructor builds the folded units together with tables that lead
 * from units to code points and from code points to bytes. The find methods fold the needle by the
 * same rules, search among the units, then translate a match back through those tables. The tables
 * must stay in step with one another, since the lookups index from one into the next without
 * bounds checks.
 */
#include "core/text/folded_search.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "core/text/text.h"

namespace kestro::text {

namespace {

const icu::Normalizer2* decomposition() {
  // A failed load is remembered as null for good. `withoutMarks` then still drops lone marks, but
  // precomposed letters keep their accents.
  static const icu::Normalizer2* nfd = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
  }();
  return nfd;
}

// Appends the full case folding of the code points of `units` (UTF-16).
void appendCaseFolded(const UChar* units, int32_t length, std::u32string& out) {
  UChar folded[32];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strFoldCase(folded, 32, units, length, U_FOLD_CASE_DEFAULT, &status);
  // The buffer has ample room for the decomposition of one code point; should folding fail anyway,
  // the input is appended unfolded rather than lost.
  if (U_FAILURE(status)) {
    for (int32_t i = 0; i < length;) {
      UChar32 c;
      U16_NEXT(units, i, length, c);
      out.push_back(static_cast<char32_t>(c));
    }
    return;
  }
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(folded, i, n, c);
    out.push_back(static_cast<char32_t>(c));
  }
}

// The canonical decomposition of `c` without its nonspacing marks, as UTF-16.
icu::UnicodeString withoutMarks(UChar32 c) {
  icu::UnicodeString decomposed;
  const icu::Normalizer2* nfd = decomposition();
  // A character without a decomposition stands for itself: "Ø" stays whole, while "é" becomes "e"
  // and U+0301 and loses the mark below. A lone mark leaves an empty result.
  if (nfd == nullptr || !nfd->getDecomposition(c, decomposed)) decomposed = icu::UnicodeString(c);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 d = decomposed.char32At(i);
    if (u_charType(d) != U_NON_SPACING_MARK) kept.append(d);
    i += U16_LENGTH(d);
  }
  return kept;
}

}  // namespace

bool isWordCharacter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  if (c == 0x200C || c == 0x200D) return true;
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(u);
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK ||
         type == U_DECIMAL_DIGIT_NUMBER || type == U_CONNECTOR_PUNCTUATION;
}

void appendFolded(char32_t c, FoldedText::Diacritics diacritics, std::u32string& out) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return;
  }
  const auto u = static_cast<UChar32>(c);
  // Keeping diacritics means case folding alone, with no decomposition: "É" becomes the single
  // unit "é".
  if (diacritics == FoldedText::Diacritics::keep) {
    UChar units[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, u);
    appendCaseFolded(units, length, out);
    return;
  }
  const icu::UnicodeString base = withoutMarks(u);
  std::u32string folded;
  appendCaseFolded(base.getBuffer(), base.length(), folded);
  // Folding can bring marks back ("ǰ" folds to "j" and a caron): take them off again.
  for (char32_t f : folded) {
    if (f < 0x80) {
      out.push_back(f);
      continue;
    }
    const icu::UnicodeString again = withoutMarks(static_cast<UChar32>(f));
    for (int32_t i = 0; i < again.length();) {
      const UChar32 d = again.char32At(i);
      out.push_back(static_cast<char32_t>(d));
      i += U16_LENGTH(d);
    }
  }
}

struct FoldedText::Needle {
  std::u32string units;
};

FoldedText::FoldedText(std::string_view original, Diacritics diacritics)
    : original_(original), diacritics_(diacritics) {
  folded_.reserve(original_.size());
  source_.reserve(original_.size());
  codePointBytes_.reserve(original_.size() + 1);
  firstUnit_.reserve(original_.size() + 1);
  points_.reserve(original_.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(original_.data());
  const auto length = static_cast<int32_t>(original_.size());
  for (int32_t i = 0; i < length;) {
    const auto index = static_cast<std::uint32_t>(points_.size());
    // Both entries are written before folding, so a code point that folds to nothing gets the same
    // first unit as its successor. `rangeOf` and `findAllWholeWords` recognise dropped marks by
    // that equality.
    codePointBytes_.push_back(static_cast<std::uint32_t>(i));
    firstUnit_.push_back(static_cast<std::uint32_t>(folded_.size()));
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    points_.push_back(static_cast<char32_t>(c));
    const std::size_t before = folded_.size();
    appendFolded(static_cast<char32_t>(c), diacritics_, folded_);
    // One entry for each unit produced: in "Straße" both units of "ß" point to code point 4.
    source_.insert(source_.end(), folded_.size() - before, index);
  }
  // The closing entries let the lookups read one past the last code point, as an exclusive end or
  // as `last + 1`, without a special case.
  codePointBytes_.push_back(static_cast<std::uint32_t>(original_.size()));
  firstUnit_.push_back(static_cast<std::uint32_t>(folded_.size()));
}

FoldedText::Needle FoldedText::fold(std::string_view needle) const {
  Needle folded;
  for (char32_t c : toUtf32(needle)) appendFolded(c, diacritics_, folded.units);
  return folded;
}

std::optional<std::pair<std::size_t, std::size_t>> FoldedText::findUnits(const std::u32string& needle,
                                                                         std::size_t fromUnit) const {
  if (needle.empty()) return std::nullopt;
  const std::u32string_view haystack(folded_);
  for (std::size_t at = haystack.find(needle, fromUnit); at != std::u32string_view::npos;
       at = haystack.find(needle, at + 1)) {
    const std::size_t end = at + needle.size();
    // Both edges must fall between code points. For "s" in "Straße", units 4 and 5 share source 4:
    // the first fails at its end, the second at its start.
    const bool startsWhole = at == 0 || source_[at - 1] != source_[at];
    const bool endsWhole = end == folded_.size() || source_[end] != source_[end - 1];
    if (startsWhole && endsWhole) return std::make_pair(at, end);
  }
  return std::nullopt;
}

FoldedText::Range FoldedText::rangeOf(std::size_t beginUnit, std::size_t endUnit) const {
  const std::size_t first = source_[beginUnit];
  std::size_t last = source_[endUnit - 1] + 1;
  // Marks that folded away after the match belong to its last character.
  while (last < points_.size() && firstUnit_[last] == firstUnit_[last + 1]) ++last;
  return {codePointBytes_[first], codePointBytes_[last]};
}

std::size_t FoldedText::unitAtOrAfterByte(std::size_t byte) const {
  // A byte inside a character moves on to the next one: in "é solar" byte 1 leads to code point 1,
  // the space.
  const auto it = std::lower_bound(codePointBytes_.begin(), codePointBytes_.end(), byte);
  // Past the text's end there is nothing to find (the tables end with the end itself).
  if (it == codePointBytes_.end()) return folded_.size();
  return firstUnit_[static_cast<std::size_t>(it - codePointBytes_.begin())];
}

std::optional<FoldedText::Range> FoldedText::find(std::string_view needle, std::size_t fromByte) const {
  const Needle folded = fold(needle);
  const auto match = findUnits(folded.units, unitAtOrAfterByte(fromByte));
  if (!match) return std::nullopt;
  return rangeOf(match->first, match->second);
}

std::vector<FoldedText::Range> FoldedText::findAll(std::string_view needle) const {
  const Needle folded = fold(needle);
  std::vector<Range> ranges;
  // Resuming at the match's end keeps matches apart: "aa" in "aaaaa" takes units 0 to 2 and 2 to
  // 4, and the last "a" is left over.
  for (auto match = findUnits(folded.units, 0); match; match = findUnits(folded.units, match->second))
    ranges.push_back(rangeOf(match->first, match->second));
  return ranges;
}

std::vector<FoldedText::Range> FoldedText::findAllWholeWords(std::string_view needle) const {
  const Needle folded = fold(needle);
  std::vector<Range> ranges;
  std::size_t from = 0;
  while (auto match = findUnits(folded.units, from)) {
    const std::size_t first = source_[match->first];
    std::size_t after = source_[match->second - 1] + 1;
    while (after < points_.size() && firstUnit_[after] == firstUnit_[after + 1]) ++after;
    // The neighbours are judged as original code points, not folded units, and `after` has already
    // stepped over dropped marks.
    const bool wordBefore = first > 0 && isWordCharacter(points_[first - 1]);
    const bool wordAfter = after < points_.size() && isWordCharacter(points_[after]);
    if (!wordBefore && !wordAfter) {
      ranges.push_back({codePointBytes_[first], codePointBytes_[after]});
      from = match->second;
    } else {
      // A rejected match gives up only its first code point, so an occurrence overlapping it can
      // still be found. In "xsolar solar" the match at unit 1 fails, the scan resumes at unit 2
      // and finds the one at 7. The check below guarantees progress, without which the loop could
      // repeat the same match.
      from = firstUnit_[first + 1];
      if (from <= match->first) from = match->first + 1;
    }
  }
  return ranges;
}

std::size_t FoldedText::characterOffset(std::size_t byteOffset) const {
  // An offset past the end counts the whole text.
  return characterCount(std::string_view(original_).substr(0, std::min(byteOffset, original_.size())));
}

}  // namespace kestro::text
