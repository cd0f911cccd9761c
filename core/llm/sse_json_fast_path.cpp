#include "core/llm/sse_json_fast_path.h"

#include "core/text/text.h"

namespace kestro::SseJsonFastPath {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool readHex4(std::string_view s, std::size_t at, char32_t& out) {
  if (at + 4 > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int v = hexValue(s[at + i]);
    if (v < 0) return false;
    out = out * 16 + static_cast<char32_t>(v);
  }
  return true;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::size_t decodeString(std::string_view s, std::size_t at, std::string& out) {
  out.clear();
  bool nonAscii = false;
  std::size_t i = at;
  while (i < s.size()) {
    // Copy the run of plain characters in one step.
    std::size_t run = i;
    while (run < s.size()) {
      const auto c = static_cast<unsigned char>(s[run]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      nonAscii |= c >= 0x80;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) return std::string_view::npos;
    const char c = s[i];
    if (c == '"') {
      if (nonAscii && !text::isValidUtf8(out)) out = text::validUtf8(out);
      return i + 1;
    }
    if (c != '\\' || i + 1 >= s.size()) return std::string_view::npos;  // a raw control character
    const char e = s[i + 1];
    i += 2;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        char32_t unit;
        if (!readHex4(s, i, unit)) return std::string_view::npos;
        i += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          char32_t low;
          if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u' || !readHex4(s, i + 2, low) || low < 0xDC00 ||
              low > 0xDFFF)
            return std::string_view::npos;
          i += 6;
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          return std::string_view::npos;
        }
        appendUtf8(out, unit);
        break;
      }
      default: return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}


}  // namespace kestro::SseJsonFastPath
