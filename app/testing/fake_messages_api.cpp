/*
 * Scripts the event streams and JSON answers of the Messages API and serves them from a local HTTP
 * server. SseScript's methods build one JSON document per event and pass it to event(), which
 * frames it; streamed() then turns the script into a response. The constructor installs a default
 * message reply and the batch creation route, and a batch gets its own routes once it is created.
 * The batch handlers read the scripted members when a request arrives, so a test can set them
 * after construction.
 */
#include "app/testing/fake_messages_api.h"

#include <nlohmann/json.hpp>

namespace kestro::testing {
namespace {

using Json = nlohmann::json;

// A braced list of pairs that each start with a string becomes a JSON object. dump() without an
// indent keeps it on one line, and throws if a string is not valid UTF-8.
std::string dumped(const Json& value) { return value.dump(); }

}  // namespace

// ---- SseScript ---------------------------------------------------------------------------

SseScript& SseScript::event(std::string_view name, const std::string& json) {
  // The blank line ends the event; a single data: line is enough only while `json` holds no raw
  // line break.
  appendEvent("event: " + std::string(name) + "\ndata: " + json + "\n\n");
  return *this;
}

SseScript& SseScript::messageStart(int inputTokens, int cacheReadTokens, int cacheCreationTokens) {
  Json usage = {{"input_tokens", inputTokens},
                {"cache_read_input_tokens", cacheReadTokens},
                {"cache_creation_input_tokens", cacheCreationTokens},
                {"output_tokens", 1}};
  return event("message_start",
               dumped({{"type", "message_start"},
                       {"message", {{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"}, {"usage", usage}}}}));
}

SseScript& SseScript::textBlock(int index, std::initializer_list<std::string_view> fragments) {
  event("content_block_start",
        dumped({{"type", "content_block_start"}, {"index", index}, {"content_block", {{"type", "text"}, {"text", ""}}}}));
  // Json sorts object members by name, so dumped() would put "delta" before "index" and "type";
  // hence the hand-made text. Only the fragment goes through dumped(), for its quotes and escapes:
  // index 0 and "Hel" give
  // {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hel"}}. A
  // fragment cut inside a multi-byte character makes dump() throw.
  for (std::string_view fragment : fragments) {
    // The API's own member order, which clients may read without a general parser.
    event("content_block_delta", R"({"type":"content_block_delta","index":)" + std::to_string(index) +
                                     R"(,"delta":{"type":"text_delta","text":)" + dumped(Json(fragment)) + "}}");
  }
  return event("content_block_stop", dumped({{"type", "content_block_stop"}, {"index", index}}));
}

SseScript& SseScript::toolUseBlock(int index, std::string_view id, std::string_view name,
                                   std::initializer_list<std::string_view> jsonFragments) {
  event("content_block_start",
        dumped({{"type", "content_block_start"},
                {"index", index},
                {"content_block", {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", Json::object()}}}}));
  // Each fragment travels as a JSON string, so it need not be valid JSON by itself; the client has
  // to join the pieces before parsing them.
  for (std::string_view fragment : jsonFragments) {
    event("content_block_delta",
          dumped({{"type", "content_block_delta"},
                  {"index", index},
                  {"delta", {{"type", "input_json_delta"}, {"partial_json", fragment}}}}));
  }
  return event("content_block_stop", dumped({{"type", "content_block_stop"}, {"index", index}}));
}

SseScript& SseScript::thinkingBlock(int index, std::initializer_list<std::string_view> fragments) {
  event("content_block_start",
        dumped({{"type", "content_block_start"}, {"index", index}, {"content_block", {{"type", "thinking"}, {"thinking", ""}}}}));
  for (std::string_view fragment : fragments) {
    event("content_block_delta", dumped({{"type", "content_block_delta"},
                                         {"index", index},
                                         {"delta", {{"type", "thinking_delta"}, {"thinking", fragment}}}}));
  }
  // The signature comes as one last delta before the stop, even when there are no thinking
  // fragments.
  event("content_block_delta", dumped({{"type", "content_block_delta"},
                                       {"index", index},
                                       {"delta", {{"type", "signature_delta"}, {"signature", "c2ln"}}}}));
  return event("content_block_stop", dumped({{"type", "content_block_stop"}, {"index", index}}));
}

SseScript& SseScript::ping() { return event("ping", R"({"type": "ping"})"); }

SseScript& SseScript::messageDelta(std::string_view stopReason, int outputTokens) {
  return event("message_delta", dumped({{"type", "message_delta"},
                                        {"delta", {{"stop_reason", stopReason}, {"stop_sequence", nullptr}}},
                                        {"usage", {{"output_tokens", outputTokens}}}}));
}

SseScript& SseScript::messageStop() { return event("message_stop", R"({"type":"message_stop"})"); }

SseScript& SseScript::error(std::string_view type, std::string_view message) {
  return event("error", dumped({{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}));
}

// ---- FakeMessagesApi ---------------------------------------------------------------------

FakeMessagesApi::FakeMessagesApi(FakeHttpServer::Transport transport) : server_(transport) {
  server_.handle("POST", "/v1/messages", [](const RecordedRequest&) {
    return streamed(SseScript().messageStart().textBlock(0, {"Hello", " there."}).end());
  });
  installBatchRoutes();
}

void FakeMessagesApi::addFile(const std::string& id, std::string bytes) {
  // The handler owns the bytes and answers them on every accepted request. Any key passes, but the
  // version must match exactly.
  server_.handle("GET", "/v1/files/" + id + "/content", [bytes = std::move(bytes)](const RecordedRequest& request) {
    if (!request.header("x-api-key") || request.header("anthropic-version") != "2023-06-01")
      return errorResponse(401, "authentication_error", "missing key or version");
    return FakeResponse::text(bytes, 200, "application/octet-stream");
  });
}

std::string FakeMessagesApi::baseURL() const { return server_.url("").toString().toStdString(); }

FakeResponse FakeMessagesApi::streamed(const SseScript& script) { return streamed(script.eventChunks()); }

FakeResponse FakeMessagesApi::streamed(std::vector<FakeChunk> chunks) {
  FakeResponse response = FakeResponse::streamed(std::move(chunks));
  response.headers.emplace_back("Cache-Control", "no-cache");
  return response;
}

FakeResponse FakeMessagesApi::errorResponse(int status, std::string_view type, std::string_view message) {
  return FakeResponse::json(dumped({{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}), status);
}

void FakeMessagesApi::queueMessages(FakeResponse response) { server_.once("POST", "/v1/messages", std::move(response)); }

void FakeMessagesApi::failBatchStep(BatchStep step, int status, std::string body) {
  // A second call for the same step replaces the first, and the entry stays for the life of the
  // object.
  failures_[step] = {status, std::move(body)};
}

FakeResponse FakeMessagesApi::failure(BatchStep step) const {
  // at() throws for a step that was not scripted, so the callers check failures_.count() first.
  const auto& [status, body] = failures_.at(step);
  return FakeResponse::json(body, status);
}

std::string FakeMessagesApi::succeededLine(std::string_view customID, std::string_view text) {
  // Line breaks in the text are escaped and none is added at the end, so a results body of several
  // lines needs a "\n" between them.
  return dumped({{"custom_id", customID},
                 {"result",
                  {{"type", "succeeded"},
                   {"message",
                    {{"content", Json::array({{{"type", "text"}, {"text", text}}})},
                     {"usage", {{"input_tokens", 100}, {"output_tokens", 20}}},
                     {"stop_reason", "end_turn"}}}}}});
}

void FakeMessagesApi::installBatchRoutes() {
  server_.handle("POST", "/v1/messages/batches", [this](const RecordedRequest&) {
    if (failures_.count(BatchStep::create)) return failure(BatchStep::create);
    // Routes for this batch's own addresses, made when its id is first handed out.
    if (routedIDs_.insert(batchID_).second) {
      // The address is fixed at this point, while the handlers below read batchID_ on each
      // request, so setBatchID() belongs before the creation. A repeated creation with the same id
      // adds no routes.
      const std::string path = batchPath();
      server_.handle("GET", path, [this](const RecordedRequest&) {
        if (failures_.count(BatchStep::status)) return failure(BatchStep::status);
        // With {"in_progress", "ended"}, the first three requests read entries 0, 1 and min(2, 1)
        // = 1. An empty list is handled first because size() - 1 would wrap round. The index is
        // not reset by a new creation or new statuses.
        const std::string status = statuses_.empty() ? "ended" : statuses_[std::min(statusIndex_, statuses_.size() - 1)];
        ++statusIndex_;
        Json answer = {{"id", batchID_}, {"type", "message_batch"}, {"processing_status", status}};
        if (status == "ended")
          answer["results_url"] = resultsURL_ ? *resultsURL_ : server_.url(batchPath() + "/results").toString().toStdString();
        return FakeResponse::json(dumped(answer));
      });
      // Served whatever the scripted status is; this handler does not check that the batch has
      // ended.
      server_.handle("GET", path + "/results", [this](const RecordedRequest&) {
        if (failures_.count(BatchStep::results)) return failure(BatchStep::results);
        return FakeResponse::text(resultsBody_, 200, "application/binary");
      });
      // Cancelling leaves the scripted statuses as they are, so later status answers show it only
      // if the test scripts them to.
      server_.handle("POST", path + "/cancel", [this](const RecordedRequest&) {
        return FakeResponse::json(dumped({{"id", batchID_}, {"processing_status", "canceling"}}));
      });
    }
    // The creation says "in_progress" even when the first scripted status is "ended". Leaving out
    // the id does not stop the routes from being made.
    Json answer = {{"type", "message_batch"}, {"processing_status", "in_progress"}};
    if (!omitBatchID_) answer["id"] = batchID_;
    return FakeResponse::json(dumped(answer));
  });
}

std::vector<RecordedRequest> FakeMessagesApi::requestsTo(std::string_view method, std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (const RecordedRequest& request : server_.requests())
    if (request.method == method && request.path == path) out.push_back(request);
  return out;
}

// These three filter on the current batchID_, so after setBatchID() they look only for requests to
// the new id.
std::vector<RecordedRequest> FakeMessagesApi::batchStatusRequests() const { return requestsTo("GET", batchPath()); }
std::vector<RecordedRequest> FakeMessagesApi::resultRequests() const { return requestsTo("GET", batchPath() + "/results"); }
std::vector<RecordedRequest> FakeMessagesApi::cancelRequests() const { return requestsTo("POST", batchPath() + "/cancel"); }

}  // namespace kestro::testing
