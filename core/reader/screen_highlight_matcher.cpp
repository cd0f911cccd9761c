/*
 * Finds phrases in a line of screen text and settles which phrase gets which stretch. The line is
 * folded once and searched for each item; an occurrence counts only if the code points on both
 * sides are neither letters nor numbers. When a whole phrase is not there, runs of its words are
 * tried. Hits are then claimed in item order and finally sorted by position.
 */
#include "core/reader/screen_highlight_matcher.h"

#include <algorithm>
#include <array>

#include "core/text/text.h"

namespace kestro::ScreenHighlightMatcher {

namespace {

// The code point whose bytes end right before `byte`, or the one that starts at `byte`.
char32_t pointBefore(std::string_view s, std::size_t byte) {
  // `byte` must be at least 1; wordBoundedRanges tests for the line's start before calling. The
  // walk back passes continuation bytes and spans at most 4 bytes, the longest UTF-8 sequence.
  std::size_t start = byte - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && byte - start < 4) --start;
  const std::u32string point = text::toUtf32(s.substr(start, byte - start));
  return point.empty() ? U'\uFFFD' : point.back();
}

char32_t pointAt(std::string_view s, std::size_t byte) {
  // `byte` must lie inside the string, which the caller's test against the line's size ensures.
  std::size_t end = byte + 1;
  while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80 && end - byte < 4) ++end;
  const std::u32string point = text::toUtf32(s.substr(byte, end - byte));
  return point.empty() ? U'\uFFFD' : point.front();
}

bool isLetterOrNumber(char32_t c) { return text::isLetter(c) || text::isNumber(c); }

// With half-open ranges, [0, 2) and [2, 5) touch without overlapping. An empty range overlaps
// nothing.
bool overlap(const Range& a, const Range& b) {
  if (a.begin == a.end || b.begin == b.end) return false;
  return a.begin < b.end && b.begin < a.end;
}

std::string joinWords(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::string joined;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) joined += ' ';
    joined += words[i];
  }
  return joined;
}

}  // namespace

bool isBoilerplateLine(std::string_view line) {
  std::size_t begin = 0, end = line.size();
  while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
  while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  const std::string lowered = text::lowercased(line.substr(begin, end - begin));
  if (lowered.empty()) return true;
  static constexpr std::array<std::string_view, 9> kPrefixes = {
      "photo:", "photo credit", "image:", "image credit", "credit:", "source:", "\u00A9", "getty", "courtesy of"};
  // Prefixes are compared with the lowercased line, so entries in the table must be lowercase.
  for (std::string_view prefix : kPrefixes)
    if (text::startsWith(lowered, prefix)) return true;
  if (text::contains(lowered, "cc-by") || text::contains(lowered, "creative commons")) return true;
  // "photo " alone also opens ordinary text such as "photo shoot schedule", so the word "credit"
  // is asked for too.
  if (text::startsWith(lowered, "photo ")) return text::contains(lowered, "credit");
  return false;
}

// For "aa aa" in "aa aa aa" the hits are [0, 5) and [3, 8): the search resumes at byte 1, not at
// 5, which would miss the second.
std::vector<Range> wordBoundedRanges(std::string_view phrase, const text::FoldedText& line) {
  std::vector<Range> found;
  if (phrase.empty()) return found;
  const std::string& s = line.original();
  std::size_t from = 0;
  while (from < s.size()) {
    const std::optional<Range> hit = line.find(phrase, from);
    if (!hit) break;
    const bool startsWhole = hit->begin == 0 || !isLetterOrNumber(pointBefore(s, hit->begin));
    const bool endsWhole = hit->end >= s.size() || !isLetterOrNumber(pointAt(s, hit->end));
    if (startsWhole && endsWhole) found.push_back(*hit);
    if (hit->end >= s.size()) break;
    // Overlapping occurrences count too: go on one character after this one's start.
    from = hit->begin + 1;
    while (from < s.size() && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) ++from;
  }
  return found;
}

std::vector<Range> wordBoundedRanges(std::string_view phrase, std::string_view line) {
  return wordBoundedRanges(phrase, text::FoldedText(line));
}

std::vector<Range> ranges(std::string_view phrase, const text::FoldedText& line) {
  const std::string trimmed = text::trimmed(phrase);
  // Counts characters rather than bytes, so a single accented letter is refused as well.
  if (text::characterCount(trimmed) < 2) return {};
  std::vector<Range> whole = wordBoundedRanges(trimmed, line);
  if (!whole.empty()) return whole;

  // Wrapped across screen lines: the longest runs of three or more consecutive words here.
  const std::vector<std::string> words = text::splitWhitespace(trimmed);
  // A phrase of three words has only itself as a window, and that has just failed.
  if (words.size() < 4) return {};
  std::vector<Range> runs;
  // The window is words [s, e), and e is at least s + 3 at the top of each pass.
  std::size_t s = 0, e = 3;
  while (e <= words.size()) {
    const std::vector<Range> window = wordBoundedRanges(joinWords(words, s, e), line);
    // No hit for these three words: slide the window on by one word.
    if (window.empty()) {
      ++s;
      e = s + 3;
      continue;
    }
    Range longest = window.front();
    // Adds a word at a time while the longer text is still found; `longest` then holds the first
    // occurrence of the longest version.
    while (e < words.size()) {
      const std::vector<Range> longer = wordBoundedRanges(joinWords(words, s, e + 1), line);
      if (longer.empty()) break;
      ++e;
      longest = longer.front();
    }
    runs.push_back(longest);
    // Words of a run are not used again. With seven words and a line holding "one two three four x
    // five six seven", the first run takes words 0 to 3, the next starts at word 4, and the loop
    // ends with e at 10.
    s = e;
    e = s + 3;
  }
  return runs;
}

std::vector<Range> ranges(std::string_view phrase, std::string_view line) {
  return ranges(phrase, text::FoldedText(line));
}

std::vector<LineMatch> matches(const std::vector<BrowserHighlightInjector::PayloadItem>& items, std::string_view line) {
  const text::FoldedText folded(line);
  std::vector<Range> claimed;
  std::vector<LineMatch> out;
  for (const BrowserHighlightInjector::PayloadItem& item : items) {
    for (const Range& range : ranges(item.p, folded)) {
      // A range that overlaps a claimed one is dropped whole, not cut down to its free part.
      if (std::any_of(claimed.begin(), claimed.end(), [&](const Range& c) { return overlap(c, range); })) continue;
      claimed.push_back(range);
      out.push_back({range, std::string(item.k == BrowserHighlightInjector::kExact ? BrowserHighlightInjector::kExact
                                                                                   : BrowserHighlightInjector::kRelated)});
    }
  }
  // Claims were made in item order, while callers are promised left to right.
  std::stable_sort(out.begin(), out.end(),
                   [](const LineMatch& a, const LineMatch& b) { return a.range.begin < b.range.begin; });
  return out;
}

}  // namespace kestro::ScreenHighlightMatcher
