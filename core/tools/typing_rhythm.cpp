#include "core/tools/typing_rhythm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/text/text.h"

namespace kestro::TypingRhythm {
namespace {

constexpr std::array<std::string_view, 3> kRows = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};

// A character has the letter property when its first code point does (a base letter with
// combining marks is still a letter).
bool isLetter(std::string_view character) {
  if (character.empty()) return false;
  const std::u32string scalars = text::toUtf32(text::prefix(character, 1));
  return !scalars.empty() && text::isLetter(scalars.front());
}

bool isSentenceEnd(std::string_view c) { return c == "." || c == "!" || c == "?"; }

// The text as user-perceived characters.
std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    std::size_t len = text::byteOffsetOfCharacter(s, 1);
    if (len == 0) len = s.size();
    out.push_back(s.substr(0, len));
    s.remove_prefix(len);
  }
  return out;
}

struct TextCounts {
  double characters = 1;    // N, at least 1
  double sentenceEnds = 0;  // S
  double lineFeeds = 0;     // L
  double paragraphs = 1;    // P
};

TextCounts count(std::string_view s) {
  TextCounts c;
  std::size_t n = 0;
  for (std::string_view ch : characters(s)) {
    ++n;
    if (isSentenceEnd(ch)) c.sentenceEnds += 1;
    if (ch == "\n") c.lineFeeds += 1;
  }
  c.characters = static_cast<double>(std::max<std::size_t>(n, 1));
  // Pieces of the text split at every (non-overlapping) blank-line separator.
  std::size_t pieces = 1;
  for (std::size_t at = s.find("\n\n"); at != std::string_view::npos; at = s.find("\n\n", at + 2)) {
    ++pieces;
  }
  c.paragraphs = static_cast<double>(pieces);
  return c;
}

}  // namespace

bool oneBackspaceErases(std::string_view character) { return text::toUtf32(character).size() == 1; }

double keyDelay(const Pace& pace, const RandomSource& random) {
  // Box-Muller; the first draw is kept above zero so that its logarithm is finite.
  const double u1 = std::max(random(), std::numeric_limits<double>::denorm_min());
  const double u2 = random();
  const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
  return std::max(pace.meanKeyDelay + pace.stdDevKeyDelay * z, 0.005);
}

Beat beat(std::string_view character, std::optional<std::string_view> next, const Pace& pace,
          const RandomSource& random) {
  if (!isLetter(character) || !oneBackspaceErases(character)) return Beat::type();
  if (random() >= pace.typoRate) return Beat::type();
  if (next && isLetter(*next) && oneBackspaceErases(*next) && random() < 0.25) return Beat::transpose();
  std::string wrong = neighborKey(character, random);
  const int carry = std::min(static_cast<int>(std::floor(3.0 * random())) + 1, 3);
  return Beat::typo(std::move(wrong), carry);
}

std::string neighborKey(std::string_view character, const RandomSource& random) {
  const std::string lower = text::lowercased(character);
  if (lower.size() != 1) return std::string(character);
  for (std::string_view row : kRows) {
    const std::size_t i = row.find(lower[0]);
    if (i == std::string_view::npos) continue;
    std::vector<char> candidates;
    if (i > 0) candidates.push_back(row[i - 1]);
    if (i + 1 < row.size()) candidates.push_back(row[i + 1]);
    const double count = static_cast<double>(candidates.size());
    const auto pick = static_cast<std::size_t>(std::min(count - 1, std::floor(random() * count)));
    char key = candidates[pick];
    // Only upper-case forms lower-case to a different text here (A to Z, the Kelvin sign).
    if (lower != character) key = static_cast<char>(key - 'a' + 'A');
    return std::string(1, key);
  }
  return std::string(character);
}

double pauseAfter(std::string_view character, std::optional<std::string_view> previous,
                  const Pace& pace, const RandomSource& random) {
  if (character == "\n") {
    if (previous && *previous == "\n") {
      const auto& range = pace.paragraphPauseRange;
      return range.lower + (range.upper - range.lower) * random();
    }
    return pace.newlinePause;
  }
  if (isSentenceEnd(character)) return pace.sentencePause * (0.6 + 0.8 * random());
  if (character == "," || character == ";" || character == ":") {
    return pace.sentencePause * 0.3 * random();
  }
  return 0;
}

int rewriteWords(const Pace& atSentenceEnd, const RandomSource& random) {
  if (random() >= atSentenceEnd.rewriteRate) return 0;
  return static_cast<int>(std::floor(3.0 * random())) + 2;
}

std::size_t backspaceCount(int words, std::string_view typed) {
  if (words < 1) return 0;
  const std::vector<std::string_view> chars = characters(typed);
  std::size_t i = chars.size();  // characters before the scan position
  for (int w = 0; w < words; ++w) {
    while (i > 0 && chars[i - 1] == " ") --i;
    while (i > 0 && chars[i - 1] != " ") {
      if (chars[i - 1] == "\n") return 0;  // a rewrite never crosses a line break
      if (!oneBackspaceErases(chars[i - 1])) return 0;
      --i;
    }
    if (i == 0) return 0;  // the first word of the text is never removed
    --i;                   // the space that ends this word goes too
  }
  return chars.size() - i;
}

Pace Pace::fitting(std::string_view text, double minutes, const Pace& base) {
  const TextCounts c = count(text);
  const double gaps = c.paragraphs >= 2 ? c.paragraphs - 1 : 1;
  // A duration that is not a finite number (a model can pass "nan" or "inf") would stall the
  // typist for ever; it gets the shortest target instead.
  const double target = std::isfinite(minutes) ? std::max(60.0 * minutes, 30.0) : 30.0;
  const auto& range = base.paragraphPauseRange;
  const double fixed = base.sentencePause * std::max(c.sentenceEnds, 1.0) +
                       base.newlinePause * c.lineFeeds + gaps * (range.lower + range.upper) / 2;
  const double keys = 1.12 * c.characters;
  double delay = (target - fixed) / keys;

  Pace out = base;
  if (delay > slowestKeyDelay) {
    delay = slowestKeyDelay;
    // The time the slowest typing cannot fill goes into the paragraph pauses; the range's mean
    // grows by exactly `extra`.
    const double extra = std::max(target - slowestKeyDelay * keys - fixed, 0.0) / gaps;
    const double lower = range.lower + 0.7 * extra;
    out.paragraphPauseRange = {lower, std::max(range.upper + 1.3 * extra, lower)};
  }
  delay = std::clamp(delay, fastestKeyDelay, slowestKeyDelay);
  out.meanKeyDelay = delay;
  out.stdDevKeyDelay = delay / 2;
  return out;
}

double Pace::estimatedSeconds(std::string_view text) const {
  const TextCounts c = count(text);
  return 1.12 * c.characters * meanKeyDelay + sentencePause * c.sentenceEnds +
         newlinePause * c.lineFeeds +
         (std::max(c.paragraphs, 2.0) - 1) *
             (paragraphPauseRange.lower + paragraphPauseRange.upper) / 2;
}

}  // namespace kestro::TypingRhythm
