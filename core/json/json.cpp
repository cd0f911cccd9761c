/*
 * Turns JSON values into compact text and reads JSON text back. The three public dumps share one
 * `Writer`, which walks the document with its own stack and hands strings to `appendString` and
 * floating-point values to `appendNumber`; `numberText` and the two-argument `appendString` offer
 * the same rules to callers without a document. Reading has two ways in: `parse` bounds the
 * nesting before it runs the full parser, while `readString` decodes a single string straight from
 * the text. No state is kept between calls.
 */
#include "core/json/json.h"

#include "core/text/text.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestro::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

template <typename Int>
void appendInteger(std::string& out, Int value) {
  // The longest 64-bit values, signed or unsigned, take 20 characters, so the result of `to_chars`
  // needs no check.
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

void appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::trunc(value) == value) {
    // A whole number is written with all its digits, never with a fraction or an exponent.
    constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63
    // The bound is strict because 2^63 itself does not fit an int64 and the cast would be
    // undefined. -2^63 would fit but also takes the branch below, which prints the same digits.
    if (std::fabs(value) < kInt64Limit) {
      appendInteger(out, static_cast<std::int64_t>(value));  // exact; also turns -0.0 into "0"
      return;
    }
    // Beyond 64 bits: the exact decimal value of the double (1e300 has 301 digits).
    char buf[400];
    // Precision 0 leaves out the decimal point. The largest double has 309 digits, so 400 bytes
    // hold it with its sign.
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0);
    out.append(buf, result.ptr);
    return;
  }
  char buf[32];
  // Without a precision `to_chars` picks the fewest digits that read back as the same double, at
  // most 24 characters with sign and exponent.
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general);
  out.append(buf, result.ptr);
}

// Bytes a JSON string cannot hold as they are: the quote, the backslash and the controls.
// The slash joins them in the escaping variant.
struct EscapeTable {
  bool plain[256];
  bool slash[256];
  constexpr EscapeTable() : plain(), slash() {
    // Entries from 0x80 up stay false in both tables, which is what lets multi-byte UTF-8 pass
    // through untouched.
    for (int c = 0; c < 0x20; ++c) plain[c] = slash[c] = true;
    plain[int{'"'}] = slash[int{'"'}] = true;
    plain[int{'\\'}] = slash[int{'\\'}] = true;
    slash[int{'/'}] = true;
  }
};
constexpr EscapeTable kEscapes;

// Writes a JSON string. nlohmann's dump escapes the same set (quote, backslash, controls, with
// short forms where JSON has them) and writes everything else as it is.
void appendString(std::string& out, std::string_view raw, bool escapeSlash) {
  // Declared outside the `if` because `raw` may point into it until the end of the function.
  std::string repaired;
  if (!text::isValidUtf8(raw)) {
    repaired = text::validUtf8(raw);
    raw = repaired;
  }
  const bool* needsEscape = escapeSlash ? kEscapes.slash : kEscapes.plain;
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (!needsEscape[c]) continue;
    // Flushes the plain bytes before this one, then restarts the run after it. For a/b with slash
    // escaping, i is 1: "a" is copied, the escaped slash follows, and the final append after the
    // loop adds "b".
    out.append(raw.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const char unicode[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(unicode, sizeof unicode);
      }
    }
  }
  out.append(raw.data() + run, raw.size() - run);
  out += '"';
}

// Iterative so that a hostile, deeply nested document cannot overflow the stack.
template <typename Json>
class Writer {
 public:
  Writer(std::string& out, bool escapeSlash) : out_(out), escapeSlash_(escapeSlash) {}

  // Each pass either closes the container on top of the stack or writes its next element. For
  // [1,[2]] the root is opened and pushed, 1 is written, then a comma and the inner bracket; the
  // inner frame writes 2, closes and is popped, and the root frame, already past its last element,
  // closes in turn.
  void write(const Json& root) {
    value(root);
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      const bool isObject = frame.container->is_object();
      if (frame.next == frame.container->cend()) {
        out_ += isObject ? '}' : ']';
        stack_.pop_back();
        continue;
      }
      if (frame.next != frame.container->cbegin()) out_ += ',';
      // Stepping forward before the child is written also means the parent resumes at the
      // following element once the child's frame is popped.
      const auto current = frame.next++;  // `frame` may move when value() pushes
      if (isObject) {
        appendString(out_, current.key(), escapeSlash_);
        out_ += ':';
      }
      value(current.value());
    }
  }

 private:
  // Points into the caller's document, which must stay alive and unchanged while `write` runs.
  struct Frame {
    const Json* container;
    typename Json::const_iterator next;
  };

  // Writes a scalar or an empty container whole. A non-empty container just gets its opening
  // bracket and a frame here; its elements and closing bracket come from the loop in `write`.
  void value(const Json& v) {
    switch (v.type()) {
      case nlohmann::json::value_t::object:
      case nlohmann::json::value_t::array:
        if (v.empty()) {
          out_ += v.is_object() ? "{}" : "[]";
        } else {
          out_ += v.is_object() ? '{' : '[';
          stack_.push_back(Frame{&v, v.cbegin()});
        }
        break;
      case nlohmann::json::value_t::string:
        appendString(out_, v.template get_ref<const typename Json::string_t&>(), escapeSlash_);
        break;
      case nlohmann::json::value_t::boolean:
        out_ += v.template get<bool>() ? "true" : "false";
        break;
      case nlohmann::json::value_t::number_integer:
        appendInteger(out_, v.template get<std::int64_t>());
        break;
      case nlohmann::json::value_t::number_unsigned:
        appendInteger(out_, v.template get<std::uint64_t>());
        break;
      case nlohmann::json::value_t::number_float:
        appendNumber(out_, v.template get<double>());
        break;
      case nlohmann::json::value_t::binary: {
        // Written the way nlohmann's own dump writes binary values.
        const auto& bin = v.get_binary();
        out_ += "{\"bytes\":[";
        for (std::size_t i = 0; i < bin.size(); ++i) {
          if (i > 0) out_ += ',';
          appendInteger(out_, static_cast<unsigned>(bin[i]));
        }
        out_ += "],\"subtype\":";
        if (bin.has_subtype()) {
          appendInteger(out_, static_cast<std::uint64_t>(bin.subtype()));
        } else {
          out_ += "null";
        }
        out_ += '}';
        break;
      }
      case nlohmann::json::value_t::null:
      case nlohmann::json::value_t::discarded:
        out_ += "null";
        break;
    }
  }

  std::string& out_;
  bool escapeSlash_;
  std::vector<Frame> stack_;
};

