#pragma once
// JSON helpers on nlohmann_json. nlohmann::json keeps object keys in std::map order, so a plain
// compact dump is already the canonical form; these helpers add the number and escaping rules
// that some files and wire formats need, and parsing without exceptions.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::json {

// Compact, object keys sorted at every level; whole-number doubles written as whole numbers
// ("3" not "3.0", "10000000000000000" not "1e+16"), other doubles in their shortest round-trip form (see `numberText`). Strings
// keep non-ASCII characters as UTF-8; only '"', '\\' and control characters are escaped.
// Invalid UTF-8 in strings and keys is written as U+FFFD. Never throws, and deeply nested
// documents do not exhaust the stack.
std::string canonical(const nlohmann::json& value);
// Like `canonical`, and every "/" inside strings escaped as "\/" (receipt and transcript lines).
std::string canonicalEscapingSlash(const nlohmann::json& value);
// Same for an insertion-ordered document.
std::string compactEscapingSlash(const nlohmann::ordered_json& value);

// Appends the text as a JSON string literal, escaped as `canonical` escapes strings (invalid
// UTF-8 written as U+FFFD): for writers that stream their own values without building a document.
void appendString(std::string& out, std::string_view text);

// Text of a number: a double with no fractional part is written as an integer with the exact
// decimal digits of the double, never a fraction or an exponent ("3", "10000000000000000",
// 1e300 as its 301 digits; negative zero as "0"), anything else in shortest round-trip form:
// plain decimals unless the exponent is below -4 or at least the number of digits ("0.1",
// "0.0001", "1e-05"). NaN and infinities become "null".
std::string numberText(double value);

// The deepest nesting of arrays and objects that `parse` accepts. Copying or comparing a parsed
// value recurses once per level, so outside text must not choose the depth.
inline constexpr std::size_t maxNestingDepth = 512;

// True when no array or object in the text is nested deeper than `limit` levels (brackets inside
// strings do not count). Linear; does not check that the text is JSON.
bool nestingWithin(std::string_view text, std::size_t limit = maxNestingDepth);

// Decodes the JSON string whose body starts at `at` (just after its opening quote) into `out`
// and answers the offset just past its closing quote; npos for anything a strict JSON parser
// rejects (raw control characters, unknown escapes, lone surrogates, no closing quote).
// Ill-formed UTF-8 is read as U+FFFD per bad sequence, and then *wellFormed (when given) is set
// to false. For hot readers of a known line form (event streams, the transcript), which fall
// back to `parse` for anything else.
std::size_t readString(std::string_view text, std::size_t at, std::string& out, bool* wellFormed = nullptr);

// Parses without throwing; absent when the text is not valid JSON or nests deeper than
// `maxNestingDepth`. Every parse of outside data goes through here.
std::optional<nlohmann::json> parse(std::string_view text);
// Parses and answers the object, absent when the text is not a JSON object.
std::optional<nlohmann::json> parseObject(std::string_view text);

}  // namespace kestro::json
