#include "core/tools/typing_rhythm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace {

using namespace TypingRhythm;

// Hands out the given draws in order and records how many were taken; running out fails the
// test, since every function here has a fixed number of draws.
class Scripted {
 public:
  explicit Scripted(std::vector<double> draws) : draws_(std::move(draws)) {}
  RandomSource source() {
    return [this] {
      if (used_ >= draws_.size()) {
        ADD_FAILURE() << "more draws taken than scripted";
        return 0.5;
      }
      return draws_[used_++];
    };
  }
  std::size_t used() const { return used_; }

 private:
  std::vector<double> draws_;
  std::size_t used_ = 0;
};

const Pace kNatural = Pace::natural();

TEST(TypingRhythm, NaturalPace) {
  EXPECT_EQ(kNatural.meanKeyDelay, 0.06);
  EXPECT_EQ(kNatural.stdDevKeyDelay, 0.03);
  EXPECT_EQ(kNatural.sentencePause, 0.32);
  EXPECT_EQ(kNatural.newlinePause, 0.5);
  EXPECT_EQ(kNatural.paragraphPauseRange, (Pace::Range{1.2, 3.0}));
  EXPECT_EQ(kNatural.typoRate, 0.012);
  EXPECT_EQ(kNatural.rewriteRate, 0.06);
}

TEST(TypingRhythm, KeyDelayIsBoxMullerWithAFloor) {
  struct Case {
    double u1, u2, expected;
  };
  const Case cases[] = {
      {std::exp(-0.5), 0.0, 0.09},   // z = 1
      {std::exp(-2.0), 0.5, 0.005},  // z = -2: 0.06 - 0.06 is raised to the floor
      {std::exp(-0.5), 0.5, 0.03},   // z = -1
      {1.0, 0.25, 0.06},             // z = 0
  };
  for (const auto& c : cases) {
    Scripted r({c.u1, c.u2});
    EXPECT_NEAR(keyDelay(kNatural, r.source()), c.expected, 1e-12) << c.u1 << " " << c.u2;
    EXPECT_EQ(r.used(), 2u);
  }
  Scripted zero({0.0, 0.0});
  const double fromZero = keyDelay(kNatural, zero.source());
  EXPECT_TRUE(std::isfinite(fromZero));
  EXPECT_GT(fromZero, 1.0);
}

TEST(TypingRhythm, BeatDrawsInItsFixedOrder) {
  struct Case {
    const char* character;
    std::optional<std::string_view> next;
    std::vector<double> draws;
    Beat expected;
  };
  const Case cases[] = {
      {"7", "a", {}, Beat::type()},
      {" ", "a", {}, Beat::type()},
      {"a", std::nullopt, {0.5}, Beat::type()},
      {"a", "b", {0.012}, Beat::type()},  // a draw equal to the rate is no typo
      {"a", "b", {0.001, 0.1}, Beat::transpose()},
      {"a", "b", {0.001, 0.25, 0.0, 0.0}, Beat::typo("s", 1)},  // no swap: neighbour, carry
      {"a", ".", {0.001, 0.9, 0.99}, Beat::typo("s", 3)},       // no letter next: no swap draw
      {"g", std::nullopt, {0.001, 0.49, 0.4}, Beat::typo("f", 2)},
      {"G", std::nullopt, {0.001, 0.5, 0.7}, Beat::typo("H", 3)},
      {"\u00E9", std::nullopt, {0.001, 0.5}, Beat::typo("\u00E9", 2)},  // no neighbour: no draw
      {"\u0416", "\u0416", {0.001, 0.1}, Beat::transpose()},            // letters of any script
      // A letter of two code points (a combining accent) is neither mistyped nor swapped in:
      // applications differ over how many Backspaces erase it.
      {"e\u0301", "a", {}, Beat::type()},
      {"a", "e\u0301", {0.001, 0.9, 0.99}, Beat::typo("s", 3)},
  };
  for (const auto& c : cases) {
    Scripted r(c.draws);
    EXPECT_EQ(beat(c.character, c.next, kNatural, r.source()), c.expected) << c.character;
    EXPECT_EQ(r.used(), c.draws.size()) << c.character;
  }
}

TEST(TypingRhythm, OneBackspaceErasesACharacterOfOneCodePoint) {
  for (const char* one : {"a", "\u00E9", "\u4F60", "\U0001F44D", "\n"}) EXPECT_TRUE(oneBackspaceErases(one)) << one;
  for (const char* several : {"e\u0301", "\U0001F44D\U0001F3FD", "\U0001F1EB\U0001F1F7", "\r\n", ""})
    EXPECT_FALSE(oneBackspaceErases(several)) << several;
}

TEST(TypingRhythm, NeighbourKeys) {
  struct Case {
    const char* character;
    double draw;
    const char* expected;
    std::size_t draws;
  };
  const Case cases[] = {
      {"q", 0.99, "w", 1}, {"p", 0.0, "o", 1}, {"m", 0.7, "n", 1}, {"a", 0.3, "s", 1},
      {"g", 0.49, "f", 1}, {"g", 0.5, "h", 1}, {"G", 0.2, "F", 1}, {"G", 0.9, "H", 1},
      {"Z", 0.9, "X", 1},  {"5", 0.5, "5", 0}, {",", 0.5, ",", 0}, {"\u00E9", 0.5, "\u00E9", 0},
  };
  for (const auto& c : cases) {
    Scripted r({c.draw});
    EXPECT_EQ(neighborKey(c.character, r.source()), c.expected) << c.character << c.draw;
    EXPECT_EQ(r.used(), c.draws) << c.character;
  }
}

