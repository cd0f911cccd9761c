#include "core/text/grapheme_count.h"

#include <unicode/uchar.h>
#include <unicode/ucpmap.h>
#include <unicode/uset.h>
#include <unicode/utf8.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestro::text::detail {
namespace {

// Grapheme cluster break classes, and a flag for Extended_Pictographic.
enum Gcb : std::uint8_t {
  Other,
  CR,
  LF,
  Control,
  Extend,
  ZWJ,
  RegionalIndicator,
  Prepend,
  SpacingMark,
  L,
  V,
  T,
  LV,
  LVT,
  // A virama: ICU joins consonants across it (conjuncts), a rule this counter leaves to ICU.
  Complex,
};
constexpr std::uint8_t kPictographic = 0x80;
constexpr std::uint8_t kClassMask = 0x7F;

Gcb fromIcu(std::uint32_t value) {
  switch (value) {
    case U_GCB_OTHER: return Other;
    case U_GCB_CR: return CR;
    case U_GCB_LF: return LF;
    case U_GCB_CONTROL: return Control;
    case U_GCB_EXTEND: return Extend;
    case U_GCB_ZWJ: return ZWJ;
    case U_GCB_REGIONAL_INDICATOR: return RegionalIndicator;
    case U_GCB_PREPEND: return Prepend;
    case U_GCB_SPACING_MARK: return SpacingMark;
    case U_GCB_L: return L;
    case U_GCB_V: return V;
    case U_GCB_T: return T;
    case U_GCB_LV: return LV;
    case U_GCB_LVT: return LVT;
    default: return Complex;  // classes of older Unicode versions: let ICU decide
  }
}

// One byte per code point of the Basic Multilingual Plane (64 KB, one load for the common
// case), and a two-stage table for the other planes: 256-code-point blocks, identical blocks
// stored once.
struct Table {
  std::vector<std::uint8_t> bmp;
  std::vector<std::uint16_t> blockOf;  // code point >> 8 -> block number
  std::vector<std::uint8_t> blocks;    // block number * 256 + (code point & 0xFF) -> class | flag
  bool ok = false;
};

const Table& table() {
  static const Table* built = [] {
    auto* t = new Table();
    std::vector<std::uint8_t> flat(0x110000, Other);
    UErrorCode status = U_ZERO_ERROR;
    const UCPMap* map = u_getIntPropertyMap(UCHAR_GRAPHEME_CLUSTER_BREAK, &status);
    if (U_FAILURE(status) || map == nullptr) return t;
    for (UChar32 start = 0; start <= 0x10FFFF;) {
      std::uint32_t value = 0;
      const UChar32 end = ucpmap_getRange(map, start, UCPMAP_RANGE_NORMAL, 0, nullptr, nullptr, &value);
      if (end < start) break;
      std::memset(flat.data() + start, fromIcu(value), static_cast<std::size_t>(end - start + 1));
      start = end + 1;
    }
    const USet* pictographic = u_getBinaryPropertySet(UCHAR_EXTENDED_PICTOGRAPHIC, &status);
    if (U_FAILURE(status) || pictographic == nullptr) return t;
    for (int32_t i = 0, n = uset_getItemCount(pictographic); i < n; ++i) {
      UChar32 first = 0, last = 0;
      UErrorCode itemStatus = U_ZERO_ERROR;
      if (uset_getItem(pictographic, i, &first, &last, nullptr, 0, &itemStatus) != 0) continue;  // a string
      for (UChar32 c = first; c <= last; ++c) flat[c] |= kPictographic;
    }
    // Viramas (canonical combining class 9) are where ICU applies its conjunct rules.
    const UCPMap* combining = u_getIntPropertyMap(UCHAR_CANONICAL_COMBINING_CLASS, &status);
    if (U_FAILURE(status) || combining == nullptr) return t;
    for (UChar32 start = 0; start <= 0x10FFFF;) {
      std::uint32_t value = 0;
      const UChar32 end = ucpmap_getRange(combining, start, UCPMAP_RANGE_NORMAL, 0, nullptr, nullptr, &value);
      if (end < start) break;
      if (value == 9)
        for (UChar32 c = start; c <= end; ++c) flat[c] = static_cast<std::uint8_t>((flat[c] & kPictographic) | Complex);
      start = end + 1;
    }
    t->bmp.assign(flat.begin(), flat.begin() + 0x10000);
    std::map<std::string, std::uint16_t> seen;
    t->blockOf.resize(0x110000 >> 8);
    for (std::size_t b = 0; b < t->blockOf.size(); ++b) {
      std::string key(reinterpret_cast<const char*>(flat.data() + (b << 8)), 256);
      auto [it, added] = seen.emplace(std::move(key), static_cast<std::uint16_t>(seen.size()));
      if (added) t->blocks.insert(t->blocks.end(), flat.begin() + static_cast<std::ptrdiff_t>(b << 8),
                                  flat.begin() + static_cast<std::ptrdiff_t>((b + 1) << 8));
      t->blockOf[b] = it->second;
    }
    t->ok = true;
    return t;
  }();
  return *built;
}

// The rules of UAX #29 between what came before and the next code point, as a state machine.
// A state packs the class of the previous code point with the three facts the rules look back
// for; the counting loop follows a table built from this readable form once.
struct Segmenter {
  Gcb previous = Control;    // the start of text breaks before the first character, as GB4 does
  bool emojiBase = false;    // ExtPict Extend* ends at `previous`
  bool emojiZwj = false;     // ExtPict Extend* ZWJ ends at `previous`
  bool oddRegional = false;  // an odd number of regional indicators ends at `previous`

