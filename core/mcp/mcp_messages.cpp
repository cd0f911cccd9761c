/*
 * Converts parsed JSON into argument values, names a request's method and hashes reply ids. The
 * conversion walks arrays and objects recursively and sends every number through one rule, so 3
 * and 3.0 become the same integer value.
 */
#include "core/mcp/mcp_messages.h"

#include <cmath>

namespace kestro {

namespace {

// The bound below which a whole number is sent as an integer. It is the decimal 9.007e15, a
// little under 2^53, so that every integer that passes is exact in a double.
constexpr double kIntegerLimit = 9007000000000000.0;

void number(double d, MCPArgumentValue& out) {
  // Infinity equals its own rounding and is stopped by the limit, which also keeps the cast within
  // 64 bits; not-a-number fails the first test. So 2.5 stays a double and 3.0 becomes 3.
  if (d == std::round(d) && std::fabs(d) < kIntegerLimit) {
    out = static_cast<std::int64_t>(d);
  } else {
    out = d;
  }
}

// Converts into `out`; false for what is no JSON value.
bool convert(const nlohmann::json& json, MCPArgumentValue& out) {
  using Type = nlohmann::json::value_t;
  switch (json.type()) {
    case Type::null:
      out = nullptr;
      return true;
    case Type::boolean:
      out = json.get<bool>();
      return true;
    case Type::number_integer:
      number(static_cast<double>(json.get<std::int64_t>()), out);
      return true;
    case Type::number_unsigned:
      number(static_cast<double>(json.get<std::uint64_t>()), out);
      return true;
    case Type::number_float:
      number(json.get<double>(), out);
      return true;
    case Type::string:
      out = json.get_ref<const std::string&>();
      return true;
    case Type::array: {
      MCPArgumentArray items;
      items.reserve(json.size());
      for (const auto& element : json) {
        items.emplace_back();
        // The slot is filled in place and taken back on failure, so later elements move up. A JSON
        // null converts and keeps its place.
        if (!convert(element, items.back())) items.pop_back();
      }
      out = std::move(items);
      return true;
    }
    case Type::object: {
      MCPArgumentObject members;
      for (auto it = json.begin(); it != json.end(); ++it) {
        MCPArgumentValue member;
        if (convert(it.value(), member)) members.emplace(it.key(), std::move(member));
      }
      out = std::move(members);
      return true;
    }
    case Type::binary:
    case Type::discarded:
      return false;
  }
  return false;
}

}  // namespace

std::optional<MCPArgumentValue> MCPArgumentValue::from(const nlohmann::json& json) {
  MCPArgumentValue value;
  if (!convert(json, value)) return std::nullopt;
  return value;
}

const char* MCPRequest::method() const {
  // The indexes follow the order of alternatives in MCPRequestParams; reordering that variant
  // would send the wrong method name.
  switch (params.index()) {
    case 0: return "initialize";
    case 1: return "tools/call";
    default: return "tools/list";
  }
}

}  // namespace kestro

std::size_t std::hash<kestro::MCPRequestID>::operator()(const kestro::MCPRequestID& id) const noexcept {
  std::size_t seed = id.value.index();
  const std::size_t value = id.isInteger() ? std::hash<std::int64_t>{}(*id.integerValue())
                                           : std::hash<std::string>{}(*id.stringValue());
  // The case is the seed, so the same value hash ends differently for a string: seed 1 adds 64
  // from the left shift and flips the lowest bit, seed 0 does neither.
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}
