/*
 * Converts a small subset of Markdown into blocks, and blocks into a styled HTML page or plain
 * text lines. Parsing is line-based: each line's opening characters choose the block type, and
 * inline marks stay in the block text until it is rendered. Rendering escapes the text first and
 * adds its own tags afterwards, an order the inline patterns depend on. The page builder joins
 * parse, the block renderer and the stylesheet; the plain-text path works on one line and skips
 * the block step.
 */
#include "core/documents/markdown_lite.h"

#include "core/text/regex.h"
#include "core/text/text.h"

namespace kestro::MarkdownLite {

namespace {

// The first group is the link text, the second the address. Only http and https addresses match,
// so other targets stay as typed, and the address ends at the first ")" or white space.
constexpr std::string_view kLinkPattern = R"(\[([^\]]+)\]\((https?://[^)\s]+)\))";

// The pattern is built once, on first use, and shared by the HTML and plain-text paths so that
// both recognise the same links.
const text::Regex& linkPattern() {
  static const text::Regex regex(kLinkPattern);
  return regex;
}

std::string trimmedBlanks(std::string_view s) { return text::trimmedWhitespace(s); }

// The level is the number of leading hashes: "### Plan" gives 3 and "Plan". No space is required
// after them. More than six hashes, or hashes with no text, give no heading, and the line is left
// to the later tests in parse.
std::optional<std::pair<int, std::string>> headingLevel(std::string_view line) {
  if (line.empty() || line.front() != '#') return std::nullopt;
  std::size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  if (hashes > 6) return std::nullopt;
  std::string rest = trimmedBlanks(line.substr(hashes));
  if (rest.empty()) return std::nullopt;
  return std::pair{static_cast<int>(hashes), std::move(rest)};
}

// The text before the first "." or ")" must consist of number characters and a space must follow.
// "2) Ship" gives "Ship", while "1.5 litres" is refused because "5" follows the dot. The number
// itself is not returned.
std::optional<std::string> numberedItemText(std::string_view line) {
  const std::size_t delimiter = line.find_first_of(".)");
  if (delimiter == std::string_view::npos || delimiter == 0) return std::nullopt;
  // Decoding to code points lets a multi-byte character be judged whole instead of byte by byte.
  for (const char32_t c : text::toUtf32(line.substr(0, delimiter)))
    if (!text::isNumber(c)) return std::nullopt;
  const std::string_view rest = line.substr(delimiter + 1);
  if (rest.empty() || rest.front() != ' ') return std::nullopt;
  return trimmedBlanks(rest);
}

// The outer bars are removed before splitting, so they do not produce empty cells at either end:
// "| a | b |" gives "a" and "b".
std::vector<std::string> cells(std::string_view line) {
  std::size_t first = 0;
  std::size_t last = line.size();
  while (first < last && line[first] == '|') ++first;
  while (last > first && line[last - 1] == '|') --last;
  std::vector<std::string> out;
  for (const std::string& piece : text::split(line.substr(first, last - first), '|', true))
    out.push_back(trimmedBlanks(piece));
  return out;
}

std::optional<Block> parseTable(const std::vector<std::string>& lines) {
  if (lines.size() < 2) return std::nullopt;
  for (const std::string& cell : cells(lines[1]))
    if (cell.empty() || cell.find_first_not_of("-:") != std::string::npos) return std::nullopt;
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 2; i < lines.size(); ++i) rows.push_back(cells(lines[i]));
  return Block::table(cells(lines[0]), std::move(rows));
}

bool startsWithBullet(std::string_view line) {
  return line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ ");
}

// The empty test must come first, because front and back need at least one character.
bool isTableLine(std::string_view line) { return !line.empty() && line.front() == '|' && line.back() == '|'; }

// Quotes are left alone, so the result suits element content; inlineHTML replaces them itself
// where a link address goes into an attribute.
std::string escapedCode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Block texts pass through inlineHTML, which does the escaping, so they must arrive here
// unescaped. Code is only escaped, so asterisks or brackets in it stay literal.
std::string blockHTML(const Block& block) {
  std::string out;
  switch (block.kind) {
    case Block::Kind::heading: {
      const std::string level = std::to_string(block.level);
      return "<h" + level + ">" + inlineHTML(block.text) + "</h" + level + ">";
    }
    case Block::Kind::paragraph: return "<p>" + inlineHTML(block.text) + "</p>";
    case Block::Kind::bullets:
    case Block::Kind::numbered: {
      const bool bullets = block.kind == Block::Kind::bullets;
      out = bullets ? "<ul>" : "<ol>";
      for (const std::string& item : block.items) out += "<li>" + inlineHTML(item) + "</li>";
      out += bullets ? "</ul>" : "</ol>";
      return out;
    }
    case Block::Kind::code: return "<pre><code>" + escapedCode(block.text) + "</code></pre>";
    case Block::Kind::quote: return "<blockquote>" + inlineHTML(block.text) + "</blockquote>";
    case Block::Kind::table:
      out = "<table><thead><tr>";
      for (const std::string& cell : block.header) out += "<th>" + inlineHTML(cell) + "</th>";
      out += "</tr></thead><tbody>";
      for (const auto& row : block.rows) {
        out += "<tr>";
        for (const std::string& cell : row) out += "<td>" + inlineHTML(cell) + "</td>";
        out += "</tr>";
      }
      out += "</tbody></table>";
      return out;
    case Block::Kind::rule: return "<hr>";
  }
  return out;
}

// Each rule: the selector and one or two declaration texts; a second one continues on its own
// line, aligned under the first.
struct StyleRule {
  std::string_view selector;
  std::string_view first;
  std::string_view second;
};

// The order matters for "th": its 2px border width must follow the "th, td" rule, whose border
// shorthand would otherwise set the width back to 1px. "pre code" clears the background and
// padding that "code" sets, so a code block is not shaded twice.
constexpr StyleRule kStylesheet[] = {
    {":root", "color-scheme: light dark;", ""},
    {"body", "font-family: -apple-system, system-ui, sans-serif; line-height: 1.6;",
     "max-width: 720px; margin: 0 auto; padding: 56px 32px; font-size: 16px;"},
    {"h1", "font-size: 34px; line-height: 1.2; margin: 0 0 16px; letter-spacing: -0.02em;", ""},
    {"h2", "font-size: 24px; margin: 40px 0 12px; letter-spacing: -0.01em;", ""},
    {"h3", "font-size: 19px; margin: 28px 0 8px;", ""},
    {"h4, h5, h6", "font-size: 16px; margin: 24px 0 8px;", ""},
    {"p", "margin: 0 0 14px;", ""},
    {"ul, ol", "margin: 0 0 14px; padding-left: 26px;", ""},
    {"li", "margin: 4px 0;", ""},
    {"code", "font-family: ui-monospace, SFMono-Regular, Menlo, monospace; font-size: 0.9em;",
     "background: rgba(127,127,127,0.15); padding: 1px 5px; border-radius: 4px;"},
    {"pre", "background: rgba(127,127,127,0.12); padding: 14px 16px; border-radius: 8px;",
     "overflow-x: auto; margin: 0 0 14px;"},
    {"pre code", "background: none; padding: 0;", ""},
    {"blockquote", "margin: 0 0 14px; padding: 2px 18px; border-left: 3px solid rgba(127,127,127,0.5);",
     "color: rgba(127,127,127,1); font-style: italic;"},
    {"table", "border-collapse: collapse; margin: 0 0 18px; width: 100%;", ""},
    {"th, td", "text-align: left; padding: 8px 12px; border-bottom: 1px solid rgba(127,127,127,0.3);", ""},
    {"th", "font-weight: 600; border-bottom-width: 2px;", ""},
    {"hr", "border: none; border-top: 1px solid rgba(127,127,127,0.3); margin: 32px 0;", ""},
    {"a", "color: #0a84ff;", ""},
};

const std::string& stylesheet() {
  static const std::string text = [] {
    std::string out;
    for (const StyleRule& rule : kStylesheet) {
      out += std::string(rule.selector) + " { " + std::string(rule.first);
      // The indent is the selector's length plus 3 for " { ": "body" gives 7 spaces, which puts
      // the second text under the first.
      if (!rule.second.empty()) out += "\n" + std::string(rule.selector.size() + 3, ' ') + std::string(rule.second);
      out += " }\n";
    }
    return out;
  }();
  return text;
}

}  // namespace

