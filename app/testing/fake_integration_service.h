#pragma once
// A fake of the tool-integration service (Composio) on 127.0.0.1 over TLS (FakeHttpServer(https);
// clients trust FakeHttpServer::testCaCertificates()). It speaks both faces of the service:
//
// - the REST API with the user's key ("x-api-key"): POST /api/v3.1/tool_router/session mints a
//   session and answers {"mcp":{"url":...}}; GET /api/v3/toolkits answers {"items":[...]}. An
//   unknown key is refused 401; `refuseKeys` refuses every key with a chosen status and body.
// - the MCP server of each minted session, at /tool_router/<id>/mcp (streamable HTTP, one JSON
//   reply per POST): "initialize", "tools/list" (COMPOSIO_MANAGE_CONNECTIONS and
//   COMPOSIO_SEARCH_TOOLS) and "tools/call". An expired session answers every request 401.
//
//   FakeIntegrationService service;
//   service.acceptKey("ck_live");
//   std::string url = service.mintSessionURL();        // what the account service would hand out
//   service.refuseNextCall();                           // that session expires at its next call
//
// File staging, as document delivery uses it: POST /api/v3/files/upload/request (the user's key)
// answers a storage key and a presigned address on this server, "/upload/<n>", which takes the
// bytes by PUT. With `offerMultiExecute()` the sessions also list COMPOSIO_MULTI_EXECUTE_TOOL,
// which answers the queued result texts in order (the last repeats).
//
// Every request is recorded. Main thread, like FakeHttpServer.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/testing/fake_http_server.h"

namespace kestro::testing {

class FakeIntegrationService {
 public:
  struct ToolCallRecord {
    std::string session;    // the session id ("trs_1", ...)
    std::string tool;
    std::string arguments;  // the JSON text of "arguments"
  };

  FakeIntegrationService();
  FakeIntegrationService(const FakeIntegrationService&) = delete;
  FakeIntegrationService& operator=(const FakeIntegrationService&) = delete;

  // "https://127.0.0.1:<port>" (no trailing slash).
  std::string baseURL() const;
  FakeHttpServer& server() { return server_; }

  void acceptKey(std::string key) { keys_.insert(std::move(key)); }
  // Refuses every key (known or not) with this status and body.
  void refuseKeys(int status, std::string body);
  // The "items" array of the toolkit list, as JSON text.
  void setToolkitItems(std::string itemsJson) { toolkitItems_ = std::move(itemsJson); }
  // What COMPOSIO_MANAGE_CONNECTIONS answers (text content).
  void setConnectionStatus(std::string text) { connectionStatus_ = std::move(text); }

  // A new session's MCP URL, as a mint would answer it.
  std::string mintSessionURL();
  // Every session minted so far refuses every request with 401 from now on.
  void expireSessions();
  // The next "tools/call" to any session is refused 401 and expires that session.
  void refuseNextCall() { refuseNextCall_ = true; }

  // ---- File staging and the multi-execute tool
  void offerMultiExecute() { multiExecute_ = true; }
  void queueMultiExecuteResults(std::vector<std::string> texts) {
    multiExecuteResults_ = std::move(texts);
    multiExecuteAnswered_ = 0;
  }
  // The presign answers mark this storage backend ("azure_blob_storage", say); empty: none.
  void setStorageBackend(std::string backend) { storageBackend_ = std::move(backend); }
  // The next presign request gets this answer instead.
  void answerNextPresign(FakeResponse response) { nextPresign_ = std::move(response); }
  std::vector<RecordedRequest> presignRequests() const { return requestsTo("/api/v3/files/upload/request"); }
  // The PUTs of staged bytes, in order.
  std::vector<RecordedRequest> uploads() const;

  std::vector<std::string> mintedURLs() const { return minted_; }
  std::vector<ToolCallRecord> toolCalls() const { return calls_; }
  std::vector<RecordedRequest> requestsTo(std::string_view path) const;

 private:
  FakeResponse answerMCP(const std::string& session, const RecordedRequest& request);

  FakeHttpServer server_;
  std::set<std::string> keys_;
  std::optional<std::pair<int, std::string>> refusal_;
  std::string toolkitItems_ = "[]";
  std::string connectionStatus_ = "No active connections.";
  std::vector<std::string> minted_;
  std::set<std::string> expired_;
  bool refuseNextCall_ = false;
  std::vector<ToolCallRecord> calls_;
  bool multiExecute_ = false;
  std::vector<std::string> multiExecuteResults_;
  std::size_t multiExecuteAnswered_ = 0;
  std::string storageBackend_;
  std::optional<FakeResponse> nextPresign_;
  int staged_ = 0;
};

}  // namespace kestro::testing
