#include "core/mcp/mcp_client_error.h"

namespace kestro {

namespace {

// `name("text")`.
std::string withText(const char* name, const std::string& text) {
  std::string out = name;
  out.append("(\"").append(text).append("\")");
  return out;
}

}  // namespace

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
