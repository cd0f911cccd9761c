#pragma once
// The contract between an MCP client and its two transports (a child process over its standard
// streams, a remote server over streamable HTTP).
//
// Everything lives on the main thread; operations are coroutines that may interleave at their
// waits, so several requests of one transport can be in flight at once and are matched to their
// replies by id. A transport sets no time limit of its own: the client withdraws a request when
// its timer runs out or its caller cancels (`withdraw`).

#include <QCoro/QCoroTask>

#include <cstdint>
#include <string>

#include "core/mcp/mcp_client_error.h"
#include "core/mcp/mcp_messages.h"

namespace kestro {

class MCPTransport {
 public:
  virtual ~MCPTransport() = default;

  // alreadyStarted; spawnFailed for a child that cannot be launched.
  virtual QCoro::Task<MCPDone> start() = 0;
  // The result of the reply carrying the request's id; a JSON-RPC error reply is `rpc`.
  virtual QCoro::Task<MCPOutcome<MCPResult>> send(MCPRequest request) = 0;
  // `paramsJSON`: the notification's params as one compact JSON object; empty: none.
  virtual QCoro::Task<MCPDone> sendNotification(std::string method, std::string paramsJSON = {}) = 0;
  // Never fails; requests still waiting end with `cancelled`.
  virtual QCoro::Task<> shutdown() = 0;
  virtual bool isRunning() const = 0;
  // Ends the request `id` that waits now with `reason` (the client's timeout, a caller's
  // cancellation); its reply, should it come later, is ignored. Nothing when no such request waits.
  virtual void withdraw(std::int64_t id, MCPClientError reason) = 0;
};

}  // namespace kestro
