/*
 * Turns each protocol call into a numbered request and lets the transport's reply race a timer
 * and, if given, a cancellation. Neither of these two resumes the waiting call directly: they have
 * the transport withdraw the id, and the transport's send then returns the error, so
 * sendWithTimeout has one way out once a request is sent. Callers run start and then initialize
 * before the other calls; nothing here checks that order.
 */
#include "app/mcp/mcp_client.h"

#include "app/base/scheduler.h"

namespace kestro {

namespace {

// Tells the server that the caller gave up on request `id`, so it can stop the work; nobody waits
// for this (the transport is kept alive until it has been sent).
QCoro::Task<> notifyCancelled(std::shared_ptr<MCPTransport> transport, std::int64_t id) {
  std::string params = R"({"reason":"The user cancelled the request.","requestId":)";
  params += std::to_string(id);
  params += "}";
  co_await transport->sendNotification("notifications/cancelled", std::move(params));
}

}  // namespace

void MCPCancellation::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  // The hooks are moved out first, because a hook can end a waiting call whose cleanup erases its
  // own entry, which would upset a loop over hooks_ itself. The flag is already set, so code
  // resumed from here sees the cancellation.
  for (auto& [key, hook] : std::exchange(hooks_, {})) hook();
}

MCPClient::MCPClient(std::shared_ptr<MCPTransport> transport, Scheduler& scheduler)
    : transport_(std::move(transport)), scheduler_(scheduler) {}

QCoro::Task<MCPDone> MCPClient::start() {
  // The coroutine's own reference keeps the transport alive until the await ends.
  auto transport = transport_;
  co_return co_await transport->start();
}

QCoro::Task<> MCPClient::shutdown() {
  auto transport = transport_;
  co_await transport->shutdown();
}

QCoro::Task<MCPOutcome<MCPResult>> MCPClient::sendWithTimeout(double seconds, MCPRequest request,
                                                              std::shared_ptr<MCPCancellation> cancellation) {
  // The calling method has already taken the id, so it is spent even though nothing is sent.
  if (cancellation && cancellation->isCancelled()) co_return MCPClientError::cancelled();
  auto transport = transport_;
  const std::int64_t id = request.id;
  // Weak, so that a pending timer or hook does not keep a discarded transport alive.
  const std::weak_ptr<MCPTransport> weak = transport;
  ScheduledWork timer = scheduler_.after(seconds, [weak, id] {
    if (auto alive = weak.lock()) alive->withdraw(id, MCPClientError::timeout());
  });
  int hook = -1;
  if (cancellation) {
    // Each call gets its own key, so several calls can share one cancellation.
    hook = cancellation->nextHook_++;
    cancellation->hooks_[hook] = [weak, id] {
      if (auto alive = weak.lock()) {
        alive->withdraw(id, MCPClientError::cancelled());
        // Not awaited: a QCoro task starts running as soon as it is called.
        notifyCancelled(alive, id);
      }
    };
  }
  MCPOutcome<MCPResult> result = co_await transport->send(std::move(request));
  // A timer left running could later withdraw an id that has been answered.
  timer.cancel();
  // After a cancel the entry is already gone and this erases nothing.
  if (cancellation) cancellation->hooks_.erase(hook);
  co_return result;
}

QCoro::Task<MCPOutcome<MCPInitializeResult>> MCPClient::initialize(std::string clientName, std::string clientVersion,
                                                                   double timeoutSeconds,
                                                                   std::shared_ptr<MCPCancellation> cancellation) {
  MCPRequest request{nextID_++, MCPInitializeParams{protocolVersion, {}, {std::move(clientName), std::move(clientVersion)}}};
  MCPOutcome<MCPResult> reply = co_await sendWithTimeout(timeoutSeconds, std::move(request), cancellation);
  if (!reply.ok()) co_return reply.error();
  const auto* result = std::get_if<MCPInitializeResult>(&reply.value());
  if (result == nullptr) co_return MCPClientError::unexpectedResponse("initialize returned non-initialize result");
  MCPInitializeResult initialized = *result;
  auto transport = transport_;
  // The handshake counts as done only when this notification is delivered; otherwise its error
  // replaces the server's good reply.
  MCPDone notified = co_await transport->sendNotification("notifications/initialized");
  if (!notified.ok()) co_return notified.error();
  co_return initialized;
}

QCoro::Task<MCPOutcome<std::vector<MCPToolDescriptor>>> MCPClient::listTools(
    double timeoutSeconds, std::shared_ptr<MCPCancellation> cancellation) {
  MCPRequest request{nextID_++, MCPToolsListParams{}};
  MCPOutcome<MCPResult> reply = co_await sendWithTimeout(timeoutSeconds, std::move(request), cancellation);
  if (!reply.ok()) co_return reply.error();
  const auto* result = std::get_if<MCPListToolsResult>(&reply.value());
  if (result == nullptr) co_return MCPClientError::unexpectedResponse("tools/list returned non-toolsList result");
  co_return result->tools;
}

QCoro::Task<MCPOutcome<MCPCallToolResult>> MCPClient::callTool(std::string name, MCPArgumentObject arguments,
                                                               double timeoutSeconds,
                                                               std::shared_ptr<MCPCancellation> cancellation) {
  MCPRequest request{nextID_++, MCPToolsCallParams{std::move(name), std::move(arguments)}};
  MCPOutcome<MCPResult> reply = co_await sendWithTimeout(timeoutSeconds, std::move(request), cancellation);
  if (!reply.ok()) co_return reply.error();
  // A tool that reports its own failure still arrives as a value, with isError set.
  const auto* result = std::get_if<MCPCallToolResult>(&reply.value());
  if (result == nullptr) co_return MCPClientError::unexpectedResponse("tools/call returned non-toolsCall result");
  co_return *result;
}

}  // namespace kestro
