/*
 * Turns Markdown into the flat list of styled paragraphs that the PDF writer sets. layout puts an
 * optional title first, parses the content and maps each block to one or more paragraphs; a table
 * goes through tableLines, which pads cells with spaces and so relies on a monospaced font.
 * Nothing is kept between calls.
 */
#include "core/documents/pdf_body.h"

#include <algorithm>

#include "core/documents/markdown_lite.h"
#include "core/text/text.h"

namespace kestro::PdfBody {

namespace {

constexpr double kBodySize = 12;
// Indexed by heading level minus one: level 2 is set at 17 points.
constexpr double kHeadingSizes[] = {22, 17, 14.5, 13, 12.5, 12};
constexpr double kListIndent = 14;

// Gives the first line and the others the same indent, so a wrapped list item lines up under its
// marker.
Paragraph para(std::string text, Font font, double size, double indent, double after) {
  return {std::move(text), font, size, indent, indent, after, 1.15};
}

// The empty line left below a list or a table.
Paragraph gap() { return para("", Font::body, kBodySize, 0, 0); }

}  // namespace

std::vector<std::string> tableLines(const std::vector<std::string>& header,
                                    const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::vector<std::string>> all{header};
  all.insert(all.end(), rows.begin(), rows.end());
  std::size_t columns = 0;
  // Cells are cleaned in this copy before any width is taken; otherwise a removed "**" would still
  // count and the columns would drift apart.
  for (auto& row : all) {
    columns = std::max(columns, row.size());
    for (std::string& cell : row) cell = MarkdownLite::plainText(cell);
  }
  std::vector<std::size_t> widths(columns, 0);
  for (const auto& row : all)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], text::characterCount(row[c]));
  std::vector<std::string> lines;
  for (const auto& row : all) {
    std::string line;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string cell = c < row.size() ? row[c] : std::string();
      // The width is at least the cell's own count, so the unsigned subtraction cannot wrap. A row
      // with too few cells gets blank ones, which keeps all lines equally long.
      line += cell + std::string(widths[c] + 2 - text::characterCount(cell), ' ');
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<Paragraph> layout(std::string_view content, const std::optional<std::string>& title) {
  using Kind = MarkdownLite::Block::Kind;
  std::vector<Paragraph> out;
  // Looks at the very first character alone, so content that opens with "#" supplies its own
  // heading in place of the title.
  if (title && !title->empty() && !content.starts_with("#")) {
    // Set in the platform's default paragraph style: no spacing, single line height.
    out.push_back({*title, Font::bold, 22, 0, 0, 0, 1.0});
    out.push_back({"", Font::bold, 22, 0, 0, 0, 1.0});
  }
  for (const MarkdownLite::Block& block : MarkdownLite::parse(content)) {
    switch (block.kind) {
      case Kind::heading:
        out.push_back(para(MarkdownLite::plainText(block.text), Font::bold,
                           kHeadingSizes[std::clamp(block.level, 1, 6) - 1], 0, block.level == 1 ? 12 : 6));
        break;
      case Kind::paragraph: out.push_back(para(MarkdownLite::plainText(block.text), Font::body, kBodySize, 0, 8)); break;
      case Kind::bullets:
      case Kind::numbered:
        for (std::size_t i = 0; i < block.items.size(); ++i) {
          // Numbers come from the position in the list, since the parser does not keep the written
          // ones.
          const std::string marker = block.kind == Kind::bullets ? "\u2022" : std::to_string(i + 1) + ".";
          out.push_back(para(marker + "  " + MarkdownLite::plainText(block.items[i]), Font::body, kBodySize,
                             kListIndent, 3));
        }
        out.push_back(gap());
        break;
      case Kind::code:
        // One paragraph per code line, because a paragraph's text holds no line feed. The line
        // skips plainText, so asterisks and backticks in code survive.
        for (const std::string& line : text::split(block.text, '\n', true))
          out.push_back(para(line, Font::mono, 10.5, kListIndent, 8));
        break;
      case Kind::quote:
        out.push_back(para(MarkdownLite::plainText(block.text), Font::italic, kBodySize, kListIndent, 8));
        break;
      case Kind::table: {
        const std::vector<std::string> lines = tableLines(block.header, block.rows);
        for (std::size_t i = 0; i < lines.size(); ++i)
          out.push_back(para(lines[i], i == 0 ? Font::monoSemibold : Font::mono, 10, 0, 2));
        out.push_back(gap());
        break;
      }
      case Kind::rule: {
        std::string line;
        for (int i = 0; i < 29; ++i) line += "\u2500";
        out.push_back(para(line, Font::body, kBodySize, 0, 8));
        break;
      }
    }
  }
  return out;
}

}  // namespace kestro::PdfBody
