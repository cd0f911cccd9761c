#include "core/text/text.h"

#include <ctype.h>
#include <locale.h>
#include <stdlib.h>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "core/text/grapheme_count.h"

namespace kestro::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

const std::uint8_t* bytes(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Length of the leading run of ASCII bytes, eight at a time where possible.
std::size_t asciiPrefixLength(std::string_view s) {
  const std::uint8_t* p = bytes(s);
  const std::size_t n = s.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

bool isAscii(std::string_view s) { return asciiPrefixLength(s) == s.size(); }

// Decodes the code point at byte i and advances i past it; an ill-formed sequence answers a
// negative value and is skipped as one maximal subpart.
inline UChar32 nextCodePoint(std::string_view s, std::size_t& i) {
  const std::uint8_t* p = bytes(s);
  const std::size_t n = s.size();
  UChar32 c;
  U8_NEXT(p, i, n, c);
  return c;
}

inline bool inTrimmedSet(UChar32 c) {
  if (c < 0x80) return c == ' ' || c == '\t' || (c >= 0x0A && c <= 0x0D);
  if (c == 0x85) return true;
  const int8_t type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

inline bool inWhitespaceSet(UChar32 c) {
  if (c < 0x80) return c == ' ' || c == '\t';
  return u_charType(c) == U_SPACE_SEPARATOR;
}

// Decodes the code point that ends at byte `end` (after `floor`) and moves `end` to its start;
// answers a negative value, moving back one byte, when the bytes there are not well formed.
inline UChar32 previousCodePoint(std::string_view s, std::size_t floor, std::size_t& end) {
  const std::uint8_t* p = bytes(s);
  std::size_t start = end - 1;
  const std::size_t limit = end - floor > 4 ? end - 4 : floor;
  while (start > limit && (p[start] & 0xC0) == 0x80) --start;
  std::size_t i = start;
  const UChar32 c = nextCodePoint(s.substr(0, end), i);
  if (c >= 0 && i == end) {
    end = start;
    return c;
  }
  end -= 1;
  return -1;
}

// The [begin, end) of `s` that trimming by `pred` keeps.
template <typename Pred>
std::pair<std::size_t, std::size_t> trimRange(std::string_view s, Pred pred) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!pred(nextCodePoint(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t previous = end;
    if (!pred(previousCodePoint(s, begin, previous))) break;
    end = previous;
  }
  return {begin, end};
}

template <typename Pred>
std::string trimBy(std::string_view s, Pred pred) {
  const auto [begin, end] = trimRange(s, pred);
  return validUtf8(s.substr(begin, end - begin));
}

// ---- ICU iterators, one clone per thread -----------------------------------------------------

using BreakIteratorPtr = std::unique_ptr<icu::BreakIterator>;

// The prototypes are never destroyed: a thread that takes its first clone while the process's
// exit handlers run (a log's writer finishing its last line) would otherwise clone a freed one.
const icu::BreakIterator* characterPrototype() {
  static const icu::BreakIterator* prototype = [] {
    UErrorCode status = U_ZERO_ERROR;
    BreakIteratorPtr it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? it.release() : nullptr;
  }();
  return prototype;
}

const icu::BreakIterator* wordPrototype() {
  static const icu::BreakIterator* prototype = [] {
    UErrorCode status = U_ZERO_ERROR;
    BreakIteratorPtr it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? it.release() : nullptr;
  }();
  return prototype;
}

icu::BreakIterator* characterIterator() {
  thread_local BreakIteratorPtr it(characterPrototype() ? characterPrototype()->clone() : nullptr);
  return it.get();
}

icu::BreakIterator* wordIterator() {
  thread_local BreakIteratorPtr it(wordPrototype() ? wordPrototype()->clone() : nullptr);
  return it.get();
}

// Points an iterator at UTF-8 text without converting it, so that the boundaries it answers are
// byte offsets. The iterator keeps a shallow clone of the UText: the bytes must outlive its use.
bool attach(icu::BreakIterator& it, std::string_view s) {
  if (s.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return false;
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  utext_openUTF8(&ut, s.data(), static_cast<int64_t>(s.size()), &status);
  if (U_SUCCESS(status)) it.setText(&ut, status);
  utext_close(&ut);
  return U_SUCCESS(status);
}

// ---- grapheme clusters ------------------------------------------------------------------------
//
// Between two ASCII characters there is always a cluster boundary, except inside CR LF: every
// rule that joins characters involves a non-ASCII one (marks, joiners, prepend characters,
// regional indicators, Hangul). Such a boundary is certain whatever comes before or after it,
// so ASCII is walked byte by byte and ICU segments only the stretches between two certain
// boundaries that hold non-ASCII text. Tool output, code and logs with the odd accented word
// stay on the fast path.

struct Walk {
  std::size_t end = 0;    // byte offset after the clusters walked
  std::size_t count = 0;  // clusters walked
};

// The first certain boundary after `from`: between two ASCII bytes other than CR LF, or the end.
std::size_t nextCertainBoundary(const std::uint8_t* p, std::size_t size, std::size_t from) {
  for (std::size_t q = from + 1; q < size; ++q) {
    if (p[q] < 0x80 && p[q - 1] < 0x80 && !(p[q - 1] == '\r' && p[q] == '\n')) return q;
  }
  return size;
}

// Walks at most n clusters from the start of s, telling `onCluster` where each one ends.
template <class OnCluster>
Walk walkClusters(std::string_view s, std::size_t n, OnCluster&& onCluster) {
  const std::uint8_t* p = bytes(s);
  const std::size_t size = s.size();
  Walk w;  // w.end is always a certain boundary here
  while (w.count < n && w.end < size) {
    const std::size_t i = w.end;
    if (p[i] < 0x80) {
      const std::size_t next = i + ((p[i] == '\r' && i + 1 < size && p[i + 1] == '\n') ? 2 : 1);
      if (next == size || p[next] < 0x80) {
        w.end = next;
        ++w.count;
        onCluster(w.end);
        continue;
      }
      // A mark or joiner after this character may extend it: let ICU decide.
    }
    const std::size_t stretchEnd = nextCertainBoundary(p, size, i);
    const std::string_view stretch = s.substr(i, stretchEnd - i);
    icu::BreakIterator* it = characterIterator();
    if (it == nullptr || !attach(*it, stretch)) {
      // No ICU data: fall back to code points rather than fail.
      std::size_t k = 0;
      while (w.count < n && k < stretch.size()) {
        nextCodePoint(stretch, k);
        ++w.count;
        w.end = i + k;
        onCluster(w.end);
      }
      continue;
    }
    while (w.count < n) {
      const int32_t b = it->next();
      if (b == icu::BreakIterator::DONE) break;
      ++w.count;
      w.end = i + static_cast<std::size_t>(b);
      onCluster(w.end);
    }
  }
  return w;
}

Walk walkForward(std::string_view s, std::size_t n) {
  return walkClusters(s, n, [](std::size_t) {});
}

// Byte offset where the last n clusters of s begin (0 when s has n or fewer).
std::size_t suffixStart(std::string_view s, std::size_t n) {
  const std::uint8_t* p = bytes(s);
  std::size_t start = s.size();
  std::size_t count = 0;
  // The cluster ending at `start` is a lone ASCII character (or CR LF) when it and the byte
  // before it are ASCII; a prepend character before it could otherwise join it.
  while (count < n && start > 0 && p[start - 1] < 0x80) {
    std::size_t begin = start - 1;
    if (p[begin] == '\n' && begin > 0 && p[begin - 1] == '\r') --begin;
    if (begin > 0 && p[begin - 1] >= 0x80) break;
    start = begin;
    ++count;
  }
  if (count == n || start == 0) return start;

  const std::string_view head = s.substr(0, start);
  icu::BreakIterator* it = characterIterator();
  if (it == nullptr || !attach(*it, head)) {
    // No ICU data: fall back to code points rather than fail.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < head.size(); nextCodePoint(head, i)) starts.push_back(i);
    const std::size_t take = std::min(n - count, starts.size());
    return starts[starts.size() - take];
  }
  int32_t b = it->last();
  while (count < n && b > 0) {
    b = it->previous();
    ++count;
  }
  return b < 0 ? 0 : static_cast<std::size_t>(b);
}

// Whether any well-formed code point of the text satisfies `pred`.
template <typename Pred>
bool anyCodePoint(std::string_view s, Pred pred) {
  std::size_t i = 0;
  while (i < s.size()) {
    const UChar32 c = nextCodePoint(s, i);
    if (c >= 0 && pred(c)) return true;
  }
  return false;
}

bool containsLetterOrDigit(std::string_view piece) {
  return anyCodePoint(piece, [](UChar32 c) { return u_isalnum(c) != 0; });
}

const icu::Normalizer2* nfcNormalizer() {
  static const icu::Normalizer2* normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  return normalizer;
}

enum class Case { Lower, Upper };

std::string mapCase(std::string_view s, Case which) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out) {
      if (which == Case::Lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      if (which == Case::Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale gives the locale-independent full mappings (no Turkish or Lithuanian rules).
  if (which == Case::Lower) {
    u.toLower(icu::Locale::getRoot());
  } else {
    u.toUpper(icu::Locale::getRoot());
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

// ---- trimming ---------------------------------------------------------------------------------

std::string trimmed(std::string_view s) { return trimBy(s, inTrimmedSet); }

void trimInPlace(std::string& s) {
  const auto [begin, end] = trimRange(s, inTrimmedSet);
  if (!isValidUtf8(std::string_view(s).substr(begin, end - begin))) {
    s = validUtf8(std::string_view(s).substr(begin, end - begin));
    return;
  }
  s.erase(end);
  s.erase(0, begin);
}

std::string trimmedWhitespace(std::string_view s) { return trimBy(s, inWhitespaceSet); }

bool isBlank(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (!inTrimmedSet(nextCodePoint(s, i))) return false;
  }
  return true;
}

// ---- case -------------------------------------------------------------------------------------

std::string lowercased(std::string_view s) { return mapCase(s, Case::Lower); }

std::string uppercased(std::string_view s) { return mapCase(s, Case::Upper); }

// ---- characters -------------------------------------------------------------------------------

std::size_t detail::icuGraphemeCount(std::string_view s) {
  return walkForward(s, std::numeric_limits<std::size_t>::max()).count;
}

std::size_t characterCount(std::string_view s) {
  // The rules over a property table, at memory speed; ICU's iterator for the rare text they
  // leave to it.
  if (const std::optional<std::size_t> fast = detail::fastGraphemeCount(s)) return *fast;
  return walkForward(s, std::numeric_limits<std::size_t>::max()).count;
}

std::string prefix(std::string_view s, std::size_t n) {
  return validUtf8(s.substr(0, walkForward(s, n).end));
}

std::string suffix(std::string_view s, std::size_t n) {
  if (n == 0) return {};
  return validUtf8(s.substr(suffixStart(s, n)));
}

std::string slice(std::string_view s, std::size_t start, std::size_t length) {
  const Walk head = walkForward(s, start);
  if (head.count < start || length == 0) return {};
  // A cluster boundary found with the whole text before it is also where a walk over the rest
  // starts afresh: no joining rule reaches across a boundary.
  const std::string_view rest = s.substr(head.end);
  return validUtf8(rest.substr(0, walkForward(rest, length).end));
}

std::size_t byteOffsetOfCharacter(std::string_view s, std::size_t n) { return walkForward(s, n).end; }

std::vector<std::size_t> characterEnds(std::string_view s) {
  std::vector<std::size_t> ends;
  walkClusters(s, std::numeric_limits<std::size_t>::max(), [&ends](std::size_t end) { ends.push_back(end); });
  return ends;
}

std::string prefixBytes(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return validUtf8(s);
  if (maxBytes == 0) return {};
  const std::uint8_t* p = bytes(s);
  if (p[maxBytes] < 0x80 && p[maxBytes - 1] < 0x80 && !(p[maxBytes - 1] == '\r' && p[maxBytes] == '\n')) {
    return validUtf8(s.substr(0, maxBytes));
  }
  icu::BreakIterator* it = characterIterator();
  std::size_t cut = 0;
  if (it != nullptr && attach(*it, s)) {
    // ICU snaps an offset inside a code point to its start, so step there first.
    std::size_t at = maxBytes;
    for (int k = 0; k < 3 && at > 0 && (p[at] & 0xC0) == 0x80; ++k) --at;
    const auto offset = static_cast<int32_t>(at);
    const int32_t b = it->isBoundary(offset) ? offset : it->preceding(offset);
    cut = b < 0 ? 0 : static_cast<std::size_t>(b);
  } else {
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t next = i;
      nextCodePoint(s, next);
      if (next > maxBytes) break;
      i = next;
    }
    cut = i;
  }
  return validUtf8(s.substr(0, cut));
}

// ---- words and white space --------------------------------------------------------------------

std::vector<std::string> splitWhitespace(std::string_view s) {
  std::vector<std::string> pieces;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < s.size()) {
    const std::size_t at = i;
    const bool space = inTrimmedSet(nextCodePoint(s, i));
    if (space && start != std::string_view::npos) {
      pieces.push_back(validUtf8(s.substr(start, at - start)));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) pieces.push_back(validUtf8(s.substr(start)));
  return pieces;
}

std::vector<std::string> words(std::string_view input) {
  std::vector<std::string> out;
  const std::string clean = validUtf8(input);
  const std::string_view s = clean;
  icu::BreakIterator* it = wordIterator();
  if (it == nullptr || !attach(*it, s)) {
    // Without ICU data the best we can do is white space separation.
    for (std::string& piece : splitWhitespace(s)) {
      if (containsLetterOrDigit(piece)) out.push_back(std::move(piece));
    }
    return out;
  }
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    const std::string_view piece = s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    if (containsLetterOrDigit(piece)) out.emplace_back(piece);
  }
  return out;
}

std::string collapseWhitespace(std::string_view s) {
  // Written as it is read: no piece per word (a megabyte of prose is 200,000 words).
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  const auto flush = [&](std::size_t end) {
    if (!out.empty()) out += ' ';
    const std::string_view piece = s.substr(start, end - start);
    if (isValidUtf8(piece)) {
      out.append(piece);
    } else {
      out += validUtf8(piece);
    }
  };
  while (i < s.size()) {
    const std::size_t at = i;
    const auto lead = static_cast<unsigned char>(s[i]);
    const bool space = lead < 0x80 ? (++i, inTrimmedSet(lead)) : inTrimmedSet(nextCodePoint(s, i));
    if (space && start != std::string_view::npos) {
      flush(at);
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) flush(s.size());
  return out;
}

namespace {

// `s` with its bidi controls dropped, its control characters replaced by `control`, and what is
// not UTF-8 replaced by U+FFFD: the one walk both cleaners of a peer's text share.
std::string withControlsAs(std::string_view s, std::string_view control) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    const UChar32 c = nextCodePoint(s, i);
    if (c < 0) {
      out += kReplacement;
    } else if (u_charType(c) == U_CONTROL_CHAR) {
      out += control;
    } else if (!u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) {
      out.append(s.substr(at, i - at));
    }
  }
  return out;
}

}  // namespace

std::string displayLine(std::string_view s, std::size_t maxCharacters) {
  std::string line = collapseWhitespace(withControlsAs(s, " "));
  if (maxCharacters == 0) return {};
  if (characterCount(line) <= maxCharacters) return line;
  return prefix(line, maxCharacters - 1) + "\u2026";
}

// ---- normalisation ----------------------------------------------------------------------------

std::string nfc(std::string_view input) {
  if (isAscii(input)) return std::string(input);
  std::string repaired;
  std::string_view s = input;
  if (!isValidUtf8(s)) {
    repaired = validUtf8(s);
    s = repaired;
  }
  const icu::Normalizer2* normalizer = nfcNormalizer();
  if (normalizer == nullptr) return std::string(s);
  const icu::StringPiece piece(s.data(), static_cast<int32_t>(s.size()));
  UErrorCode status = U_ZERO_ERROR;
  if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  icu::StringByteSink<std::string> sink(&out);
  status = U_ZERO_ERROR;
  normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(s);
  return out;
}

std::string withoutDiacritics(std::string_view input) {
  if (isAscii(input)) return std::string(input);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || nfd == nullptr) return validUtf8(input);
  const std::string repaired = validUtf8(input);
  icu::UnicodeString decomposed =
      nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(repaired.data(), static_cast<int32_t>(repaired.size()))),
                     status);
  if (U_FAILURE(status)) return repaired;
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    i += U16_LENGTH(c);
  }
  std::string out;
  kept.toUTF8String(out);
  return nfc(out);
}

