/*
 * Drives FakeHttpServer over a bare socket, so the tests see the exact bytes it writes and not
 * what an HTTP client makes of them. Both tests script routes, push several requests down one
 * connection in a single write through exchange(), and then check the answers and what the server
 * recorded. Server and socket share the test's thread, so bytes move only while waitUntil() runs
 * the event loop.
 */
#include "app/testing/fake_http_server.h"

#include "app/testing/event_loop.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;

// Sends raw bytes on one connection and collects what comes back until `done` holds.
QByteArray exchange(const FakeHttpServer& server, const QByteArray& bytes,
                    const std::function<bool(const QByteArray&)>& done) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
  QByteArray received;
  // The connection is not up yet: the socket buffers these bytes and sends them once the event
  // loop has connected it.
  socket.write(bytes);
  // `done` sees everything received so far, because an answer can arrive split over several reads.
  // After a time-out the partial bytes are still returned, so the caller's own checks run too.
  const bool complete = waitUntil([&] {
    received += socket.readAll();
    return done(received);
  }, 10s);
  EXPECT_TRUE(complete) << received.toStdString();
  return received;
}

TEST(FakeHttpServer, SpeaksHttp11OnOneKeptAliveConnection) {
  FakeHttpServer server;
  server.on("GET", "/a", FakeResponse::text("hi"));
  server.on("GET", "/s", FakeResponse::streamed({{"ab", 0ms}, {"cd", 50ms}}));

  const QByteArray received = exchange(
      server,
      "GET /a?x=1&y=2 HTTP/1.1\r\nHost: h\r\nX-Test:  v \r\n\r\n"
      "POST /missing HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
      "GET /s HTTP/1.1\r\nHost: h\r\n\r\n",
      [](const QByteArray& r) { return r.endsWith("0\r\n\r\n"); });

  // The whole text is compared, so the order of answers and headers counts. The chunk
  // "2\r\nab\r\n" is its size, then its two bytes.
  EXPECT_EQ(received.toStdString(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 2\r\n\r\nhi"
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 8\r\n\r\nno route"
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
            "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n2\r\ncd\r\n0\r\n\r\n");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/a");
  EXPECT_EQ(requests[0].query, "x=1&y=2");
  // Sent as "X-Test:  v ": the lookup ignores letter case and the blanks around the value are
  // gone.
  EXPECT_EQ(requests[0].header("x-test"), "v");
  EXPECT_EQ(requests[1].path, "/missing");
  EXPECT_EQ(requests[1].body, "abc");
  EXPECT_EQ(requests[2].path, "/s");
  EXPECT_TRUE(requests[2].query.empty());
}

TEST(FakeHttpServer, QueuedAnswersGoFirstThenTheStandingOne) {
  FakeHttpServer server;
  server.on("GET", "/r", FakeResponse::text("standing"));
  server.once("GET", "/r", FakeResponse::text("first", 429));
  server.once("GET", "/r", FakeResponse::text("second", 503));
  server.handle("GET", "/echo", [](const RecordedRequest& request) {
    return FakeResponse::text(request.query);
  });

  const QByteArray one = "GET /r HTTP/1.1\r\nHost: h\r\n\r\n";
  // The echoed query ends the fourth answer, so seeing it means the three before it have arrived.
  const QByteArray received = exchange(
      server, one + one + one + "GET /echo?q=z HTTP/1.1\r\nHost: h\r\n\r\n",
      [](const QByteArray& r) { return r.endsWith("q=z"); });

  const std::string text = received.toStdString();
  const auto first = text.find("429 Too Many Requests");
  const auto second = text.find("503 Service Unavailable");
  const auto standing = text.find("standing");
  // These must stop the test: npos is the largest value, so a missing later text would pass the
  // EXPECT_LT checks below.
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  ASSERT_NE(standing, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_LT(second, standing);
  EXPECT_EQ(server.requestCount(), 4u);
}

}  // namespace
}  // namespace kestro::testing
