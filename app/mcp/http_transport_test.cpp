/*
 * Runs HTTPTransport against a local HTTPS server and checks what goes over the wire as well as
 * how answers are reported. A test scripts the server with `on`, `once` or `handle`, drives the
 * coroutine to its end with `runTask`, then compares the outcome or reads the recorded requests.
 * The fixture gives each test a new server and client, so request counts and indexes start at
 * zero. The later tests cover withdrawal, oversized or endless answers, event streams and dropped
 * connections.
 */
#include "app/mcp/http_transport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/mcp/mcp_client.h"
#include "app/base/scheduler.h"
#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_http_server.h"
#include "app/testing/resource_meter.h"

namespace kestro {
namespace {

using testing::FakeChunk;
using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::RecordedRequest;
using testing::runTask;
using Json = nlohmann::json;

std::string reply(std::int64_t id, const Json& result) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump();
}

const Json kToolsResult = {{"tools", Json::array({{{"name", "echo"}}})}};

MCPRequest listRequest(std::int64_t id) { return MCPRequest{id, MCPToolsListParams{}}; }

class HTTPTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  std::shared_ptr<HTTPTransport> started(MCPStringMap headers = {}) {
    auto transport = std::make_shared<HTTPTransport>(server.url("/mcp"), std::move(headers), http);
    // EXPECT and not ASSERT: gtest's fatal macros return from the function without a value, which
    // this one cannot do.
    EXPECT_TRUE(runTask(transport->start()).ok());
    return transport;
  }

  FakeHttpServer server{FakeHttpServer::Transport::https};
  HttpClient http{{.extraCaCertificates = FakeHttpServer::testCaCertificates()}};
};

TEST_F(HTTPTransportTest, StartRulesAndTheSessionId) {
  auto transport = std::make_shared<HTTPTransport>(server.url("/mcp"), MCPStringMap{}, http);
  EXPECT_EQ(runTask(transport->send(listRequest(1))).error(), MCPClientError::notRunning());
  EXPECT_EQ(runTask(transport->sendNotification("n")).error(), MCPClientError::notRunning());
  ASSERT_TRUE(runTask(transport->start()).ok());
  EXPECT_EQ(runTask(transport->start()).error(), MCPClientError::alreadyStarted());

  server.handle("POST", "/mcp", [](const RecordedRequest& request) {
    const Json body = Json::parse(request.body);
    // The reply echoes the request's id, as `send` rejects any other; one handler can then serve
    // ids 1, 2 and 3.
    FakeResponse response = FakeResponse::json(reply(body["id"].get<std::int64_t>(), kToolsResult));
    response.headers.emplace_back("Mcp-Session-Id", "session-1");
    return response;
  });
  ASSERT_TRUE(runTask(transport->send(listRequest(1))).ok());
  ASSERT_TRUE(runTask(transport->send(listRequest(2))).ok());
  const auto requests = server.requests();
  // The session id arrives with the first answer, so request 0 goes without it and request 1 is
  // the first to carry it.
  EXPECT_FALSE(requests.at(0).hasHeader("Mcp-Session-Id"));
  EXPECT_EQ(requests.at(1).header("Mcp-Session-Id"), "session-1");
  EXPECT_EQ(requests.at(1).header("Content-Type"), "application/json");
  EXPECT_EQ(requests.at(1).header("Accept"), "application/json, text/event-stream");
  EXPECT_EQ(requests.at(1).header("MCP-Protocol-Version"), "2024-11-05");
  EXPECT_EQ(Json::parse(requests.at(1).body), Json::parse(R"({"id":2,"jsonrpc":"2.0","method":"tools/list"})"));
  // Comparing parsed JSON hides white space, so the newline that ends the message is checked on
  // its own.
  EXPECT_EQ(requests.at(1).body.back(), '\n');

  runTask(transport->shutdown());
  EXPECT_FALSE(transport->sessionID());
  ASSERT_TRUE(runTask(transport->start()).ok());  // an HTTP transport may start again
  ASSERT_TRUE(runTask(transport->send(listRequest(3))).ok());
  // Index 2 is the first request after the restart. The server handed out session-1 with both
  // earlier answers, so the header's absence here is owed to `shutdown()`.
  EXPECT_FALSE(server.requests().at(2).hasHeader("Mcp-Session-Id"));
}

