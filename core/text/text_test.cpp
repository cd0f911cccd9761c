/*
 * Checks the text helpers against tables of literal inputs and expected outputs, so a change in
 * what counts as a character, a space or a word shows up as a named row. The inputs are mostly raw
 * UTF-8 bytes, because many cases turn on exact byte offsets or on malformed sequences that
 * ordinary text can't hold. A few sample characters are shared by the counting, cutting and
 * splitting tests. Two tests reach beyond plain calls: one runs the helpers inside exit handlers
 * in a child process, and one switches the process-wide locale and puts it back when its checks
 * are done.
 */
#include "core/text/text.h"

#include <gtest/gtest.h>

#include <optional>

#include <clocale>
#include <cmath>
#include <cstdlib>

#include <string>
#include <thread>
#include <vector>

namespace kestro::text {
namespace {

// Sequences that a byte- or code-point-based cut would split.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 👨‍👩‍👧
// Two regional indicators of four bytes each, eight bytes in all. Put next to another flag they
// form one unbroken run of indicators, which must be paired from the start of the run: a cut that
// begins pairing at the wrong one would join halves of two flags.
const std::string kFlagFR = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // 🇫🇷
const std::string kFlagDE = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // 🇩🇪
// Three bytes and two code points but one character, so byte, code point and character counts all
// differ.
const std::string kECombining = "e\xCC\x81";                      // e + U+0301
// A base emoji followed by a skin tone modifier: two code points that count as one character
// without any joiner between them.
const std::string kThumbsTone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // 👍🏽

// A thread that first cuts text while the process's exit handlers run (a log's writer finishing
// its last line as the program quits) finds the helpers whole. The handler below is registered
// before the helpers first run, so it runs after whatever they left to the exit handlers.
[[noreturn]] void cutTextOnAThreadDuringExit(bool byWords) {
  // `std::atexit` takes a plain function pointer, so the handler can't capture the parameter. A
  // static needs no capture and still holds its value when the handler runs.
  static bool cutByWords = byWords;
  // Exit work runs in reverse order of registration. Moving this below the first use of the
  // helpers would run the handler before their cleanup, and the test would no longer cover the
  // case it is for.
  std::atexit([] {
    std::string cut;
    // The thread is new, so it has no cached iterators and must set up its own during exit.
    // Joining at once keeps the captured reference to `cut` valid and ends the work before the
    // comparison. Both branches must give the same four characters, "café".
    std::thread([&cut] { cut = cutByWords ? words("caf\u00e9 au lait").at(0) : prefix("caf\u00e9 au lait", 4); }).join();
    // `_Exit` ends the process without running more handlers; calling `std::exit` again from
    // inside a handler is undefined. Code 2 means a wrong cut during exit, code 3 wrong results
    // before it.
    if (cut != "caf\u00e9") std::_Exit(2);
  });
  // Both kinds of cut, made once here, leave the helpers' exit work registered after the handler.
  if (prefix("d\u00e9j\u00e0 vu", 5) != "d\u00e9j\u00e0 " || words("d\u00e9j\u00e0 vu").size() != 2) std::_Exit(3);
  // Starts the handlers. Status 0 reaches the parent only if the handler returned normally, which
  // is what the test expects.
  std::exit(0);
}

// The threadsafe style runs the test binary again for the child, so the order of first use inside
// it is under the test's control. A plain fork would inherit whatever earlier tests had already
// set up.
TEST(TextDuringExitDeathTest, AThreadCutsTextWhileTheExitHandlersRun) {
  // Each case in a process started afresh, where nothing has used the helpers yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Characters and words are cut in separate children, so neither case can warm up the helpers for
  // the other. The empty pattern accepts any output on stderr; only the exit code decides.
  for (const bool byWords : {false, true})
    EXPECT_EXIT(cutTextOnAThreadDuringExit(byWords), ::testing::ExitedWithCode(0), "") << (byWords ? "words" : "characters");
}

TEST(Trimming, RemovesTheirOwnSetsOnly) {
  struct Case {
    std::string input;
    std::string trimmed;
    std::string trimmedWhitespace;
  };
  // The two result columns differ where a line break stands at an end. In the last row the narrow
  // trim takes the space on the left and the tab and space on the right, then stops at the line
  // feed, leaving "\n". Literals are split after some escapes because a hex escape would otherwise
  // swallow a following letter such as "a".
  const Case cases[] = {
      {"  a b  ", "a b", "a b"},
      {"\ta\t", "a", "a"},
      {"\xC2\xA0" "a\xC2\xA0", "a", "a"},                            // U+00A0 is Zs
      {"\xE2\x80\x83" "a", "a", "a"},                                // U+2003 em space
      {"\xE2\x80\xA8" "a\xE2\x80\xA8", "a", "\xE2\x80\xA8" "a\xE2\x80\xA8"},  // U+2028 is Zl
      {"\xE2\x80\xA9" "a", "a", "\xE2\x80\xA9" "a"},                 // U+2029 is Zp
      {"\xC2\x85" "a\xC2\x85", "a", "\xC2\x85" "a\xC2\x85"},         // U+0085 is a line break
      {"\r\n a \n", "a", "\r\n a \n"},
      {"\x0B\x0C" "a", "a", "\x0B\x0C" "a"},
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},  // U+200B is Cf, never trimmed
      {"a \xCC\x81", "a \xCC\x81", "a \xCC\x81"},                    // a mark is not space
      {" \xE3\x80\x80", "", ""},                                     // U+3000 ideographic space
      {"", "", ""},
      {" \n\t ", "", "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimmed(c.input), c.trimmed) << c.input;
    EXPECT_EQ(trimmedWhitespace(c.input), c.trimmedWhitespace) << c.input;
    // `trimInPlace` changes its argument, so it works on a copy and must end with the same text as
    // `trimmed`.
    std::string inPlace = c.input;
    trimInPlace(inPlace);
    EXPECT_EQ(inPlace, c.trimmed) << c.input;
  }
}

TEST(Trimming, InvalidBytesAreKeptAsReplacementCharacters) {
  // Bad bytes are not space, so they stop the trim, and each comes out as U+FFFD. The lone \xC3 is
  // a lead byte whose continuation is missing; the space after it is not part of the bad sequence
  // and is still trimmed.
  EXPECT_EQ(trimmed(" \xFF" "a\xC3 "), "\xEF\xBF\xBD" "a\xEF\xBF\xBD");
  EXPECT_EQ(trimmed("\xE2\x80"), "\xEF\xBF\xBD");  // a truncated U+2028 is not a line break
  std::string inPlace = " \xFF" "a\xC3 ";
  trimInPlace(inPlace);
  EXPECT_EQ(inPlace, "\xEF\xBF\xBD" "a\xEF\xBF\xBD");
}

TEST(Trimming, BlankMeansNothingLeftAfterTrimming) {
  EXPECT_TRUE(isBlank(""));
  EXPECT_TRUE(isBlank(" \t\r\n\xC2\xA0\xE2\x80\xA8"));
  EXPECT_FALSE(isBlank(" . "));
  // U+200B shows nothing but is a format character, not a separator, so a text holding only that
  // is not blank.
  EXPECT_FALSE(isBlank("\xE2\x80\x8B"));
}

TEST(CaseMapping, IsFullAndLocaleIndependent) {
  struct Case {
    std::string input;
    std::string lower;
    std::string upper;
  };
  // Mapping can change the length: one ß becomes two letters, and the single ligature becomes
  // "FI". Lower case leaves both as they are. The sigma row needs context, since only the last
  // letter of the word takes the final form.
  const Case cases[] = {
      {"Hello, World", "hello, world", "HELLO, WORLD"},
      {"stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "STRASSE"},           // ß upper-cases to SS
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul", "\xC4\xB0STANBUL"},    // İ -> i + U+0307
      {"I", "i", "I"},                                               // no dotless ı
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},                          // ΟΔΟΣ: final sigma
      {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},                         // ﬁ ligature
      {kFamily, kFamily, kFamily},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lowercased(c.input), c.lower) << c.input;
    EXPECT_EQ(uppercased(c.input), c.upper) << c.input;
  }
}

TEST(Characters, CountsGraphemeClusters) {
  struct Case {
    std::string input;
    std::size_t count;
  };
  // Five regional indicators in a row give three characters: two pairs and one left over. The
  // family is five code points held together by joiners and still counts once.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\r\nb", 3},  // CR LF is one character
      {"\r\n\r\n", 2},
      {kECombining, 1},
      {"caf" + kECombining, 4},
      {kFamily, 1},
      {kFlagFR + kFlagDE, 2},
      {kFlagFR + kFlagDE + "\xF0\x9F\x87\xAB", 3},  // a lone regional indicator is its own
      {kThumbsTone + "!", 2},
      {"\xED\x95\x9C\xEA\xB8\x80", 2},                              // 한글 precomposed
      {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", 1},                  // 한 as jamo
      {"\xD8\x80" "1", 1},                                          // prepend U+0600 joins a digit
      {"ab" + kECombining + "cd", 5},
      {"\xFF\xFE", 2},                                              // two bad bytes, two U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(characterCount(c.input), c.count) << c.input;
}

TEST(Characters, CutsNeverSplitACharacter) {
  const std::string s = "a" + kFamily + kFlagFR + kFlagDE + kECombining + "\r\nz";
  // The loop below computes `7 - n` in an unsigned type and has eight expected prefixes, for n
  // from 0 to 7. The assertion stops the test here if the sample no longer has seven characters.
  ASSERT_EQ(characterCount(s), 7u);
  const std::vector<std::string> expectedPrefixes = {
      "",
      "a",
      "a" + kFamily,
      "a" + kFamily + kFlagFR,
      "a" + kFamily + kFlagFR + kFlagDE,
      "a" + kFamily + kFlagFR + kFlagDE + kECombining,
      "a" + kFamily + kFlagFR + kFlagDE + kECombining + "\r\n",
      s,
  };
  // Prefix, byte offset and suffix must agree on every boundary. For n = 2 the prefix is "a" plus
  // the 18-byte family, the offset is 19, and the last five characters start at byte 19.
  for (std::size_t n = 0; n < expectedPrefixes.size(); ++n) {
    EXPECT_EQ(prefix(s, n), expectedPrefixes[n]) << n;
    EXPECT_EQ(byteOffsetOfCharacter(s, n), expectedPrefixes[n].size()) << n;
    EXPECT_EQ(suffix(s, 7 - n), s.substr(expectedPrefixes[n].size())) << n;
  }
  EXPECT_EQ(prefix(s, 100), s);
  EXPECT_EQ(suffix(s, 100), s);
  EXPECT_EQ(byteOffsetOfCharacter(s, 100), s.size());
}

TEST(Characters, AsciiNextToAMarkIsNotCutApart) {
  // The ASCII fast path must leave the last ASCII letter to ICU when a mark follows it.
  EXPECT_EQ(prefix("abe\xCC\x81x", 3), "abe\xCC\x81");
  // U+0600 attaches to the character after it, so the last character is three bytes although the
  // text ends in a plain ASCII digit. Looking only at the final byte would cut it apart.
  EXPECT_EQ(suffix("ab\xD8\x80" "1", 1), "\xD8\x80" "1");
  // CR LF is one character even in pure ASCII text, so the last two characters here are three
  // bytes.
  EXPECT_EQ(suffix("abc\r\n", 2), "c\r\n");
  EXPECT_EQ(prefix("\r\n\r\n", 1), "\r\n");
}

TEST(Characters, EveryThreadCountsAlike) {
  // Each thread segments with its own iterator; sharing one would mix up their texts.
  std::vector<std::size_t> counts(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < counts.size(); ++t) {
    // `t` is captured by value because the loop variable moves on while threads run. Each thread
    // adds only to its own element, the vector never changes size, and the counts are read after
    // all joins, so no lock is needed.
    threads.emplace_back([&counts, t] {
      std::string s;
      for (std::size_t i = 0; i <= t; ++i) s += kFamily + "x" + kFlagFR + kECombining;
      for (int round = 0; round < 200; ++round) counts[t] += characterCount(s);
    });
  }
  for (std::thread& th : threads) th.join();
  // Thread t builds t + 1 copies of a four-character group and counts it 200 times: 4 × 200 = 800
  // for the first thread, 16 × 200 = 3200 for the last.
  EXPECT_EQ(counts, (std::vector<std::size_t>{800, 1600, 2400, 3200}));
}

TEST(Characters, SliceClampsToTheText) {
  const std::string s = "x" + kFlagFR + kFlagDE + "y";
  struct Case {
    std::size_t start;
    std::size_t length;
    std::string expected;
  };
  // With start 2 and length npos, `start + length` wraps round to 1 in `std::size_t`, so an end
  // computed by a bare sum would be wrong; the row expects the whole rest. A start at or past the
  // end gives an empty text, not an error.
  const Case cases[] = {
      {0, 1, "x"},
      {1, 1, kFlagFR},
      {2, 1, kFlagDE},  // starts between two flags without re-pairing the indicators
      {2, std::string::npos, kFlagDE + "y"},
      {3, 5, "y"},
      {4, 1, ""},
      {9, 1, ""},
      {1, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(slice(s, c.start, c.length), c.expected) << c.start;
}

TEST(Characters, PrefixBytesEndsOnACharacterBoundary) {
  const std::string s = "ab" + kFamily + "c";  // the family is 18 bytes
  struct Case {
    std::size_t maxBytes;
    std::string expected;
  };
  // The family takes bytes 2 to 19, so a limit of 19 is one byte short and falls back to "ab",
  // while 20 takes it whole.
  const Case cases[] = {
      {0, ""},       {1, "a"},       {2, "ab"},           {3, "ab"},
      {19, "ab"},    {20, "ab" + kFamily}, {21, s},       {500, s},
  };
  for (const Case& c : cases) EXPECT_EQ(prefixBytes(s, c.maxBytes), c.expected) << c.maxBytes;
  // The limit falls between CR and LF, which are one character, so both are left out.
  EXPECT_EQ(prefixBytes("a\r\nb", 2), "a");
  // Three bytes would hold "abe", but the e belongs with the mark after it and the whole character
  // ends at byte 5.
  EXPECT_EQ(prefixBytes("ab" + kECombining, 3), "ab");
}

TEST(Words, SplitsOnWordBoundariesKeepingLettersAndDigits) {
  struct Case {
    std::string input;
    std::vector<std::string> words;
  };
  // An apostrophe or point inside a word keeps it whole, while runs without a letter or digit,
  // such as "--" or an emoji, give no word at all.
  const Case cases[] = {
      {"Hello, world!", {"Hello", "world"}},
      {"don't stop", {"don't", "stop"}},
      {"pi is 3.14 -- ok?", {"pi", "is", "3.14", "ok"}},
      {"caf" + kECombining + " cr\xC3\xA8me", {"caf" + kECombining, "cr\xC3\xA8me"}},
      {"  ... !!! ", {}},
      {kFamily + " hi", {"hi"}},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80",
       {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\xBC\xD0\xB8\xD1\x80"}},  // Привет мир
  };
  for (const Case& c : cases) EXPECT_EQ(words(c.input), c.words) << c.input;
}

TEST(Whitespace, SplitAndCollapseUseTheTrimmedSet) {
  const std::string s = " a\t b\xE2\x80\xA8" "c\xC2\xA0\xC2\x85" "d\n";
  EXPECT_EQ(splitWhitespace(s), (std::vector<std::string>{"a", "b", "c", "d"}));
  // The no-break space and U+0085 between c and d form one mixed run and give one space; the line
  // feed at the end gives none.
  EXPECT_EQ(collapseWhitespace(s), "a b c d");
  EXPECT_TRUE(splitWhitespace(" \n ").empty());
  EXPECT_EQ(collapseWhitespace(""), "");
}

TEST(Whitespace, DisplayLineKeepsNoControlsNoBidiAndNoLength) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t limit;
    std::string line;
  };
  // Controls turn into spaces before white space is collapsed, so BEL followed by a space leaves
  // one space. Bidi controls vanish without a gap. The limit includes the ellipsis: five
  // characters with a limit of 4 keep three and add "…", and a text exactly at the limit is not
  // cut.
  const std::vector<Case> cases = {
      {"escape sequence", "bye\x1B[2J\x1B]0;owned\x07 now", 40, "bye [2J ]0;owned now"},
      {"line breaks and C1", "one\r\ntwo\xC2\x85three\xC2\x9B" "31m", 40, "one two three 31m"},
      {"bidi overrides and isolates", "abc\xE2\x80\xAE" "fdp.exe\xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\x8F", 40, "abcfdp.exex"},
      {"invalid UTF-8", "bad\xFF" "byte", 40, "bad\xEF\xBF\xBD" "byte"},
      {"cut with an ellipsis", "abcdefghij", 5, "abcd\xE2\x80\xA6"},
      {"exactly the limit", "abcde", 5, "abcde"},
      {"a cut never splits a character", "ab" + kFamily + "cd", 4, "ab" + kFamily + "\xE2\x80\xA6"},
      {"letters and emoji stay", "caf\xC3\xA9 " + kFlagFR, 40, "caf\xC3\xA9 " + kFlagFR},
  };
  for (const Case& c : cases) EXPECT_EQ(displayLine(c.input, c.limit), c.line) << c.name;
}

TEST(Normalization, ComparesCanonicalEquivalents) {
  const std::string composed = "caf\xC3\xA9";  // é as U+00E9
  const std::string decomposed = "caf" + kECombining;
  EXPECT_EQ(nfc(decomposed), composed);
  EXPECT_EQ(nfc(composed), composed);
  EXPECT_TRUE(nfcEqual(composed, decomposed));
  EXPECT_FALSE(nfcEqual(composed, "cafe"));
  // Ordering of combining marks: a + dot below + acute equals a + acute + dot below.
  EXPECT_TRUE(nfcEqual("a\xCC\xA3\xCC\x81", "a\xCC\x81\xCC\xA3"));
  // A singleton decomposes to another character and is never composed back, so normalising changes
  // the bytes even for a text with no separate marks.
  EXPECT_EQ(nfc("\xE2\x84\xAB"), "\xC3\x85");  // the Ångström sign is a singleton
  EXPECT_EQ(nfc("\xEF\xAC\x81"), "\xEF\xAC\x81");  // compatibility forms stay
  EXPECT_EQ(nfc("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(Normalization, WithoutDiacriticsKeepsBaseLetters) {
  EXPECT_EQ(withoutDiacritics("caf\xC3\xA9"), "cafe");
  // The mark is dropped whether it came joined to its letter or separate, because decomposition
  // runs first.
  EXPECT_EQ(withoutDiacritics("caf" + kECombining), "cafe");
  EXPECT_EQ(withoutDiacritics("\xC3\x85ngstr\xC3\xB6m"), "Angstrom");
  EXPECT_EQ(withoutDiacritics("\xC3\xB8 \xC3\x9F"), "\xC3\xB8 \xC3\x9F");  // ø and ß have no mark to drop
  EXPECT_EQ(withoutDiacritics("plain text"), "plain text");
  EXPECT_EQ(withoutDiacritics("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(CodePoints, DecodeEncodeAndProperties) {
  EXPECT_EQ(toUtf32("a\xC3\xA9\xF0\x9F\x91\x8D"), (std::u32string{U'a', U'\u00E9', U'\U0001F44D'}));
  EXPECT_EQ(toUtf32("a\xE2\x82"), (std::u32string{U'a', U'\uFFFD'}));
  // \xC0 can't start any well-formed sequence, so it is bad by itself and \xAF is bad again: two
  // replacements. The truncated \xE2\x82 above is a proper beginning cut short and gives one.
  EXPECT_EQ(toUtf32("\xC0\xAF"), (std::u32string{U'\uFFFD', U'\uFFFD'}));  // overlong '/'
  EXPECT_EQ(fromUtf32(U"a\u00E9\U0001F44D"), "a\xC3\xA9\xF0\x9F\x91\x8D");
  EXPECT_EQ(fromUtf32(std::u32string{0xD800, 0x110000}), "\xEF\xBF\xBD\xEF\xBF\xBD");

  EXPECT_TRUE(isLetter(U'\u00E9'));
  EXPECT_TRUE(isLetter(U'\u4E2D'));
  EXPECT_FALSE(isLetter(U'1'));
  EXPECT_TRUE(isDigit(U'\u0663'));   // Arabic-Indic three
  EXPECT_FALSE(isDigit(U'\u00B2'));  // superscript two is No
  EXPECT_TRUE(isMark(U'\u0301'));    // combining acute (Mn)
  EXPECT_TRUE(isMark(U'\u0903'));    // Devanagari visarga (Mc)
  EXPECT_FALSE(isMark(U'e'));
  EXPECT_FALSE(isMark(U'\u2019'));
  EXPECT_TRUE(isWhitespaceOrNewline(U'\u2028'));
  EXPECT_FALSE(isWhitespace(U'\u2028'));
  EXPECT_TRUE(isWhitespace(U'\t'));
  // A value above U+10FFFF is no code point; the property helpers must answer false for it.
  EXPECT_FALSE(isWhitespace(0x110000));
}

TEST(CodePoints, Utf8Validity) {
  struct Case {
    std::string input;
    bool valid;
    std::string repaired;
  };
  // The number of replacements depends on how far the bytes could still have been valid.
  // \xF0\x9F\x91 is a good start and gives one. After \xED the byte \xA0 is not allowed, and after
  // \xF4 neither is \x90, so every byte of those rows is replaced separately, giving three and
  // four.
  const Case cases[] = {
      {"plain ascii text", true, "plain ascii text"},
      {"\xF0\x9F\x91\x8D", true, "\xF0\x9F\x91\x8D"},
      {"\xF0\x9F\x91", false, "\xEF\xBF\xBD"},             // truncated: one maximal subpart
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"abcdefgh\x80ijk", false, "abcdefgh\xEF\xBF\xBDijk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidUtf8(c.input), c.valid) << c.input;
    EXPECT_EQ(validUtf8(c.input), c.repaired) << c.input;
  }
}

TEST(CodePoints, ControlAndBidiCharacters) {
  // The NUL row passes its length, 5, because a string built from the bare literal would end at
  // the NUL and lose the "x".
  const struct {
    std::string input;
    std::string without;  // empty: nothing to take out
  } cases[] = {
      {"tab\there", "tabhere"},
      {"line\nbreak\r", "linebreak"},
      {std::string("nul\0x", 5), "nulx"},
      {"del\x7F", "del"},
      {"c1\xC2\x85", "c1"},                                    // U+0085
      {"evil\xE2\x80\xAEtxt.exe", "eviltxt.exe"},               // U+202E
      {"\xE2\x81\xA6isolate\xE2\x81\xA9", "isolate"},         // U+2066, U+2069
      {"mark\xE2\x80\x8F\xD8\x9C", "mark"},                    // U+200F, U+061C
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(holdsControlOrBidi(c.input)) << c.input;
    EXPECT_EQ(withoutControlOrBidi(c.input), c.without) << c.input;
  }
  // Letters of any script, joiners and spaces stay.
  for (const std::string kept : {"caf\xC3\xA9 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "a\xE2\x80\x8D" "b", "plain-id_1"}) {
    // Hebrew letters run right to left but are not direction controls, and U+200D is a format
    // character outside the Bidi_Control set, so both stay.
    EXPECT_FALSE(holdsControlOrBidi(kept)) << kept;
    EXPECT_EQ(withoutControlOrBidi(kept), kept);
  }
}

TEST(Ascii, ProtocolTokenHelpers) {
  // Only the bytes A to Z change. The two bytes of Ä pass through untouched, unlike in
  // `lowercased`.
  EXPECT_EQ(asciiLower("Content-TYPE \xC3\x84"), "content-type \xC3\x84");
  EXPECT_TRUE(startsWith("https://x", "https:"));
  EXPECT_FALSE(startsWith("ht", "https"));
  EXPECT_TRUE(endsWith("file.json", ".json"));
  EXPECT_FALSE(endsWith("n", ".json"));
  EXPECT_TRUE(contains("abc", ""));
  // Matches don't overlap: "aa" at the start becomes "b", the search goes on after it, and the one
  // "a" left has no match.
  EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(replaceAll("a.b.c", ".", "::"), "a::b::c");
  EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(join({}, ", "), "");
  EXPECT_EQ(split("a,,b,", ','), (std::vector<std::string>{"a", "b"}));
  // A separator at the end opens one more piece, so three commas always give four pieces when
  // empty ones are kept.
  EXPECT_EQ(split("a,,b,", ',', true), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(split("", ',', true), (std::vector<std::string>{""}));
  EXPECT_TRUE(split("", ',').empty());
}

TEST(Paths, StandardizedLexically) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // In "../a/../../b" the first ".." has nothing before it and stays, "a" is cancelled by the
  // next, and the third can't cancel a kept "..", so it stays too: "../../b". At the root the
  // surplus ".." is dropped instead. The last row shows that a component of invalid bytes is still
  // a component and can be removed.
  const Case cases[] = {
      {"/a/./b/../c/", "/a/c"},
      {"/..", "/"},
      {"/../../x", "/x"},
      {"a//b", "a/b"},
      {"/", "/"},
      {"//", "/"},
      {"/a/b/..", "/a"},
      {"/a/..", "/"},
      {"a/..", "."},
      {"./a/./", "a"},
      {"../a/../../b", "../../b"},
      {"a/../../b", "../b"},
      {"/a/...", "/a/..."},  // three dots is a name
      {"/a/.hidden/", "/a/.hidden"},
      {"", ""},
      {"/caf\xC3\xA9/\xFF/..", "/caf\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(standardizedPath(c.input), c.expected) << c.input;
}

}  // namespace
TEST(Numbers, PosixNumberReadsTheWholeTextInTheCLocale) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"42", 42},       {"-2.5", -2.5},     {"+7", 7},         {"1e3", 1000},  {"0x1A", 26},
      {"0x10", 16},     {".5", 0.5},        {"5.", 5},         {"", std::nullopt},
      {" 5", std::nullopt}, {"5 ", std::nullopt}, {"120px", std::nullopt}, {"1,5", std::nullopt},
      {"e3", std::nullopt}, {"--1", std::nullopt},
  };
  // Comparing optionals tells an absent value from a number, so a rejected text can't pass as 0.
  for (const auto& c : cases) EXPECT_EQ(posixNumber(c.text), c.value) << c.text;
  EXPECT_TRUE(std::isinf(*posixNumber("1e999")));
  EXPECT_TRUE(std::isinf(*posixNumber("-inf")));
  // NaN is not equal to itself, so it can't be a row of the table above.
  EXPECT_TRUE(std::isnan(*posixNumber("nan")));
  // A reader that relied on a terminating NUL would stop after the "1" and accept it. The view is
  // three bytes long, and the rest counts as left over.
  EXPECT_FALSE(posixNumber(std::string_view("1\0" "2", 3)).has_value());
}

TEST(Numbers, WrittenWithAPointInEveryLocaleAsPrintfWritesThemInC) {
  struct Case {
    double value;
    int digits;
    const char* fixed;    // "%.<digits>f"
    const char* general;  // "%.<digits>g"
  };
  // `digits` means decimal places in one column and significant digits in the other: 1234.5678
  // with 1 gives "1234.6" and "1e+03". The sign survives rounding to zero ("-0.000"). 2.5 is an
  // exact tie and goes to the even 2, while 2.675 is stored slightly below its written value and
  // so rounds down to 2.67.
  const Case cases[] = {
      {0.9644, 3, "0.964", "0.964"},   {1.5, 2, "1.50", "1.5"},      {3.0, 0, "3", "3"},
      {2.5, 0, "2", "2"},              {-0.0004, 3, "-0.000", "-0.0004"}, {1234.5678, 1, "1234.6", "1e+03"},
      {0.00001, 6, "0.000010", "1e-05"}, {1e21, 2, "1000000000000000000000.00", "1e+21"},
      {4.35, 15, "4.350000000000000", "4.35"}, {2.675, 2, "2.67", "2.7"},
  };
  // The same table runs once per locale; `where` names the locale in the failure message.
  const auto check = [&](const char* where) {
    for (const Case& c : cases) {
      EXPECT_EQ(fixedDecimals(c.value, c.digits), c.fixed) << where << " " << c.value;
      EXPECT_EQ(generalNumber(c.value, c.digits), c.general) << where << " " << c.value;
    }
    EXPECT_EQ(generalNumber(0.25), "0.25");
    EXPECT_EQ(fixedDecimals(std::nan(""), 2), "nan");
    EXPECT_EQ(fixedDecimals(-INFINITY, 1), "-inf");
    EXPECT_EQ(generalNumber(INFINITY), "inf");
  };
  check("C");
  // Under a comma-decimal locale printf would write "0,964"; these never do.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // When the locale is missing, `setlocale` returns null and changes nothing, so skipping here
  // leaves nothing to restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed (locales-all)";
  // Confirms that the C library really writes a comma now; without that the second pass would
  // prove no more than the first.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  check("de_DE");
  // The locale belongs to the whole process and would otherwise leak into later tests. `previous`
  // is a string copy because a later `setlocale` call may overwrite the buffer that the earlier
  // one returned.
  std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace kestro::text

namespace kestro::text {
namespace {

TEST(Characters, EndsOfEveryCharacter) {
  EXPECT_TRUE(characterEnds("").empty());
  EXPECT_EQ(characterEnds("ab\r\n"), (std::vector<std::size_t>{1, 2, 4}));
  const std::string mixed = "a" + kFamily + kECombining + "\xff" + kFlagFR;
  // The ends are 1, 19, 22, 23 and 31. The bad byte advances the offset by one, its length in the
  // input, not by the three bytes U+FFFD would take.
  EXPECT_EQ(characterEnds(mixed), (std::vector<std::size_t>{1, 1 + kFamily.size(), 1 + kFamily.size() + 3,
                                                            1 + kFamily.size() + 4, mixed.size()}));
}

TEST(Numbers, FixedDecimalsWhateverTheLocale) {
  EXPECT_EQ(fixedDecimals(0.5, 2), "0.50");
  EXPECT_EQ(fixedDecimals(1.0, 4), "1.0000");
  EXPECT_EQ(fixedDecimals(0.125, 2), "0.12");  // printf rounds the binary value half to even
  EXPECT_EQ(fixedDecimals(-2.346, 2), "-2.35");
  // Fixed notation never switches to an exponent, so the result can be long: 21 digits before the
  // point here.
  EXPECT_EQ(fixedDecimals(1e20, 1), "100000000000000000000.0");
}

TEST(Shell, AWordIsQuotedOnlyWhereTheShellWouldReadItOtherwise) {
  EXPECT_EQ(shellQuoted("/home/ann/.local/share/Kestro/browser-profile"), "/home/ann/.local/share/Kestro/browser-profile");
  EXPECT_EQ(shellQuoted("--port=9222"), "--port=9222");
  // Without the quotes an empty word would vanish from the command line and shift the arguments
  // after it.
  EXPECT_EQ(shellQuoted(""), "''");
  EXPECT_EQ(shellQuoted("/home/ann/My Files"), "'/home/ann/My Files'");
  // A single quote can't be escaped inside single quotes, so the quoting closes, writes \' and
  // opens again. The dollar sign, semicolon and backquotes need nothing more, since the shell
  // reads them literally there.
  EXPECT_EQ(shellQuoted("it's $HOME;`x`"), "'it'\\''s $HOME;`x`'");
  EXPECT_EQ(shellQuoted("~/x"), "'~/x'");  // a tilde the shell would expand
}

}  // namespace
}  // namespace kestro::text