TEST(TypingRhythm, PausesAfterCharacters) {
  struct Case {
    const char* character;
    std::optional<std::string_view> previous;
    std::vector<double> draws;
    double expected;
  };
  const Case cases[] = {
      {"\n", "\n", {0.5}, 2.1},
      {"\n", "\n", {0.0}, 1.2},
      {"\n", "a", {}, 0.5},
      {"\n", std::nullopt, {}, 0.5},
      {".", "a", {0.0}, 0.192},
      {"!", "a", {1.0}, 0.448},
      {"?", std::nullopt, {0.5}, 0.32},
      {",", "a", {1.0}, 0.096},
      {";", "a", {0.5}, 0.048},
      {":", "a", {0.0}, 0.0},
      {"x", "a", {}, 0.0},
      {"\r\n", "\n", {}, 0.0},  // one character, not a line feed
  };
  for (const auto& c : cases) {
    Scripted r(c.draws);
    EXPECT_NEAR(pauseAfter(c.character, c.previous, kNatural, r.source()), c.expected, 1e-12)
        << c.character;
    EXPECT_EQ(r.used(), c.draws.size());
  }
}

TEST(TypingRhythm, RewriteWords) {
  struct Case {
    std::vector<double> draws;
    int expected;
  };
  const Case cases[] = {
      {{0.05, 0.999}, 4}, {{0.05, 0.0}, 2}, {{0.0, 0.5}, 3}, {{0.06}, 0}, {{0.9}, 0}};
  for (const auto& c : cases) {
    Scripted r(c.draws);
    EXPECT_EQ(rewriteWords(kNatural, r.source()), c.expected);
    EXPECT_EQ(r.used(), c.draws.size());
  }
}

TEST(TypingRhythm, BackspaceCount) {
  struct Case {
    int words;
    const char* typed;
    std::size_t expected;
  };
  const Case cases[] = {
      {1, "hello big world", 6},
      {2, "hello big world", 10},
      {1, "hello world  ", 8},
      {1, "hello", 0},
      {2, "hello world", 0},  // would take the first word of the text
      {2, "one\ntwo three", 0},
      {1, "one\ntwo three", 6},
      {0, "a b", 0},
      {-1, "a b", 0},
      {1, "", 0},
      {1, "a\tb c", 2},                      // a tab is part of a word
      {1, "na\u00EFve caf\u00E9", 5},          // characters, not bytes
      {1, "caf\u00E9 na\u0131\u0308ve", 0},  // a character of two code points is not rewritten
      {1, "well done \U0001F44D\U0001F3FD", 0},
      {1, "\U0001F44D\U0001F3FD well done", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backspaceCount(c.words, c.typed), c.expected) << c.words << " '" << c.typed << "'";
  }
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TypingRhythm, FittingAPaceToADuration) {
  // 1000 characters: 10 sentence ends, 4 line feeds, three paragraphs.
  const std::string text = repeated("x", 294) + "..!?.." + "\n\n" + repeated("y", 340) + ".." +
                           "\n\n" + repeated("z", 352) + "..";
  ASSERT_EQ(text.size(), 1000u);
  const Pace fitted = Pace::fitting(text, 2, kNatural);
  EXPECT_NEAR(fitted.meanKeyDelay, 0.09875, 1e-12);
  EXPECT_NEAR(fitted.stdDevKeyDelay, 0.049375, 1e-12);
  EXPECT_EQ(fitted.paragraphPauseRange, kNatural.paragraphPauseRange);
  EXPECT_EQ(fitted.sentencePause, kNatural.sentencePause);
  EXPECT_EQ(fitted.typoRate, kNatural.typoRate);
  EXPECT_NEAR(fitted.estimatedSeconds(text), 120.0, 1e-9);

  const Pace slow = Pace::fitting(repeated("a", 100), 1, kNatural);
  EXPECT_EQ(slow.meanKeyDelay, 0.3);
  EXPECT_EQ(slow.stdDevKeyDelay, 0.15);
  EXPECT_NEAR(slow.paragraphPauseRange.lower, 17.986, 1e-9);
  EXPECT_NEAR(slow.paragraphPauseRange.upper, 34.174, 1e-9);

  const Pace fast = Pace::fitting(repeated("a", 5000), 0.5, kNatural);  // target raised to 30 s
  EXPECT_EQ(fast.meanKeyDelay, Pace::fastestKeyDelay);
  EXPECT_EQ(Pace::fitting(repeated("a", 5000), 0.1, kNatural).meanKeyDelay, 0.045);

  // A duration that is not a number fits the shortest target instead of stalling.
  const Pace nan = Pace::fitting("abc", std::numeric_limits<double>::quiet_NaN(), kNatural);
  EXPECT_TRUE(std::isfinite(nan.paragraphPauseRange.upper));
  EXPECT_EQ(nan, Pace::fitting("abc", 0.5, kNatural));
}

TEST(TypingRhythm, EstimatedSeconds) {
  EXPECT_NEAR(kNatural.estimatedSeconds("Hello world. Bye."), 3.8824, 1e-12);
  // An empty text still counts one key and one paragraph pause.
  EXPECT_NEAR(kNatural.estimatedSeconds(""), 1.12 * 0.06 + 2.1, 1e-12);
  // Three line feeds split into two pieces (separators do not overlap).
  EXPECT_NEAR(kNatural.estimatedSeconds("a\n\n\nb"), 1.12 * 5 * 0.06 + 3 * 0.5 + 2.1, 1e-12);
}

}  // namespace
}  // namespace kestro
