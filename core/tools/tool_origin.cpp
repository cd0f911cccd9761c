/*
 * Turns a tool's origin into its one-key JSON form and back, and hashes it. Decoding checks from
 * the outside in: the outer type, then the number of known keys, then the payload, and it returns
 * the first problem as an error value. Encoding and hashing both leave out the payload fields of a
 * builtin origin, in line with its equality.
 */
#include "core/tools/tool_origin.h"

#include "core/tools/hash_combine.h"

#include <nlohmann/json.hpp>

namespace kestro {

nlohmann::json ToolOrigin::toJson() const {
  if (kind == Kind::builtin) return {{"builtin", nlohmann::json::object()}};
  return {{"mcp", {{"serverID", serverID}, {"original", original}}}};
}

std::variant<ToolOrigin, ToolOriginDecodeError> decodeToolOrigin(const nlohmann::json& value) {
  using Error = ToolOriginDecodeError;
  if (!value.is_object()) {
    return Error{Error::Kind::typeMismatch, "Expected to decode a dictionary but found another type."};
  }
  const bool hasBuiltin = value.contains("builtin");
  const bool hasMcp = value.contains("mcp");
  // Equal flags mean neither key or both are present, so one comparison rejects both cases.
  if (hasBuiltin == hasMcp) {
    return Error{Error::Kind::typeMismatch, "Invalid number of keys found, expected one."};
  }
  if (hasBuiltin) {
    if (!value["builtin"].is_object()) {
      return Error{Error::Kind::typeMismatch,
                   "Expected to decode a dictionary for key \"builtin\" but found another type."};
    }
    return ToolOrigin::builtin();
  }
  const auto& payload = value["mcp"];
  // Tested before the lookups, since find on a non-object gives end() and would be reported as a
  // missing key.
  if (!payload.is_object()) {
    return Error{Error::Kind::typeMismatch,
                 "Expected to decode a dictionary for key \"mcp\" but found another type."};
  }
  std::string fields[2];
  const char* names[2] = {"serverID", "original"};
  // serverID is looked up first, so an empty payload is reported as lacking serverID. Empty
  // strings are accepted, and other payload keys are ignored.
  for (int i = 0; i < 2; ++i) {
    auto it = payload.find(names[i]);
    if (it == payload.end()) {
      return Error{Error::Kind::keyNotFound,
                   std::string("No value associated with key \"") + names[i] + "\"."};
    }
    if (!it->is_string()) {
      return Error{Error::Kind::typeMismatch, std::string("Expected to decode a string for key \"") +
                                                   names[i] + "\" but found another type."};
    }
    fields[i] = it->get<std::string>();
  }
  return ToolOrigin::mcp(std::move(fields[0]), std::move(fields[1]));
}

std::size_t hashValue(const ToolOrigin& origin) {
  std::size_t seed = static_cast<std::size_t>(origin.kind);
  // Builtin origins compare equal whatever their payload fields hold, so hashing those fields
  // would give equal values different hashes.
  if (origin.isMcp()) {
    hashCombine(seed, origin.serverID);
    hashCombine(seed, origin.original);
  }
  return seed;
}

}  // namespace kestro