// Letter case is ignored, and either mark counts anywhere in the text, not only at its start.
bool looksLikeFullHTML(std::string_view text) {
  const std::string lower = text::lowercased(text);
  return lower.find("<html") != std::string::npos || lower.find("<!doctype html") != std::string::npos;
}

std::vector<Block> parse(std::string_view markdown) {
  // Carriage returns go first because code lines are stored untrimmed and would otherwise keep
  // them.
  const std::vector<std::string> lines = text::split(text::replaceAll(markdown, "\r\n", "\n"), '\n', true);
  std::vector<Block> blocks;
  std::vector<std::string> pending;
  // Plain lines gather in pending until another block or a blank line ends them; they then become
  // one paragraph joined by spaces. Each branch that adds a block must call this first, or the
  // paragraph would land after the block that follows it. With nothing pending it adds no block.
  auto flushParagraph = [&] {
    std::string joined = trimmedBlanks(text::join(pending, " "));
    if (!joined.empty()) blocks.push_back(Block::paragraph(std::move(joined)));
    pending.clear();
  };
  std::size_t i = 0;
  // Every branch moves the index forward by at least one line. The inner loops ensure this because
  // their first line has already passed the same test, so a change to one of the two tests must be
  // made in both.
  while (i < lines.size()) {
    const std::string line = trimmedBlanks(lines[i]);
    if (line.empty()) {
      flushParagraph();
      ++i;
    } else if (line.starts_with("```")) {
      flushParagraph();
      // Whatever follows the opening backticks, such as a language name, is dropped. The lines
      // inside keep their indentation, and without a closing fence the block runs to the end of
      // the text.
      std::vector<std::string> code;
      ++i;
      while (i < lines.size() && !trimmedBlanks(lines[i]).starts_with("```")) code.push_back(lines[i++]);
      blocks.push_back(Block::code(text::join(code, "\n")));
      // When the fence was never closed this goes one past the line count, which the outer loop's
      // "less than" test still handles.
      ++i;  // the closing fence
    } else if (auto heading = headingLevel(line)) {
      flushParagraph();
      blocks.push_back(Block::heading(heading->first, std::move(heading->second)));
      ++i;
    } else if (line == "---" || line == "***" || line == "___") {
      // A line of text directly above "---" is flushed as a paragraph, not turned into a heading.
      flushParagraph();
      blocks.push_back(Block::rule());
      ++i;
    } else if (line.front() == '>') {
      flushParagraph();
      std::vector<std::string> parts;
      // Only lines that open with ">" themselves continue the quote. One ">" is removed per line,
      // so "> > a" keeps "> a" as text.
      for (; i < lines.size(); ++i) {
        const std::string quoted = trimmedBlanks(lines[i]);
        if (quoted.empty() || quoted.front() != '>') break;
        parts.push_back(trimmedBlanks(std::string_view(quoted).substr(1)));
      }
      blocks.push_back(Block::quote(text::join(parts, " ")));
    } else if (startsWithBullet(line)) {
      flushParagraph();
      std::vector<std::string> items;
      // Lines are trimmed before the test, so indented sub-items join the same flat list, and a
      // blank line ends it.
      for (; i < lines.size(); ++i) {
        const std::string item = trimmedBlanks(lines[i]);
        if (!startsWithBullet(item)) break;
        items.push_back(trimmedBlanks(std::string_view(item).substr(2)));
      }
      blocks.push_back(Block::bullets(std::move(items)));
    } else if (numberedItemText(line)) {
      flushParagraph();
      std::vector<std::string> items;
      for (; i < lines.size(); ++i) {
        std::optional<std::string> item = numberedItemText(trimmedBlanks(lines[i]));
        if (!item) break;
        items.push_back(std::move(*item));
      }
      blocks.push_back(Block::numbered(std::move(items)));
    } else if (isTableLine(line)) {
      flushParagraph();
      std::vector<std::string> tableLines;
      for (; i < lines.size(); ++i) {
        std::string row = trimmedBlanks(lines[i]);
        if (!isTableLine(row)) break;
        tableLines.push_back(std::move(row));
      }
      if (std::optional<Block> table = parseTable(tableLines)) {
        blocks.push_back(std::move(*table));
      } else {
        // Lines framed by bars but lacking a valid separator are kept as an ordinary paragraph.
        // Pending was emptied above, so it holds nothing but these lines.
        pending.insert(pending.end(), tableLines.begin(), tableLines.end());
        flushParagraph();
      }
    } else {
      pending.push_back(line);
      ++i;
    }
  }
  flushParagraph();
  return blocks;
}

