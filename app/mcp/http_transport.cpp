/*
 * Carries JSON-RPC messages to an MCP server, one POST a message. `send` and `sendNotification`
 * both go through `post`, which adds the headers, runs the exchange and sorts out how it ended;
 * the callers then judge the HTTP status and, for a request, the reply. Calls share `sessionID_`,
 * learnt in `send` and put on later POSTs, and `exchanges_`, through which `withdraw` reaches a
 * POST that is still waiting. `start` must have succeeded before anything is sent.
 */
#include "app/mcp/http_transport.h"

#include "app/net/http_client.h"
#include "core/mcp/mcp_codec.h"
#include "core/mcp/mcp_event_stream.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// How long one call may take in all: past the longest a tool call is given (two minutes), so
// that the call's own time-out speaks first, however steadily a server sends.
constexpr std::chrono::seconds kCallDeadline{150};

// Sets a header, replacing every earlier one of the same name (letter case ignored).
void setHeader(HttpHeaders& headers, const std::string& name, const std::string& value) {
  const std::string lowered = text::asciiLower(name);
  std::erase_if(headers, [&](const auto& header) { return text::asciiLower(header.first) == lowered; });
  headers.emplace_back(name, value);
}

}  // namespace

std::string HTTPTransport::codecErrorText(const MCPCodecError& error) {
  switch (error.kind) {
    case MCPCodecError::Kind::malformedJSON: return "malformedJSON";
    case MCPCodecError::Kind::missingField: return "missingField(\"" + error.text + "\")";
    case MCPCodecError::Kind::unsupportedShape: return "unsupportedShape(\"" + error.text + "\")";
  }
  return "malformedJSON";
}

HTTPTransport::HTTPTransport(QUrl url, MCPStringMap headers, HttpClient& http,
                             std::vector<std::string> credentialHeaders)
    : url_(std::move(url)),
      staticHeaders_(std::move(headers)),
      credentialHeaders_(std::move(credentialHeaders)),
      http_(http) {}

QCoro::Task<MCPDone> HTTPTransport::start() {
  if (started_) co_return MCPClientError::alreadyStarted();
  // A hand-edited configuration may hold a header whose line break would end the header line and
  // add headers of its own: such a server is not spoken to at all. The value is never quoted (it
  // may be a credential), the name only when it has no line break itself.
  for (const auto& [name, value] : staticHeaders_) {
    if (!holdsHeaderLineBreak(name) && !holdsHeaderLineBreak(value)) continue;
    std::string reason = holdsHeaderLineBreak(name) ? std::string("a configured header name holds a line break")
                                                    : "the configured header \"" + name + "\" holds a line break";
    co_return MCPClientError::spawnFailed(std::move(reason));
  }
  // Set after the checks, so that a refused start leaves `isRunning()` false and `send` answering
  // `notRunning`.
  started_ = true;
  co_return mcpDone();
}

QCoro::Task<> HTTPTransport::shutdown() {
  started_ = false;
  sessionID_.reset();
  co_return;
}

void HTTPTransport::withdraw(std::int64_t id, MCPClientError reason) {
  const auto it = exchanges_.find(id);
  // An id whose POST has ended is no longer in the map, and a second withdrawal is ignored, so the
  // first reason stands.
  if (it == exchanges_.end() || it->second->withdrawn) return;
  it->second->withdrawn = std::move(reason);
  // The reason is stored before the cancel: `post` looks at it when its wait ends and returns it
  // in place of the cancelled stream's own outcome.
  if (it->second->stream != nullptr) it->second->stream->cancel();
}

