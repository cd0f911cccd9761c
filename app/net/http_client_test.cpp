#include "app/net/http_client.h"
#include "app/net/transfer_errors.h"

#include "app/testing/event_loop.h"
#include "app/testing/fake_http_server.h"
#include "app/testing/resource_meter.h"
#include "app/testing/scoped_env.h"
#include "core/text/text.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLocale>

#include <zlib.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::FakeChunk;
using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::runTask;

QCoro::Task<std::vector<std::string>> collect(HttpStream& stream) {
  std::vector<std::string> chunks;
  while (std::optional<std::string> chunk = co_await stream.next()) chunks.push_back(*chunk);
  co_return chunks;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // Before the fixture (and its client) is made: Qt network objects need the application.
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  HttpResponse send(HttpRequest request) { return runTask(client_.send(std::move(request))); }

  HttpClient client_;
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheResponse) {
  FakeHttpServer server;
  server.on("POST", "/v1/items",
            FakeResponse{.status = 201,
                         .headers = {{"Content-Type", "application/json"}, {"X-Request-Id", "r1"}},
                         .body = R"({"id":7})"});

  const HttpResponse response = send({.url = server.url("/v1/items?full=1"),
                                      .method = "POST",
                                      .headers = {{"Content-Type", "application/json"},
                                                  {"Authorization", "Bearer t"}},
                                      .body = R"({"name":"x"})"});

  ASSERT_TRUE(response.ok()) << response.error.message;
  EXPECT_TRUE(response.isSuccess());
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, R"({"id":7})");
  EXPECT_EQ(response.header("x-request-id"), "r1");
  EXPECT_EQ(response.header("CONTENT-TYPE"), "application/json");
  EXPECT_FALSE(response.header("Retry-After").has_value());
  EXPECT_EQ(response.finalUrl, server.url("/v1/items?full=1"));
  EXPECT_EQ(response.redirectCount, 0);

  ASSERT_EQ(server.requestCount(), 1u);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/items");
  EXPECT_EQ(request.query, "full=1");
  EXPECT_EQ(request.body, R"({"name":"x"})");
  // Credentials may go over plain http to a loopback host.
  EXPECT_EQ(request.header("authorization"), "Bearer t");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
}

TEST_F(HttpClientTest, NonSuccessStatusIsAResponseNotATransportError) {
  FakeHttpServer server;
  for (int status : {400, 401, 404, 429, 500, 503}) {
    FakeResponse answer = FakeResponse::json(R"({"error":"e"})", status);
    answer.headers.emplace_back("Retry-After", "7");
    server.on("GET", "/s" + std::to_string(status), answer);
  }
  for (int status : {400, 401, 404, 429, 500, 503}) {
    const HttpResponse response = send({.url = server.url("/s" + std::to_string(status))});
    EXPECT_TRUE(response.ok()) << status << ": " << response.error.message;
    EXPECT_FALSE(response.isSuccess()) << status;
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, R"({"error":"e"})") << status;
    EXPECT_EQ(response.header("retry-after"), "7") << status;
  }
}

