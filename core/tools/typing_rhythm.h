#pragma once
// The model behind human-like typing: uneven key intervals around a mean, longer pauses after
// sentences, lines and paragraphs, an occasional neighbouring-key typo or swapped pair, and now
// and then the last few words of a sentence deleted and typed again. The typing engine posts
// the keys and sleeps; this only draws the numbers and decisions.
//
// Every function takes a random source returning uniform draws in [0, 1). The order of draws
// inside each function is fixed, so a scripted source gives fixed results. "Characters" are
// user-perceived characters (UTF-8 grapheme clusters); a line feed is exactly "\n".

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

namespace TypingRhythm {

using RandomSource = std::function<double()>;

struct Pace {
  struct Range {
    double lower = 0;
    double upper = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };

  double meanKeyDelay = 0.06;           // seconds between two keys, on average
  double stdDevKeyDelay = 0.03;         // seconds
  double sentencePause = 0.32;          // base pause after a sentence end, seconds
  double newlinePause = 0.5;            // after a line break, seconds
  Range paragraphPauseRange{1.2, 3.0};  // after a blank line, drawn uniformly, seconds
  double typoRate = 0.012;              // chance that a letter is mistyped
  double rewriteRate = 0.06;            // chance that the words before a sentence end are retyped

  static constexpr double slowestKeyDelay = 0.3;
  static constexpr double fastestKeyDelay = 0.045;

  // The default pace.
  static Pace natural() { return Pace{}; }

  // A pace that types the text in about `minutes` (at least half a minute); time the slowest
  // key delay cannot absorb goes into longer paragraph pauses.
  static Pace fitting(std::string_view text, double minutes, const Pace& base);

  // The expected typing time of the text at this pace, in seconds.
  double estimatedSeconds(std::string_view text) const;

  friend bool operator==(const Pace&, const Pace&) = default;
};

// What to do for one character.
struct Beat {
  enum class Kind { type, typo, transpose };
  Kind kind = Kind::type;
  std::string wrong;  // typo: the neighbouring key typed instead
  int carry = 0;      // typo: following characters typed (1 to 3) before the correction

  static Beat type() { return {}; }
  static Beat typo(std::string wrong, int carry) { return {Kind::typo, std::move(wrong), carry}; }
  static Beat transpose() { return {Kind::transpose, {}, 0}; }
  friend bool operator==(const Beat&, const Beat&) = default;
};

// Seconds until the next key: a normal draw (two draws), never below 0.005.
double keyDelay(const Pace& pace, const RandomSource& random);

// Whether one Backspace erases the character whatever the application: it is one code point.
// Applications differ over a character of several (an emoji with its skin tone, a letter with a
// combining accent): some erase it whole, others a code point at a time. What the typist types
// only to erase again (a typo, the run carried after it, a swap, a rewritten tail) is made of
// these alone, so that its correction leaves exactly the text.
bool oneBackspaceErases(std::string_view character);

// The error decision for one character, given the character after it (absent at the end). Only
// a letter that one Backspace erases is mistyped, and swapped only with another such letter.
Beat beat(std::string_view character, std::optional<std::string_view> next, const Pace& pace,
          const RandomSource& random);

// The key directly left or right of a letter on a QWERTY keyboard, keeping upper case; any
// other character comes back unchanged without a draw.
std::string neighborKey(std::string_view character, const RandomSource& random);

// Extra seconds to wait after a character, given the one typed before it (absent at the start).
double pauseAfter(std::string_view character, std::optional<std::string_view> previous,
                  const Pace& pace, const RandomSource& random);

// At a sentence end: how many trailing words to delete and retype now (0, or 2 to 4).
int rewriteWords(const Pace& atSentenceEnd, const RandomSource& random);

// Characters to delete from the end of the typed text to remove its last `words` words with
// the space before them; 0 when that would cross a line feed, reach the start of the text or
// take a character that one Backspace may not erase.
std::size_t backspaceCount(int words, std::string_view typed);

}  // namespace TypingRhythm

}  // namespace kestro
