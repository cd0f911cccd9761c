#include "core/mcp/mcp_client_error.h"

namespace kestro {

namespace {

std::string quoted(const std::string& text) { return "(\"" + text + "\")"; }

}  // namespace

std::string MCPClientError::diagnostic() const {
  switch (kind) {
    case Kind::spawnFailed: return "spawnFailed" + quoted(text);
    case Kind::rpc:
      return "rpc(code: " + std::to_string(rpcError.code) + ", message: \"" + rpcError.message + "\")";
    case Kind::decode: return "decode" + quoted(text);
    case Kind::unexpectedResponse: return "unexpectedResponse" + quoted(text);
    case Kind::alreadyStarted: return "alreadyStarted";
    case Kind::notRunning: return "notRunning";
    case Kind::timeout: return "timeout";
    case Kind::cancelled: return "cancelled";
    case Kind::encoding: return "encoding" + quoted(text);
    case Kind::writeFailed: return "writeFailed" + quoted(text);
  }
  return "notRunning";
}

}  // namespace kestro
