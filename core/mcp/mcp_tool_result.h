#pragma once
// How one MCP tool call ends for its caller: the reply's text, or an `MCPInvokeError` (the
// registry's error vocabulary, which the tool router words for the model). Pure; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/mcp/mcp_client_error.h"
#include "core/mcp/mcp_messages.h"

namespace kestro {

struct MCPInvokeError {
  enum class Kind : std::uint8_t {
    unknownTool,         // text: the tool name (callers' vocabulary; the registry never raises it)
    serverNotConnected,  // text: the server id
    rpc,                 // rpcError
    other,               // text, shown to the user as it is
    nonMCPCall,          // the call's origin is not an MCP server
    timeout,
    cancelled,           // the caller withdrew the call
  };
  Kind kind = Kind::other;
  std::string text;
  MCPRpcError rpcError;

  static MCPInvokeError unknownTool(std::string name) { return {Kind::unknownTool, std::move(name), {}}; }
  static MCPInvokeError serverNotConnected(std::string id) { return {Kind::serverNotConnected, std::move(id), {}}; }
  static MCPInvokeError rpc(MCPRpcError error) { return {Kind::rpc, {}, std::move(error)}; }
  static MCPInvokeError other(std::string text) { return {Kind::other, std::move(text), {}}; }
  static MCPInvokeError nonMCPCall() { return {Kind::nonMCPCall, {}, {}}; }
  static MCPInvokeError timeout() { return {Kind::timeout, {}, {}}; }
  static MCPInvokeError cancelled() { return {Kind::cancelled, {}, {}}; }

  friend bool operator==(const MCPInvokeError&, const MCPInvokeError&) = default;
};

namespace MCPToolResult {

// "(PARTIAL FAILURE — read the per-tool results below. ...)"
extern const std::string_view partialFailureNotice;

// The reply's text items in order, joined with a line feed; other items are skipped.
std::string text(const MCPCallToolResult& result);

// The reply as the caller gets it: its text; for a reply flagged as an error, the partial-failure
// notice and the text when a multi-execute batch reports sub-tools that succeeded (and no refused
// session), otherwise `other` with the text ("MCP tool returned isError" when it has none).
std::variant<std::string, MCPInvokeError> outcome(std::string_view toolName, const MCPCallToolResult& result);

// A client or transport failure as an invoke error.
MCPInvokeError mapClientError(const MCPClientError& error, const std::string& serverID);

// A failure counted as a refused connected-app session, with the refresh hint appended once.
MCPInvokeError wrapComposioAuthFailure(const MCPInvokeError& error);

}  // namespace MCPToolResult
}  // namespace kestro