template <typename Json>
std::string dump(const Json& value, bool escapeSlash) {
  std::string out;
  Writer<Json>(out, escapeSlash).write(value);
  return out;
}

// ---- reading one string -----------------------------------------------------------------

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly four hex digits. On failure `out` may hold a partial value, so callers use it just
// after a true result.
bool readHex4(std::string_view s, std::size_t at, char32_t& out) {
  if (at + 4 > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int v = hexDigit(s[at + i]);
    if (v < 0) return false;
    out = out * 16 + static_cast<char32_t>(v);
  }
  return true;
}

}  // namespace

std::string canonical(const nlohmann::json& value) { return dump(value, false); }

std::string canonicalEscapingSlash(const nlohmann::json& value) { return dump(value, true); }

std::string compactEscapingSlash(const nlohmann::ordered_json& value) { return dump(value, true); }

// The call with three arguments picks the internal overload, so this does not call itself.
void appendString(std::string& out, std::string_view text) { appendString(out, text, false); }

std::string numberText(double value) {
  std::string out;
  appendNumber(out, value);
  return out;
}

// `out` is cleared first and filled as the scan goes, so after npos it may hold the part decoded
// so far. `wellFormed` is never set to true here: the caller must initialise it.
std::size_t readString(std::string_view s, std::size_t at, std::string& out, bool* wellFormed) {
  out.clear();
  // Remembers whether raw bytes from 0x80 up were copied, so plain ASCII strings skip UTF-8
  // validation at the closing quote.
  bool nonAscii = false;
  std::size_t i = at;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    // Copy the run of plain characters in one step, finding its end eight bytes at a time.
    std::size_t run = i;
    if constexpr (std::endian::native == std::endian::little) {
      for (; run + 8 <= s.size(); run += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + run, 8);
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        // XOR turns a matching byte into zero, and subtracting 1 from a zero byte sets its high
        // bit. The control test works alike: subtracting 0x20 sets the high bit of smaller bytes,
        // and `~word` drops bytes that had it set already.
        const std::uint64_t quote = word ^ (ones * '"'), backslash = word ^ (ones * '\\');
        // Borrows only run upwards from a flagged byte, so the lowest flag marks the first
        // quote, backslash or control character exactly.
        const std::uint64_t special =
            (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word)) & highs;
        if (special == 0) {
          nonAscii |= (word & highs) != 0;
          continue;
        }
        // Byte index within the word, hiding the parameter of the same name. In ab"cdefg the quote
        // is byte 2, whose flag is bit 23, and 23 / 8 = 2. The mask below then covers the low 16
        // bits, so just the two bytes before the quote count towards `nonAscii`.
        const int at = __builtin_ctzll(special) / 8;
        nonAscii |= (word & highs & ((std::uint64_t{1} << (8 * at)) - 1)) != 0;
        run += static_cast<std::size_t>(at);
        break;
      }
    }
    // Finishes the last bytes that do not fill a word, and does the whole scan on big-endian
    // machines. After a hit above it stops at once.
    while (run < s.size()) {
      const auto c = p[run];
      if (c == '"' || c == '\\' || c < 0x20) break;
      nonAscii |= c >= 0x80;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) return std::string_view::npos;
    const char c = s[i];
    if (c == '"') {
      if (nonAscii && !text::isValidUtf8(out)) {
        out = text::validUtf8(out);
        if (wellFormed != nullptr) *wellFormed = false;
      }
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
          // The length test comes first so that the indexing after it stays within the text; a low
          // surrogate escape takes six characters.
          if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u' || !readHex4(s, i + 2, low) || low < 0xDC00 ||
              low > 0xDFFF)
            return std::string_view::npos;
          i += 6;
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          return std::string_view::npos;
        }
        text::appendUtf8(out, unit);
        break;
      }
      default: return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}


// One pass with a counter and no recursion, so the check itself is not limited by depth. With
// limit 2, the third bracket of [[[ raises the depth to 3 and answers false at once.
bool nestingWithin(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // `depth` is unsigned, so a stray closing bracket must not take it below zero.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

std::optional<nlohmann::json> parse(std::string_view text) {
  // Has to come before the parse, so that a value nested too deeply is never built.
  if (!nestingWithin(text)) return std::nullopt;
  try {
    // The null callback filters nothing, and the final false makes a syntax error come back as a
    // discarded value instead of an exception.
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (...) {
    // With exceptions turned off the parser still allocates; nothing may escape this module.
    return std::nullopt;
  }
}

std::optional<nlohmann::json> parseObject(std::string_view text) {
  std::optional<nlohmann::json> value = parse(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

}  // namespace kestro::json