TEST_F(HTTPTransportTest, ConfiguredHeadersReplaceTheDefaults) {
  auto transport = started({{"accept", "application/json"}, {"X-Team", "blue"}});
  server.on("POST", "/mcp", FakeResponse::json(reply(1, kToolsResult)));
  ASSERT_TRUE(runTask(transport->send(listRequest(1))).ok());
  const RecordedRequest request = server.requests().at(0);
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("X-Team"), "blue");
  int accepts = 0;
  // Both spellings are counted: a default `Accept` left beside the configured `accept` would give
  // 2.
  for (const auto& [name, value] : request.headers) accepts += name == "Accept" || name == "accept";
  EXPECT_EQ(accepts, 1);
}

// A hand-edited configuration's header that would end its line and add headers of its own: the
// server is refused at start and sent nothing; a credential value is never quoted.
TEST_F(HTTPTransportTest, HeadersWithALineBreakAreRefusedAtStart) {
  server.on("POST", "/mcp", FakeResponse::json(reply(1, kToolsResult)));
  const struct {
    MCPStringMap headers;
    std::string reason;
  } cases[] = {
      {{{"X-Team", "blue\r\nX-Injected: 1"}}, "the configured header \"X-Team\" holds a line break"},
      {{{"Authorization", "Bearer s3cret\nX: y"}}, "the configured header \"Authorization\" holds a line break"},
      {{{"X-Team", "blue\r"}}, "the configured header \"X-Team\" holds a line break"},
      {{{"X-Evil\r\nX-Injected", "1"}}, "a configured header name holds a line break"},
  };
  for (const auto& c : cases) {
    auto transport = std::make_shared<HTTPTransport>(server.url("/mcp"), c.headers, http);
    const MCPDone started = runTask(transport->start());
    ASSERT_FALSE(started.ok()) << c.reason;
    EXPECT_EQ(started.error(), MCPClientError::spawnFailed(c.reason));
    EXPECT_FALSE(transport->isRunning());
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HTTPTransportTest, RepliesByStatusAndContentType) {
  auto transport = started();
  struct Case {
    const char* label;
    FakeResponse response;
    std::optional<MCPClientError> error;  // none: the tool list
  };
  const std::string progress = R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1}})";
  // Traced for request 1: the progress stream first yields an event that is no reply, then the
  // reply in the second chunk; its mixed-case media type must still be taken as an event stream.
  // Id 9 fails in both forms, with a different text for each. An empty 202 has no JSON to decode,
  // so it fails although its status is fine. An error object without a code comes back with -1.
  std::vector<Case> cases = {
      {"401 empty", FakeResponse::text("", 401), MCPClientError::unexpectedResponse("HTTP 401")},
      {"500 rpc error", FakeResponse::json(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"boom"}})", 500),
       MCPClientError::rpc({-32000, "boom"})},
      {"304", FakeResponse::text("moved", 304), MCPClientError::unexpectedResponse("HTTP 304")},
      {"json with charset", FakeResponse::text(reply(1, kToolsResult), 200, "application/json; charset=utf-8"),
       std::nullopt},
      {"event stream behind progress",
       FakeResponse::streamed({{"event: message\ndata: " + progress + "\n\n"},
                               {"event: message\ndata: " + reply(1, kToolsResult) + "\n\n"}},
                              200, "Text/Event-Stream"),
       std::nullopt},
      {"event stream for another id", FakeResponse::streamed({{"data: " + reply(9, kToolsResult) + "\n\n"}}),
       MCPClientError::decode("no matching JSON-RPC message in SSE stream")},
      {"json for another id", FakeResponse::json(reply(9, kToolsResult)),
       MCPClientError::decode("the reply answers another request")},
      {"202 empty", FakeResponse::text("", 202), MCPClientError::decode("malformedJSON")},
      {"200 unknown shape", FakeResponse::json(reply(1, Json::object())),
       MCPClientError::decode("unsupportedShape(\"unrecognized result shape\")")},
      {"200 rpc error", FakeResponse::json(R"({"jsonrpc":"2.0","id":1,"error":{"message":"m"}})"),
       MCPClientError::rpc({-1, "m"})},
  };
  for (Case& c : cases) {
    server.once("POST", "/mcp", c.response);
    const MCPOutcome<MCPResult> result = runTask(transport->send(listRequest(1)));
    if (c.error) {
      // A call that wrongly succeeds is compared as a default error, so the case fails with its
      // label instead of asking a good outcome for its error.
      EXPECT_EQ(result.ok() ? MCPClientError{} : result.error(), *c.error) << c.label;
    } else {
      EXPECT_TRUE(result.ok() && std::holds_alternative<MCPListToolsResult>(result.value())) << c.label;
    }
  }
}

