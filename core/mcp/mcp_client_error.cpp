/*
 * Words one error value in two ways: a line for logs that names the case, and a sentence a person
 * can read. Both pick by `kind` and use `text` or `rpcError` only in the cases that carry them, so
 * a payload set on another kind is not shown. Payloads in the sentences pass through
 * asReasonSentence, which sees to the capital and the full stop, except an "HTTP <status>" one;
 * the log form leaves payloads as they came.
 */
#include "core/mcp/mcp_client_error.h"

namespace kestro {

namespace {

// `name("text")`.
std::string withText(const char* name, const std::string& text) {
  std::string out = name;
  out.append("(\"").append(text).append("\")");
  return out;
}

// `lead`, then the payload after a colon when there is one.
std::string withPayload(const char* lead, const std::string& text) {
  return text.empty() ? std::string(lead) + "." : asReasonSentence(std::string(lead) + ": " + text);
}

}  // namespace

std::string asReasonSentence(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  // Text of nothing but spaces and line feeds is empty by now, and front() and back() below need
  // at least one character.
  if (text.empty()) return text;
  // Only ASCII a to z changes; a digit, a quote or the first byte of a longer UTF-8 letter stays.
  if (text.front() >= 'a' && text.front() <= 'z') text.front() = static_cast<char>(text.front() - 'a' + 'A');
  if (text.back() != '.' && text.back() != '!' && text.back() != '?') text.push_back('.');
  return text;
}

std::string MCPClientError::sentence() const {
  switch (kind) {
    case Kind::spawnFailed:
      return text.empty() ? "The server couldn't be started." : asReasonSentence(text);
    case Kind::rpc: {
      std::string out = "The server answered with an error";
      if (!rpcError.message.empty()) out += ": " + rpcError.message;
      // The closing bracket makes asReasonSentence put the full stop after the code: -32601 with
      // "Method not found" ends in "error: Method not found (code -32601)."
      return asReasonSentence(out + " (code " + std::to_string(rpcError.code) + ")");
    }
    case Kind::decode: return withPayload("The server's answer couldn't be read", text);
    case Kind::unexpectedResponse:
      // Keeps "HTTP <status>" as it is: the connected apps' healing looks for "HTTP 401".
      if (text.rfind("HTTP ", 0) == 0) return "The server answered with " + text + ".";
      return withPayload("The server's answer wasn't what Kestro expected", text);
    case Kind::alreadyStarted: return "The server was started twice.";
    case Kind::notRunning: return "The server stopped before it answered.";
    case Kind::timeout: return "The server didn't answer in time.";
    case Kind::cancelled: return "Starting the server was cancelled.";
    case Kind::encoding: return withPayload("A request to the server couldn't be written", text);
    case Kind::writeFailed: return withPayload("Kestro couldn't write to the server", text);
  }
  return "The server stopped before it answered.";
}

std::string MCPClientError::diagnostic() const {
  switch (kind) {
    case Kind::spawnFailed: return withText("spawnFailed", text);
    case Kind::rpc: {
      std::string out = "rpc(code: ";
      out.append(std::to_string(rpcError.code)).append(", message: \"").append(rpcError.message).append("\")");
      return out;
    }
    case Kind::decode: return withText("decode", text);
    case Kind::unexpectedResponse: return withText("unexpectedResponse", text);
    case Kind::alreadyStarted: return "alreadyStarted";
    case Kind::notRunning: return "notRunning";
    case Kind::timeout: return "timeout";
    case Kind::cancelled: return "cancelled";
    case Kind::encoding: return withText("encoding", text);
    case Kind::writeFailed: return withText("writeFailed", text);
  }
  return "notRunning";
}

}  // namespace kestro