bool nfcEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return nfc(a) == nfc(b);
}

// ---- code points ------------------------------------------------------------------------------

std::u32string toUtf32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const UChar32 c = nextCodePoint(s, i);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  UChar32 cp = static_cast<UChar32>(c);
  if (c > 0x10FFFF || U_IS_SURROGATE(cp)) cp = 0xFFFD;
  std::uint8_t buf[4];
  std::size_t len = 0;
  U8_APPEND_UNSAFE(buf, len, cp);
  out.append(reinterpret_cast<const char*>(buf), len);
}

std::string fromUtf32(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) appendUtf8(out, c);
  return out;
}

bool isLetter(char32_t c) { return c <= 0x10FFFF && u_isalpha(static_cast<UChar32>(c)); }

bool isDigit(char32_t c) { return c <= 0x10FFFF && u_isdigit(static_cast<UChar32>(c)); }

bool isNumber(char32_t c) { return c <= 0x10FFFF && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }

bool isDefaultIgnorable(char32_t c) {
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool isMark(char32_t c) { return c <= 0x10FFFF && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

bool isWhitespaceOrNewline(char32_t c) { return c <= 0x10FFFF && inTrimmedSet(static_cast<UChar32>(c)); }

bool isWhitespace(char32_t c) { return c <= 0x10FFFF && inWhitespaceSet(static_cast<UChar32>(c)); }

char32_t codePointAt(std::string_view s, std::size_t at) {
  if (at >= s.size()) return U'\uFFFD';
  const UChar32 c = nextCodePoint(s, at);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

char32_t codePointBefore(std::string_view s, std::size_t end) {
  if (end == 0 || end > s.size()) return U'\uFFFD';
  const UChar32 c = previousCodePoint(s, 0, end);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::size_t whitespaceOrNewlineLength(std::string_view s, std::size_t at) {
  if (at >= s.size()) return 0;
  const auto lead = static_cast<unsigned char>(s[at]);
  if (lead < 0x80) return inTrimmedSet(lead) ? 1 : 0;
  std::size_t end = at;
  const UChar32 c = nextCodePoint(s, end);
  return c >= 0 && inTrimmedSet(c) ? end - at : 0;
}

bool isValidUtf8(std::string_view s) {
  const std::uint8_t* p = bytes(s);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII eight bytes at a time, then one multi-byte character.
    i += asciiPrefixLength(s.substr(i));
    if (i >= n) break;
    const std::uint8_t lead = p[i];
    if (lead >= 0xC2 && lead < 0xE0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      i += 2;  // two bytes: no overlong form from 0xC2 on
      continue;
    }
    if (nextCodePoint(s, i) < 0) return false;
  }
  return true;
}

std::string validUtf8(std::string_view s) {
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    if (nextCodePoint(s, i) < 0) {
      out += kReplacement;
    } else {
      out.append(s.substr(at, i - at));
    }
  }
  return out;
}

namespace {

bool isControlOrBidi(UChar32 c) {
  return u_charType(c) == U_CONTROL_CHAR || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}

}  // namespace

bool holdsControlOrBidi(std::string_view s) { return anyCodePoint(s, isControlOrBidi); }

std::string withoutControlOrBidi(std::string_view s) { return withControlsAs(s, ""); }

// ---- ASCII helpers ----------------------------------------------------------------------------

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (std::size_t hit = s.find(from); hit != std::string_view::npos; hit = s.find(from, pos)) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::size_t total = parts.empty() ? 0 : sep.size() * (parts.size() - 1);
  for (const std::string& part : parts) total += part.size();
  std::string out;
  out.reserve(total);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

std::vector<std::string> split(std::string_view s, char sep, bool keepEmpty) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t hit = s.find(sep, start);
    const std::string_view piece = s.substr(start, hit == std::string_view::npos ? std::string_view::npos : hit - start);
    if (keepEmpty || !piece.empty()) out.emplace_back(piece);
    if (hit == std::string_view::npos) break;
    start = hit + 1;
  }
  return out;
}

