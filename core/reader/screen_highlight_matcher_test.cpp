/*
 * Tests the line matcher and the locator that builds on it. Matcher tests compare the matched text
 * or its byte offsets; locator tests feed made-up lines with evenly spaced character boxes, so
 * expected rectangles can be worked out by hand.
 */
#include "core/reader/screen_highlight_matcher.h"

#include <gtest/gtest.h>

#include "core/reader/screen_highlight_locator.h"

namespace kestro {
namespace {

namespace Matcher = ScreenHighlightMatcher;
using Item = BrowserHighlightInjector::PayloadItem;

// The matched texts of the line, left to right.
std::vector<std::string> found(std::string_view phrase, const std::string& line) {
  // The ranges are byte offsets into the original line, so substr gives back the line's own
  // spelling, not the phrase's.
  std::vector<std::string> out;
  for (const Matcher::Range& r : Matcher::ranges(phrase, line)) out.push_back(line.substr(r.begin, r.end - r.begin));
  return out;
}

TEST(ScreenHighlightMatcher, WholeWordsIgnoringCaseAndAccents) {
  using V = std::vector<std::string>;
  // The apostrophe is neither letter nor number, so it ends the word.
  EXPECT_EQ(found("cat", "the cat's toy"), V{"cat"});
  EXPECT_EQ(found("cat", "concatenate"), V{});
  EXPECT_EQ(found("cat", "cats"), V{});
  // The accented match is 5 bytes long though the phrase has 4, so its end must come from the
  // line.
  EXPECT_EQ(found("Cafe", "café au lait"), V{"café"});
  EXPECT_EQ(found("tax credit.", "a tax credit. and the Tax Credit."), (V{"tax credit.", "Tax Credit."}));
  // Both are whole words, but a phrase of one character is below the minimum.
  EXPECT_EQ(found("x", "x marks x"), V{});
  EXPECT_EQ(found("  ", "  "), V{});
  // Overlapping occurrences are all considered.
  EXPECT_EQ(Matcher::wordBoundedRanges("aa aa", "aa aa aa").size(), 2u);
}

TEST(ScreenHighlightMatcher, WrappedPhrasesByRunsOfThreeWords) {
  using V = std::vector<std::string>;
  // Three words over two lines: nothing on either.
  EXPECT_EQ(found("the tax credit", "rules about the"), V{});
  // Only two of the phrase's words are here, and a three-word phrase gets no search by pieces.
  EXPECT_EQ(found("the tax credit", "tax credit applies"), V{});
  // Six words split three and three: both halves.
  const std::string phrase = "homeowners may claim the full credit";
  // The window starts with the first three words and cannot grow, as the line stops before "the".
  EXPECT_EQ(found(phrase, "In short, homeowners may claim"), V{"homeowners may claim"});
  // Windows starting at words 0, 1 and 2 fail; the one at word 3 fits.
  EXPECT_EQ(found(phrase, "the full credit for panels"), V{"the full credit"});
  // The longest run is taken, then the search goes on after it.
  EXPECT_EQ(found("one two three four five six seven", "one two three four x five six seven"),
            (V{"one two three four", "five six seven"}));
}

TEST(ScreenHighlightMatcher, BoilerplateLines) {
  // Covers prefixes in mixed case and after leading spaces, the marks found anywhere in a line,
  // the "photo … credit" pair, and a blank line.
  for (std::string_view line : {"Photo: staff archive", "  PHOTO: Staff", "licensed under Creative Commons",
                                "\u00A9 2024 News", "Getty Images", "photo by the author, credit: staff", " \t ",
                                "CC-BY 4.0 image", "Source: agency"})
    EXPECT_TRUE(Matcher::isBoilerplateLine(line)) << line;
  // "photography:" begins with "photo" but with neither "photo:" nor "photo ".
  for (std::string_view line : {"photo shoot schedule", "the credit applies", "photography:"})
    EXPECT_FALSE(Matcher::isBoilerplateLine(line)) << line;
}

TEST(ScreenHighlightMatcher, EarlierItemsClaimStretches) {
  const std::string line = "the tax credit covers solar panels";
  // Four items give three matches: "credit" lies inside the stretch "tax credit" already claimed.
  // "covers" comes last here yet second in the result, which shows the sorting.
  const std::vector<Item> items = {{"tax credit", "exact"}, {"credit", "related"}, {"solar", "related"},
                                   {"covers", "whatever"}};
  const std::vector<Matcher::LineMatch> matches = Matcher::matches(items, line);
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(line.substr(matches[0].range.begin, matches[0].range.end - matches[0].range.begin), "tax credit");
  EXPECT_EQ(matches[0].kind, "exact");
  // Touching the exact stretch: kept; an unknown kind is related; left to right.
  EXPECT_EQ(line.substr(matches[1].range.begin, 6), "covers");
  EXPECT_EQ(matches[1].kind, "related");
  EXPECT_EQ(line.substr(matches[2].range.begin, 5), "solar");
  // "ab" claims [0, 2), so "ab-cd" at [0, 5) is refused, while "cd" at [3, 5) is free.
  const std::vector<Matcher::LineMatch> touching = Matcher::matches({{"ab", "exact"}, {"ab-cd", "related"}, {"cd", "related"}}, "ab-cd");
  ASSERT_EQ(touching.size(), 2u);
  EXPECT_EQ(touching[1].range.begin, 3u);
}

// Gives one box per byte, while the locator pairs boxes with code points, so the text must be
// ASCII. Spaces get an empty box.
RecognizedTextLine lineAt(std::string text, double x, double y, double charWidth, double height) {
  RecognizedTextLine line{text, {x, y, charWidth * static_cast<double>(text.size()), height}, {}};
  for (std::size_t i = 0; i < text.size(); ++i)
    line.characterBoxes.push_back(text[i] == ' ' ? Rect{} : Rect{x + charWidth * static_cast<double>(i), y, charWidth, height});
  return line;
}

TEST(ScreenHighlightLocator, CharacterBoxesToScreenPoints) {
  const std::vector<Item> items = {{"tax credit", "exact"}, {"panel", "related"}};
  // A picture at twice the points of the region it shows.
  std::vector<RecognizedTextLine> lines = {lineAt("the tax credit", 20, 40, 10, 20), lineAt("Photo: tax credit", 0, 80, 10, 20)};
  RecognizedTextLine noBoxes{"a panel here", {100, 200, 240, 30}, {}};
  lines.push_back(noBoxes);
  const std::vector<ScreenHighlight> boxes =
      ScreenHighlightLocator::highlights(items, lines, {1000, 800}, {300, 100, 500, 400});
  ASSERT_EQ(boxes.size(), 2u);
  // "tax credit" begins at character 4, so at pixel 20 + 4 * 10 = 60, and its ten characters span
  // 100 pixels. Halved, that is 30 and 50, before the region's offset and the growth.
  EXPECT_EQ(boxes[0], (ScreenHighlight{{300 + 60 / 2.0 - 1.5, 100 + 20 - 1.5, 50 + 3, 10 + 3}, "exact"}));
  // No character boxes: the whole line.
  EXPECT_EQ(boxes[1], (ScreenHighlight{{350 - 1.5, 200 - 1.5, 120 + 3, 15 + 3}, "related"}));
}

TEST(ScreenHighlightLocator, StopsAtEighty) {
  const std::vector<Item> items = {{"ab", "exact"}};
  std::vector<RecognizedTextLine> many;
  // 41 lines with two matches each would give 82 rectangles, so the limit falls at the end of the
  // 40th line.
  for (int i = 0; i < 41; ++i) many.push_back(lineAt("ab ab", 0, i * 20.0, 8, 16));
  EXPECT_EQ(ScreenHighlightLocator::highlights(items, many, {100, 1000}, {0, 0, 100, 1000}).size(), 80u);
  // A picture without size gives no scale, so the result is empty even though the lines match.
  EXPECT_TRUE(ScreenHighlightLocator::highlights(items, many, {0, 0}, {0, 0, 100, 100}).empty());
}

}  // namespace
}  // namespace kestro
