#pragma once
// Turns a text and the phrases of a reader analysis into highlighted text: every occurrence of
// every phrase, as a whole word and without regard to letter case (accents must match), with
// overlapping finds settled by a fixed priority: an earlier start wins; at one start an exact
// phrase beats a related one and a longer phrase a shorter one of its kind.
//
// Whole words: no word character right before the occurrence, none right after it (the
// lookarounds (?<!\w) and (?!\w)), so a phrase that begins or ends with punctuation ("etc.",
// "(see above)") is found wherever it stands alone. Positions are UTF-16 code units, as the
// panel's text widgets count them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro {

enum class ArticleHighlightKind { exact, related };

struct ArticleHighlightSpan {
  std::int64_t start = 0;  // UTF-16 code units
  std::int64_t end = 0;    // exclusive
  ArticleHighlightKind kind = ArticleHighlightKind::exact;
  std::string phrase;  // as the caller gave it, untrimmed
  friend bool operator==(const ArticleHighlightSpan&, const ArticleHighlightSpan&) = default;
};

// An sRGB colour with its opacity.
struct HighlightColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  friend bool operator==(const HighlightColor&, const HighlightColor&) = default;
};

// One run of the highlighted text: plain, or painted with the background of its kind.
struct HighlightedRun {
  std::string text;
  std::optional<ArticleHighlightKind> highlight;
  friend bool operator==(const HighlightedRun&, const HighlightedRun&) = default;
};

// The text cut into runs; their texts joined are the text, unchanged.
struct HighlightedText {
  std::vector<HighlightedRun> runs;
  std::string plainText() const;
  bool empty() const { return runs.empty(); }
  // One plain run (nothing when the text is empty).
  static HighlightedText plain(std::string text);
  friend bool operator==(const HighlightedText&, const HighlightedText&) = default;
};

namespace ArticleHighlightBuilder {

// The background of each kind: exact (0.23, 0.51, 0.96) at 0.38, related (0.98, 0.55, 0.24) at 0.34.
HighlightColor background(ArticleHighlightKind kind);

// Where the trimmed phrase stands as a whole word (case ignored), left to right, without
// overlaps; nothing for a blank phrase.
std::vector<std::pair<std::int64_t, std::int64_t>> findPhraseOccurrences(std::string_view content,
                                                                         std::string_view phrase);
// The accepted spans, sorted by start and free of overlaps (touching spans both stay).
std::vector<ArticleHighlightSpan> buildSpans(std::string_view content, const std::vector<std::string>& exactPhrases,
                                             const std::vector<std::string>& relatedPhrases);
// The text with its spans as highlighted runs.
HighlightedText buildStyledText(std::string_view content, const std::vector<std::string>& exactPhrases,
                                const std::vector<std::string>& relatedPhrases);

}  // namespace ArticleHighlightBuilder

}  // namespace kestro
