/*
 * Pins the Markdown dialect, and the PDF paragraphs built from it, mostly by exact comparison of
 * block lists, HTML strings and paragraph records. The Markdown tests for blocks and inline text
 * run from tables of input and expected output. The layout tests hand Markdown to PdfBody::layout,
 * which parses it itself, so a change in the parser can fail them as well.
 */
#include "core/documents/markdown_lite.h"

#include <gtest/gtest.h>

#include "core/documents/pdf_body.h"

namespace kestro {
namespace {

using MarkdownLite::Block;

TEST(MarkdownLite, BlocksOfTheDialect) {
  struct Case {
    std::string markdown;
    std::vector<Block> blocks;
  };
  // The rows fix the edges of the dialect. Seven "#" or a bare "###" stay paragraph text, while
  // "#hashtag" is a heading without a space. "1.5 kg" and "1." are no list items, as the marker
  // needs a blank and then text. An unclosed fence runs to the end, a blank line splits a bullet
  // list in two, and a pipe line is a table only with a separator row below it.
  const Case cases[] = {
      {"", {}},
      {"# A\nB\nC\n\nD", {Block::heading(1, "A"), Block::paragraph("B C"), Block::paragraph("D")}},
      {"#hashtag", {Block::heading(1, "hashtag")}},
      {"####### x\n###", {Block::paragraph("####### x ###")}},
      {"1) one\n2) two\nthree", {Block::numbered({"one", "two"}), Block::paragraph("three")}},
      {"12) Buy milk\n1.5 kg\n1.", {Block::numbered({"Buy milk"}), Block::paragraph("1.5 kg 1.")}},
      {"\u0663. Arabic-Indic three", {Block::numbered({"Arabic-Indic three"})}},
      {"intro\n```swift\n  let a = 1\n\n```\nafter", {Block::paragraph("intro"), Block::code("  let a = 1\n"), Block::paragraph("after")}},
      {"```\n  open\nfence", {Block::code("  open\nfence")}},
      {"| a | b |\n| --- | --: |\n| 1 | 2 |", {Block::table({"a", "b"}, {{"1", "2"}})}},
      {"| a |\n| x |", {Block::paragraph("| a | | x |")}},
      {"| a |", {Block::paragraph("| a |")}},
      {"|| a | b ||\n|-|-|\n| 1 |", {Block::table({"a", "b"}, {{"1"}})}},
      {"> a\n>\n> b", {Block::quote("a  b")}},
      {"text\n- x\n* y\n+ z\n\n- w", {Block::paragraph("text"), Block::bullets({"x", "y", "z"}), Block::bullets({"w"})}},
      {"---\n***\n___", {Block::rule(), Block::rule(), Block::rule()}},
      {"a\r\nb\rc", {Block::paragraph("a b\rc")}},
  };
  // The streamed input names the failing row, since every row shares this one line.
  for (const Case& c : cases) EXPECT_EQ(MarkdownLite::parse(c.markdown), c.blocks) << c.markdown;
}

TEST(MarkdownLite, InlineMarkupIsEscapedThenTagged) {
  // Escaping comes before tagging, so the "<" inside a code span is escaped once. Asterisks
  // between digits do not open italics, and a link to another scheme than http(s) stays as typed.
  const std::pair<std::string, std::string> cases[] = {
      {"**x** and *y*", "<strong>x</strong> and <em>y</em>"},
      {"a < b & c", "a &lt; b &amp; c"},
      {"2*3*4 \"q\"", "2*3*4 \"q\""},
      {"use `a<b`", "use <code>a&lt;b</code>"},
      {"[site](ftp://x.org/a)", "[site](ftp://x.org/a)"},
      {"[site](https://x.org/a)", "<a href=\"https://x.org/a\">site</a>"},
      {"<p>hi</p>", "&lt;p&gt;hi&lt;/p&gt;"},
      // A quote in the address cannot close the attribute.
      {"[x](https://a/\"onmouseover=\"alert(1))", "<a href=\"https://a/&quot;onmouseover=&quot;alert(1\">x</a>)"},
  };
  for (const auto& [line, html] : cases) EXPECT_EQ(MarkdownLite::inlineHTML(line), html) << line;
}

TEST(MarkdownLite, WholePagesAndTheirTitles) {
  EXPECT_TRUE(MarkdownLite::looksLikeFullHTML("x <HTML lang=en>"));
  EXPECT_TRUE(MarkdownLite::looksLikeFullHTML("<!DOCTYPE html>"));
  EXPECT_FALSE(MarkdownLite::looksLikeFullHTML("<div>html</div>"));

  const std::string empty = MarkdownLite::htmlDocument("", std::nullopt);
  EXPECT_TRUE(empty.starts_with("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
                                "content=\"width=device-width, initial-scale=1\">\n<title>Document</title>\n<style>\n"
                                ":root { color-scheme: light dark; }\nbody { font-family: -apple-system, system-ui, "
                                "sans-serif; line-height: 1.6;\n       max-width: 720px;"));
  EXPECT_TRUE(empty.ends_with("a { color: #0a84ff; }\n</style>\n</head>\n<body>\n\n</body>\n</html>"));

  // The two escapes differ: the title keeps ">" while the code block turns it into "&gt;". The
  // list items written as 3 and 7 lose their numbers, so the page counts them from 1.
  const std::string page = MarkdownLite::htmlDocument("# T\n\n- a\n- b\n\n3. x\n7. y\n\n---\n\n```\n<b>\n```", "R&D <2>");
  EXPECT_NE(page.find("<title>R&amp;D &lt;2></title>"), std::string::npos);
  EXPECT_NE(page.find("<body>\n<h1>T</h1>\n<ul><li>a</li><li>b</li></ul>\n<ol><li>x</li><li>y</li></ol>\n<hr>\n"
                      "<pre><code>&lt;b&gt;</code></pre>\n</body>"),
            std::string::npos);
}

TEST(PdfBody, ParagraphsCarryTheirFontsIndentsAndSpacing) {
  using PdfBody::Font;
  using P = PdfBody::Paragraph;
  const std::vector<P> body = PdfBody::layout(
      "Intro **bold** [link](https://a.b) `x`\n\n## Sub\n\n3. a\n7. b\n\n> quoted *it*\n\n```\n  raw **\n```\n\n---",
      "Report");
  // Fields in order: text, font, size, first-line indent, indent, spacing after, line height. The
  // source numbers 3 and 7 come out as 1 and 2, and the code line keeps its "**" because code is
  // not cleaned of markup.
  const std::vector<P> expected = {
      {"Report", Font::bold, 22, 0, 0, 0, 1.0},
      {"", Font::bold, 22, 0, 0, 0, 1.0},
      {"Intro bold link x", Font::body, 12, 0, 0, 8, 1.15},
      {"Sub", Font::bold, 17, 0, 0, 6, 1.15},
      {"1.  a", Font::body, 12, 14, 14, 3, 1.15},
      {"2.  b", Font::body, 12, 14, 14, 3, 1.15},
      {"", Font::body, 12, 0, 0, 0, 1.15},
      {"quoted *it*", Font::italic, 12, 14, 14, 8, 1.15},
      {"  raw **", Font::mono, 10.5, 14, 14, 8, 1.15},
      {std::string(29 * 3, '\0'), Font::body, 12, 0, 0, 8, 1.15},
  };
  // ASSERT ends the test on a length mismatch, before the loop indexes both vectors. The loop
  // leaves out the last paragraph, the rule, whose text is compared on its own below.
  ASSERT_EQ(body.size(), expected.size());
  for (std::size_t i = 0; i + 1 < body.size(); ++i) EXPECT_EQ(body[i], expected[i]) << i;
  std::string rule;
  for (int i = 0; i < 29; ++i) rule += "\u2500";
  EXPECT_EQ(body.back().text, rule);
  // A content that opens with its own heading gets no title line.
  EXPECT_EQ(PdfBody::layout("# Own", "Report").front(), (P{"Own", Font::bold, 22, 0, 0, 12, 1.15}));
  EXPECT_TRUE(PdfBody::layout("", std::nullopt).empty());
}

TEST(PdfBody, TablesAreFixedWidthLines) {
  // "Apple" is the widest first cell, so that column is 5 + 2 = 7 wide and the second 3 + 2 = 5.
  // The short Kiwi row is filled up to the full 12.
  EXPECT_EQ(PdfBody::tableLines({"Name", "Qty"}, {{"Apple", "3"}, {"Kiwi"}}),
            (std::vector<std::string>{"Name   Qty  ", "Apple  3    ", "Kiwi        "}));
  // Widths count characters, not bytes; cells are cleaned of bold markers first.
  EXPECT_EQ(PdfBody::tableLines({"**é**", "b"}, {}), (std::vector<std::string>{"é  b  "}));
  const std::vector<PdfBody::Paragraph> body = PdfBody::layout("| Name | Qty |\n|---|---|\n| Apple | 3 |\n| Kiwi |", {});
  // One header line, two rows and the empty paragraph that follows a table.
  ASSERT_EQ(body.size(), 4u);
  EXPECT_EQ(body[0].font, PdfBody::Font::monoSemibold);
  EXPECT_EQ(body[2].text, "Kiwi" + std::string(8, ' '));
  EXPECT_EQ(body[2].size, 10);
  EXPECT_EQ(body[3].text, "");
}

}  // namespace
}  // namespace kestro
