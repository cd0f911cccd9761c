/*
 * Plays the integration service's REST side and its per-session MCP endpoints on one https
 * FakeHttpServer. The constructor sets up the fixed routes, whose handlers read the settings when
 * a request arrives, so a test can change keys or canned texts between requests. Minting a session
 * and answering a presign request each add a route under a numbered path. `expired_` decides
 * whether a minted session still answers.
 */
#include "app/testing/fake_integration_service.h"

#include <nlohmann/json.hpp>

namespace kestro::testing {

using Json = nlohmann::json;

namespace {

FakeResponse unauthorized(std::string body) { return FakeResponse::text(std::move(body), 401); }

}  // namespace

// The handlers hold `this`, so the object has to stay where it was built; the deleted copy
// operations see to that.
FakeIntegrationService::FakeIntegrationService() : server_(FakeHttpServer::Transport::https) {
  server_.handle("POST", "/api/v3.1/tool_router/session", [this](const RecordedRequest& request) {
    if (refusal_) return FakeResponse::json(refusal_->second, refusal_->first);
    if (!keys_.count(request.header("x-api-key").value_or(""))) return unauthorized(R"({"error":"invalid api key"})");
    // With exceptions off, malformed JSON gives a discarded value that is no object, so it ends in
    // the 400 below.
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("user_id")) return FakeResponse::json(R"({"error":"user_id"})", 400);
    return FakeResponse::json(Json{{"mcp", {{"url", mintSessionURL()}}}}.dump());
  });
  server_.handle("GET", "/api/v3/toolkits", [this](const RecordedRequest& request) {
    if (refusal_) return FakeResponse::json(refusal_->second, refusal_->first);
    if (!keys_.count(request.header("x-api-key").value_or(""))) return unauthorized(R"({"error":"invalid api key"})");
    // The items are spliced in as text without being parsed, so they must already be a valid JSON
    // array.
    return FakeResponse::json(R"({"items":)" + toolkitItems_ + "}");
  });
  server_.handle("POST", "/api/v3/files/upload/request", [this](const RecordedRequest& request) {
    // A prepared answer is used up by one request and goes out before the key is looked at.
    if (nextPresign_) {
      FakeResponse answer = std::move(*nextPresign_);
      nextPresign_.reset();
      return answer;
    }
    if (!keys_.count(request.header("x-api-key").value_or(""))) return unauthorized(R"({"error":"invalid api key"})");
    // Numbers start at 1: the first answer names "stage/1" and "/upload/1". The PUT route exists
    // before the answer leaves, so the client can upload at once; the bytes stay in the server's
    // request record, where uploads() finds them.
    const int n = ++staged_;
    const std::string path = "/upload/" + std::to_string(n);
    server_.handle("PUT", path, [](const RecordedRequest&) { return FakeResponse::text("", 201); });
    Json answer{{"key", "stage/" + std::to_string(n)}, {"new_presigned_url", baseURL() + path}};
    if (!storageBackend_.empty()) answer["metadata"] = {{"storage_backend", storageBackend_}};
    return FakeResponse::json(answer.dump());
  });
}

std::vector<RecordedRequest> FakeIntegrationService::uploads() const {
  std::vector<RecordedRequest> matching;
  // requests() returns a copy, so moving out of its elements leaves the server's record whole.
  // rfind(..., 0) == 0 is a prefix test.
  for (RecordedRequest& request : server_.requests())
    if (request.method == "PUT" && request.path.rfind("/upload/", 0) == 0) matching.push_back(std::move(request));
  return matching;
}

std::string FakeIntegrationService::baseURL() const {
  return "https://127.0.0.1:" + std::to_string(server_.port());
}

// Nothing resets `refusal_`, so it holds from here on; another call replaces it.
void FakeIntegrationService::refuseKeys(int status, std::string body) { refusal_ = {status, std::move(body)}; }

