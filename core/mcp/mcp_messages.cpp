#include "core/mcp/mcp_messages.h"

#include <cmath>

namespace kestro {

namespace {

// The bound below which a whole number is sent as an integer. It is the decimal 9.007e15, a
// little under 2^53, so that every integer that passes is exact in a double.
constexpr double kIntegerLimit = 9007000000000000.0;

MCPArgumentValue number(double d) {
  if (d == std::round(d) && std::fabs(d) < kIntegerLimit) {
    return MCPArgumentValue(static_cast<std::int64_t>(d));
  }
  return MCPArgumentValue(d);
}

}  // namespace

std::optional<MCPArgumentValue> MCPArgumentValue::from(const nlohmann::json& json) {
  using Type = nlohmann::json::value_t;
  switch (json.type()) {
    case Type::null:
      return MCPArgumentValue(nullptr);
    case Type::boolean:
      return MCPArgumentValue(json.get<bool>());
    case Type::number_integer:
      return number(static_cast<double>(json.get<std::int64_t>()));
    case Type::number_unsigned:
      return number(static_cast<double>(json.get<std::uint64_t>()));
    case Type::number_float:
      return number(json.get<double>());
    case Type::string:
      return MCPArgumentValue(json.get_ref<const std::string&>());
    case Type::array: {
      MCPArgumentArray items;
      items.reserve(json.size());
      for (const auto& element : json) {
        if (auto converted = from(element)) items.push_back(std::move(*converted));
      }
      return MCPArgumentValue(std::move(items));
    }
    case Type::object: {
      MCPArgumentObject members;
      for (auto it = json.begin(); it != json.end(); ++it) {
        if (auto converted = from(it.value())) members.emplace(it.key(), std::move(*converted));
      }
      return MCPArgumentValue(std::move(members));
    }
    case Type::binary:
    case Type::discarded:
      return std::nullopt;
  }
  return std::nullopt;
}

const char* MCPRequest::method() const {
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
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}
