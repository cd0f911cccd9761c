#pragma once
// An MCP server reached over streamable HTTP: every message is the body of one POST to the
// server's URL; the reply to a request comes back as a JSON body or in an event stream.
//
// - Headers of every POST, each later one replacing an earlier of the same name (letter case
//   ignored): Content-Type "application/json", Accept "application/json, text/event-stream",
//   MCP-Protocol-Version "2024-11-05", Mcp-Session-Id (once the server handed one out), then the
//   configured headers.
// - The last non-empty Mcp-Session-Id of a successful reply is kept and sent back until
//   `shutdown()`.
// - Redirects go through HttpClient: every hop loses its credential headers (Authorization,
//   x-api-key, Mcp-Session-Id, ..., and every configured header named in `credentialHeaders`,
//   whatever its name), and a body with credentials is never re-posted to another origin.
// - A reply counts only when it carries the request's id (also inside an event stream).
// - An answer is never read without a bound: a JSON answer, and each event of an event stream,
//   may hold at most kMCPMessageMaxBytes (one JSON-RPC message); a longer one fails the call
//   (`spawnFailed` with HttpClient's sentence). An event stream is read as it arrives and only the
//   request's reply is kept: reading stops once it has come.
// - A configured header whose name or value holds CR or LF fails `start()` (spawnFailed): nothing
//   is sent to such a server.
// - A status outside 2xx is `rpc` when the body is a JSON-RPC error reply, else
//   `unexpectedResponse("HTTP <status>")` — for notifications too. Network failures are
//   `spawnFailed` with HttpClient's sentence.
//
// Holds no connection between calls and launches nothing; it can be started again after a
// shutdown. Main thread.

#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mcp/mcp_transport.h"
#include "app/net/http_client.h"
#include "core/mcp/mcp_server_config.h"

namespace kestro {

struct MCPCodecError;

class HTTPTransport final : public MCPTransport, public std::enable_shared_from_this<HTTPTransport> {
 public:
  static constexpr std::chrono::milliseconds kRequestTimeout{60000};

  // `credentialHeaders`: the names among `headers` that carry a credential (the stored token's
  // header, the configured secrets).
  HTTPTransport(QUrl url, MCPStringMap headers, HttpClient& http, std::vector<std::string> credentialHeaders = {});

  QCoro::Task<MCPDone> start() override;
  QCoro::Task<MCPOutcome<MCPResult>> send(MCPRequest request) override;
  QCoro::Task<MCPDone> sendNotification(std::string method, std::string paramsJSON = {}) override;
  QCoro::Task<> shutdown() override;
  bool isRunning() const override { return started_; }
  void withdraw(std::int64_t id, MCPClientError reason) override;

  const std::optional<std::string>& sessionID() const { return sessionID_; }

  // The text form of a codec error: `malformedJSON`, `missingField("id")`, ...
  static std::string codecErrorText(const MCPCodecError& error);

 private:
  struct Exchange {
    HttpStream* stream = nullptr;  // not owned; set while the POST runs
    std::optional<MCPClientError> withdrawn;
  };
  // What one POST brought back: the response (its body when it was read whole), or, for an event
  // stream, the reply to the request found in it.
  struct Posted {
    HttpResponse response;
    bool eventStream = false;
    std::optional<MCPResponse> streamed;
  };
  // One POST of `body`, or the failure as a client error. `id` registers the exchange for
  // `withdraw` and names the reply looked for in an event stream (none for a notification).
  QCoro::Task<MCPOutcome<Posted>> post(std::string body, std::optional<std::int64_t> id);

  QUrl url_;
  MCPStringMap staticHeaders_;
  std::vector<std::string> credentialHeaders_;
  HttpClient& http_;
  bool started_ = false;
  std::optional<std::string> sessionID_;
  std::map<std::int64_t, std::shared_ptr<Exchange>> exchanges_;
};

}  // namespace kestro
