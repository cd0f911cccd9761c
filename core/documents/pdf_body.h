#pragma once
// What the PDF writer sets, as styled paragraphs: the Markdown blocks with their fonts, sizes,
// indents and spacing, tables as fixed-width lines. The writer only lays these out on pages.
// Pure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::PdfBody {

enum class Font {
  body,          // the regular system font
  bold,          // the bold system font
  italic,        // the body font made italic
  mono,          // the monospaced system font, regular
  monoSemibold,  // the monospaced system font, semibold
};

// One paragraph: the text of one line (no line feed). All measures in points.
struct Paragraph {
  std::string text;
  Font font = Font::body;
  double size = 12;
  double firstLineIndent = 0;  // from the left edge of the text rectangle
  double indent = 0;           // the other lines
  double spacingAfter = 0;
  double lineHeightMultiple = 1.15;  // 1.0: the default paragraph style (the title)
  friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

// The title (when given, not empty, and the content does not start with "#"), then the blocks
// of the content.
std::vector<Paragraph> layout(std::string_view content, const std::optional<std::string>& title);

// A table as fixed-width lines: the header line first, then one per row; every cell (cleaned as
// MarkdownLite::plainText does) padded with spaces to its column's widest cell plus two.
std::vector<std::string> tableLines(const std::vector<std::string>& header,
                                    const std::vector<std::vector<std::string>>& rows);

}  // namespace kestro::PdfBody
