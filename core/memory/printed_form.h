#pragma once
// The printed form of the memory's errors, which replies, receipts and the model's re-ask carry:
// the case name, then its payload in parentheses, text in double quotes with backslash escapes.

#include <string>
#include <string_view>

namespace kestro::memory_printing {

// The text in double quotes; quotes, backslashes and control characters escaped.
inline std::string quoted(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace kestro::memory_printing