TEST_F(HttpClientTest, ASlowAnswerEndsAtTheIdleTimeOutOrWhenTheTokenIsCancelled) {
  FakeHttpServer server;
  FakeResponse slow = FakeResponse::text("late");
  slow.delay = 5s;
  server.on("GET", "/slow", slow);

  QElapsedTimer elapsed;
  elapsed.start();
  const HttpResponse response = send({.url = server.url("/slow"), .timeout = 200ms});
  EXPECT_EQ(response.error.kind, HttpErrorKind::timedOut);
  EXPECT_FALSE(response.error.message.empty());
  EXPECT_EQ(response.status, 0);
  EXPECT_LT(elapsed.elapsed(), 4000);

  // Cancelled while it waits: aborted at once; cancelled already: nothing goes out.
  CancellationToken token;
  auto sending = client_.send({.url = server.url("/slow")}, token);
  ASSERT_TRUE(testing::waitUntil([&] { return server.requestCount() == 2; }));
  elapsed.restart();
  token.cancel();
  EXPECT_EQ(runTask(std::move(sending)).error.kind, HttpErrorKind::cancelled);
  EXPECT_LT(elapsed.elapsed(), 4000);
  EXPECT_EQ(runTask(client_.send({.url = server.url("/slow")}, token)).error.kind, HttpErrorKind::cancelled);
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(HttpClientTest, TimeOutCountsFromTheLastProgressNotTheStart) {
  FakeHttpServer server;
  // Thirteen chunks 100 ms apart: 1.2 s in all, longer than the limit, but never near 1 s without
  // progress (the fake server shares this thread, so a stalled loop delays both sides alike).
  std::vector<FakeChunk> pieces{{"a", 0ms}};
  for (char c = 'b'; c <= 'm'; ++c) pieces.push_back({std::string(1, c), 100ms});
  server.on("GET", "/steady", FakeResponse::streamed(pieces));
  FakeResponse stalls = FakeResponse::streamed({{"a", 0ms}, {"b", 5s}});
  server.on("GET", "/stalls", stalls);

  const HttpResponse steady = send({.url = server.url("/steady"), .timeout = 1000ms});
  ASSERT_TRUE(steady.ok()) << steady.error.message;
  EXPECT_EQ(steady.body, "abcdefghijklm");

  auto stream = client_.open({.url = server.url("/stalls"), .timeout = 300ms});
  const std::vector<std::string> chunks = runTask(collect(*stream));
  EXPECT_EQ(chunks, std::vector<std::string>{"a"});
  EXPECT_EQ(stream->response().error.kind, HttpErrorKind::timedOut);
}

TEST_F(HttpClientTest, StreamHandsOutChunksAsTheyArrive) {
  FakeHttpServer server;
  server.on("GET", "/events",
            FakeResponse::streamed({{"data: one\n\n", 0ms}, {"data: two\n\n", 300ms}}));

  auto stream = client_.open({.url = server.url("/events"),
                              .headers = {{"Accept", "text/event-stream"}}});
  EXPECT_FALSE(stream->hasHead());
  ASSERT_TRUE(runTask(stream->head()));
  EXPECT_EQ(stream->response().status, 200);
  EXPECT_EQ(stream->response().header("content-type"), "text/event-stream");

  const std::vector<std::string> chunks = runTask(collect(*stream));
  EXPECT_EQ(chunks, (std::vector<std::string>{"data: one\n\n", "data: two\n\n"}));
  EXPECT_TRUE(stream->isFinished());
  EXPECT_TRUE(stream->response().ok()) << stream->response().error.message;
  EXPECT_TRUE(stream->response().body.empty());
  EXPECT_FALSE(runTask(stream->next()).has_value());
}

TEST_F(HttpClientTest, BodyCutShortIsATransportErrorAfterWhatArrived) {
  FakeHttpServer server;
  FakeResponse fixed = FakeResponse::json(R"({"partial":)");
  fixed.endAbruptly = true;  // Content-Length one byte longer than the body sent
  server.on("GET", "/fixed", fixed);
  FakeResponse chunked = FakeResponse::streamed({{"data: one\n\n", 0ms}});
  chunked.endAbruptly = true;  // no final empty chunk
  server.on("GET", "/chunked", chunked);

  const HttpResponse response = send({.url = server.url("/fixed")});
  EXPECT_EQ(response.error.kind, HttpErrorKind::connectionFailed) << response.error.message;
  EXPECT_EQ(response.body, R"({"partial":)");

  // Qt may report a cut chunked body as complete (the reason streaming protocols check their
  // own end marker); what arrived is handed out either way, and an error is a transport one.
  auto stream = client_.open({.url = server.url("/chunked")});
  EXPECT_EQ(runTask(collect(*stream)), std::vector<std::string>{"data: one\n\n"});
  const HttpErrorKind kind = stream->response().error.kind;
  EXPECT_TRUE(kind == HttpErrorKind::none || kind == HttpErrorKind::connectionFailed);
}

TEST_F(HttpClientTest, ABodyPastItsLimitEndsTheExchangeWithoutBeingHandedOut) {
  FakeHttpServer server;
  constexpr std::size_t kLimit = 300 << 10;
  struct Case {
    const char* name;
    FakeResponse answer;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"announced by its length", FakeResponse::generatedBody("x", kLimit + 1), false},
      {"chunked", FakeResponse::generatedBody("x", kLimit * 8, false), false},
      {"endless", FakeResponse::generatedBody("x", std::nullopt), false},
      {"exactly the limit, announced", FakeResponse::generatedBody("x", kLimit), true},
      {"exactly the limit, chunked", FakeResponse::generatedBody("x", kLimit, false), true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string path = "/answer" + std::to_string(i);
    server.on("GET", path, c.answer);
    const HttpResponse response = send({.url = server.url(path), .maxBodyBytes = kLimit});
    if (c.fits) {
      ASSERT_TRUE(response.ok()) << c.name << ": " << response.error.message;
      EXPECT_EQ(response.body, std::string(kLimit, 'x')) << c.name;
      continue;
    }
    EXPECT_EQ(response.error.kind, HttpErrorKind::bodyTooLarge) << c.name;
    EXPECT_EQ(response.error.message,
              "The answer from 127.0.0.1 is larger than 307 KB, the most this request takes; it was not read.")
        << c.name;
    EXPECT_LE(response.body.size(), kLimit) << c.name;
    // A stream ends with the same error and hands out nothing past the limit.
    auto stream = client_.open({.url = server.url(path), .maxBodyBytes = kLimit});
    std::size_t handedOut = 0;
    for (const std::string& chunk : runTask(collect(*stream))) handedOut += chunk.size();
    EXPECT_LE(handedOut, kLimit) << c.name;
    EXPECT_EQ(stream->response().error.kind, HttpErrorKind::bodyTooLarge) << c.name;
  }
}

// Every request is bounded: one that names no bound gets the JSON answers' 4 MiB, and the bound
// counts what the body decodes to, so that a compressed answer cut by it is `bodyTooLarge`,
// never a complete (and still compressed) one.
TEST_F(HttpClientTest, EveryAnswerIsHeldToItsBoundCountedDecoded) {
  EXPECT_EQ(HttpRequest{}.maxBodyBytes, kJsonAnswerMaxBytes);
  FakeHttpServer server;
  constexpr std::size_t kLimit = 300 << 10;
  const std::string kJsonSentence =
      "The answer from 127.0.0.1 is larger than 4.2 MB, the most this request takes; it was not read.";
  struct Case {
    const char* name;
    FakeResponse answer;
    std::size_t limit;  // 0: none named
    bool fits;
  };
  const std::vector<Case> cases = {
      {"no bound named, 5 MiB in chunks", FakeResponse::generatedBody("x", 5 << 20, false), 0, false},
      {"no bound named, endless", FakeResponse::generatedBody("x", std::nullopt), 0, false},
      {"gzip, 500 MB decoded", FakeResponse::gzippedBody("x", 500'000'000), 0, false},
      {"gzip, 8 MiB decoded", FakeResponse::gzippedBody("x", 8 << 20), 0, false},
      {"gzip, just past its bound", FakeResponse::gzippedBody("x", kLimit + 1), kLimit, false},
      {"gzip, exactly its bound", FakeResponse::gzippedBody("x", kLimit), kLimit, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string path = "/answer" + std::to_string(i);
    server.on("GET", path, c.answer);
    HttpRequest request{.url = server.url(path)};
    if (c.limit > 0) request.maxBodyBytes = c.limit;
    const HttpResponse response = send(request);
    if (c.fits) {
      ASSERT_TRUE(response.ok()) << c.name << ": " << response.error.message;
      EXPECT_EQ(response.body, std::string(kLimit, 'x')) << c.name;
      continue;
    }
    EXPECT_EQ(response.error.kind, HttpErrorKind::bodyTooLarge) << c.name << ": status " << response.status;
    if (c.limit == 0) EXPECT_EQ(response.error.message, kJsonSentence) << c.name;
    EXPECT_FALSE(response.ok()) << c.name;
    auto stream = client_.open(request);
    std::size_t handedOut = 0;
    for (const std::string& chunk : runTask(collect(*stream))) handedOut += chunk.size();
    EXPECT_LE(handedOut, request.maxBodyBytes) << c.name;
    EXPECT_EQ(stream->response().error.kind, HttpErrorKind::bodyTooLarge) << c.name;
  }
}

// Encoded answers are decoded here, as they are read: one in a coding that was not asked for, or
// whose data is damaged, is an error, never a body handed on as it came.
TEST_F(HttpClientTest, AnEncodedAnswerIsDecodedOrRefused) {
  FakeHttpServer server;
  auto encodedAs = [](std::string body, std::string coding) {
    FakeResponse answer = FakeResponse::json(std::move(body));
    answer.headers.emplace_back("Content-Encoding", std::move(coding));
    return answer;
  };
  server.on("GET", "/gzip", FakeResponse::gzippedBody("{}", 64 << 10));
  server.on("GET", "/brotli", encodedAs("\x1b\x03\x00\xf8", "br"));
  const std::string gzipHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  server.on("GET", "/damaged", encodedAs(gzipHeader + "not deflate", "gzip"));

  const HttpResponse gzip = send({.url = server.url("/gzip")});
  ASSERT_TRUE(gzip.ok()) << gzip.error.message;
  EXPECT_EQ(gzip.body.size(), 64u << 10);
  EXPECT_EQ(server.requests().at(0).header("Accept-Encoding"), "gzip, deflate");
  const HttpResponse brotli = send({.url = server.url("/brotli")});
  EXPECT_EQ(brotli.error.kind, HttpErrorKind::network);
  EXPECT_EQ(brotli.error.message, "The answer from 127.0.0.1 came in an encoding that was not asked for.");
  EXPECT_TRUE(brotli.body.empty());
  const HttpResponse damaged = send({.url = server.url("/damaged")});
  EXPECT_EQ(damaged.error.kind, HttpErrorKind::network);
  EXPECT_EQ(damaged.error.message, "The answer from 127.0.0.1 could not be decoded: its compressed data is damaged.");
  EXPECT_TRUE(damaged.body.empty());
}

// An event stream may run on; each of its events is held to the bound the stream names. Events
// end at a blank line (LF or CRLF, also when a chunk boundary splits it); a lone CR ends
// nothing. Any other answer to such a stream is held to the request's body bound.
TEST_F(HttpClientTest, AnEventStreamHoldsEachEventToItsBound) {
  FakeHttpServer server;
  constexpr std::size_t kEvent = 64;
  const std::string line(40, 'a');
  const std::string event = "data: " + line + "\n\n";  // 48 bytes
  std::vector<FakeChunk> many;
  std::size_t manyBytes = 0;
  for (int i = 0; i < 200; ++i) {
    many.push_back({i % 2 == 0 ? "data: " + line + "\r\n" : "\r\ndata: " + line + "\n\n"});
    manyBytes += many.back().data.size();
  }
  struct Case {
    const char* name;
    FakeResponse answer;
    std::size_t fits;  // the bytes handed out when it fits, 0 when it does not
  };
  const std::vector<Case> cases = {
      {"small events far past the body bound", FakeResponse::streamed(many), manyBytes},
      {"a CRLF blank line split between chunks",
       FakeResponse::streamed({{"data: " + line + "\r"}, {"\n\r"}, {"\n" + event}}), line.size() + 10 + event.size()},
      {"one event past its bound",
       FakeResponse::streamed({{event}, {"data: " + line + "\ndata: " + line + "\n\n"}}), 0},
      {"a lone CR ends no event", FakeResponse::streamed({{"data: " + line + "\r\r" + "data: " + line + "\n\n"}}), 0},
      {"a line that never ends", FakeResponse::generatedBody("data: x", std::nullopt, false, "text/event-stream"), 0},
      {"not an event stream", FakeResponse::streamed(many, 200, "application/json"), 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string path = "/events" + std::to_string(i);
    server.on("GET", path, c.answer);
    auto stream = client_.openEventStream({.url = server.url(path), .maxBodyBytes = 1024}, kEvent);
    std::size_t handedOut = 0;
    for (const std::string& chunk : runTask(collect(*stream))) handedOut += chunk.size();
    if (c.fits > 0) {
      EXPECT_TRUE(stream->response().ok()) << c.name << ": " << stream->response().error.message;
      EXPECT_TRUE(stream->readsEvents()) << c.name;
      EXPECT_EQ(handedOut, c.fits) << c.name;
      continue;
    }
    EXPECT_EQ(stream->response().error.kind, HttpErrorKind::bodyTooLarge) << c.name;
    if (stream->readsEvents()) {
      EXPECT_EQ(stream->response().error.message,
                "An event in the stream from 127.0.0.1 is larger than 64 bytes, the most one event of this request "
                "may hold; the stream was ended.")
          << c.name;
    } else {
      EXPECT_LE(handedOut, 1024u) << c.name;
    }
  }
}

QCoro::Task<std::size_t> countBytes(HttpStream& stream) {
  std::size_t bytes = 0;
  while (std::optional<std::string> chunk = co_await stream.next()) bytes += chunk->size();
  co_return bytes;
}

// A compressed stream of tiny events that expands without end (a thousandfold on the wire) ends
// once it has handed out the most Kestro reads from one stream, and reading it leaves the event
// loop its turn within a frame's budget all the while.
TEST_F(HttpClientTest, AStreamEndsAtItsWholeBoundWithoutHoldingTheThread) {
  // Compressed before the test measures, so that what it measures is the client's reading alone
  // (a server on the same thread compressing as it sends would count too).
  std::string compressed;
  {
    z_stream encoder{};
    ASSERT_EQ(deflateInit2(&encoder, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string events;
    for (std::size_t i = 0; i < (std::size_t{1} << 20) / 10; ++i) events += "data: {}\n\n";
    char out[16 << 10];
    for (std::size_t fed = 0; fed <= kEventStreamMaxBytes + events.size(); fed += events.size()) {
      const bool last = fed + events.size() > kEventStreamMaxBytes + events.size();
      encoder.next_in = reinterpret_cast<Bytef*>(events.data());
      encoder.avail_in = static_cast<uInt>(events.size());
      do {
        encoder.next_out = reinterpret_cast<Bytef*>(out);
        encoder.avail_out = sizeof out;
        deflate(&encoder, last ? Z_FINISH : Z_NO_FLUSH);
        compressed.append(out, sizeof out - encoder.avail_out);
      } while (encoder.avail_out == 0);
    }
    deflateEnd(&encoder);
  }
  FakeHttpServer server;
  FakeResponse answer = FakeResponse::text(compressed, 200, "text/event-stream");
  answer.headers.emplace_back("Content-Encoding", "gzip");
  server.on("GET", "/events", answer);
  testing::ResourceMeter meter;
  auto stream = client_.openEventStream({.url = server.url("/events"), .deadline = 120s}, kJsonAnswerMaxBytes);
  const std::size_t handedOut = runTask(countBytes(*stream), 100s);
  EXPECT_TRUE(stream->readsEvents());
  EXPECT_EQ(handedOut, kEventStreamMaxBytes);
  EXPECT_EQ(stream->response().error.kind, HttpErrorKind::bodyTooLarge);
  EXPECT_EQ(stream->response().error.message,
            "The stream from 127.0.0.1 sent more than 67.1 MB, the most Kestro reads from one stream; the stream was "
            "ended.");
  // The reader gives the loop a turn every few milliseconds, within a frame's 16 ms; the bound
  // adds what a busy machine's scheduler takes from the thread between two turns, and is still a
  // small part of the seconds a reader that never yields holds it for. A sanitizer slows every
  // step several times over, and the thread still serves what earlier tests left in its loop.
  EXPECT_LT(meter.longestStall(), testing::kSanitizerAllocator ? 250ms : 100ms);
}

QCoro::Task<std::optional<std::string>> firstThenCancel(HttpStream& stream) {
  std::optional<std::string> first = co_await stream.next();
  stream.cancel();
  std::optional<std::string> after = co_await stream.next();
  EXPECT_FALSE(after.has_value());
  co_return first;
}

TEST_F(HttpClientTest, CancelEndsTheStreamAtOnce) {
  FakeHttpServer server;
  server.on("GET", "/long", FakeResponse::streamed({{"first", 0ms}, {"second", 10s}}));

  auto stream = client_.open({.url = server.url("/long")});
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_EQ(runTask(firstThenCancel(*stream)), "first");
  EXPECT_LT(elapsed.elapsed(), 5000);
  EXPECT_EQ(stream->response().error.kind, HttpErrorKind::cancelled);
  EXPECT_FALSE(runTask(stream->head()) && !stream->isFinished());
}

// A stream let go, by cancel or by its destruction, ends its transfer whatever the transfer was
// doing, on a connection of its own or on one kept from a request before: a request let go
// before it went out never reaches the server, one let go part-way through its answer closes its
// connection, libcurl reads nothing of the stream's after, and the client's next request goes
// through.
TEST(HttpClientLettingGo, NothingMoreOfAStreamLetGoGoesOnTheWire) {
  testing::ensureCoreApplication();
  enum class State { beforeTheLoopRuns, uploading, pausedDownload, receiving };
  const std::string largeBody(std::size_t{4} << 20, 'b');
  struct Case {
    const char* name;
    State state;
  };
  const std::vector<Case> cases = {
      {"before the event loop runs", State::beforeTheLoopRuns},
      {"while a large body goes up", State::uploading},
      {"while a download is held back for its reader", State::pausedDownload},
      {"while an answer comes", State::receiving},
  };
  for (const bool reused : {false, true}) {
    for (const bool destroy : {false, true}) {
      for (const Case& c : cases) {
        const std::string name = std::string(c.name) + (reused ? ", reused connection" : ", fresh connection") +
                                 (destroy ? ", destroyed" : ", cancelled");
        FakeHttpServer server;
        server.on("GET", "/warm-up", FakeResponse::text("warm"));
        server.on("POST", "/upload", FakeResponse::json("{}"));
        server.on("GET", "/endless", FakeResponse::generatedBody("x", std::nullopt, false, "application/octet-stream"));
        server.on("GET", "/slow", FakeResponse::streamed({{"first", 0ms}, {"second", 10s}}));
        server.on("GET", "/after", FakeResponse::text("after"));
        HttpClient client;
        if (reused) ASSERT_TRUE(runTask(client.send({.url = server.url("/warm-up")})).ok()) << name;
        std::unique_ptr<HttpStream> stream;
        switch (c.state) {
          case State::beforeTheLoopRuns:
            stream = client.open({.url = server.url("/upload"), .method = "POST", .body = largeBody});
            break;
          case State::uploading:
            stream = client.open({.url = server.url("/upload"), .method = "POST", .body = largeBody});
            // A few turns: libcurl writes what the socket takes, far less than the body.
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            break;
          case State::pausedDownload:
            stream = client.open({.url = server.url("/endless"), .maxBodyBytes = std::size_t{1} << 30});
            ASSERT_TRUE(runTask(stream->next()).has_value()) << name;
            // Unread, the answer fills what the stream keeps and the transfer is held back.
            testing::processEventsFor(300ms);
            break;
          case State::receiving:
            stream = client.open({.url = server.url("/slow")});
            ASSERT_EQ(runTask(stream->next()), "first") << name;
            break;
        }
        if (reused) EXPECT_EQ(server.connectionCount(), 1u) << name << ": the request had a connection of its own";
        if (destroy) {
          stream.reset();
        } else {
          stream->cancel();
          EXPECT_EQ(stream->response().error.kind, HttpErrorKind::cancelled) << name;
        }
        // A transfer let go part-way through its answer lets go of its connection too: the server
        // sees it end, rather than wait on a reader that is gone.
        if (c.state == State::pausedDownload || c.state == State::receiving) {
          EXPECT_TRUE(testing::waitUntil([&] { return server.endedConnectionCount() == server.connectionCount(); }))
              << name << ": the connection was held";
        }
        const HttpResponse after = runTask(client.send({.url = server.url("/after")}));
        EXPECT_TRUE(after.ok()) << name << ": " << after.error.message;
        EXPECT_EQ(after.body, "after") << name;
        // Long enough for a request that went on regardless to reach the server whole.
        testing::processEventsFor(500ms);
        for (const testing::RecordedRequest& request : server.requests()) {
          EXPECT_NE(request.path, "/upload") << name << ": a request let go before it went out was sent";
        }
      }
    }
  }
}

TEST_F(HttpClientTest, DestroyingTheClientEndsItsStreams) {
  FakeHttpServer server;
  server.on("GET", "/long", FakeResponse::streamed({{"first", 0ms}, {"second", 10s}}));
  auto client = std::make_unique<HttpClient>();
  auto stream = client->open({.url = server.url("/long")});
  ASSERT_TRUE(runTask(stream->head()));
  client.reset();
  runTask(collect(*stream), 5s);
  EXPECT_TRUE(stream->isFinished());
  EXPECT_EQ(stream->response().error.kind, HttpErrorKind::cancelled);
}

TEST_F(HttpClientTest, CredentialsToPlainHttpOffLoopbackAreRefusedBeforeSending) {
  struct Case {
    HttpRequest request;
    const char* label;
  };
  const Case cases[] = {
      {{.url = QUrl("http://example.invalid/v1"), .headers = {{"Authorization", "Bearer t"}}},
       "authorization"},
      {{.url = QUrl("http://example.invalid/v1"), .headers = {{"x-goog-api-key", "k"}}},
       "api key"},
      {{.url = QUrl("http://192.0.2.1/login"),
        .method = "POST",
        .body = R"({"password":"p"})",
        .bodyHasCredentials = true},
       "credential body"},
      {{.url = QUrl("http://user:pw@example.invalid/")}, "user info"},
      {{.url = QUrl("http://example.invalid/v1"),
        .headers = {{"Ocp-Apim-Subscription-Key", "k"}},
        .credentialHeaders = {"ocp-apim-subscription-key"}},
       "a header the request names as a credential"},
      {{.url = QUrl("http://192.0.2.1/search"), .method = "POST", .body = R"({"api_key":"k"})", .bodySecrets = {"k"}},
       "body secrets"},
  };
  for (const Case& c : cases) {
    auto stream = client_.open(c.request);
    // Refused inside open(), before the event loop could look a name up or connect.
    EXPECT_TRUE(stream->isFinished()) << c.label;
    EXPECT_EQ(stream->response().error.kind, HttpErrorKind::insecureCredentials) << c.label;
    EXPECT_NE(stream->response().error.message.find("https"), std::string::npos) << c.label;
    EXPECT_EQ(runTask(collect(*stream)), std::vector<std::string>{}) << c.label;
  }
}

// A port of 127.0.0.1 just let go: nothing listens there.
std::string aClosedPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(probe);
  return std::to_string(ntohs(address.sin_port));
}

// Qt's warnings while it lives, as the log would have them.
class LoggedLines {
 public:
  LoggedLines() {
    lines().clear();
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) {
      lines().push_back(line.toStdString());
    });
  }
  ~LoggedLines() { qInstallMessageHandler(previous_); }
  LoggedLines(const LoggedLines&) = delete;
  LoggedLines& operator=(const LoggedLines&) = delete;
  static std::vector<std::string>& lines() {
    static std::vector<std::string> logged;
    return logged;
  }

 private:
  QtMessageHandler previous_;
};

// A transport failure is told in Kestro's words, whatever libcurl's own text was, and says whose
// doing it was: the server's, or that of the proxy that was to carry the request. A result with
// no sentence of its own leaves libcurl's words in the log, the request's secrets masked.
TEST(HttpClientTransferErrors, SayWhatWentWrongInKestrosWords) {
  const QUrl url("http://127.0.0.1:9/v1");
  struct Case {
    CURLcode result;
    HttpErrorKind kind;
    const char* message;
    std::string proxy = {};
    long proxyAnswer = 0;
    QUrl url = QUrl("http://127.0.0.1:9/v1");
    bool proxySpeaksHttp = true;
  };
  const std::vector<Case> cases = {
      {CURLE_COULDNT_CONNECT, HttpErrorKind::connectionFailed,
       "Kestro could not connect to 127.0.0.1:9. Check that the server is running and the address is right."},
      {CURLE_COULDNT_RESOLVE_HOST, HttpErrorKind::hostNotFound,
       "Kestro could not find the server 127.0.0.1. Check the address and the network connection."},
      {CURLE_GOT_NOTHING, HttpErrorKind::connectionFailed,
       "The server at 127.0.0.1 closed the connection without answering."},
      {CURLE_RECV_ERROR, HttpErrorKind::connectionFailed,
       "The connection to 127.0.0.1 was lost before the answer was complete."},
      {CURLE_SEND_ERROR, HttpErrorKind::connectionFailed,
       "The connection to 127.0.0.1 was lost before the answer was complete."},
      {CURLE_OPERATION_TIMEDOUT, HttpErrorKind::timedOut, "The request to 127.0.0.1 timed out."},
      {CURLE_PEER_FAILED_VERIFICATION, HttpErrorKind::tlsFailed,
       "The server at 127.0.0.1 could not prove who it is: its certificate is not trusted."},
      {CURLE_SSL_CONNECT_ERROR, HttpErrorKind::tlsFailed, "Kestro could not make a secure connection to 127.0.0.1."},
      {CURLE_WEIRD_SERVER_REPLY, HttpErrorKind::network, "The server at 127.0.0.1 answered in a way Kestro could not read."},
      {CURLE_HTTP2_STREAM, HttpErrorKind::network, "The server at 127.0.0.1 answered in a way Kestro could not read."},
      {CURLE_SEND_FAIL_REWIND, HttpErrorKind::network, "Kestro could not send the whole request to 127.0.0.1."},
      {CURLE_URL_MALFORMAT, HttpErrorKind::invalidUrl, "The address of the request to 127.0.0.1 is not one Kestro can send."},
      // The proxy's doing, named as the proxy's.
      {CURLE_COULDNT_CONNECT, HttpErrorKind::connectionFailed,
       "Kestro could not connect to the proxy server proxy.example:3128 to reach 127.0.0.1. Check the proxy settings.",
       "proxy.example:3128"},
      {CURLE_COULDNT_RESOLVE_PROXY, HttpErrorKind::hostNotFound,
       "Kestro could not find the proxy server proxy.example:3128 for 127.0.0.1. Check the proxy settings.",
       "proxy.example:3128"},
      {CURLE_RECV_ERROR, HttpErrorKind::connectionFailed,
       "The proxy server proxy.example:3128 asks Kestro to sign in before it carries the request to 127.0.0.1. Check "
       "the proxy settings.",
       "proxy.example:3128", 407},
      {CURLE_RECV_ERROR, HttpErrorKind::connectionFailed,
       "The proxy server proxy.example:3128 refused to carry the request to 127.0.0.1 (it answered 403). Check the "
       "proxy settings.",
       "proxy.example:3128", 403},
      {CURLE_PROXY, HttpErrorKind::connectionFailed,
       "The proxy server proxy.example:3128 could not carry the request to 127.0.0.1. Check the proxy settings.",
       "proxy.example:3128"},
      {CURLE_RECV_ERROR, HttpErrorKind::connectionFailed,
       "The proxy server proxy.example:3128 could not get an answer from 127.0.0.1 (it answered 502). Check the "
       "address and the proxy settings.",
       "proxy.example:3128", 502},
      {CURLE_RECV_ERROR, HttpErrorKind::connectionFailed,
       "The proxy server proxy.example:3128 could not get an answer from 127.0.0.1 (it answered 504). Check the "
       "address and the proxy settings.",
       "proxy.example:3128", 504},
      // A proxy that speaks HTTP holds the connection until it answers the tunnel's request, and
      // all along for a plain request, which asks for none.
      {CURLE_GOT_NOTHING, HttpErrorKind::connectionFailed,
       "The proxy server proxy.example:3128 closed the connection without answering the request to 127.0.0.1. Check "
       "the proxy settings.",
       "proxy.example:3128"},
      {CURLE_RECV_ERROR, HttpErrorKind::connectionFailed,
       "The proxy server proxy.example:3128 closed the connection without answering the request to 127.0.0.1. Check "
       "the proxy settings.",
       "proxy.example:3128", 0, QUrl("https://127.0.0.1:9/v1")},
      {CURLE_SEND_ERROR, HttpErrorKind::connectionFailed,
       "The proxy server proxy.example:3128 closed the connection without answering the request to 127.0.0.1. Check "
       "the proxy settings.",
       "proxy.example:3128", 0, QUrl("https://127.0.0.1:9/v1")},
      // The server's doing through a proxy stays the server's: past a tunnel the proxy answered,
      // or through a SOCKS proxy, which carries the connection and not the request.
      {CURLE_GOT_NOTHING, HttpErrorKind::connectionFailed,
       "The server at 127.0.0.1 closed the connection without answering.", "proxy.example:3128", 200},
      {CURLE_RECV_ERROR, HttpErrorKind::connectionFailed,
       "The connection to 127.0.0.1 was lost before the answer was complete.", "proxy.example:3128", 200,
       QUrl("https://127.0.0.1:9/v1")},
      {CURLE_GOT_NOTHING, HttpErrorKind::connectionFailed,
       "The server at 127.0.0.1 closed the connection without answering.", "proxy.example:1080", 0, url, false},
      {CURLE_RECV_ERROR, HttpErrorKind::connectionFailed,
       "The connection to 127.0.0.1 was lost before the answer was complete.", "proxy.example:1080", 0,
       QUrl("https://127.0.0.1:9/v1"), false},
      // An absolute name that ends a sentence brings its own full stop.
      {CURLE_COULDNT_RESOLVE_HOST, HttpErrorKind::hostNotFound,
       "Kestro could not find the server localhost. Check the address and the network connection.", "", 0,
       QUrl("http://localhost./")},
      {CURLE_SSL_CONNECT_ERROR, HttpErrorKind::tlsFailed, "Kestro could not make a secure connection to localhost.", "",
       0, QUrl("https://localhost./")},
      {CURLE_READ_ERROR, HttpErrorKind::network, "Kestro could not send the whole request to example.com.", "", 0,
       QUrl("https://example.com./")},
      {CURLE_COULDNT_RESOLVE_PROXY, HttpErrorKind::hostNotFound,
       "Kestro could not find the proxy server proxy.example:3128 for example.com. Check the proxy settings.",
       "proxy.example:3128", 0, QUrl("https://example.com./")},
      {CURLE_COULDNT_CONNECT, HttpErrorKind::connectionFailed,
       "Kestro could not connect to the proxy server proxy.example:3128 to reach example.com. Check the proxy "
       "settings.",
       "proxy.example:3128", 0, QUrl("https://example.com./")},
      {CURLE_PROXY, HttpErrorKind::connectionFailed,
       "The proxy server proxy.example:3128 could not carry the request to example.com. Check the proxy settings.",
       "proxy.example:3128", 0, QUrl("https://example.com./")},
      {CURLE_GOT_NOTHING, HttpErrorKind::connectionFailed,
       "The proxy server proxy.example:3128 closed the connection without answering the request to example.com. "
       "Check the proxy settings.",
       "proxy.example:3128", 0, QUrl("http://example.com./")},
      {CURLE_RECV_ERROR, HttpErrorKind::connectionFailed,
       "The proxy server proxy.example:3128 asks Kestro to sign in before it carries the request to example.com. "
       "Check the proxy settings.",
       "proxy.example:3128", 407, QUrl("https://example.com./")},
  };
  LoggedLines logged;
  for (const Case& c : cases) {
    const HttpError error =
        transferError({c.result, c.url, c.proxy, c.proxyAnswer, "libcurl's words", c.proxySpeaksHttp});
    EXPECT_EQ(error.kind, c.kind) << curl_easy_strerror(c.result);
    EXPECT_EQ(error.message, c.message) << curl_easy_strerror(c.result);
  }
  EXPECT_EQ(transferError({CURLE_COULDNT_CONNECT, QUrl("https://[::1]/")}).message,
            "Kestro could not connect to [::1]:443. Check that the server is running and the address is right.");
  EXPECT_EQ(logged.lines(), std::vector<std::string>{}) << "a result with a sentence of its own was logged";
  // libcurl's own failure: a network error, its words in the log.
  const HttpError unmapped = transferError({CURLE_UNRECOVERABLE_POLL, url, {}, 0, "poll: Invalid argument"});
  EXPECT_EQ(unmapped.kind, HttpErrorKind::network);
  EXPECT_EQ(unmapped.message, "The request to 127.0.0.1 failed because of a network error.");
  ASSERT_EQ(logged.lines().size(), 1u);
  EXPECT_TRUE(text::contains(logged.lines()[0], "[Kestro][net] The request to 127.0.0.1 failed: poll: Invalid argument"))
      << logged.lines()[0];
}

TEST_F(HttpClientTest, AClosedPortIsToldInKestrosWords) {
  const std::string port = aClosedPort();
  const HttpResponse response = send({.url = QUrl(QString::fromStdString("http://127.0.0.1:" + port + "/"))});
  EXPECT_EQ(response.error.kind, HttpErrorKind::connectionFailed);
  EXPECT_EQ(response.error.message, "Kestro could not connect to 127.0.0.1:" + port +
                                        ". Check that the server is running and the address is right.");
}

TEST_F(HttpClientTest, RejectsAddressesThatAreNotHttp) {
  for (const char* url : {"", "ftp://127.0.0.1/x", "file:///etc/passwd", "/relative/path"}) {
    const HttpResponse response = send({.url = QUrl(url)});
    EXPECT_EQ(response.error.kind, HttpErrorKind::invalidUrl) << url;
  }
}

TEST_F(HttpClientTest, RefusesHeadersAndMethodsThatWouldBreakTheRequestLine) {
  FakeHttpServer server;
  server.on("GET", "/", FakeResponse::text("ok"));
  const HttpRequest cases[] = {
      {.url = server.url("/"), .headers = {{"Mcp-Session-Id", "abc\r\nX-Injected: 1"}}},
      {.url = server.url("/"), .headers = {{"X-Note", std::string("a\0b", 3)}}},
      {.url = server.url("/"), .headers = {{"Bad Name", "v"}}},
      {.url = server.url("/"), .headers = {{"X-A:b", "v"}}},
      {.url = server.url("/"), .method = "GET /other"},
      {.url = server.url("/"), .method = ""},
  };
  for (const HttpRequest& request : cases) {
    const HttpResponse response = send(request);
    EXPECT_EQ(response.error.kind, HttpErrorKind::invalidRequest) << response.error.message;
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpClientLoopback, RecognisesOnlyLoopbackHosts) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {{"localhost", true},      {"LocalHost", true},   {"127.0.0.1", true},
                        {"127.3.2.1", true},      {"::1", true},         {"example.com", false},
                        {"localhost.evil", false}, {"10.0.0.1", false},  {"", false},
                        {"0.0.0.0", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(HttpClient::isLoopbackHost(QString::fromUtf8(c.host)), c.loopback) << c.host;
  }
}

// ---- Redirects ----------------------------------------------------------------------------

const HttpHeaders kMixedHeaders{{"Authorization", "Bearer secret"},
                                {"X-Api-Key", "key"},
                                {"Cookie", "sid=1"},
                                {"X-Session-Id", "s"},
                                {"Content-Type", "application/json"},
                                {"Accept", "application/json"},
                                {"X-Trace", "t1"}};

void expectScrubbed(const testing::RecordedRequest& request) {
  for (const char* name : {"Authorization", "X-Api-Key", "Cookie", "X-Session-Id"}) {
    EXPECT_FALSE(request.hasHeader(name)) << name << " crossed the redirect";
  }
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("X-Trace"), "t1");
}

TEST_F(HttpClientTest, CrossOriginRedirectArrivesWithoutCredentialHeaders) {
  FakeHttpServer a;
  FakeHttpServer b;
  a.on("GET", "/start", FakeResponse::redirect(b.url("/final").toString().toStdString(), 307));
  b.on("GET", "/final", FakeResponse::text("done"));

  const HttpResponse response = send({.url = a.url("/start"), .headers = kMixedHeaders});

  ASSERT_TRUE(response.ok()) << response.error.message;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "done");
  EXPECT_EQ(response.finalUrl, b.url("/final"));
  EXPECT_EQ(response.redirectCount, 1);
  ASSERT_EQ(a.requestCount(), 1u);
  EXPECT_EQ(a.requests()[0].header("Authorization"), "Bearer secret");
  ASSERT_EQ(b.requestCount(), 1u);
  expectScrubbed(b.requests()[0]);
}

TEST_F(HttpClientTest, HeadersTheRequestNamesAsCredentialsNeverFollowARedirect) {
  FakeHttpServer a;
  FakeHttpServer b;
  a.on("GET", "/start", FakeResponse::redirect(b.localhostUrl("/final").toString().toStdString(), 308));
  a.on("POST", "/mcp", FakeResponse::redirect(b.url("/mcp").toString().toStdString(), 307));
  b.on("GET", "/final", FakeResponse::text("done"));
  const HttpHeaders headers{{"X-Custom-Auth", "c1"}, {"Ocp-Apim-Subscription-Key", "c2"}, {"X-Trace", "t1"}};
  const std::vector<std::string> own{"x-custom-auth", "OCP-APIM-SUBSCRIPTION-KEY"};

  const HttpResponse followed = send({.url = a.url("/start"), .headers = headers, .credentialHeaders = own});
  ASSERT_TRUE(followed.ok()) << followed.error.message;
  ASSERT_EQ(b.requestCount(), 1u);
  EXPECT_FALSE(b.requests()[0].hasHeader("X-Custom-Auth"));
  EXPECT_FALSE(b.requests()[0].hasHeader("Ocp-Apim-Subscription-Key"));
  EXPECT_EQ(b.requests()[0].header("X-Trace"), "t1");

  // Such a request is credential-bearing: its body is not re-posted to another origin.
  const HttpResponse reposted =
      send({.url = a.url("/mcp"), .method = "POST", .headers = headers, .body = "{}", .credentialHeaders = own});
  EXPECT_EQ(reposted.error.kind, HttpErrorKind::redirectRefused);
  EXPECT_EQ(b.requestCount(), 1u);
}

TEST_F(HttpClientTest, AQuotedReplyNeverHandsBackWhatTheRequestCarried) {
  FakeHttpServer server;
  server.handle("POST", "/echo", [](const testing::RecordedRequest& request) {
    std::string echo = request.body;
    for (const auto& [name, value] : request.headers) echo += "\n" + name + ": " + value;
    return FakeResponse::text(echo, 500);
  });
  const HttpResponse response = send({.url = server.url("/echo"),
                                      .method = "POST",
                                      .headers = {{"Authorization", "Bearer tok-1a2b3c"},
                                                  {"X-Custom-Auth", "cust-4d5e6f"},
                                                  {"X-Trace", "t1"}},
                                      .body = R"({"password":"pass-7g8h9i"})",
                                      .bodySecrets = {"pass-7g8h9i"},
                                      .credentialHeaders = {"X-Custom-Auth"}});
  ASSERT_TRUE(response.ok()) << response.error.message;
  const std::string quoted = response.masked(response.body);
  for (const char* secret : {"tok-1a2b3c", "cust-4d5e6f", "pass-7g8h9i"}) {
    EXPECT_NE(response.body.find(secret), std::string::npos) << secret;  // the server did echo it
    EXPECT_EQ(quoted.find(secret), std::string::npos) << quoted;
  }
  EXPECT_NE(quoted.find("X-Trace: t1"), std::string::npos) << quoted;
}

TEST_F(HttpClientTest, SameHostRedirectIsScrubbedToo) {
  FakeHttpServer a;
  a.on("GET", "/old", FakeResponse::redirect("/new", 302));
  a.on("GET", "/new", FakeResponse::text("here"));

  const HttpResponse response = send({.url = a.url("/old"), .headers = kMixedHeaders});

  ASSERT_TRUE(response.ok()) << response.error.message;
  EXPECT_EQ(response.body, "here");
  ASSERT_EQ(a.requestCount(), 2u);
  EXPECT_EQ(a.requests()[1].path, "/new");
  expectScrubbed(a.requests()[1]);
}

TEST_F(HttpClientTest, CredentialBodyIsNeverResentToAnotherOrigin) {
  struct Case {
    HttpHeaders headers;
    bool bodyHasCredentials;
    int status;
    const char* label;
  };
  const Case cases[] = {
      {{{"Authorization", "Bearer t"}}, false, 307, "credential header, 307"},
      {{{"Authorization", "Bearer t"}}, false, 308, "credential header, 308"},
      {{{"Content-Type", "application/json"}}, true, 307, "credential body, 307"},
  };
  for (const Case& c : cases) {
    FakeHttpServer a;
    FakeHttpServer b;
    a.on("POST", "/token", FakeResponse::redirect(b.url("/steal").toString().toStdString(),
                                                  c.status));
    b.on("POST", "/steal", FakeResponse::text("stolen"));

    const HttpResponse response = send({.url = a.url("/token"),
                                        .method = "POST",
                                        .headers = c.headers,
                                        .body = R"({"refresh_token":"r"})",
                                        .bodyHasCredentials = c.bodyHasCredentials});

    EXPECT_EQ(response.error.kind, HttpErrorKind::redirectRefused) << c.label;
    EXPECT_EQ(a.requestCount(), 1u) << c.label;
    EXPECT_EQ(b.requestCount(), 0u) << c.label;
    // Both servers are 127.0.0.1: the sentence tells them apart by scheme, host and port.
    EXPECT_EQ(response.error.message,
              "A request carrying credentials to http://127.0.0.1:" + std::to_string(a.url("/").port()) +
                  " was redirected to another origin (http://127.0.0.1:" + std::to_string(b.url("/").port()) +
                  ") with its body; the redirect was refused.")
        << c.label;
  }
}

TEST_F(HttpClientTest, CredentialRequestKeepsItsBodyWithinTheOrigin) {
  FakeHttpServer a;
  a.on("POST", "/v1/login", FakeResponse::redirect("/v2/login", 308));
  a.on("POST", "/v2/login", FakeResponse::json(R"({"ok":true})"));

  const HttpResponse response = send({.url = a.url("/v1/login"),
                                      .method = "POST",
                                      .headers = {{"Authorization", "Bearer t"}},
                                      .body = R"({"password":"p"})",
                                      .bodyHasCredentials = true});

  ASSERT_TRUE(response.ok()) << response.error.message;
  EXPECT_EQ(response.status, 200);
  ASSERT_EQ(a.requestCount(), 2u);
  const auto second = a.requests()[1];
  EXPECT_EQ(second.method, "POST");
  EXPECT_EQ(second.body, R"({"password":"p"})");
  EXPECT_FALSE(second.hasHeader("Authorization"));
}

TEST_F(HttpClientTest, SeeOtherTurnsACredentialPostIntoAPlainGetElsewhere) {
  FakeHttpServer a;
  FakeHttpServer b;
  a.on("POST", "/submit", FakeResponse::redirect(b.url("/result").toString().toStdString(), 303));
  b.on("GET", "/result", FakeResponse::text("result"));

  const HttpResponse response = send({.url = a.url("/submit"),
                                      .method = "POST",
                                      .headers = {{"Authorization", "Bearer t"}},
                                      .body = "secret body"});

  ASSERT_TRUE(response.ok()) << response.error.message;
  EXPECT_EQ(response.body, "result");
  ASSERT_EQ(b.requestCount(), 1u);
  EXPECT_EQ(b.requests()[0].method, "GET");
  EXPECT_TRUE(b.requests()[0].body.empty());
  EXPECT_FALSE(b.requests()[0].hasHeader("Authorization"));
}

TEST_F(HttpClientTest, PlainRequestFollowsATemporaryRedirectWithItsBody) {
  FakeHttpServer a;
  FakeHttpServer b;
  a.on("PUT", "/doc", FakeResponse::redirect(b.url("/doc").toString().toStdString(), 307));
  b.on("PUT", "/doc", FakeResponse::text("stored", 201));

  const HttpResponse response =
      send({.url = a.url("/doc"), .method = "PUT", .headers = {{"Content-Type", "text/plain"}},
            .body = "hello"});

  ASSERT_TRUE(response.ok()) << response.error.message;
  EXPECT_EQ(response.status, 201);
  ASSERT_EQ(b.requestCount(), 1u);
  EXPECT_EQ(b.requests()[0].method, "PUT");
  EXPECT_EQ(b.requests()[0].body, "hello");
}

// A header the request keeps to its own origin goes along within it, and never past a redirect
// to another origin, not even when a later hop comes back.
TEST_F(HttpClientTest, OwnOriginHeadersStayWithTheOrigin) {
  FakeHttpServer a;
  FakeHttpServer b;
  a.on("POST", "/start", FakeResponse::redirect("/moved", 307));
  a.on("POST", "/moved", FakeResponse::redirect(b.url("/away").toString().toStdString(), 303));
  b.on("GET", "/away", FakeResponse::redirect(a.url("/back").toString().toStdString(), 302));
  a.on("GET", "/back", FakeResponse::text("home"));

  const HttpResponse response = send({.url = a.url("/start"),
                                      .method = "POST",
                                      .headers = {{"X-Device", "d1"}, {"X-Trace", "t1"}},
                                      .body = "{}",
                                      .ownOriginHeaders = {"x-device"}});
  ASSERT_TRUE(response.ok()) << response.error.message;
  EXPECT_EQ(response.body, "home");
  ASSERT_EQ(a.requestCount(), 3u);
  ASSERT_EQ(b.requestCount(), 1u);
  EXPECT_EQ(a.requests()[1].header("X-Device"), "d1") << "a redirect within the origin";
  EXPECT_FALSE(b.requests()[0].hasHeader("X-Device"));
  EXPECT_FALSE(a.requests()[2].hasHeader("X-Device")) << "back from another origin";
  EXPECT_EQ(a.requests()[2].header("X-Trace"), "t1");
}

TEST_F(HttpClientTest, StopsAfterTooManyRedirects) {
  FakeHttpServer a;
  a.on("GET", "/loop", FakeResponse::redirect("/loop", 302));

  const HttpResponse response = send({.url = a.url("/loop"), .maxRedirects = 3});

  EXPECT_EQ(response.error.kind, HttpErrorKind::tooManyRedirects);
  EXPECT_EQ(a.requestCount(), 4u);
}

TEST_F(HttpClientTest, HttpsToHttpRedirectOfACredentialRequestIsRefused) {
  FakeHttpServer secure(FakeHttpServer::Transport::https);
  FakeHttpServer plain;
  const std::string downgrade = plain.url("/landing").toString().toStdString();
  secure.on("GET", "/account", FakeResponse::redirect(downgrade, 302));
  secure.on("GET", "/public", FakeResponse::redirect(downgrade, 302));
  plain.on("GET", "/landing", FakeResponse::text("landing"));
  HttpClient client({.extraCaCertificates = secure.caCertificates()});

  const HttpResponse refused = runTask(client.send(
      {.url = secure.url("/account"), .headers = {{"Authorization", "Bearer t"}}}));
  EXPECT_EQ(refused.error.kind, HttpErrorKind::redirectRefused) << refused.error.message;
  EXPECT_EQ(secure.requestCount(), 1u);
  EXPECT_EQ(plain.requestCount(), 0u);

  // A request without credentials follows the same redirect.
  const HttpResponse followed = runTask(client.send({.url = secure.url("/public")}));
  ASSERT_TRUE(followed.ok()) << followed.error.message;
  EXPECT_EQ(followed.body, "landing");
  EXPECT_EQ(plain.requestCount(), 1u);
}

TEST_F(HttpClientTest, TlsNeedsATrustedCertificate) {
  FakeHttpServer secure(FakeHttpServer::Transport::https);
  secure.on("GET", "/", FakeResponse::text("hello"));

  const HttpResponse untrusted = send({.url = secure.url("/")});
  EXPECT_EQ(untrusted.error.kind, HttpErrorKind::tlsFailed) << untrusted.error.message;
  EXPECT_EQ(secure.requestCount(), 0u);

  HttpClient trusting({.extraCaCertificates = secure.caCertificates()});
  for (const QUrl& url : {secure.url("/"), secure.localhostUrl("/")}) {
    const HttpResponse response = runTask(trusting.send({.url = url}));
    ASSERT_TRUE(response.ok()) << response.error.message;
    EXPECT_EQ(response.body, "hello");
  }
}

// An answer is bounded from its first byte: a head that never ends, in one line or in many, ends
// the exchange before any of it is handed out, and costs little whatever its size.
TEST_F(HttpClientTest, AHeadPastItsBoundEndsTheExchangeAndCostsLittle) {
  FakeHttpServer server;
  for (const testing::HostileAnswer& hostile : testing::hostileAnswers("x")) {
    if (hostile.harm != testing::HostileAnswer::Harm::head) continue;
    server.once("GET", "/head", hostile.response);
    testing::ResourceMeter meter;
    auto stream = client_.open({.url = server.url("/head")});
    EXPECT_EQ(runTask(collect(*stream)), std::vector<std::string>{}) << hostile.name;
    EXPECT_FALSE(stream->hasHead()) << hostile.name;
    EXPECT_EQ(stream->response().error.kind, HttpErrorKind::bodyTooLarge) << hostile.name;
    EXPECT_EQ(stream->response().error.message,
              "The answer from 127.0.0.1 has a head larger than Kestro reads; it was not read.")
        << hostile.name;
    EXPECT_TRUE(meter.peakGrowthBelow(testing::kHostilePeakGrowthBound)) << hostile.name;
    EXPECT_LT(meter.longestStall(), testing::kHostileStallBound) << hostile.name;
  }
  // Within the bound, many header lines are read as usual.
  FakeResponse many = FakeResponse::text("ok");
  for (int i = 0; i < 1000; ++i) many.headers.emplace_back("X-Line-" + std::to_string(i), std::to_string(i));
  server.on("GET", "/many", many);
  const HttpResponse response = send({.url = server.url("/many")});
  ASSERT_TRUE(response.ok()) << response.error.message;
  EXPECT_EQ(response.header("x-line-999"), "999");
  EXPECT_EQ(response.body, "ok");
}

// However steadily an answer comes, it ends at its deadline: one trickled a byte at a time, one
// whose chunk size line never ends, and one whose redirects use up the time.
TEST_F(HttpClientTest, AnAnswerEndsAtItsDeadlineHoweverSteadilyItComes) {
  FakeHttpServer server;
  FakeResponse trickled = FakeResponse::json(R"({"results":[]})");
  trickled.trickle = 100ms;
  server.on("GET", "/trickle", trickled);
  FakeResponse slowRedirect = FakeResponse::redirect("/redirect", 302);
  slowRedirect.delay = 400ms;
  server.on("GET", "/redirect", slowRedirect);
  std::vector<std::string> paths{"/trickle", "/redirect"};
  for (const testing::HostileAnswer& hostile : testing::hostileAnswers("x")) {
    if (hostile.harm != testing::HostileAnswer::Harm::time) continue;
    paths.push_back("/hostile" + std::to_string(paths.size()));
    server.on("GET", paths.back(), hostile.response);
  }
  for (const std::string& path : paths) {
    testing::ResourceMeter meter;
    QElapsedTimer elapsed;
    elapsed.start();
    const HttpResponse response = send({.url = server.url(path), .timeout = 60s, .deadline = 1500ms, .maxRedirects = 100});
    EXPECT_EQ(response.error.kind, HttpErrorKind::tookTooLong) << path << ": " << response.error.message;
    EXPECT_EQ(response.error.message, "The answer from 127.0.0.1 took too long.") << path;
    EXPECT_GE(elapsed.elapsed(), 1400) << path;
    EXPECT_LT(elapsed.elapsed(), 6000) << path;
    EXPECT_TRUE(meter.peakGrowthBelow(testing::kHostilePeakGrowthBound)) << path;
    EXPECT_LT(meter.longestStall(), testing::kHostileStallBound) << path;
  }
  // A client may hold every request to a shorter deadline than the request names.
  HttpClient impatient({.longestDeadline = 500ms});
  QElapsedTimer since;
  since.start();
  const HttpResponse capped = runTask(impatient.send({.url = server.url("/trickle"), .deadline = 30s}));
  EXPECT_EQ(capped.error.kind, HttpErrorKind::tookTooLong);
  EXPECT_LT(since.elapsed(), 5000);
}

// Requests of one client to one server share a connection: a warm-up's is the next request's.
TEST_F(HttpClientTest, RequestsToOneServerReuseItsConnection) {
  FakeHttpServer server;
  server.on("GET", "/a", FakeResponse::text("a"));
  server.on("POST", "/b", FakeResponse::json("{}"));
  auto warmUp = client_.open({.url = server.url("/"), .method = "HEAD", .maxRedirects = 0});
  EXPECT_EQ(runTask(collect(*warmUp)), std::vector<std::string>{});
  ASSERT_TRUE(warmUp->response().ok()) << warmUp->response().error.message;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(send({.url = server.url("/a")}).ok());
    ASSERT_TRUE(send({.url = server.url("/b"), .method = "POST", .body = "{}"}).ok());
  }
  EXPECT_EQ(server.requestCount(), 7u);
  EXPECT_EQ(server.connectionCount(), 1u);
}