QCoro::Task<MCPOutcome<HTTPTransport::Posted>> HTTPTransport::post(std::string body, std::optional<std::int64_t> id) {
  // `exchanges_` is touched after the awaits, so this coroutine keeps the transport alive itself.
  // The transport must be owned by a shared_ptr for this to work.
  auto self = shared_from_this();
  HttpRequest request;
  request.url = url_;
  request.method = "POST";
  request.body = std::move(body);
  request.timeout = kRequestTimeout;
  request.deadline = kCallDeadline;
  request.maxBodyBytes = kMCPMessageMaxBytes;
  setHeader(request.headers, "Content-Type", "application/json");
  setHeader(request.headers, "Accept", "application/json, text/event-stream");
  setHeader(request.headers, "MCP-Protocol-Version", "2024-11-05");
  if (sessionID_) setHeader(request.headers, "Mcp-Session-Id", *sessionID_);
  for (const auto& [name, value] : staticHeaders_) setHeader(request.headers, name, value);
  request.credentialHeaders = credentialHeaders_;

  auto exchange = std::make_shared<Exchange>();
  if (id) exchanges_[*id] = exchange;
  std::unique_ptr<HttpStream> stream = http_.openEventStream(std::move(request), kMCPMessageMaxBytes);
  exchange->stream = stream.get();
  Posted posted;
  std::string received;     // a JSON answer, read whole
  bool leftUnread = false;  // the rest of the answer does not matter, and was not read
  if (co_await stream->head()) {
    const int status = stream->response().status;
    posted.eventStream = stream->readsEvents();
    if (!posted.eventStream) {
      received = co_await stream->rest();
    } else if (status < 200 || status > 299) {
      // A refusal is read by its status; no reply comes in a stream with it.
      leftUnread = true;
    } else {
      MCPEventReader reader;
      const auto look = [&](std::string_view payload) {
        // Without an id, as for a notification, nothing matches and the stream is read to its end.
        // With one, the first matching reply makes `look` return false, which ends the reading.
        if (id) posted.streamed = MCPEventStream::replyTo(payload, *id);
        return !posted.streamed;
      };
      while (!exchange->withdrawn && !posted.streamed) {
        std::optional<std::string> chunk = co_await stream->next();
        if (!chunk) {
          // The reader's remainder counts only if the stream ended without an error; after a
          // broken transfer it is left out and the call fails at the `ok()` check further down.
          if (stream->response().ok()) reader.finish(look);
          break;
        }
        reader.feed(*chunk, look);
      }
      leftUnread = posted.streamed.has_value();
    }
  }
  exchange->stream = nullptr;
  if (id) {
    // A later call with the same id replaces the map entry; comparing the exchange keeps this call
    // from erasing that one's entry.
    if (auto it = exchanges_.find(*id); it != exchanges_.end() && it->second == exchange) exchanges_.erase(it);
  }
  if (exchange->withdrawn) co_return *exchange->withdrawn;
  posted.response = stream->response();
  posted.response.body = std::move(received);
  // Reading was stopped on purpose, so an error on the unfinished transfer is wiped; otherwise a
  // found reply, or a 401 sent as an event stream, could be reported as a network failure.
  if (leftUnread) {
    stream->cancel();
    posted.response.error = {};
  }
  // `ok()` speaks of the transfer, not the status: a 401 passes here and is judged by the caller.
  if (!posted.response.ok()) co_return MCPClientError::spawnFailed(posted.response.error.message);
  co_return posted;
}

QCoro::Task<MCPOutcome<MCPResult>> HTTPTransport::send(MCPRequest request) {
  if (!started_) co_return MCPClientError::notRunning();
  auto encoded = MCPCodec::encodeRequest(request);
  if (!encoded.ok()) co_return MCPClientError::encoding(encoded.error().description());
  const std::int64_t id = request.id;
  MCPOutcome<Posted> posted = co_await post(std::move(encoded).value(), id);
  if (!posted.ok()) co_return posted.error();
  const HttpResponse& response = posted->response;

  if (response.status < 200 || response.status > 299) {
    // A body that is empty, unreadable or holds an ordinary result falls through to the status
    // text: a 500 with error -32000 gives `rpc`, an empty 401 gives `HTTP 401`.
    auto decoded = MCPCodec::decodeResponse(response.body);
    if (decoded.ok()) {
      if (const auto* error = std::get_if<MCPRpcError>(&decoded->result)) co_return MCPClientError::rpc(*error);
    }
    co_return MCPClientError::unexpectedResponse("HTTP " + std::to_string(response.status));
  }
  // Taken before the reply is decoded, so a 2xx answer updates the session even when its body
  // turns out to be unusable.
  if (std::optional<std::string> session = response.header("Mcp-Session-Id"); session && !session->empty()) {
    sessionID_ = *session;
  }
  std::optional<MCPResponse> reply;
  if (posted->eventStream) {
    reply = std::move(posted->streamed);
    if (!reply) co_return MCPClientError::decode("no matching JSON-RPC message in SSE stream");
  } else {
    auto decoded = MCPCodec::decodeResponse(response.body);
    if (!decoded.ok()) co_return MCPClientError::decode(codecErrorText(decoded.error()));
    const std::int64_t* replyID = decoded->id.integerValue();
    if (replyID == nullptr || *replyID != id) {
      co_return MCPClientError::decode("the reply answers another request");
    }
    reply = std::move(decoded).value();
  }
  if (const auto* error = std::get_if<MCPRpcError>(&reply->result)) co_return MCPClientError::rpc(*error);
  co_return std::move(reply->result);
}

QCoro::Task<MCPDone> HTTPTransport::sendNotification(std::string method, std::string paramsJSON) {
  if (!started_) co_return MCPClientError::notRunning();
  MCPOutcome<Posted> posted = co_await post(MCPCodec::encodeNotification(method, paramsJSON), std::nullopt);
  if (!posted.ok()) co_return posted.error();
  const int status = posted->response.status;
  // The body is not decoded: an empty 202 is a success here, while `send` would report it as
  // `malformedJSON`.
  if (status < 200 || status > 299) co_return MCPClientError::unexpectedResponse("HTTP " + std::to_string(status));
  co_return mcpDone();
}

}  // namespace kestro
