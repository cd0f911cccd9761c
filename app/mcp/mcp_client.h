#pragma once
// Speaks the part of the Model Context Protocol Kestro needs over one transport: the handshake
// ("initialize", then the notification "notifications/initialized"), the tool list (first page
// only) and tool calls. It numbers requests from 1 (never reusing an id, also after a failure or
// a time-out) and bounds each by a time limit on the given scheduler: when the limit passes, the
// request is withdrawn and fails with `timeout`, and its late reply is ignored. A caller can
// withdraw its call through an `MCPCancellation`; the call then fails with `cancelled`, and the
// server is sent "notifications/cancelled" with the request's id so that it can stop the work.
//
// One client per started server, on the main thread. The caller keeps the client alive while a
// call of it runs.

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/mcp/mcp_transport.h"

namespace kestro {

class Scheduler;

// Lets a caller withdraw the MCP calls it made with this object: the one waiting now ends at once
// with `cancelled`, and every later one fails before it is sent. Main thread.
class MCPCancellation {
 public:
  void cancel();
  bool isCancelled() const { return cancelled_; }

 private:
  friend class MCPClient;
  std::map<int, std::function<void()>> hooks_;
  int nextHook_ = 0;
  bool cancelled_ = false;
};

class MCPClient {
 public:
  static constexpr double handshakeTimeoutSeconds = 60;
  static constexpr const char* protocolVersion = "2024-11-05";

  MCPClient(std::shared_ptr<MCPTransport> transport, Scheduler& scheduler);

  bool isRunning() const { return transport_->isRunning(); }
  QCoro::Task<MCPDone> start();
  QCoro::Task<> shutdown();

  QCoro::Task<MCPOutcome<MCPInitializeResult>> initialize(std::string clientName, std::string clientVersion,
                                                          double timeoutSeconds,
                                                          std::shared_ptr<MCPCancellation> cancellation = {});
  QCoro::Task<MCPOutcome<std::vector<MCPToolDescriptor>>> listTools(double timeoutSeconds,
                                                                    std::shared_ptr<MCPCancellation> cancellation = {});
  QCoro::Task<MCPOutcome<MCPCallToolResult>> callTool(std::string name, MCPArgumentObject arguments,
                                                      double timeoutSeconds,
                                                      std::shared_ptr<MCPCancellation> cancellation = {});

  std::int64_t nextID() const { return nextID_; }
  const std::shared_ptr<MCPTransport>& transport() const { return transport_; }

 private:
  QCoro::Task<MCPOutcome<MCPResult>> sendWithTimeout(double seconds, MCPRequest request,
                                                     std::shared_ptr<MCPCancellation> cancellation);

  std::shared_ptr<MCPTransport> transport_;
  Scheduler& scheduler_;
  std::int64_t nextID_ = 1;
};

}  // namespace kestro