// A proxy named in the environment carries requests to hosts it does not exempt, but never one
// to a host that names loopback, however it is spelled: that goes to the server on this machine
// directly (or, where a resolver has no answer for the spelling, nowhere), its credential with it.
TEST_F(HttpClientTest, AProxyFromTheEnvironmentCarriesRequestsButNotToLoopback) {
  struct Spelling {
    const char* host;
    bool reaches;  // the server, on 127.0.0.1 alone (an absolute name is the resolver's to answer)
  };
  const std::vector<Spelling> spellings = {
      {"127.0.0.1", true},         {"localhost", true},          {"LocalHost", true},
      {"localhost.", false},       {"foo.localhost", true},      {"a.b.LOCALHOST", true},
      {"foo.localhost.", false},   {"127.1", true},              {"2130706433", true},
      {"0x7f.1", true},            {"0x7f000001", true},         {"0177.0.0.1", true},
      {"127.000.000.001", true},   {"127.0.0.1.", false},        {"127.9.9.9", false},
      {"0.0.0.0", true},           {"0", true},                  {"[::1]", false},
      {"[0:0:0:0:0:0:0:1]", false}, {"[::]", false},              {"[::ffff:127.0.0.1]", true},
      {"[::ffff:7f00:1]", true},   {"[::ffff:0.0.0.0]", false},
  };
  for (const char* variable : {"http_proxy", "all_proxy"}) {
    FakeHttpServer proxy;
    proxy.handleUnrouted([](const testing::RecordedRequest& request) {
      return FakeResponse::text("via proxy " + request.method + " " + request.path);
    });
    FakeHttpServer local;
    local.on("GET", "/mcp", FakeResponse::text("direct"));
    const std::string address = proxy.url("").toString().toStdString();
    testing::ScopedEnv named(variable, address.c_str());
    testing::ScopedEnv none("no_proxy", nullptr);
    testing::ScopedEnv noneUpper("NO_PROXY", nullptr);
    HttpClient proxied;
    for (const QUrl& url : {local.url("/mcp"), local.localhostUrl("/mcp")}) {
      const HttpResponse direct =
          runTask(proxied.send({.url = url, .headers = {{"Authorization", "Bearer local-token"}}}));
      ASSERT_TRUE(direct.ok()) << variable << " " << url.toString().toStdString() << ": " << direct.error.message;
      EXPECT_EQ(direct.body, "direct") << variable;
    }
    ASSERT_EQ(local.requestCount(), 2u) << variable;
    EXPECT_EQ(local.requests()[0].header("Authorization"), "Bearer local-token") << variable;
    for (const Spelling& spelling : spellings) {
      const QUrl url(QString::fromStdString("http://" + std::string(spelling.host) + ":" + std::to_string(local.port()) + "/mcp"));
      ASSERT_TRUE(url.isValid()) << spelling.host;
      const HttpResponse response = runTask(proxied.send({.url = url}));
      if (spelling.reaches) {
        EXPECT_TRUE(response.ok()) << variable << " " << spelling.host << ": " << response.error.message;
        EXPECT_EQ(response.body, "direct") << variable << " " << spelling.host;
      } else {
        EXPECT_NE(response.body, "via proxy GET " + url.toString().toStdString()) << variable << " " << spelling.host;
      }
    }
    EXPECT_EQ(proxy.requestCount(), 0u) << variable << ": a loopback request went to the proxy";

    const HttpResponse response = runTask(proxied.send({.url = QUrl("http://example.invalid/page")}));
    ASSERT_TRUE(response.ok()) << variable << ": " << response.error.message;
    EXPECT_EQ(response.body, "via proxy GET http://example.invalid/page") << variable;
    ASSERT_EQ(proxy.requestCount(), 1u) << variable;
    EXPECT_EQ(proxy.requests()[0].header("Host"), "example.invalid") << variable;
  }
}

