/*
 * Runs the search client against servers on this machine and checks how an exchange that fails is
 * reported. Each test builds the HttpClient before the service that keeps a reference to it, and
 * drives the search coroutine to its end with runTask. The mapping of failures is checked first as
 * a plain function, then through a connection that is really refused. The later tests cover
 * answers too large or too slow and a cancelled token.
 */
#include "app/tools/web_search_service.h"

#include <gtest/gtest.h>

#include <map>

#include <QTcpServer>
#include <QTimer>

#include "app/testing/event_loop.h"
#include "app/testing/fake_http_server.h"
#include "app/testing/resource_meter.h"

namespace kestro {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;
using Kind = WebSearchServiceError::Kind;

class WebSearchServiceTest : public ::testing::Test {
 protected:
  // Qt's sockets and timers need an application object, so it is ensured once, before the first
  // test of the suite.
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
};

TEST_F(WebSearchServiceTest, TransportFailuresMapToOfflineOrTheClientsSentence) {
  struct Case {
    HttpErrorKind kind;
    Kind expected;
  };
  for (const Case& c : {Case{HttpErrorKind::connectionFailed, Kind::offline}, Case{HttpErrorKind::network, Kind::offline},
                        Case{HttpErrorKind::hostNotFound, Kind::transport}, Case{HttpErrorKind::timedOut, Kind::transport},
                        Case{HttpErrorKind::cancelled, Kind::transport}, Case{HttpErrorKind::tlsFailed, Kind::transport}}) {
    // The same sentence goes in for each kind, so the text that comes out shows whether it was
    // kept (timedOut) or replaced by the fixed offline one (network).
    const auto error = WebSearchService::transportFailure({c.kind, "The client's sentence."});
    EXPECT_EQ(error.kind, c.expected);
    EXPECT_EQ(error.description(), c.expected == Kind::offline
                                       ? "Couldn't reach the search service. Check your connection."
                                       : "The client's sentence.");
  }

  // A refused connection: nothing listens on the port any more.
  QTcpServer closed;
  // Port 0 lets the system pick a free port. It is read before close(), since a server that no
  // longer listens reports port 0.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  closed.close();
  HttpClient http;
  WebSearchService refused(http, QUrl(QString("http://127.0.0.1:%1/search").arg(port)));
  const auto answer = testing::runTask(refused.search("weather", "key"));
  ASSERT_TRUE(std::holds_alternative<WebSearchServiceError>(answer));
  EXPECT_EQ(std::get<WebSearchServiceError>(answer).kind, Kind::offline);
}

// A search service that answers 500 MB, whatever its framing or encoding, is read no further
// than a JSON answer's bound, one whose head never ends no further than the head's, and one that
// never comes whole ends at the deadline; the search fails with the client's sentence and costs
// little.
TEST_F(WebSearchServiceTest, AnAnswerFarTooLargeFailsAndCostsLittle) {
  FakeHttpServer server;
  HttpClient http({.longestDeadline = testing::kHostileDeadline});
  WebSearchService search(http, server.url("/search"));
  using Harm = testing::HostileAnswer::Harm;
  const std::map<Harm, std::string> sentences = {
      {Harm::body, "The answer from 127.0.0.1 is larger than 4.2 MB, the most this request takes; it was not read."},
      {Harm::head, "The answer from 127.0.0.1 has a head larger than Kestro reads; it was not read."},
      {Harm::time, "The answer from 127.0.0.1 took too long."}};
  // The text handed over begins like a real answer and breaks off inside an open title string.
  for (const testing::HostileAnswer& hostile : testing::hostileAnswers(R"({"results":[{"title":")")) {
    server.once("POST", "/search", hostile.response);
    // A new meter for each answer, made after the reply is queued, leaves only the search between
    // it and the checks.
    testing::ResourceMeter meter;
    const auto answer = testing::runTask(search.search("weather", "key"));
    ASSERT_TRUE(std::holds_alternative<WebSearchServiceError>(answer)) << hostile.name;
    const WebSearchServiceError& error = std::get<WebSearchServiceError>(answer);
    EXPECT_EQ(error.kind, Kind::transport) << hostile.name;
    EXPECT_EQ(error.description(), sentences.at(hostile.harm)) << hostile.name;
    EXPECT_TRUE(meter.peakGrowthBelow(testing::kHostilePeakGrowthBound)) << hostile.name;
    EXPECT_LT(meter.longestStall(), testing::kHostileStallBound) << hostile.name;
  }
}

TEST_F(WebSearchServiceTest, ATokenCancelsTheExchangeAtOnce) {
  FakeHttpServer server;
  FakeResponse slow = FakeResponse::json(R"({"results":[]})");
  // Twice the five seconds allowed below, so a search that waited for the answer would fail the
  // test.
  slow.delay = std::chrono::seconds(10);
  server.on("POST", "/search", slow);
  HttpClient http;
  WebSearchService search(http, server.url("/search"));
  CancellationToken cancel;
  // The timer fires while runTask turns the event loop. The lambda cancels its own copy of the
  // token, so the test relies on copies sharing one state.
  QTimer::singleShot(100, [cancel]() mutable { cancel.cancel(); });
  const auto started = std::chrono::steady_clock::now();
  const auto answer = testing::runTask(search.search("weather", "key", cancel));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_TRUE(std::holds_alternative<WebSearchServiceError>(answer));
  const auto& error = std::get<WebSearchServiceError>(answer);
  EXPECT_EQ(error.kind, Kind::transport);
  EXPECT_EQ(error.description(), "The request was cancelled.");

  // Uncancelled, the same service answers; the smoke query is Kestro's own.
  server.on("POST", "/search", FakeResponse::json(R"({"results":[]})"));
  const auto smoke = testing::runTask(search.testSearch("key"));
  ASSERT_TRUE(std::holds_alternative<std::string>(smoke));
  EXPECT_EQ(std::get<std::string>(smoke), "Web search OK (no results for smoke query).");
  // back() is the latest request, the smoke search, and not the cancelled one, which asked for
  // "weather".
  EXPECT_NE(server.requests().back().body.find("\"query\":\"Kestro desktop assistant\""), std::string::npos);
}

}  // namespace
}  // namespace kestro
