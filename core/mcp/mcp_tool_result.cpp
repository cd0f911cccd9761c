/*
 * Turns the end of a tool call into either text the caller can use or a typed error. A reply that
 * arrived goes through outcome(), which may still return text for a flagged error when part of a
 * batch has run. A call that failed in the client goes through mapClientError() instead.
 * wrapComposioAuthFailure() is a further step on an error already built, adding advice on
 * refreshing the session.
 */
#include "core/mcp/mcp_tool_result.h"

#include "core/mcp/composio_session_auto_heal.h"
#include "core/text/regex.h"
#include "core/text/text.h"

namespace kestro::MCPToolResult {

const std::string_view partialFailureNotice =
    "(PARTIAL FAILURE \u2014 read the per-tool results below. Sub-tools marked successful ALREADY RAN and must NOT "
    "be run again. Fix or skip only the failed ones. If a failure says a tool or tool_slug was not found, run "
    "COMPOSIO_SEARCH_TOOLS to re-discover the right tool. If a failure cannot be fixed (e.g. resource not found, "
    "permission denied), do not retry it \u2014 report it in your answer.)";

std::string text(const MCPCallToolResult& result) {
  std::string joined;
  bool first = true;
  for (const MCPContent& item : result.content) {
    if (item.kind != MCPContent::Kind::text) continue;
    // The flag, not joined.empty(), decides on the separator, so an empty first item still counts:
    // "" and "b" give "\nb".
    if (!first) joined += '\n';
    joined += item.value;
    first = false;
  }
  return joined;
}

std::variant<std::string, MCPInvokeError> outcome(std::string_view toolName, const MCPCallToolResult& result) {
  std::string joined = text(result);
  // A reply without the flag counts as a success, even when its text is empty.
  if (!result.isError.value_or(false)) return joined;
  // Matches the key spelled with one or two final l's, in any case, with spaces around the colon.
  // Being static, it is built once, on the first flagged reply.
  static const text::Regex successful(R"("successfull?"\s*:\s*true)", text::Regex::CaseInsensitive);
  // One successful sub-tool is enough to return text instead of an error, since a caller that saw
  // a plain failure might repeat work already done. The session check comes first, so a refused
  // session stays an error even if the text reports a success.
  if (text::contains(text::uppercased(toolName), "MULTI_EXECUTE") && !joined.empty() &&
      !ComposioSessionAutoHeal::isAuthFailure(joined) && successful.search(joined)) {
    return std::string(partialFailureNotice) + "\n" + joined;
  }
  return MCPInvokeError::other(joined.empty() ? "MCP tool returned isError" : joined);
}

// The server id is used for notRunning alone; the other kinds carry their own text or none.
// Timeout and cancellation keep kinds of their own so callers can tell them from failures.
MCPInvokeError mapClientError(const MCPClientError& error, const std::string& serverID) {
  using Kind = MCPClientError::Kind;
  switch (error.kind) {
    case Kind::spawnFailed: return MCPInvokeError::other("MCP transport error: " + error.text);
    case Kind::rpc: return MCPInvokeError::rpc(error.rpcError);
    case Kind::decode: return MCPInvokeError::other("MCP server returned an unparseable response.");
    case Kind::unexpectedResponse:
      return MCPInvokeError::other("MCP server returned an unexpected response: " + error.text + ".");
    case Kind::alreadyStarted: return MCPInvokeError::other("MCP internal state error.");
    case Kind::notRunning: return MCPInvokeError::serverNotConnected(serverID);
    case Kind::timeout: return MCPInvokeError::timeout();
    case Kind::cancelled: return MCPInvokeError::cancelled();
    case Kind::encoding: return MCPInvokeError::other(error.text);
    case Kind::writeFailed: return MCPInvokeError::other("MCP transport error: " + error.text);
  }
  // Reached only if the kind holds a value outside the enumerators, as the switch returns for each
  // one.
  return MCPInvokeError::other("MCP internal state error.");
}

// The three kinds rewritten here all become `other`, so the original kind and any RPC code are
// lost; callers that need them must look before wrapping.
MCPInvokeError wrapComposioAuthFailure(const MCPInvokeError& error) {
  using Kind = MCPInvokeError::Kind;
  switch (error.kind) {
    case Kind::serverNotConnected:
      return MCPInvokeError::other(ComposioSessionAutoHeal::appendRefreshHint(
          "MCP server '" + error.text + "' isn't connected \u2014 the Composio session may have expired."));
    case Kind::rpc: return MCPInvokeError::other(ComposioSessionAutoHeal::appendRefreshHint(error.rpcError.message));
    case Kind::other: return MCPInvokeError::other(ComposioSessionAutoHeal::appendRefreshHint(error.text));
    // Timeouts, cancellations and the remaining kinds pass through unchanged, because the refresh
    // hint doesn't apply to them.
    default: return error;
  }
}

}  // namespace kestro::MCPToolResult