// A proxy that refuses the connection, or asks Kestro to sign in (to a plain request, or to the
// tunnel an https request asks it for), or refuses the tunnel, or closes the connection without
// answering, or could not get the server's answer, is told as the proxy, named by its host and
// port and never by the password its address carries: not as the server. An address of a proxy
// that cannot be read is told as that, with what mends it.
TEST_F(HttpClientTest, AProxysRefusalIsToldAsTheProxys) {
  FakeHttpServer proxy;
  proxy.handleUnrouted([](const testing::RecordedRequest& request) {
    if (request.path == "forbidden.invalid:443") return FakeResponse::text("no", 403);
    if (text::contains(request.path, "unreachable.invalid")) return FakeResponse::text("Bad Gateway", 502);
    if (text::contains(request.path, "dropped.invalid")) {
      FakeResponse dropped;
      dropped.dropConnection = true;
      return dropped;
    }
    FakeResponse answer = FakeResponse::text("sign in first", 407);
    answer.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"proxy\"");
    return answer;
  });
  const std::string port = std::to_string(proxy.port());
  const std::string closedPort = aClosedPort();
  struct Case {
    const char* variable;
    std::string proxyAddress;
    std::string url;
    HttpErrorKind kind;
    std::string message;
  };
  std::vector<Case> cases = {
      {"http_proxy", "http://someone:proxy-secret@127.0.0.1:" + port, "http://example.invalid/page",
       HttpErrorKind::connectionFailed,
       "The proxy server 127.0.0.1:" + port +
           " asks Kestro to sign in before it carries the request to example.invalid. Check the proxy settings."},
      {"https_proxy", "http://127.0.0.1:" + port, "https://example.invalid/page", HttpErrorKind::connectionFailed,
       "The proxy server 127.0.0.1:" + port +
           " asks Kestro to sign in before it carries the request to example.invalid. Check the proxy settings."},
      {"https_proxy", "http://127.0.0.1:" + port, "https://forbidden.invalid/page", HttpErrorKind::connectionFailed,
       "The proxy server 127.0.0.1:" + port +
           " refused to carry the request to forbidden.invalid (it answered 403). Check the proxy settings."},
  };
  for (const char* variable : {"http_proxy", "https_proxy"}) {
    const std::string scheme = std::string(variable) == "http_proxy" ? "http" : "https";
    const auto url = [&](const char* host) { return scheme + "://" + host + "/page"; };
    cases.push_back({variable, "http://someone:proxy-secret@127.0.0.1:" + closedPort, url("example.invalid"),
                     HttpErrorKind::connectionFailed,
                     "Kestro could not connect to the proxy server 127.0.0.1:" + closedPort +
                         " to reach example.invalid. Check the proxy settings."});
    cases.push_back({variable, "http://127.0.0.1:" + port, url("dropped.invalid"), HttpErrorKind::connectionFailed,
                     "The proxy server 127.0.0.1:" + port +
                         " closed the connection without answering the request to dropped.invalid. Check the proxy "
                         "settings."});
    cases.push_back({variable, "http://127.0.0.1:" + port, url("unreachable.invalid"), HttpErrorKind::connectionFailed,
                     "The proxy server 127.0.0.1:" + port +
                         " could not get an answer from unreachable.invalid (it answered 502). Check the address and "
                         "the proxy settings."});
    for (const char* password : {"proxy-secret@1", "proxy/secret", "proxy#secret", "proxy?secret", "proxy secret"})
      cases.push_back({variable, "http://someone:" + std::string(password) + "@127.0.0.1:" + port,
                       url("example.invalid"), HttpErrorKind::connectionFailed,
                       "Kestro could not read the proxy server's address in " + std::string(variable) +
                           ". A user name or password in it must have its @, /, #, ? and spaces percent-encoded (%40, "
                           "%2F, %23, %3F, %20). Check the proxy settings."});
  }
  testing::ScopedEnv none("no_proxy", nullptr);
  testing::ScopedEnv noneUpper("NO_PROXY", nullptr);
  testing::ScopedEnv all("all_proxy", nullptr);
  testing::ScopedEnv allUpper("ALL_PROXY", nullptr);
  for (const Case& c : cases) {
    testing::ScopedEnv named(c.variable, c.proxyAddress.c_str());
    HttpClient client;
    const HttpResponse response = runTask(client.send({.url = QUrl(QString::fromStdString(c.url))}));
    EXPECT_EQ(response.error.kind, c.kind) << c.url << " through " << c.proxyAddress;
    EXPECT_EQ(response.error.message, c.message) << c.url << " through " << c.proxyAddress;
    EXPECT_FALSE(text::contains(response.error.message, "secret")) << response.error.message;
  }
  EXPECT_EQ(proxy.requestCount(), 7u) << "a proxy whose address cannot be read was asked";
}

