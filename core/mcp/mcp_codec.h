#pragma once
// The JSON-RPC 2.0 encoder and decoder between the MCP message values (mcp_messages.h) and bytes.
// Pure: no state, no input or output; every function may run on any thread at once.
//
// The stdio transport writes each encoded request or notification as one line and decodes every
// line the server prints; the streamable-HTTP transport posts the same bytes and decodes the body
// or each event's data. The decoder reads any server's bytes: whatever they hold, it answers a
// response or one of the three named errors, and never throws.

#include "core/mcp/mcp_messages.h"
#include "core/result/value_or_error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kestro {

// Why a reply could not be read. Equal when case and text are equal. The wording users see
// ("MCP server returned an unparseable response.") belongs to the client.
struct MCPCodecError {
  enum class Kind : std::uint8_t {
    malformedJSON,     // not JSON, nested deeper than json::maxNestingDepth, or not an object
    missingField,      // text "id" or "result"
    unsupportedShape,  // text "unrecognized result shape"
  };
  Kind kind = Kind::malformedJSON;
  std::string text;

  static MCPCodecError malformedJSON() { return {Kind::malformedJSON, {}}; }
  static MCPCodecError missingField(std::string field) { return {Kind::missingField, std::move(field)}; }
  static MCPCodecError unsupportedShape(std::string what) { return {Kind::unsupportedShape, std::move(what)}; }

  // The case name and its text, for logs: "malformedJSON", "missingField(id)".
  std::string description() const;
  bool operator==(const MCPCodecError&) const = default;
};

// Why a request could not be encoded: JSON has no form for a not-a-number or an infinite double.
struct MCPEncodeError {
  enum class Kind : std::uint8_t { nonFiniteNumber };
  Kind kind = Kind::nonFiniteNumber;
  std::string argument;  // where it stands: "ratio", "points[2].x"

  // "The argument “points[2].x” is not a finite number, which JSON cannot carry."
  std::string description() const;
  bool operator==(const MCPEncodeError&) const = default;
};

// A value or the error that prevented it.
template <typename T, typename E>
using MCPCodecResult = ValueOrError<T, E>;

namespace MCPCodec {

// The request as one compact JSON object followed by exactly one line feed (and no other line
// break): {"jsonrpc":"2.0","id":N,"method":M[,"params":{...}]}. "tools/list" has no "params";
// "initialize" always carries "capabilities":{}. Key order is not part of the format.
MCPCodecResult<std::string, MCPEncodeError> encodeRequest(const MCPRequest& request);

// {"jsonrpc":"2.0","method":M} and one line feed: no "id"; "params" only when `paramsJSON` (one
// compact JSON object, written as it is) is not empty. Never fails.
std::string encodeNotification(std::string_view method, std::string_view paramsJSON = {});

// One reply (one JSON text: a line, a body or one event's data). Rules, the first that applies
// decides:
// 1. not JSON, nested too deep, or not an object: malformedJSON;
// 2. "id" an exact integer within 64 bits gives an integer id, a string a string id; anything
//    else (absent, null, fractional, beyond 64 bits): missingField("id");
// 3. an "error" object gives rpcError (its integer "code", else -1; its string "message", else
//    ""), whatever "result" holds;
// 4. "result" absent or not an object: missingField("result");
// 5. a string "protocolVersion" and a "serverInfo" object with string "name" and "version":
//    initialize;
// 6. "tools" an array of objects: toolsList;
// 7. "content" an array of objects: toolsCall;
// 8. anything else (an empty result too): unsupportedShape("unrecognized result shape").
MCPCodecResult<MCPResponse, MCPCodecError> decodeResponse(std::string_view data);

}  // namespace MCPCodec
}  // namespace kestro
