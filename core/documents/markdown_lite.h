#pragma once
// The small Markdown dialect the language model writes document content in: parsed into blocks
// (for the PDF writer) and rendered as a self-contained HTML page with a fixed inline stylesheet
// (for .html files and for the page handed to the converter for RTF and Word). Pure.
//
// Blanks are the white space without line breaks (Unicode space separators and the tab);
// trimming removes blanks at both ends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::MarkdownLite {

struct Block {
  enum class Kind { heading, paragraph, bullets, numbered, code, quote, table, rule };
  Kind kind = Kind::paragraph;
  int level = 0;                               // heading: 1 to 6
  std::string text;                            // heading, paragraph, code, quote
  std::vector<std::string> items;              // bullets, numbered
  std::vector<std::string> header;             // table
  std::vector<std::vector<std::string>> rows;  // table: each row keeps its own length

  static Block heading(int level, std::string text) { return {Kind::heading, level, std::move(text), {}, {}, {}}; }
  static Block paragraph(std::string text) { return {Kind::paragraph, 0, std::move(text), {}, {}, {}}; }
  static Block bullets(std::vector<std::string> items) { return {Kind::bullets, 0, {}, std::move(items), {}, {}}; }
  static Block numbered(std::vector<std::string> items) { return {Kind::numbered, 0, {}, std::move(items), {}, {}}; }
  static Block code(std::string text) { return {Kind::code, 0, std::move(text), {}, {}, {}}; }
  static Block quote(std::string text) { return {Kind::quote, 0, std::move(text), {}, {}, {}}; }
  static Block table(std::vector<std::string> header, std::vector<std::vector<std::string>> rows) {
    return {Kind::table, 0, {}, {}, std::move(header), std::move(rows)};
  }
  static Block rule() { return {Kind::rule, 0, {}, {}, {}, {}}; }
  friend bool operator==(const Block&, const Block&) = default;
};

// True when the text contains "<html" or "<!doctype html" anywhere, in any letter case.
bool looksLikeFullHTML(std::string_view text);

// The blocks in document order. CR LF counts as one line feed; a lone CR stays in its line.
std::vector<Block> parse(std::string_view markdown);

// One line of inline text: "&", "<" and ">" escaped (quotes kept), then code spans, links to
// http(s) addresses, bold and italic as tags. A double quote inside a link's address is written
// as &quot;, so it can never end the href attribute.
std::string inlineHTML(std::string_view line);

// A complete page: the fixed head and stylesheet, the title ("Document" when absent or empty,
// with "&" and "<" escaped) and one fragment per block. No final line feed.
std::string htmlDocument(std::string_view markdown, const std::optional<std::string>& title);

// The text as the PDF writer sets it: every "**" and backtick removed and each link replaced by
// its bracketed text; single asterisks stay.
std::string plainText(std::string_view line);

}  // namespace kestro::MarkdownLite