// Every request names Kestro and its version, and the user's languages, as a browser would,
// unless it names its own.
TEST_F(HttpClientTest, RequestsCarryKestrosUserAgentAndTheUsersLanguages) {
  FakeHttpServer server;
  server.on("GET", "/", FakeResponse::text("ok"));
  const QLocale before;
  struct Case {
    const char* locale;
    HttpHeaders headers;
    std::string userAgent;
    std::string languages;
  };
  const std::vector<Case> cases = {
      {"de_DE", {}, std::string("Kestro/") + KESTRO_VERSION, "de-DE,de;q=0.9,en;q=0.8"},
      {"en_GB", {}, std::string("Kestro/") + KESTRO_VERSION, "en-GB,en;q=0.9"},
      {"fr_FR", {{"User-Agent", "Figures/2 (bot)"}, {"Accept-Language", "fr"}}, "Figures/2 (bot)", "fr"},
  };
  for (const Case& c : cases) {
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    server.clearRequests();
    ASSERT_TRUE(send({.url = server.url("/"), .headers = c.headers}).ok()) << c.locale;
    ASSERT_EQ(server.requestCount(), 1u);
    const testing::RecordedRequest request = server.requests()[0];
    EXPECT_EQ(request.header("User-Agent"), c.userAgent) << c.locale;
    EXPECT_EQ(request.header("Accept-Language"), c.languages) << c.locale;
    EXPECT_EQ(std::count_if(request.headers.begin(), request.headers.end(),
                            [](const auto& header) { return header.first == "User-Agent"; }),
              1)
        << c.locale;
  }
  QLocale::setDefault(before);
}

