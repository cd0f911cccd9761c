#pragma once
// The Model Context Protocol messages the client exchanges with MCP servers (JSON-RPC 2.0,
// protocol version "2024-11-05"): the three requests it sends ("initialize", "tools/list",
// "tools/call") and the replies it reads. Plain values, copyable, no identity; `MCPCodec`
// (mcp_codec.h) turns them into bytes and back.
//
// Only the small part of the protocol that Kestro speaks is modelled: no resources, prompts,
// pagination or server-to-client requests. What a reply holds beyond these fields is not read.

#include <nlohmann/json.hpp>  // MCPToolDescriptor holds a parsed input schema

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestro {

// The most one JSON-RPC message from a server may hold, over either transport (a line of a
// server's standard output, an event of its HTTP stream, a JSON answer). Tool lists and results
// run to kilobytes, a screenshot a tool hands back to a few megabytes.
inline constexpr std::size_t kMCPMessageMaxBytes = std::size_t{16} << 20;

// The id of a reply: requests always carry integers, but a server may answer with a string id
// (the stdio transport drops such replies).
struct MCPRequestID {
  std::variant<std::int64_t, std::string> value;

  static MCPRequestID integer(std::int64_t id) { return {id}; }
  static MCPRequestID string(std::string id) { return {std::move(id)}; }
  bool isInteger() const { return value.index() == 0; }
  const std::int64_t* integerValue() const { return std::get_if<0>(&value); }
  const std::string* stringValue() const { return std::get_if<1>(&value); }

  bool operator==(const MCPRequestID&) const = default;
};

// One JSON value of a tool argument, recursive. The alternatives stand in the protocol's order:
// string, integer (signed 64-bit), double, bool, array, object, null. It *is* a std::variant, so
// std::visit, std::get and std::holds_alternative work on it directly.
struct MCPArgumentValue;
using MCPArgumentArray = std::vector<MCPArgumentValue>;
using MCPArgumentObject = std::map<std::string, MCPArgumentValue>;

struct MCPArgumentValue
    : std::variant<std::string, std::int64_t, double, bool, MCPArgumentArray, MCPArgumentObject,
                   std::nullptr_t> {
  using variant::variant;
  MCPArgumentValue() : variant(nullptr) {}
  // Without this, a string literal would pick `bool`.
  MCPArgumentValue(const char* text) : variant(std::string(text)) {}  // NOLINT

  enum class Kind : std::uint8_t { string, integer, doubleValue, boolean, array, object, null };
  Kind kind() const { return static_cast<Kind>(index()); }

  friend bool operator==(const MCPArgumentValue& a, const MCPArgumentValue& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }

  // One parsed JSON value (as the parser yields it, or as code builds it):
  // - null gives null; true and false give bool (never an integer);
  // - a number whose double value d is whole (d == round(d), halves away from zero) and below
  //   9.007e15 in magnitude (the decimal 9007000000000000, not 2^53) gives integer, any other
  //   number (fractional, larger, not-a-number) gives double(d);
  // - a string gives string;
  // - an array or object converts element by element, leaving out what does not convert.
  // Absent for what is no JSON value (a discarded or binary value).
  static std::optional<MCPArgumentValue> from(const nlohmann::json& json);
};

// The client's capabilities: none; written as an empty object.
struct MCPClientCapabilities {
  bool operator==(const MCPClientCapabilities&) const = default;
};

struct MCPClientInfo {
  std::string name;
  std::string version;
  bool operator==(const MCPClientInfo&) const = default;
};

struct MCPInitializeParams {
  std::string protocolVersion;
  MCPClientCapabilities capabilities;
  MCPClientInfo clientInfo;
  bool operator==(const MCPInitializeParams&) const = default;
};

struct MCPToolsCallParams {
  std::string name;  // the tool's name on the server, not the prefixed name the models see
  MCPArgumentObject arguments;
  bool operator==(const MCPToolsCallParams&) const = default;
};

// "tools/list" carries no parameters (and no cursor: only the first page is asked for).
struct MCPToolsListParams {
  bool operator==(const MCPToolsListParams&) const = default;
};

using MCPRequestParams = std::variant<MCPInitializeParams, MCPToolsCallParams, MCPToolsListParams>;

struct MCPRequest {
  std::int64_t id = 0;
  MCPRequestParams params;

  // "initialize", "tools/call" or "tools/list".
  const char* method() const;
};

struct MCPServerInfo {
  std::string name;
  std::string version;
  bool operator==(const MCPServerInfo&) const = default;
};

struct MCPInitializeResult {
  std::string protocolVersion;
  MCPServerInfo serverInfo;
  bool operator==(const MCPInitializeResult&) const = default;
};

struct MCPToolDescriptor {
  std::string name;                        // empty when the server gave none
  std::optional<std::string> description;  // absent when not a string
  nlohmann::json inputSchemaRaw = nlohmann::json::object();  // as parsed; {} when none
  bool operator==(const MCPToolDescriptor&) const = default;
};

struct MCPListToolsResult {
  std::vector<MCPToolDescriptor> tools;  // in the server's order
  bool operator==(const MCPListToolsResult&) const = default;
};

// One item of a tool call's content: text, or an item of another type (image, resource, ...),
// which Kestro does not read and keeps only by its "type" (empty when it had none).
struct MCPContent {
  enum class Kind : std::uint8_t { text, unsupported };
  Kind kind = Kind::text;
  std::string value;  // the text, or the unsupported item's type

  static MCPContent text(std::string t) { return {Kind::text, std::move(t)}; }
  static MCPContent unsupported(std::string type) { return {Kind::unsupported, std::move(type)}; }
  bool operator==(const MCPContent&) const = default;
};

struct MCPCallToolResult {
  std::vector<MCPContent> content;  // in the server's order
  std::optional<bool> isError;      // absent when the reply had no boolean "isError"
  bool operator==(const MCPCallToolResult&) const = default;
};

// A JSON-RPC error reply. It is a result, not a codec error: the transport turns it into the
// client's rpc error.
struct MCPRpcError {
  std::int64_t code = -1;
  std::string message;
  bool operator==(const MCPRpcError&) const = default;
};

using MCPResult = std::variant<MCPInitializeResult, MCPListToolsResult, MCPCallToolResult, MCPRpcError>;

struct MCPResponse {
  MCPRequestID id;
  MCPResult result;
  bool operator==(const MCPResponse&) const = default;
};

}  // namespace kestro

// Hashes the case (0 for an integer, 1 for a string) and then the value.
template <>
struct std::hash<kestro::MCPRequestID> {
  std::size_t operator()(const kestro::MCPRequestID& id) const noexcept;
};
