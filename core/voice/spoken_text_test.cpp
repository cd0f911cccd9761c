/*
 * Checks the text preparation for speech in two ways. Tables pin exact results, and hand-written
 * scanners are compared with the regular expressions that define what they must return. Those
 * comparisons cover every short text of a small alphabet and then 20,000 random longer ones. The
 * tables for trimming, capping, first sentences, forum names and source labels follow.
 */
#include <gtest/gtest.h>

#include "core/voice/sanitize_for_tts.h"
#include "core/voice/spoken_text_trimmer.h"

#include <random>

#include "core/text/regex.h"

namespace kestro {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

// Calls `visit` with every text of the alphabet's characters up to `maxLength` long.
template <typename Visit>
void forEveryText(const std::string& alphabet, int maxLength, Visit visit) {
  const auto size = static_cast<int>(alphabet.size());
  for (int length = 0; length <= maxLength; ++length) {
    // Becomes size to the power of length and must fit an int: five characters at length 8 give
    // 390,625. At length 0 it stays 1, so the empty text is visited once.
    int combinations = 1;
    for (int i = 0; i < length; ++i) combinations *= size;
    for (int n = 0; n < combinations; ++n) {
      std::string input;
      // Reads n as a number in base `size`, lowest digit first. With "[]()x", length 2 and n = 7,
      // the digits are 2 and 1, which gives "(]".
      for (int i = 0, k = n; i < length; ++i, k /= size) input += alphabet[static_cast<std::size_t>(k % size)];
      visit(input);
    }
  }
}

TEST(SanitizeForTTS, CleansTextForTheService) {
  // In "well … then" the ellipsis turns into three dots, these shrink to one, and the space before
  // it goes, leaving "well. then".
  const TextCase cases[] = {
      {"say \u201Chello\u201D now", "say hello now"},
      {"He said \"go\"", "He said go"},
      {"fast\u2014cheap", "fast - cheap"},
      {"2\u20133 days", "2 - 3 days"},
      {"wait for it\u2026", "wait for it."},
      {"Done \u2705", "Done"},
      {"well \u2026 then", "well. then"},
      {"Note:  . Next", "Note: Next"},
      {"it\u2019s 5\u2032 tall", "it's 5' tall"},
      {"a\u00A0b\u2009c\u202Fd", "a b c d"},
      {"zero\u200Bwidth\uFEFF", "zerowidth"},
      {"Hmm ... ok , sure .", "Hmm. ok, sure."},
      {"many....dots", "many.dots"},
      {"a   b", "a b"},
      {"keep \u00E9 and \u2764 text", "keep \u00E9 and \u2764 text"},  // U+2764 has no emoji presentation
      {"  \n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeForTTS(c.input), c.expected) << c.input;
}

// Code blocks and links are read once from left to right, as the regular expressions they
// replaced read them (those quadratic on "[x](" without ")" and "```" without a line end):
// the same result on every text of these characters up to eight long, and on random longer ones.
TEST(SpokenTextTrimmer, CodeBlocksAndLinksReadAsTheirRegularExpressions) {
  // A block needs a line end after its opening marks and ends at the nearest closing ones; without
  // either, the text stays as it is.
  const text::Regex fenced("```[^\\n]*\\n[\\s\\S]*?```");
  // Neither part may be empty, but the label may hold another "[": "[[a](b)" becomes "[a".
  const text::Regex link("\\[([^\\]]+?)\\]\\(([^\\)]+?)\\)");
  const auto compare = [&](const std::string& input) {
    EXPECT_EQ(SpokenTextTrimmer::removeFencedCode(input), fenced.replaceAll(input, "")) << input;
    EXPECT_EQ(SpokenTextTrimmer::replaceMarkdownLinks(input), link.replaceAll(input, "$1")) << input;
  };
  forEveryText("[]()x", 8, compare);
  // The seed is fixed and the engine's output is set by the C++ standard, so a failing text comes
  // up again on the next run. Taking remainders keeps it so, where the results of a library
  // distribution could differ between implementations.
  std::mt19937 random(31);
  const std::string alphabet = "`\n[]()x ";
  for (int n = 0; n < 20000; ++n) {
    // Gives 0 to 39 characters; the spaces are placeholders that the next loop overwrites.
    // Backticks and line ends are in this alphabet, so code blocks turn up here.
    std::string input(random() % 40, ' ');
    for (char& c : input) c = alphabet[random() % alphabet.size()];
    compare(input);
  }
}

// Addresses, inline code and emphasis are read by hand as their regular expressions read them
// (the italic ones tried a match at every position of a megabyte): the same result on every text
// of these marks up to six long, and on random longer ones with other scripts and spaces.
TEST(SpokenTextTrimmer, AddressesCodeAndEmphasisReadAsTheirRegularExpressions) {
  // Closing brackets, backticks and asterisks end an address, so Markdown marks around it are not
  // swallowed. Underscores are allowed inside, as in "my_page".
  const text::Regex url("https?://[^\\s)\\]\\}`*]+");
  const text::Regex inlineCode("`([^`]+?)`");
  // The single-mark patterns need a non-word character or the start of the text before the mark,
  // which is why "2*3*4" and "snake_case_name" stay whole. The character after the closing mark is
  // only looked at, not consumed, so the space in "*a* *b*" can also introduce the second word.
  const text::Regex emphasis[] = {text::Regex("\\*\\*([^*]+?)\\*\\*"), text::Regex("__([^_]+?)__"),
                                  text::Regex("(^|\\W)\\*([^*\\s][^*]*?)\\*(?=\\W|$)"),
                                  text::Regex("(^|\\W)_([^_\\s][^_]*?)_(?=\\W|$)")};
  const auto addresses = [&](const std::string& input) {
    std::string out;
    std::size_t copied = 0;
    for (const text::RegexMatch& match : url.allMatches(input)) {
      std::size_t end = match.byteEnd;
      while (end > match.byteStart && std::string_view(".,;:!?_").find(input[end - 1]) != std::string_view::npos) --end;
      out.append(input, copied, match.byteStart - copied);
      out += "the link";
      // Continues from the shortened end, not from the end of the match, so that the characters
      // given back are copied with the next stretch.
      copied = end;
    }
    return out + input.substr(copied);
  };
  const auto compareEmphasis = [&](const std::string& input) {
    std::string expected = input;
    // The order matters: double marks go before single ones, and each step works on the result of
    // the one before.
    expected = emphasis[0].replaceAll(expected, "$1");
    expected = emphasis[1].replaceAll(expected, "$1");
    // $1 puts back the character in front of the mark, which the pattern consumed.
    expected = emphasis[2].replaceAll(expected, "$1$2");
    expected = emphasis[3].replaceAll(expected, "$1$2");
    EXPECT_EQ(SpokenTextTrimmer::unwrapEmphasis(input), expected) << input;
    EXPECT_EQ(SpokenTextTrimmer::unwrapInlineCode(input), inlineCode.replaceAll(input, "$1")) << input;
  };
  forEveryText("*_` a.", 6, compareEmphasis);
  std::mt19937 random(59);
  // The non-ASCII pieces test what counts as a space or a word character outside ASCII, and
  // "http:/" is an address that just fails to be one.
  const std::vector<std::string> pieces = {"*", "_", "`", " ", "a", "7", ".", "?", ")", "]", "\n", "\u00A0", "\u00E9",
                                           "\u05E9", "\u0301", "\u2028", "http://", "https://", "http:/", "x/y"};
  for (int n = 0; n < 20000; ++n) {
    std::string input;
    for (int i = static_cast<int>(random() % 12); i > 0; --i) input += pieces[random() % pieces.size()];
    compareEmphasis(input);
    EXPECT_EQ(SpokenTextTrimmer::replaceBareURLs(input), addresses(input)) << input;
  }
}

TEST(SpokenTextTrimmer, StripsWhatCannotBeSpoken) {
  // The whole of trim() runs here, so line breaks left by removed marks end up as single spaces. A
  // number at the start of a line goes only as a list mark, which "2024 was good" lacks, and seven
  // "#" signs do not make a heading.
  const TextCase cases[] = {
      {"First paragraph.\n\n```swift\nlet x = 1\n```\n\nSecond paragraph.", "First paragraph. Second paragraph."},
      {"See [the docs](https://example.com/docs) now", "See the docs now"},
      {"Read https://example.com/a?b=1.", "Read the link."},
      {"(https://example.com/x) and more", "(the link) and more"},
      {"Is it https://a.com?!", "Is it the link?!"},
      // Markdown marks around an address are removed, not swallowed into it.
      {"Open `https://a.com` now", "Open the link now"},
      {"Open **https://a.com** now", "Open the link now"},
      {"Open __https://a.com__ now", "Open the link now"},
      {"Open *https://a.com/x* now", "Open the link now"},
      {"keeps https://a.com/my_page path", "keeps the link path"},
      {"Use `npm install` here", "Use npm install here"},
      {"**bold** and __also__ and *it* and _em_", "bold and also and it and em"},
      {"2*3*4 and snake_case_name", "2*3*4 and snake_case_name"},
      {"# Title\n## Sub\n- one\n* two\n+ three\n> quoted", "Title Sub one two three quoted"},
      {"1. Open the app\n12. Close it", "Open the app Close it"},
      {"2024 was good", "2024 was good"},
      {"####### seven", "####### seven"},
      {"  \t- indented bullet", "indented bullet"},
  };
  for (const auto& c : cases) EXPECT_EQ(SpokenTextTrimmer::trim(c.input, 600), c.expected) << c.input;
}

TEST(SpokenTextTrimmer, CapsToABudget) {
  // At 12 the cut stays inside "wonderful", where the last space would leave only 5 characters. At
  // 17 it moves back to the space after 15 and drops the stray "w". The ellipsis is not counted,
  // so the first result has 13 characters.
  EXPECT_EQ(SpokenTextTrimmer::cap("hello wonderful world", 12), "hello wonder\u2026");
  EXPECT_EQ(SpokenTextTrimmer::cap("hello wonderful world", 17), "hello wonderful\u2026");
  EXPECT_EQ(SpokenTextTrimmer::trim("short", 600), "short");
  // A budget of zero gives empty text without an ellipsis.
  EXPECT_EQ(SpokenTextTrimmer::trim("short", 0), "");
  // Characters, not bytes: five flags are five characters.
  const std::string flags = "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EE\U0001F1F9\U0001F1EA\U0001F1F8\U0001F1EC\U0001F1E7";
  // Each flag is two code points and eight bytes, and text exactly as long as the budget is left
  // uncut.
  EXPECT_EQ(SpokenTextTrimmer::cap(flags, 5), flags);
  EXPECT_EQ(SpokenTextTrimmer::cap(flags, 2), "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\u2026");
}

TEST(SpokenTextTrimmer, TakesTheFirstSentence) {
  // The dots of "vol.", "e.g.", "Mr." and "2.5" do not end a sentence. Text without an ending
  // comes back whole, and a leading stop counts as a sentence by itself.
  const TextCase cases[] = {
      {"The vol. 2 release shipped. More soon.", "The vol. 2 release shipped."},
      {"Version 2.5 is out! Try it.", "Version 2.5 is out!"},
      {"Use e.g. this one. Then stop.", "Use e.g. this one."},
      {"Ask Mr. Smith? Yes.", "Ask Mr. Smith?"},
      {"no ending at all", "no ending at all"},
      {". Leading stop", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(SpokenTextTrimmer::takeFirstSentence(c.input), c.expected) << c.input;
  // Unlike takeFirstSentence, this strips the markup as well; text that is nothing but a code
  // block therefore leaves an empty result.
  EXPECT_EQ(SpokenTextTrimmer::firstSentence("**Done.** Next step follows.", 100), "Done.");
  EXPECT_EQ(SpokenTextTrimmer::firstSentence("```\ncode\n```", 100), "");
}

TEST(SpokenTextTrimmer, RewritesForumNames) {
  // The one-letter name in "r/a" is left alone, and so is a name inside an address. Hyphens and
  // underscores belong to a user's name.
  const TextCase cases[] = {
      {"try r/cooking", "try the cooking subreddit"},
      {"(u/night_owl)", "(the user night_owl)"},
      {"r/a", "r/a"},
      {"https://reddit.com/r/cooking", "https://reddit.com/r/cooking"},
      {"u/night-owl said", "the user night-owl said"},
  };
  for (const auto& c : cases) EXPECT_EQ(SpokenTextTrimmer::speakableIdentifiers(c.input), c.expected) << c.input;
}

TEST(SpokenTextTrimmer, NamesSources) {
  // Labels are trimmed before they are compared, so " Docs " and "Docs" count once, in the place
  // of the first.
  EXPECT_EQ(SpokenTextTrimmer::sourceLabelsLine({" Docs ", "", "Forum", "Docs"}), "I listed sources on Docs and Forum below.");
  EXPECT_EQ(SpokenTextTrimmer::sourceLabelsLine({"A"}), "I listed a source on A below.");
  EXPECT_EQ(SpokenTextTrimmer::sourceLabelsLine({"A", "B", "C"}), "I listed sources on A, B, and C below.");
  // At most three labels are named; the fourth and fifth become "others".
  EXPECT_EQ(SpokenTextTrimmer::sourceLabelsLine({"A", "B", "C", "D", "E"}), "I listed sources on A, B, C, and others below.");
  // When only blank labels are given, there is no sentence at all.
  EXPECT_EQ(SpokenTextTrimmer::sourceLabelsLine({" ", ""}), "");
}

}  // namespace
}  // namespace kestro
