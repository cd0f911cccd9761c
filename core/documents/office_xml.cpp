/*
 * Filters and escapes text one byte at a time on its way into an XML part; escaped is
 * appendEscaped on a fresh string.
 */
#include "core/documents/office_xml.h"

namespace kestro::OfficeXml {

void appendEscaped(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\t':
      case '\n':
      case '\r': out += static_cast<char>(c); continue;
      default: break;
    }
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so this drops control characters
    // without cutting into a character.
    if (c < 0x20) continue;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
      // Skips the two remaining bytes; the loop's own step passes the first.
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
}

std::string escaped(std::string_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}

}  // namespace kestro::OfficeXml