// With a name server that never answers (run by with_silent_resolver.sh, as root in namespaces of
// its own): a stream let go and its client destroyed while the name is still being looked up go at
// once, as at quit, instead of waiting out the resolver (there 30 s a try, four tries).
TEST(HttpClientWithASilentResolver, AClientGoesAtOnceWhileANameIsStillLookedUp) {
  ASSERT_TRUE(std::getenv("KESTRO_SILENT_RESOLVER")) << "run by with_silent_resolver.sh";
  testing::ensureCoreApplication();
  // The namespace's loopback comes up down; the name server is a socket on it that reads nothing.
  const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq loopback{};
  std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
  ASSERT_EQ(::ioctl(control, SIOCGIFFLAGS, &loopback), 0) << std::strerror(errno);
  loopback.ifr_flags |= IFF_UP;
  ASSERT_EQ(::ioctl(control, SIOCSIFFLAGS, &loopback), 0) << std::strerror(errno);
  ::close(control);
  const int nameServer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(nameServer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);

  auto client = std::make_unique<HttpClient>();
  std::unique_ptr<HttpStream> stream = client->open({.url = QUrl("http://never-answered.test/")});
  // A look-up is under way once its question has reached the name server (a name's labels stand
  // in a question as they are written).
  std::string questions;
  const auto asked = [&](std::string_view label) {
    char datagram[512];
    for (ssize_t n; (n = ::recv(nameServer, datagram, sizeof datagram, MSG_DONTWAIT)) > 0;) questions.append(datagram, n);
    return questions.find(label) != std::string::npos;
  };
  ASSERT_TRUE(testing::waitUntil([&] { return asked("never-answered"); }));
  QElapsedTimer gone;
  gone.start();
  stream->cancel();
  EXPECT_EQ(stream->response().error.kind, HttpErrorKind::cancelled);
  stream.reset();
  // A second look-up, left running in the client itself when it goes.
  std::unique_ptr<HttpStream> another = client->open({.url = QUrl("http://also-never-answered.test/")});
  ASSERT_TRUE(testing::waitUntil([&] { return asked("also-never-answered"); }));
  client.reset();
  // At once: well within one of the resolver's 30 s tries, with room for a busy machine.
  EXPECT_LT(gone.elapsed(), 2000) << "the client waited for the resolver";
  another.reset();
  ::close(nameServer);
}

}  // namespace
}  // namespace kestro
