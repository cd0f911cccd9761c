#pragma once
// A fake of the Anthropic Messages API on 127.0.0.1 (https by default, with the test CA), built
// on FakeHttpServer, for every test of an own-key model call:
//
//   FakeMessagesApi api;
//   api.queueMessages(FakeMessagesApi::streamed(SseScript().textBlock(0, {"Hel", "lo"}).end()));
//   ... call with base api.baseURL(), HttpClient options {api.caCertificates()} ...
//   api.messageRequests().at(0).body  // the request body as sent
//
// - POST /v1/messages answers the queued responses in order, then a short text reply.
// - Message batches: POST /v1/messages/batches creates "msgbatch_<n>"; GET of the batch answers
//   the scripted statuses in order (the last one repeats; "ended" by default) and, once ended,
//   "results_url" (this server's results address unless scripted); GET of the results answers
//   the scripted JSONL; POST .../cancel records the cancel. Each step can be scripted to fail.
//
// SseScript writes the event stream the API sends, and chunks() cuts it at chosen places so a
// client sees an event (or a tool call's JSON) arrive in pieces.

#include <chrono>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/testing/event_stream_script.h"
#include "app/testing/fake_http_server.h"

namespace kestro::testing {

class SseScript : public EventStreamScript<SseScript> {
 public:
  // Each adds one "data:" event (with an "event:" line before it, as the API writes them).
  SseScript& messageStart(int inputTokens = 10, int cacheReadTokens = 0, int cacheCreationTokens = 0);
  // A text block: start, one delta per fragment, stop.
  SseScript& textBlock(int index, std::initializer_list<std::string_view> fragments);
  // A tool-use block whose input JSON arrives in the given fragments.
  SseScript& toolUseBlock(int index, std::string_view id, std::string_view name,
                          std::initializer_list<std::string_view> jsonFragments);
  // A thinking block with its deltas and a signature.
  SseScript& thinkingBlock(int index, std::initializer_list<std::string_view> fragments);
  SseScript& ping();
  SseScript& messageDelta(std::string_view stopReason = "end_turn", int outputTokens = 5);
  SseScript& messageStop();
  SseScript& error(std::string_view type, std::string_view message);
  // messageDelta() and messageStop().
  SseScript& end() { return messageDelta().messageStop(); }

 private:
  SseScript& event(std::string_view name, const std::string& json);
};

class FakeMessagesApi {
 public:
  explicit FakeMessagesApi(FakeHttpServer::Transport transport = FakeHttpServer::Transport::https);
  FakeMessagesApi(const FakeMessagesApi&) = delete;
  FakeMessagesApi& operator=(const FakeMessagesApi&) = delete;

  FakeHttpServer& server() { return server_; }
  // "https://127.0.0.1:<port>" (no trailing slash).
  std::string baseURL() const;
  QList<QSslCertificate> caCertificates() const { return server_.caCertificates(); }

  // A 200 event stream of these chunks.
  static FakeResponse streamed(const SseScript& script);
  static FakeResponse streamed(std::vector<FakeChunk> chunks);
  // The API's error document {"type":"error","error":{"type":...,"message":...}}.
  static FakeResponse errorResponse(int status, std::string_view type, std::string_view message);

  // ---- Messages
  void queueMessages(FakeResponse response);
  std::vector<RecordedRequest> messageRequests() const { return requestsTo("POST", "/v1/messages"); }

  // ---- Message batches
  enum class BatchStep { create, status, results };
  // The step answers this status and body instead of its normal answer (every time).
  void failBatchStep(BatchStep step, int status = 500, std::string body = R"({"type":"error"})");
  // Statuses answered by the status requests, in order; the last repeats.
  void setBatchStatuses(std::vector<std::string> statuses) { statuses_ = std::move(statuses); }
  // The "results_url" of an ended batch; default: this server's results address.
  void setResultsURL(std::string url) { resultsURL_ = std::move(url); }
  void setResultsBody(std::string jsonLines) { resultsBody_ = std::move(jsonLines); }
  // One results line that succeeded with this text.
  static std::string succeededLine(std::string_view customID, std::string_view text);
  // The creation answer's id (default "msgbatch_1").
  void setBatchID(std::string id) { batchID_ = std::move(id); }
  // The creation answer without an "id".
  void omitBatchID() { omitBatchID_ = true; }

  std::vector<RecordedRequest> batchCreations() const { return requestsTo("POST", "/v1/messages/batches"); }
  std::vector<RecordedRequest> batchStatusRequests() const;
  std::vector<RecordedRequest> resultRequests() const;
  std::vector<RecordedRequest> cancelRequests() const;

  // ---- Files made in the code container
  // GET /v1/files/<id>/content answers these bytes (with the key and API version checked);
  // an id never added answers 404.
  void addFile(const std::string& id, std::string bytes);
  std::vector<RecordedRequest> fileRequests(const std::string& id) const {
    return requestsTo("GET", "/v1/files/" + id + "/content");
  }

  std::vector<RecordedRequest> requestsTo(std::string_view method, std::string_view path) const;

 private:
  FakeResponse failure(BatchStep step) const;
  std::string batchPath() const { return "/v1/messages/batches/" + batchID_; }
  void installBatchRoutes();

  FakeHttpServer server_;
  std::string batchID_ = "msgbatch_1";
  bool omitBatchID_ = false;
  std::vector<std::string> statuses_{"ended"};
  std::size_t statusIndex_ = 0;
  std::optional<std::string> resultsURL_;
  std::string resultsBody_;
  std::map<BatchStep, std::pair<int, std::string>> failures_;
  std::set<std::string> routedIDs_;
};

}  // namespace kestro::testing
