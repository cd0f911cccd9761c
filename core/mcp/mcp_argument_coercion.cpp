/*
 * Picks the arguments of a tool call, fits them to the types declared in a schema and converts
 * them to argument values. argumentValues drives the path: it chooses the source map,
 * coerceArguments looks up each property and its declared type, and coerceValue converts with the
 * help of the two number parsers. Text that cannot be read as its type comes back as it was, or as
 * the one element of a list when a list is wanted. No state is kept between calls.
 */
#include "core/mcp/mcp_argument_coercion.h"

#include <charconv>
#include <cmath>

#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro::MCPArgumentCoercion {

using Json = nlohmann::json;

std::optional<std::int64_t> decimalInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse with the sign attached so that INT64_MIN fits.
  std::string signedText;
  // from_chars accepts a minus but no plus, so just the minus is put back. Parsed without its
  // sign, -9223372036854775808 would be one above the largest value and fail.
  if (negative) signedText += '-';
  signedText.append(digits);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  // Out of range ends here, for example 99999999999999999999, which coerceValue then reads as the
  // floating number 1e20.
  if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
  return value;
}

std::optional<double> floatingNumber(std::string_view text) {
  const std::optional<double> value = text::posixNumber(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  if (*value == 0.0) {
    // strtod answers zero for an underflow as well: only a mantissa without any non-zero digit
    // is really zero ("0", "-0.0e5", "0x0p3"; not "1e-400").
    std::string_view mantissa = text;
    if (!mantissa.empty() && (mantissa.front() == '+' || mantissa.front() == '-')) mantissa.remove_prefix(1);
    const bool hex = mantissa.size() > 1 && mantissa[0] == '0' && (mantissa[1] == 'x' || mantissa[1] == 'X');
    if (hex) mantissa.remove_prefix(2);
    // In a hex number e is a digit, so its exponent starts at p. For 0x0p3 the mantissa left is 0;
    // for 1e-400 it is 1, which proves an underflow. Without an exponent find_first_of gives npos
    // and substr keeps the whole text.
    const auto exponent = mantissa.find_first_of(hex ? "pP" : "eE");
    mantissa = mantissa.substr(0, exponent);
    for (char c : mantissa) {
      if (c != '0' && c != '.') return std::nullopt;
    }
  }
  return value;
}

namespace {

Json numberJson(double value) { return Json(value); }

}  // namespace

Json coerceValue(const Json& value, std::string_view type) {
  if (type == "array") {
    if (value.is_array()) return value;
    if (value.is_string()) {
      if (std::optional<Json> parsed = json::parse(value.get_ref<const std::string&>()); parsed && parsed->is_array()) {
        return *parsed;
      }
    }
    // Anything else, including text that parses to something other than a list, becomes the one
    // element: 5 gives [5], and the text {"a":1} gives a list holding that text.
    return Json::array({value});
  }
  if (!value.is_string()) return value;
  const std::string& text = value.get_ref<const std::string&>();
  if (type == "boolean") {
    const std::string lowered = text::lowercased(text);
    if (lowered == "true" || lowered == "1" || lowered == "yes") return true;
    if (lowered == "false" || lowered == "0" || lowered == "no") return false;
    return value;
  }
  if (type == "integer") {
    // The integer parser goes first so that large whole numbers keep every digit; a double holds
    // all integers exactly just up to 2^53.
    if (std::optional<std::int64_t> integer = decimalInteger(text)) return *integer;
    if (std::optional<double> number = floatingNumber(text)) return numberJson(*number);
    return value;
  }
  if (type == "number") {
    if (std::optional<double> number = floatingNumber(text)) return numberJson(*number);
    return value;
  }
  if (type == "object") {
    if (std::optional<Json> parsed = json::parse(text); parsed && parsed->is_object()) return *parsed;
    return value;
  }
  return value;
}

std::optional<std::string> declaredType(const Json& property) {
  const auto it = property.find("type");
  if (it == property.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_array()) {
    // Every entry is checked before one is picked, so ["integer", 5] declares no type, whereas
    // ["null", "integer"] gives integer.
    for (const Json& entry : *it) {
      if (!entry.is_string()) return std::nullopt;
    }
    for (const Json& entry : *it) {
      if (entry.get_ref<const std::string&>() != "null") return entry.get<std::string>();
    }
  }
  return std::nullopt;
}

LooseArguments coerceArguments(LooseArguments arguments, const std::optional<std::string>& schemaJSON) {
  if (!schemaJSON) return arguments;
  const std::optional<Json> schema = json::parseObject(*schemaJSON);
  if (!schema) return arguments;
  const auto properties = schema->find("properties");
  if (properties == schema->end() || !properties->is_object()) return arguments;
  for (auto& [name, value] : arguments) {
    const auto property = properties->find(name);
    if (property == properties->end() || !property->is_object()) continue;
    if (std::optional<std::string> type = declaredType(*property)) value = coerceValue(value, *type);
  }
  return arguments;
}

MCPArgumentObject argumentValues(const ToolCall& call, const std::optional<std::string>& schemaJSON) {
  LooseArguments source;
  std::optional<Json> raw;
  // Bytes that are not valid UTF-8 are not parsed, and the call falls back to its text arguments.
  if (call.rawArgumentsJSON && text::isValidUtf8(*call.rawArgumentsJSON)) raw = json::parseObject(*call.rawArgumentsJSON);
  if (raw) {
    for (auto& [name, value] : raw->items()) source.emplace(name, value);
  } else {
    for (const auto& [name, value] : call.arguments) source.emplace(name, value);
  }
  MCPArgumentObject arguments;
  for (auto& [name, value] : coerceArguments(std::move(source), schemaJSON)) {
    if (std::optional<MCPArgumentValue> converted = MCPArgumentValue::from(value)) {
      arguments.emplace(name, std::move(*converted));
    }
  }
  return arguments;
}

}  // namespace kestro::MCPArgumentCoercion
