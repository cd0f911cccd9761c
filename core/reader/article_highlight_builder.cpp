#include "core/reader/article_highlight_builder.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "core/text/folded_search.h"
#include "core/text/text.h"

namespace kestro {

namespace {

using text::FoldedText;

struct Candidate {
  std::size_t byteStart = 0;
  std::size_t byteEnd = 0;
  std::int64_t start = 0;  // UTF-16
  std::int64_t end = 0;
  ArticleHighlightKind kind = ArticleHighlightKind::exact;
  const std::string* phrase = nullptr;
};

// UTF-16 units of the bytes [from, to) (a bad UTF-8 sequence reads as one U+FFFD, as the search
// reads it).
std::int64_t utf16Length(std::string_view s, std::size_t from, std::size_t to) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  std::int64_t units = 0;
  for (auto i = static_cast<int32_t>(from); i < static_cast<int32_t>(to);) {
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<int32_t>(to), c);
    units += c > 0xFFFF ? 2 : 1;
  }
  return units;
}

// Fills the UTF-16 positions of candidates whose byte positions are set.
void measure(std::string_view content, std::vector<Candidate>& candidates) {
  std::vector<std::size_t> offsets;
  offsets.reserve(candidates.size() * 2);
  for (const Candidate& c : candidates) {
    offsets.push_back(c.byteStart);
    offsets.push_back(c.byteEnd);
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  std::vector<std::int64_t> units(offsets.size());
  std::size_t previous = 0;
  std::int64_t count = 0;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    count += utf16Length(content, previous, offsets[i]);
    previous = offsets[i];
    units[i] = count;
  }
  auto at = [&](std::size_t byte) {
    return units[static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), byte) - offsets.begin())];
  };
  for (Candidate& c : candidates) {
    c.start = at(c.byteStart);
    c.end = at(c.byteEnd);
  }
}

void collect(const FoldedText& text, const std::vector<std::string>& phrases, ArticleHighlightKind kind,
             std::vector<Candidate>& out) {
  for (const std::string& phrase : phrases) {
    const std::string needle = text::trimmed(phrase);
    if (needle.empty()) continue;
    for (const FoldedText::Range& r : text.findAllWholeWords(needle)) out.push_back({r.begin, r.end, 0, 0, kind, &phrase});
  }
}

std::vector<Candidate> acceptedSpans(std::string_view content, const std::vector<std::string>& exactPhrases,
                                     const std::vector<std::string>& relatedPhrases) {
  if (content.empty()) return {};
  const FoldedText text(content, FoldedText::Diacritics::keep);
  std::vector<Candidate> candidates;
  collect(text, exactPhrases, ArticleHighlightKind::exact, candidates);
  collect(text, relatedPhrases, ArticleHighlightKind::related, candidates);
  measure(content, candidates);
  auto score = [](const Candidate& c) {
    return (c.end - c.start) + (c.kind == ArticleHighlightKind::exact ? 1'000'000 : 0);
  };
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    if (a.start != b.start) return a.start < b.start;
    return score(a) > score(b);
  });
  // Candidates arrive by start, so every accepted span starts no later than the next candidate:
  // the candidate overlaps one of them exactly when it starts before the furthest accepted end.
  std::vector<Candidate> accepted;
  std::int64_t furthestEnd = -1;
  for (const Candidate& c : candidates) {
    if (c.start < furthestEnd) continue;
    accepted.push_back(c);
    furthestEnd = std::max(furthestEnd, c.end);
  }
  return accepted;
}

}  // namespace

std::string HighlightedText::plainText() const {
  std::string out;
  for (const HighlightedRun& run : runs) out += run.text;
  return out;
}

HighlightedText HighlightedText::plain(std::string text) {
  HighlightedText out;
  if (!text.empty()) out.runs.push_back({std::move(text), std::nullopt});
  return out;
}

namespace ArticleHighlightBuilder {

HighlightColor background(ArticleHighlightKind kind) {
  return kind == ArticleHighlightKind::exact ? HighlightColor{0.23, 0.51, 0.96, 0.38} : HighlightColor{0.98, 0.55, 0.24, 0.34};
}

std::vector<std::pair<std::int64_t, std::int64_t>> findPhraseOccurrences(std::string_view content,
                                                                         std::string_view phrase) {
  const std::string needle = text::trimmed(phrase);
  if (needle.empty() || content.empty()) return {};
  const FoldedText text(content, FoldedText::Diacritics::keep);
  std::vector<Candidate> found;
  for (const FoldedText::Range& r : text.findAllWholeWords(needle)) found.push_back({r.begin, r.end});
  measure(content, found);
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const Candidate& c : found) out.emplace_back(c.start, c.end);
  return out;
}

std::vector<ArticleHighlightSpan> buildSpans(std::string_view content, const std::vector<std::string>& exactPhrases,
                                             const std::vector<std::string>& relatedPhrases) {
  std::vector<ArticleHighlightSpan> spans;
  for (const Candidate& c : acceptedSpans(content, exactPhrases, relatedPhrases))
    spans.push_back({c.start, c.end, c.kind, *c.phrase});
  return spans;
}

HighlightedText buildStyledText(std::string_view content, const std::vector<std::string>& exactPhrases,
                                const std::vector<std::string>& relatedPhrases) {
  HighlightedText out;
  std::size_t cursor = 0;
  for (const Candidate& c : acceptedSpans(content, exactPhrases, relatedPhrases)) {
    if (cursor < c.byteStart) out.runs.push_back({std::string(content.substr(cursor, c.byteStart - cursor)), std::nullopt});
    out.runs.push_back({std::string(content.substr(c.byteStart, c.byteEnd - c.byteStart)), c.kind});
    cursor = c.byteEnd;
  }
  if (cursor < content.size()) out.runs.push_back({std::string(content.substr(cursor)), std::nullopt});
  return out;
}

}  // namespace ArticleHighlightBuilder

}  // namespace kestro