// ---- paths ------------------------------------------------------------------------------------

std::string standardizedPath(std::string_view path) {
  if (path.empty()) return {};
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);  // nothing to resolve against: a relative path keeps it
      }
      continue;  // at the root ".." stays at the root
    }
    parts.push_back(part);
  }
  std::string out;
  out.reserve(path.size());
  for (const std::string_view part : parts) {
    if (absolute || !out.empty()) out += '/';
    out.append(part);
  }
  if (out.empty()) return absolute ? "/" : ".";
  return out;
}

std::optional<double> posixNumber(std::string_view s) {
  if (s.empty() || isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
  // strtod needs a terminated string and would stop at an embedded NUL.
  if (s.find('\0') != std::string_view::npos) return std::nullopt;
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string copy(s);
  char* end = nullptr;
  const double value = strtod_l(copy.c_str(), &end, cLocale);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

namespace {

std::string numberWith(double value, std::chars_format format, int precision) {
  precision = std::clamp(precision, 0, 100);
  // Room for the 309 integer digits of the largest double, a sign, a point and the places.
  char buffer[320 + 100];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  if (error != std::errc()) return std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
  return std::string(buffer, end);
}

}  // namespace

std::string fixedDecimals(double value, int decimals) { return numberWith(value, std::chars_format::fixed, decimals); }

bool plainBool(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  if (i >= s.size()) return false;
  const char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string generalNumber(double value, int significant) {
  // As printf: a precision of 0 means one significant digit.
  return numberWith(value, std::chars_format::general, std::max(significant, 1));
}

std::string shellQuoted(std::string_view s) {
  const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./:=@%+,-").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(s);
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace kestro::text
