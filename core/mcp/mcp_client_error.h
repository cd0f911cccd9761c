#pragma once
// The errors of MCP transports and clients, and the outcome type their operations answer. Plain
// values; any thread.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "core/mcp/mcp_messages.h"
#include "core/result/value_or_error.h"

namespace kestro {

// Why an MCP request, notification or start failed. No wording of its own: the registry turns it
// into the user's text.
struct MCPClientError {
  enum class Kind : std::uint8_t {
    spawnFailed,         // text: the system's reason a child could not start, or a network failure
    rpc,                 // rpcError: the server answered with a JSON-RPC error
    decode,              // text: a reply that could not be read
    unexpectedResponse,  // text: a reply of the wrong kind, or "HTTP <status>"
    alreadyStarted,
    notRunning,          // not started, the child's output ended, or a write to it failed
    timeout,             // the client's timer ran out first
    cancelled,           // the caller withdrew the request (not a failure of the server)
    encoding,            // text: the request could not be written as JSON
    writeFailed,         // text: the system's reason a notification could not be written
  };
  Kind kind = Kind::notRunning;
  std::string text;
  MCPRpcError rpcError;

  static MCPClientError spawnFailed(std::string t) { return {Kind::spawnFailed, std::move(t), {}}; }
  static MCPClientError rpc(MCPRpcError e) { return {Kind::rpc, {}, std::move(e)}; }
  static MCPClientError decode(std::string t) { return {Kind::decode, std::move(t), {}}; }
  static MCPClientError unexpectedResponse(std::string t) { return {Kind::unexpectedResponse, std::move(t), {}}; }
  static MCPClientError alreadyStarted() { return {Kind::alreadyStarted, {}, {}}; }
  static MCPClientError notRunning() { return {Kind::notRunning, {}, {}}; }
  static MCPClientError timeout() { return {Kind::timeout, {}, {}}; }
  static MCPClientError cancelled() { return {Kind::cancelled, {}, {}}; }
  static MCPClientError encoding(std::string t) { return {Kind::encoding, std::move(t), {}}; }
  static MCPClientError writeFailed(std::string t) { return {Kind::writeFailed, std::move(t), {}}; }

  // The case name and its payload: `timeout`, `unexpectedResponse("HTTP 401")`,
  // `rpc(code: -32601, message: "Method not found")`. For logs.
  std::string diagnostic() const;
  // What a person reads when a server could not be used because of this error (a server's
  // unavailable reason): "The server didn't answer in time.", "The server answered with HTTP 401."
  // A payload that is a sentence already (the network's) is kept as it is.
  std::string sentence() const;

  friend bool operator==(const MCPClientError&, const MCPClientError&) = default;
};

// `text` as a sentence of its own (its first letter capitalised, a full stop at its end): how a
// server's unavailable reason is shown, whoever worded it.
std::string asReasonSentence(std::string text);

// A value or the error that prevented it.
template <typename T>
using MCPOutcome = ValueOrError<T, MCPClientError>;

struct MCPDoneValue {
  friend bool operator==(const MCPDoneValue&, const MCPDoneValue&) = default;
};
using MCPDone = MCPOutcome<MCPDoneValue>;
inline MCPDone mcpDone() { return MCPDoneValue{}; }

}  // namespace kestro