std::string FakeIntegrationService::mintSessionURL() {
  // `minted_` never shrinks, so ids do not repeat: after two sessions the next is "trs_3".
  // expireSessions() rebuilds the ids by the same rule, so change both together.
  const std::string session = "trs_" + std::to_string(minted_.size() + 1);
  const std::string path = "/tool_router/" + session + "/mcp";
  server_.handle("POST", path,
                 [this, session](const RecordedRequest& request) { return answerMCP(session, request); });
  minted_.push_back(baseURL() + path);
  return minted_.back();
}

void FakeIntegrationService::expireSessions() {
  // Only sessions that exist now are hit: with two minted, trs_1 and trs_2 expire, while a later
  // trs_3 answers normally.
  for (std::size_t i = 1; i <= minted_.size(); ++i) expired_.insert("trs_" + std::to_string(i));
}

std::vector<RecordedRequest> FakeIntegrationService::requestsTo(std::string_view path) const {
  std::vector<RecordedRequest> matching;
  for (RecordedRequest& request : server_.requests())
    if (request.path == path) matching.push_back(std::move(request));
  return matching;
}

FakeResponse FakeIntegrationService::answerMCP(const std::string& session, const RecordedRequest& request) {
  if (expired_.count(session)) return unauthorized("session expired");
  const Json message = Json::parse(request.body, nullptr, false);
  if (!message.is_object()) return FakeResponse::text("bad request", 400);
  // A message without an id is a JSON-RPC notification: it is accepted with an empty body and goes
  // no further, so it never reaches `calls_`.
  if (!message.contains("id")) return FakeResponse::text("", 202);
  const std::string method = message.value("method", "");
  Json result;
  if (method == "initialize") {
    result = {{"protocolVersion", "2024-11-05"}, {"serverInfo", {{"name", "fake-composio"}, {"version", "1"}}}};
  } else if (method == "tools/list") {
    const Json schema = {{"type", "object"}, {"properties", {{"toolkit", {{"type", "string"}}}}}};
    Json tools = Json::array({{{"name", "COMPOSIO_MANAGE_CONNECTIONS"}, {"description", "Connections"}, {"inputSchema", schema}},
                              {{"name", "COMPOSIO_SEARCH_TOOLS"}, {"description", "Search"}}});
    if (multiExecute_)
      tools.push_back({{"name", "COMPOSIO_MULTI_EXECUTE_TOOL"},
                       {"description", "Run tools"},
                       {"inputSchema", {{"type", "object"}, {"properties", {{"tools", {{"type", "array"}}}}}}}});
    result = {{"tools", tools}};
  } else if (method == "tools/call") {
    // This comes before the call is recorded, so a refused call is absent from toolCalls(). Other
    // sessions stay live.
    if (refuseNextCall_) {
      refuseNextCall_ = false;
      expired_.insert(session);
      return unauthorized("session expired");
    }
    const Json& params = message["params"];
    const std::string tool = params.value("name", "");
    // The arguments are serialized anew, compact and with sorted keys, so they can differ from the
    // text the client sent; absent ones are recorded as "{}".
    calls_.push_back({session, tool, params.value("arguments", Json::object()).dump()});
    std::string text = tool == "COMPOSIO_MANAGE_CONNECTIONS" ? connectionStatus_ : "ok from " + session;
    // The index stops at the last text: with two queued, three calls read 0, 1 and 1. The test for
    // empty keeps size() - 1 from wrapping round.
    if (tool == "COMPOSIO_MULTI_EXECUTE_TOOL" && !multiExecuteResults_.empty())
      text = multiExecuteResults_[std::min(multiExecuteAnswered_++, multiExecuteResults_.size() - 1)];
    result = {{"content", Json::array({{{"type", "text"}, {"text", text}}})}};
  } else {
    // An unknown method is a JSON-RPC error inside a 200 answer; -32601 is the standard's "method
    // not found".
    return FakeResponse::json(
        Json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"error", {{"code", -32601}, {"message", "no method"}}}}.dump());
  }
  return FakeResponse::json(Json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}}.dump());
}

}  // namespace kestro::testing