TEST_F(HTTPTransportTest, NotificationsFailOnlyOnARefusal) {
  auto transport = started();
  server.once("POST", "/mcp", FakeResponse::text("", 202));
  EXPECT_TRUE(runTask(transport->sendNotification("notifications/initialized")).ok());
  EXPECT_EQ(Json::parse(server.requests().at(0).body), Json::parse(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  server.once("POST", "/mcp", FakeResponse::text("Invalid or missing session ID", 400));
  EXPECT_EQ(runTask(transport->sendNotification("notifications/initialized")).error(),
            MCPClientError::unexpectedResponse("HTTP 400"));
}

TEST_F(HTTPTransportTest, RedirectHopsLoseCredentialsAndCrossOriginRepostsAreRefused) {
  auto transport = started({{"Authorization", "Bearer secret-token"}, {"x-api-key", "key-1"}});
  // The first answer hands out a session id, so the redirected call has three credential headers
  // to lose: the two configured ones and Mcp-Session-Id.
  server.handle("POST", "/mcp", [](const RecordedRequest&) {
    FakeResponse response = FakeResponse::json(reply(1, kToolsResult));
    response.headers.emplace_back("Mcp-Session-Id", "s-1");
    return response;
  });
  ASSERT_TRUE(runTask(transport->send(listRequest(1))).ok());

  // The `once` answer goes before the standing handler. A 307 keeps method and body, so the hop is
  // a POST of the same message to `/moved`.
  server.once("POST", "/mcp", FakeResponse::redirect("/moved", 307));
  server.on("POST", "/moved", FakeResponse::json(reply(2, kToolsResult)));
  ASSERT_TRUE(runTask(transport->send(listRequest(2))).ok());
  const RecordedRequest hop = server.requests().back();
  EXPECT_EQ(hop.path, "/moved");
  // `started()` passes no `credentialHeaders`, so HttpClient has to drop these by their well-known
  // names.
  EXPECT_FALSE(hop.hasHeader("Authorization"));
  EXPECT_FALSE(hop.hasHeader("x-api-key"));
  EXPECT_FALSE(hop.hasHeader("Mcp-Session-Id"));
  EXPECT_EQ(Json::parse(hop.body), Json::parse(R"({"id":2,"jsonrpc":"2.0","method":"tools/list"})"));

  FakeHttpServer other(FakeHttpServer::Transport::https);
  other.on("POST", "/mcp", FakeResponse::json(reply(3, kToolsResult)));
  server.once("POST", "/mcp", FakeResponse::redirect(other.url("/mcp").toString().toStdString(), 307));
  const MCPOutcome<MCPResult> crossOrigin = runTask(transport->send(listRequest(3)));
  ASSERT_FALSE(crossOrigin.ok());
  EXPECT_EQ(crossOrigin.error().kind, MCPClientError::Kind::spawnFailed);
  // The refusal has to come before the repost: zero requests means that neither the body nor a
  // header reached the other origin.
  EXPECT_EQ(other.requestCount(), 0u);
}

TEST_F(HTTPTransportTest, WithdrawnRequestEndsWithTheReasonNotAsANetworkFailure) {
  auto transport = started();
  FakeResponse slow = FakeResponse::json(reply(1, kToolsResult));
  slow.delay = std::chrono::milliseconds(5000);
  server.on("POST", "/mcp", slow);
  // The client's time-out runs on this scheduler, so `advance(30)` makes it due without any real
  // waiting.
  ManualScheduler scheduler;
  MCPClient client(transport, scheduler);
  auto listing = client.listTools(30);
  // The POST must be under way first; otherwise the withdrawal would be tried on a request that
  // had not reached the server.
  ASSERT_TRUE(testing::waitUntil([&] { return server.requestCount() == 1; }));
  scheduler.advance(30);
  // Not `spawnFailed`: the reason stored by `withdraw` takes precedence over how the cancelled
  // POST ended.
  EXPECT_EQ(runTask(std::move(listing)).error(), MCPClientError::timeout());

  auto cancellation = std::make_shared<MCPCancellation>();
  auto cancelled = client.listTools(30, cancellation);
  ASSERT_TRUE(testing::waitUntil([&] { return server.requestCount() == 2; }));
  cancellation->cancel();
  EXPECT_EQ(runTask(std::move(cancelled)).error(), MCPClientError::cancelled());
}

// A server that answers 500 MB (with its length, chunked, as one endless event, gzip-encoded)
// fails the call once one JSON-RPC message's worth is read, one whose head never ends once the
// head's bound is, and one whose answer never comes whole at the deadline; each costs little.
TEST_F(HTTPTransportTest, AnAnswerFarTooLargeFailsTheCallAndCostsLittle) {
  auto transport = started();
  // Used for the answers whose harm is time: its deadline is capped at kHostileDeadline, so those
  // cases need not run for the 150 seconds the transport asks for.
  HttpClient impatient(
      {.extraCaCertificates = FakeHttpServer::testCaCertificates(), .longestDeadline = testing::kHostileDeadline});
  auto hurried = std::make_shared<HTTPTransport>(server.url("/mcp"), MCPStringMap{}, impatient);
  ASSERT_TRUE(runTask(hurried->start()).ok());
  const std::string answer =
      "The answer from 127.0.0.1 is larger than 16.8 MB, the most this request takes; it was not read.";
  const std::string event = "An event in the stream from 127.0.0.1 is larger than 16.8 MB, the most one event of "
                            "this request may hold; the stream was ended.";
  // The text passed in is the beginning of a reply to request 1, cut off inside the result string.
  for (const testing::HostileAnswer& hostile : testing::hostileAnswers(R"({"jsonrpc":"2.0","id":1,"result":")")) {
    server.once("POST", "/mcp", hostile.response);
    testing::ResourceMeter meter;
    using Harm = testing::HostileAnswer::Harm;
    const MCPOutcome<MCPResult> result =
        runTask((hostile.harm == Harm::time ? hurried : transport)->send(listRequest(1)));
    ASSERT_FALSE(result.ok()) << hostile.name;
    // The emptiness test comes first because `at(0)` throws on an empty list. An event stream is
    // recognised by its first header's value.
    const bool stream = !hostile.response.headers.empty() && hostile.response.headers.at(0).second == "text/event-stream";
    // Head and time are decided before the form of the answer, whatever its content type; what is
    // left breaks the size bound, that of one event in a stream and that of the whole body
    // otherwise.
    const std::string expected =
        hostile.harm == Harm::head   ? "The answer from 127.0.0.1 has a head larger than Kestro reads; it was not read."
        : hostile.harm == Harm::time ? "The answer from 127.0.0.1 took too long."
        : stream                     ? event
                                     : answer;
    EXPECT_EQ(result.error(), MCPClientError::spawnFailed(expected)) << hostile.name << ": " << result.error().text;
    // The error text alone would not prove that reading stopped at the bound; memory growth and
    // the longest stall are measured for that.
    EXPECT_TRUE(meter.peakGrowthBelow(testing::kHostilePeakGrowthBound)) << hostile.name;
    EXPECT_LT(meter.longestStall(), testing::kHostileStallBound) << hostile.name;
  }
}

// An event stream is read until the request's reply has come, not until the server ends it.
TEST_F(HTTPTransportTest, AnEventStreamIsReadUntilTheReply) {
  auto transport = started();
  const std::string progress = R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})";
  // The first event ends with CRLF pairs, the second with LF pairs, and the third is held back for
  // 30 seconds. The reply is in the second chunk, so `post` must leave its loop there and cancel
  // the rest.
  server.on("POST", "/mcp",
            FakeResponse::streamed({{"data: " + progress + "\r\n\r\n"},
                                    {"data: " + reply(1, kToolsResult) + "\n\n"},
                                    {"data: " + progress + "\n\n", std::chrono::seconds(30)}}));
  const auto begun = std::chrono::steady_clock::now();
  const MCPOutcome<MCPResult> result = runTask(transport->send(listRequest(1)));
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_TRUE(std::holds_alternative<MCPListToolsResult>(result.value()));
  // Waiting for the third chunk would take 30 seconds, so finishing under 20 proves the early stop
  // and leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
}

TEST_F(HTTPTransportTest, NetworkFailureIsSpawnFailed) {
  const QUrl gone = server.url("/mcp");
  // The connection is dropped without an answer, so there is no status to judge: `post` turns the
  // transfer's error into `spawnFailed`, with a text that must not be empty.
  server.on("POST", "/mcp", FakeResponse{.dropConnection = true});
  auto transport = std::make_shared<HTTPTransport>(gone, MCPStringMap{}, http);
  ASSERT_TRUE(runTask(transport->start()).ok());
  const MCPOutcome<MCPResult> result = runTask(transport->send(listRequest(1)));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, MCPClientError::Kind::spawnFailed);
  EXPECT_FALSE(result.error().text.empty());
}

}  // namespace
}  // namespace kestro