  // Answers whether a cluster starts at a code point of class `cls`.
  bool next(Gcb cls, bool pictographic) {
    bool boundary;
    if (previous == CR && cls == LF) boundary = false;                                    // GB3
    else if (previous == Control || previous == CR || previous == LF) boundary = true;     // GB4
    else if (cls == Control || cls == CR || cls == LF) boundary = true;                   // GB5
    else if (previous == L && (cls == L || cls == V || cls == LV || cls == LVT)) boundary = false;  // GB6
    else if ((previous == LV || previous == V) && (cls == V || cls == T)) boundary = false;        // GB7
    else if ((previous == LVT || previous == T) && cls == T) boundary = false;                      // GB8
    else if (cls == Extend || cls == ZWJ || cls == SpacingMark) boundary = false;         // GB9, GB9a
    else if (previous == Prepend) boundary = false;                                       // GB9b
    else if (previous == ZWJ && pictographic && emojiZwj) boundary = false;               // GB11
    else if (previous == RegionalIndicator && cls == RegionalIndicator && oddRegional) boundary = false;  // GB12, 13
    else boundary = true;                                                                  // GB999
    emojiZwj = cls == ZWJ && emojiBase;
    emojiBase = pictographic || (emojiBase && cls == Extend);
    oddRegional = cls == RegionalIndicator && !(previous == RegionalIndicator && oddRegional);
    previous = cls;
    return boundary;
  }

  std::uint8_t pack() const {
    return static_cast<std::uint8_t>(previous | (emojiBase ? 0x10 : 0) | (emojiZwj ? 0x20 : 0) |
                                     (oddRegional ? 0x40 : 0));
  }
  static Segmenter unpack(std::uint8_t state) {
    return {static_cast<Gcb>(state & 0x0F), (state & 0x10) != 0, (state & 0x20) != 0, (state & 0x40) != 0};
  }
};

// transitions[state * 32 + input]: the next state, with 0x80 set when a cluster starts. The
// input is a class with the pictographic flag as bit 4; Complex leads to the state kAbort.
constexpr std::uint8_t kAbort = 0x7F;
constexpr std::uint8_t kBoundary = 0x80;

const std::uint8_t* transitions() {
  static const auto* table = [] {
    auto* t = new std::uint8_t[128 * 32]();
    for (int state = 0; state < 128; ++state) {
      for (int input = 0; input < 32; ++input) {
        const auto cls = static_cast<Gcb>(input & 0x0F);
        if (cls == Complex || (state & 0x0F) >= Complex) {
          t[state * 32 + input] = kAbort;
          continue;
        }
        Segmenter segmenter = Segmenter::unpack(static_cast<std::uint8_t>(state));
        const bool boundary = segmenter.next(cls, (input & 0x10) != 0);
        t[state * 32 + input] = static_cast<std::uint8_t>(segmenter.pack() | (boundary ? kBoundary : 0));
      }
    }
    return t;
  }();
  return table;
}

// The table's input for a code point: class, and bit 4 for a pictograph.
std::uint8_t inputOf(std::uint8_t entry) {
  return static_cast<std::uint8_t>((entry & kClassMask) | ((entry & kPictographic) ? 0x10 : 0));
}

// Of eight bytes read little-endian, how many leading ones are printable ASCII (0x20..0x7E).
// The flags mark the high bit of each byte that is not; borrows only run upwards from a flagged
// byte, so the lowest flag is exact.
unsigned plainAsciiPrefix(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const std::uint64_t below20 = (x - ones * 0x20) & ~x & highs;
  const std::uint64_t del = x ^ (ones * 0x7F);
  const std::uint64_t isDel = (del - ones) & ~del & highs;
  const std::uint64_t flags = (x & highs) | below20 | isDel;
  return flags == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(flags)) / 8;
}

