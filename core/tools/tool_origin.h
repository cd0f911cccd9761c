#pragma once
// Where a tool comes from: the built-in catalog (run by the tool router) or an MCP server
// (handed to the MCP client with the server's id and the tool's own name there).
//
// JSON form: {"builtin":{}} or {"mcp":{"serverID":S,"original":O}}. This is not the managed
// chat API's {"type":"mcp",...} origin; the two must not be mixed up.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

namespace kestro {

struct ToolOrigin {
  enum class Kind { builtin, mcp };

  Kind kind = Kind::builtin;
  std::string serverID;  // mcp only
  std::string original;  // mcp only: the tool's own name on its server

  static ToolOrigin builtin() { return {}; }
  static ToolOrigin mcp(std::string serverID, std::string original) {
    return {Kind::mcp, std::move(serverID), std::move(original)};
  }
  bool isBuiltin() const { return kind == Kind::builtin; }
  bool isMcp() const { return kind == Kind::mcp; }

  // Builtin values compare equal whatever text was left in the payload fields.
  friend bool operator==(const ToolOrigin& a, const ToolOrigin& b) {
    if (a.kind != b.kind) return false;
    return a.kind == Kind::builtin || (a.serverID == b.serverID && a.original == b.original);
  }

  nlohmann::json toJson() const;
};

struct ToolOriginDecodeError {
  enum class Kind { typeMismatch, keyNotFound };
  Kind kind;
  std::string debugDescription;
  friend bool operator==(const ToolOriginDecodeError&, const ToolOriginDecodeError&) = default;
};

// Decodes the one-key form; the unrecognised keys of the outer object are ignored.
std::variant<ToolOrigin, ToolOriginDecodeError> decodeToolOrigin(const nlohmann::json& value);

std::size_t hashValue(const ToolOrigin& origin);

}  // namespace kestro

template <>
struct std::hash<kestro::ToolOrigin> {
  std::size_t operator()(const kestro::ToolOrigin& o) const { return kestro::hashValue(o); }
};