std::string inlineHTML(std::string_view line) {
  // Escaping has to come before the replacements below, or the tags they insert would be escaped
  // as well.
  std::string html = escapedCode(line);
  static const text::Regex code("`([^`]+)`");
  static const text::Regex bold(R"(\*\*([^*]+)\*\*)");
  static const text::Regex italic(R"((?<![*\w])\*([^*]+)\*(?![*\w]))");
  // Each pattern needs its own marker character: a line without it is left as it is.
  if (html.find('`') != std::string::npos) html = code.replaceAll(html, "<code>$1</code>");
  if (html.find("](") != std::string::npos) {
    std::string linked;
    std::size_t copied = 0;
    linkPattern().forEachMatch(html, [&](text::RegexMatch& match) {
      // Copies the text between the previous match and this one; the rest after the last match is
      // added once the loop is done.
      linked.append(html, copied, match.byteStart - copied);
      // In this list of groups index 0 is the link text and index 1 the address. Quotes in the
      // address are replaced so that they can't end the href attribute early.
      linked += "<a href=\"" + text::replaceAll(match.groups[1].value_or(""), "\"", "&quot;") + "\">" +
                match.groups[0].value_or("") + "</a>";
      copied = match.byteEnd;
      return true;
    });
    linked.append(html, copied, std::string::npos);
    html = std::move(linked);
  }
  if (html.find('*') == std::string::npos) return html;
  // Bold must run before italic. "***a***" first becomes "*<strong>a</strong>*", and the remaining
  // single asterisks then become the em tags. The italic pattern refuses asterisks next to a word
  // character on the outside, so "2*3*4" stays as it is.
  if (html.find("**") != std::string::npos) html = bold.replaceAll(html, "<strong>$1</strong>");
  return italic.replaceAll(html, "<em>$1</em>");
}

std::string htmlDocument(std::string_view markdown, const std::optional<std::string>& title) {
  std::vector<std::string> fragments;
  for (const Block& block : parse(markdown)) fragments.push_back(blockHTML(block));
  // A missing title and an empty one are treated alike.
  const std::string shownTitle = title && !title->empty() ? *title : "Document";
  std::string page =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
      "content=\"width=device-width, initial-scale=1\">\n<title>";
  // The ampersand is replaced first; in the other order "<" would become "&amp;lt;".
  page += text::replaceAll(text::replaceAll(shownTitle, "&", "&amp;"), "<", "&lt;");
  page += "</title>\n<style>\n" + stylesheet() + "</style>\n</head>\n<body>\n";
  page += text::join(fragments, "\n");
  page += "\n</body>\n</html>";
  return page;
}

std::string plainText(std::string_view line) {
  // Single asterisks stay in the text, since only the double ones and backticks are removed. Links
  // then shrink to their text and lose the address.
  std::string out = text::replaceAll(text::replaceAll(line, "**", ""), "`", "");
  return linkPattern().replaceAll(out, "$1");
}

}  // namespace kestro::MarkdownLite