bool isPlainAscii(std::uint8_t c) { return static_cast<std::uint8_t>(c - 0x20) < 0x5F; }

}  // namespace

std::optional<std::size_t> fastGraphemeCount(std::string_view s) {
  const Table& t = table();
  if (!t.ok) return std::nullopt;
  const std::uint8_t* bmp = t.bmp.data();
  const std::uint16_t* blockOf = t.blockOf.data();
  const std::uint8_t* blocks = t.blocks.data();
  const std::uint8_t* next = transitions();
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t n = s.size();
  if constexpr (std::endian::native != std::endian::little) return std::nullopt;  // words read as little-endian
  const std::uint8_t afterPlain = Segmenter{Other}.pack();
  std::uint8_t state = Segmenter{}.pack();
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t lead = p[i];
    if (isPlainAscii(lead)) {
      // Printable ASCII is class Other and no pictograph: a cluster starts at each such
      // character, except that the first of a run joins a prepend character before it (GB9b).
      const std::size_t start = i;
      ++i;
      for (;;) {
        if (i + 8 > n) {
          while (i < n && isPlainAscii(p[i])) ++i;
          break;
        }
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        const unsigned plain = plainAsciiPrefix(word);
        i += plain;
        if (plain < 8) break;
      }
      count += i - start - ((state & 0x0F) == Prepend ? 1 : 0);
      state = afterPlain;
      continue;
    }
    std::uint8_t entry;
    if (lead < 0x80) {
      entry = lead == '\r' ? CR : lead == '\n' ? LF : Control;
      ++i;
    } else if (lead >= 0xC2 && lead < 0xE0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      entry = bmp[((lead & 0x1F) << 6) | (p[i + 1] & 0x3F)];
      i += 2;
    } else if (lead >= 0xE1 && lead < 0xED && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
      // U+1000..U+CFFF, where no lead byte admits an overlong form or a surrogate.
      entry = bmp[((lead & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F)];
      i += 3;
    } else if (lead == 0xF0 && i + 3 < n && p[i + 1] >= 0x90 && p[i + 1] < 0xC0 && (p[i + 2] & 0xC0) == 0x80 &&
               (p[i + 3] & 0xC0) == 0x80) {
      // U+10000..U+3FFFF: emoji and the other supplementary characters of everyday text.
      const UChar32 c = ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
      entry = blocks[(static_cast<std::size_t>(blockOf[c >> 8]) << 8) | (c & 0xFF)];
      i += 4;
    } else {
      UChar32 c;
      U8_NEXT(p, i, n, c);
      if (c < 0) c = 0xFFFD;  // an ill-formed sequence reads as one U+FFFD, as ICU reads it
      entry = c < 0x10000 ? bmp[c] : blocks[(static_cast<std::size_t>(blockOf[c >> 8]) << 8) | (c & 0xFF)];
    }
    const std::uint8_t step = next[state * 32 + inputOf(entry)];
    if (step == kAbort) return std::nullopt;
    count += step >> 7;
    state = step & 0x7F;
  }
  return count;
}

}  // namespace kestro::text::detail
