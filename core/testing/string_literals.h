/*
 * Reads C++ source in one forward pass, without a real compiler front end, and returns its strings
 * in source order. The loop looks at the character at the current position and hands it to the
 * branch for that kind of token, which moves the position past the token. The branches share the
 * position, the line counter and the flag that says whether a following literal still joins the
 * last one. Branch order matters: comments and numbers are recognised before quotes, so an
 * apostrophe inside them opens nothing.
 */
#pragma once
// For tests that read the program's own source: the string literals of a C++ source file, as the
// compiler reads them (escapes decoded to UTF-8, raw strings as written, adjacent literals joined
// into one text), with the line each starts on. Comments, character literals, digit separators
// and #include lines are not texts. Header only.

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/text.h"

namespace kestro::testing {

// For joined literals, the line is that of the first piece. Equality compares line and text, so a
// test can compare whole lists.
struct StringLiteral {
  int line = 0;
  std::string text;
  friend bool operator==(const StringLiteral&, const StringLiteral&) = default;
};

namespace string_literals_detail {

inline bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The -1 for a character that is no hex digit is what ends the escape loops below.
inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace string_literals_detail

inline std::vector<StringLiteral> stringLiterals(std::string_view src) {
  using namespace string_literals_detail;
  std::vector<StringLiteral> out;
  std::size_t i = 0;
  int line = 1;
  bool joinable = false;  // the last token was a string literal: the next one continues it
  // Callers note the line before they move past the literal, because a raw string may end several
  // lines further down. When the text joins the previous one, that line is dropped.
  auto add = [&](int at, std::string text) {
    if (joinable && !out.empty()) {
      out.back().text += text;
    } else {
      out.push_back({at, std::move(text)});
    }
    joinable = true;
  };
  // For tokens that may span lines, block comments and raw strings: a plain jump would lose the
  // newlines inside them and shift the line of later literals.
  auto advanceTo = [&](std::size_t end) {
    for (; i < end && i < src.size(); ++i)
      if (src[i] == '\n') ++line;
  };
  // Spaces and comments leave this true, so an indented #include is still recognised.
  bool lineStart = true;
  while (i < src.size()) {
    const char c = src[i];
    if (c == '\n') {
      ++line;
      ++i;
      lineStart = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (src.compare(i, 2, "//") == 0) {
      const std::size_t end = src.find('\n', i);
      // Stops on the newline, not after it, so that the main loop counts it.
      i = end == std::string_view::npos ? src.size() : end;
      continue;
    }
    if (src.compare(i, 2, "/*") == 0) {
      const std::size_t end = src.find("*/", i + 2);
      advanceTo(end == std::string_view::npos ? src.size() : end + 2);
      continue;
    }
    const bool atLineStart = lineStart;
    lineStart = false;
    if (atLineStart && c == '#' && src.substr(i).starts_with("#include")) {
      const std::size_t end = src.find('\n', i);
      i = end == std::string_view::npos ? src.size() : end;
      joinable = false;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      // A number, digit separators and exponent signs included.
      ++i;
      // In 1'000 the apostrophe must be consumed here, or it would open a character literal. A
      // sign belongs to the number only after an exponent letter: 1e+5 is one token, 1+5 is not.
      while (i < src.size()) {
        const char d = src[i];
        const char before = src[i - 1];
        if (identifierChar(d) || d == '.' || d == '\'' ||
            ((d == '+' || d == '-') && (before == 'e' || before == 'E' || before == 'p' || before == 'P')))
          ++i;
        else
          break;
      }
      joinable = false;
      continue;
    }
    if (identifierChar(c)) {
      const std::size_t start = i;
      while (i < src.size() && identifierChar(src[i])) ++i;
      // The whole word is taken first, so a longer name that merely ends in R does not start a raw
      // string.
      const std::string_view word = src.substr(start, i - start);
      const bool raw = (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR") &&
                       i < src.size() && src[i] == '"';
      if (raw) {
        const std::size_t open = src.find('(', i);
        if (open == std::string_view::npos) break;
        // For R"x(a)x" the closing text is )x", so a plain )" inside the string does not end it.
        const std::string close = ")" + std::string(src.substr(i + 1, open - i - 1)) + "\"";
        const std::size_t end = src.find(close, open + 1);
        const std::size_t stop = end == std::string_view::npos ? src.size() : end;
        const int at = line;
        std::string text(src.substr(open + 1, stop - open - 1));
        advanceTo(end == std::string_view::npos ? src.size() : end + close.size());
        add(at, std::move(text));
        continue;
      }
      // An encoding prefix belongs to the literal that follows it.
      const bool prefix = word == "u8" || word == "u" || word == "U" || word == "L";
      // Any other word breaks the joining: a macro name between two literals leaves them as two
      // texts.
      if (!(prefix && i < src.size() && (src[i] == '"' || src[i] == '\''))) joinable = false;
      continue;
    }
    if (c == '\'') {
      ++i;
      while (i < src.size() && src[i] != '\'' && src[i] != '\n') i += src[i] == '\\' ? 2 : 1;
      ++i;
      joinable = false;
      continue;
    }
    if (c == '"') {
      const int at = line;
      std::string text;
      ++i;
      while (i < src.size() && src[i] != '"' && src[i] != '\n') {
        if (src[i] != '\\' || i + 1 >= src.size()) {
          text += src[i++];
          continue;
        }
        const char e = src[i + 1];
        i += 2;
        switch (e) {
          case 'n': text += '\n'; break;
          case 't': text += '\t'; break;
          case 'r': text += '\r'; break;
          case 'a': text += '\a'; break;
          case 'b': text += '\b'; break;
          case 'f': text += '\f'; break;
          case 'v': text += '\v'; break;
          case 'u':
          case 'U': {
            std::uint32_t code = 0;
            // Takes at most 4 or 8 digits and stops early at a character that is not hex.
            for (int digits = e == 'u' ? 4 : 8; digits > 0 && i < src.size() && hexValue(src[i]) >= 0; --digits)
              code = code * 16 + static_cast<std::uint32_t>(hexValue(src[i++]));
            ::kestro::text::appendUtf8(text, static_cast<char32_t>(code));
            break;
          }
          case 'x': {
            // Takes as many hex digits as follow, and the low byte is kept.
            unsigned value = 0;
            while (i < src.size() && hexValue(src[i]) >= 0) value = value * 16 + static_cast<unsigned>(hexValue(src[i++]));
            text += static_cast<char>(value & 0xFF);
            break;
          }
          default:
            if (e >= '0' && e <= '7') {
              unsigned value = static_cast<unsigned>(e - '0');
              // Up to two more octal digits after the first: \101 goes 1, 8, 65 and gives "A".
              for (int digits = 2; digits > 0 && i < src.size() && src[i] >= '0' && src[i] <= '7'; --digits)
                value = value * 8 + static_cast<unsigned>(src[i++] - '0');
              text += static_cast<char>(value & 0xFF);
            } else {
              text += e;  // \\ \" \' \?
            }
        }
      }
      ++i;
      // An empty literal is recorded too, and can be joined to.
      add(at, std::move(text));
      continue;
    }
    ++i;
    // Punctuation separates literals: the two arguments of f("a", "b") stay two texts.
    joinable = false;
  }
  return out;
}

}  // namespace kestro::testing
