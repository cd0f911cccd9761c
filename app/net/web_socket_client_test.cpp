/*
 * Runs the web-socket client against fake servers, and its frame reader against an in-memory
 * buffer, to pin down which sockets open, what is reported and what a server can make the client
 * spend. Most tests build a Rig, whose fake server and hand-driven clock outlive the client, and
 * read what the client's signals put in the Rig's log. Signals arrive through the event loop, so a
 * test acts, spins the loop until a condition holds, and then compares. A check that nothing
 * happened also has to spin the loop first, or it would pass without proving anything.
 */
#include "app/net/web_socket_client.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QCryptographicHash>
#include <QHostInfo>
#include <QTcpServer>
#include <nlohmann/json.hpp>

#include <thread>

#include "app/net/web_socket_frames.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_http_server.h"
#include "app/testing/fake_realtime_server.h"
#include "app/testing/resource_meter.h"

namespace kestro {
namespace {

using testing::FakeRealtimeServer;
using testing::runTask;
using testing::waitUntil;

// Entries keep the generation they were reported with, so a test with two sockets can tell whose
// message or failure it sees.
struct Received {
  std::vector<std::pair<WebSocketClient::Generation, std::string>> messages;
  std::vector<std::pair<WebSocketClient::Generation, std::string>> failures;
};

// Shared setup of the tests. Declare it before the client: the client holds a reference to the
// scheduler, and the slots made by listen() write into this object.
struct Rig {
  Rig() { testing::ensureCoreApplication(); }
  QUrl url(const std::string& pathAndQuery = "/v1/realtime?model=m") const {
    return QUrl(QString::fromStdString("wss://" + server.host() + pathAndQuery));
  }
  // The client is also the context object of both connections, so they end with it. A second call
  // for the same client would log each signal twice.
  void listen(WebSocketClient& client) {
    QObject::connect(&client, &WebSocketClient::messageReceived, &client,
                     [this](quint64 g, const QByteArray& p, bool) { received.messages.emplace_back(g, p.toStdString()); });
    QObject::connect(&client, &WebSocketClient::receiveFailed, &client,
                     [this](quint64 g, const QString& d) { received.failures.emplace_back(g, d.toStdString()); });
  }
  FakeRealtimeServer server;
  // Its time moves when a test calls advance(), so the handshake limit cannot expire because a
  // machine is slow.
  ManualScheduler scheduler;
  Received received;
};

TEST(WebSocketClient, RefusesAddressesAndTokensThatWouldLeakTheCredential) {
  Rig rig;
  WebSocketClient client(rig.scheduler, {});
  struct Case {
    const char* url;
    std::string token;
    bool opens;
  };
  // The refused rows are plain ws to a remote host, a scheme that is not a web socket's, an
  // address with no host, and a token whose line break would start a second header. The last two
  // rows pass the check, which here means a nonzero generation and not a connection: open()
  // answers before any connecting is done, so nothing has to listen on port 1.
  const std::vector<Case> cases = {
      {"ws://voice.example.com/v1/realtime", "k", false},
      {"http://127.0.0.1:1/v1/realtime", "k", false},
      {"wss:///v1/realtime", "k", false},
      {"wss://127.0.0.1:1/v1/realtime", "k\r\nX-Injected: 1", false},
      {"ws://127.0.0.1:1/v1/realtime", "k", true},
      {"wss://localhost:1/v1/realtime", "k", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client.open(QUrl(c.url), c.token) != 0, c.opens) << c.url;
    client.close();
  }
  // "localhost" was still being looked up when its socket closed. Qt's lookup thread must be done
  // before the process exits (run alone, this case would end with it still running, and it
  // crashes in Qt's teardown); a lookup of the same name waits behind it.
  bool resolved = false;
  QHostInfo::lookupHost(QStringLiteral("localhost"), &client, [&](const QHostInfo&) { resolved = true; });
  EXPECT_TRUE(waitUntil([&] { return resolved; }));
}

// A socket that fails says so in a sentence (what the conversation shows after "Connection
// lost: "), not in the socket's own fragment ("Connection refused").
TEST(WebSocketClient, AFailedConnectionIsASentence) {
  Rig rig;
  QTcpServer closed;
  // No port is given, so the system picks a free one. It is read before close(), while the server
  // still has it.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 port = closed.serverPort();
  closed.close();  // nothing listens there now: the connection is refused
  WebSocketClient client(rig.scheduler, {});
  rig.listen(client);
  const auto generation = client.open(QUrl(QString("ws://127.0.0.1:%1/v1/realtime").arg(port)), "k");
  // A failure is held until receiving starts. Without this call the wait below would run out with
  // nothing logged.
  client.startReceiving();
  ASSERT_TRUE(waitUntil([&] { return !rig.received.failures.empty(); }));
  EXPECT_EQ(rig.received.failures[0], std::make_pair(generation, std::string("Could not connect to the server.")));
}

// A wait for a socket that never opens ends, answering false, when the client goes away.
TEST(WebSocketClient, AWaitForTheSocketEndsWhenTheClientGoes) {
  Rig rig;
  auto client = std::make_unique<WebSocketClient>(rig.scheduler, WebSocketClient::Options{});
  ASSERT_NE(client->open(QUrl("ws://127.0.0.1:1/v1/realtime"), "k"), 0u);  // nothing listens there
  auto waiting = testing::start(client->waitUntilOpen());
  EXPECT_FALSE(waiting->has_value());
  // The task is suspended inside a member function of the object destroyed here, so it has to be
  // woken by the destruction and answer without relying on the client still being there.
  client.reset();
  ASSERT_TRUE(waitUntil([&] { return waiting->has_value(); }));
  // The first star reaches the optional result and the second its bool. With one star the check
  // would ask whether there is an answer, not what the answer is.
  EXPECT_FALSE(**waiting);
}

TEST(WebSocketClient, OpensOverTlsWithTheExtraCaAndOneBearerHeader) {
  Rig rig;
  WebSocketClient client(rig.scheduler, {.tls = {rig.server.caCertificates()}});
  rig.listen(client);
  const auto generation = client.open(rig.url(), "sk-test");
  ASSERT_NE(generation, 0u);
  EXPECT_TRUE(runTask(client.waitUntilOpen()));
  ASSERT_EQ(rig.server.connectionCount(), 1u);
  // A reference to the server's live record, not a snapshot: the close code and ping count read at
  // the end of the test appear in it later.
  const auto& connection = rig.server.connection(0);
  EXPECT_EQ(connection.path, "/v1/realtime");
  EXPECT_EQ(connection.query, "model=m");
  int authorizations = 0;
  for (const auto& [name, value] : connection.headers) {
    // Header names are case-insensitive, so they are lowered before comparing. Otherwise a second
    // credential header spelled differently would escape the count.
    const QString key = QString::fromStdString(name).toLower();
    if (key == "authorization") {
      ++authorizations;
      EXPECT_EQ(value, "Bearer sk-test");
      continue;
    }
    // Nothing but what the web-socket handshake itself needs.
    EXPECT_TRUE(key == "host" || key == "upgrade" || key == "connection" || key == "sec-websocket-key" ||
                key == "sec-websocket-version")
        << name;
  }
  EXPECT_EQ(authorizations, 1);

  // Held until receiving starts, then handed out after the call returns.
  ASSERT_TRUE(waitUntil([&] { return client.isOpen(); }));
  // Gives the greeting time to arrive, so that the empty log below shows it was held back and not
  // merely late.
  testing::processEventsFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(rig.received.messages.empty());
  client.startReceiving();
  EXPECT_TRUE(rig.received.messages.empty());
  ASSERT_TRUE(waitUntil([&] { return rig.received.messages.size() == 1; }));
  EXPECT_EQ(rig.received.messages[0], std::make_pair(generation, std::string(R"({"type":"session.created"})")));

  // The ping is written just before the close. The server has to see both, which shows that
  // closing does not discard bytes already handed over.
  client.ping();
  client.close();
  ASSERT_TRUE(waitUntil([&] { return connection.closeCode.has_value() && connection.pings == 1; }));
  // 1001 is "going away", the default argument of close().
  EXPECT_EQ(connection.closeCode, 1001);
  EXPECT_TRUE(rig.received.failures.empty()) << "a close of our own is no failure";
}

// Only an answer that is exactly "HTTP/1.1 101" and chooses nothing that was not offered opens
// the socket.
TEST(WebSocketClient, OnlyAnExactUpgradeAnswerOpensTheSocket) {
  const std::string invalid = "The server's answer to the web-socket handshake was not valid.";
  struct Case {
    const char* name;
    std::string statusLine;
    testing::FakeHeaders extra;
    std::string failure;  // empty: the socket opens
  };
  // "+101" and "0101" both turn into 101 when parsed as a number, so these rows hold the client to
  // comparing the text of the status line. A well-formed refusal such as 403 gets its own sentence
  // with the code in it, unlike a malformed answer.
  const std::vector<Case> cases = {
      {"HTTP/1.1 101", "HTTP/1.1 101 Switching Protocols", {}, {}},
      {"a code with a sign", "HTTP/1.1 +101 Switching Protocols", {}, invalid},
      {"a code of four digits", "HTTP/1.1 0101 Switching Protocols", {}, invalid},
      {"another version", "HTTP/1.0 101 Switching Protocols", {}, invalid},
      {"a refusal", "HTTP/1.1 403 Forbidden", {}, "The server refused the web-socket connection (HTTP 403)."},
      {"a subprotocol nobody offered", "HTTP/1.1 101 Switching Protocols", {{"Sec-WebSocket-Protocol", "chat"}},
       "The server chose a web-socket subprotocol that was not offered."},
  };
  Rig rig;
  for (const Case& c : cases) {
    testing::FakeHttpServer server;
    // The accept value is computed correctly for every row, as the standard asks: SHA-1 over the
    // client's key followed by a fixed GUID, in base64. The status line and the extra header are
    // therefore the only possible reasons for a refusal.
    server.handle("GET", "/v1/realtime", [&](const testing::RecordedRequest& request) {
      testing::FakeResponse answer;
      answer.statusLine = c.statusLine;
      const QByteArray key = QByteArray::fromStdString(request.header("Sec-WebSocket-Key").value_or(""));
      const QByteArray accept =
          QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
      answer.headers = {
          {"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", accept.toStdString()}};
      answer.headers.insert(answer.headers.end(), c.extra.begin(), c.extra.end());
      return answer;
    });
    WebSocketClient client(rig.scheduler, {});
    // Local to the row instead of the Rig's log, which would carry failures over from one row to
    // the next.
    std::vector<std::string> failures;
    QObject::connect(&client, &WebSocketClient::receiveFailed, &client,
                     [&](quint64, const QString& description) { failures.push_back(description.toStdString()); });
    client.open(QUrl(QString("ws://127.0.0.1:%1/v1/realtime").arg(server.port())), "k");
    client.startReceiving();
    // Ends on either outcome, so a row that goes the wrong way fails at the checks below with its
    // name instead of running into the wait's limit.
    ASSERT_TRUE(waitUntil([&] { return client.isOpen() || !failures.empty(); })) << c.name;
    if (c.failure.empty()) {
      EXPECT_TRUE(client.isOpen()) << c.name;
    } else {
      EXPECT_FALSE(client.isOpen()) << c.name;
      // Comparing the whole list also catches a failure reported twice.
      EXPECT_EQ(failures, std::vector<std::string>{c.failure}) << c.name;
    }
    client.close();
  }
}

// The frame reader takes no more than its budget, a frame's header included, and the budget
// never goes below zero.
TEST(WebSocketFrameReader, NeverReadsPastItsBudget) {
  // 200,000 bytes need the 64-bit length form, so the frame is 2 + 8 + 200,000 = 200,010 bytes.
  QByteArray bytes = FakeRealtimeServer::frame(0x2, QByteArray(200'000, 'a'));
  QBuffer device(&bytes);
  ASSERT_TRUE(device.open(QIODevice::ReadOnly));
  WebSocketFrameReader reader(1 << 20);
  std::int64_t budget = 5;  // less than the frame's 10-byte header
  // A header that does not fit the budget is left in the device whole, to be read again by the
  // next call. The budget still drops to 0, which tells the caller that this turn is used up.
  EXPECT_FALSE(reader.read(device, budget));
  EXPECT_EQ(budget, 0);
  EXPECT_EQ(device.pos(), 0);
  std::optional<WebSocketInbound> message;
  int reads = 0;
  // The bound of 10 turns a reader that makes no progress into a failed test instead of an endless
  // loop.
  while (!message && reads < 10) {
    const qint64 before = device.pos();
    budget = 64 << 10;
    message = reader.read(device, budget);
    ++reads;
    EXPECT_GE(budget, 0);
    EXPECT_LE(device.pos() - before, 64 << 10);
  }
  ASSERT_TRUE(message);
  EXPECT_EQ(message->payload.size(), 200'000);
  // Three reads of 65,536 bytes take 196,608 of the 200,010, and the fourth takes the remaining
  // 3,402.
  EXPECT_EQ(reads, 4);
}

TEST(WebSocketClient, FailsWithoutTheCaAndAfterTheHandshakeLimit) {
  Rig rig;
  {
    // Without the extra CA the server's certificate cannot be verified, so TLS fails before the
    // request that carries the token is written.
    WebSocketClient client(rig.scheduler, {});
    rig.listen(client);
    const auto generation = client.open(rig.url(), "k");
    client.startReceiving();
    ASSERT_TRUE(waitUntil([&] { return !rig.received.failures.empty(); }));
    EXPECT_EQ(rig.received.failures[0].first, generation);
    EXPECT_EQ(rig.server.connectionCount(), 0u) << "no request went out over an untrusted connection";
  }
  // The second client logs into the same Rig, so the first one's failure has to go or the counts
  // below would be off.
  rig.received = {};
  rig.server.holdHandshakes(true);
  WebSocketClient client(rig.scheduler, {.tls = {rig.server.caCertificates()}});
  rig.listen(client);
  client.open(rig.url(), "k");
  client.startReceiving();
  // Time is moved only after the request has reached the server, so the limit expires while the
  // client waits for the answer and not while it is still connecting.
  ASSERT_TRUE(waitUntil([&] { return rig.server.connectionCount() == 1; }));
  // 59 s is just inside the default limit of 60, and the loop is spun so that a failure reported
  // too early would show. One more second reaches the limit exactly.
  rig.scheduler.advance(59);
  testing::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(rig.received.failures.empty());
  rig.scheduler.advance(1);
  ASSERT_TRUE(waitUntil([&] { return rig.received.failures.size() == 1; }));
  EXPECT_EQ(rig.received.failures[0].second, "The request timed out.");
  EXPECT_FALSE(client.isOpen());
}

TEST(WebSocketClient, KeepsCallOrderAcrossThreadsInOneOutbox) {
  Rig rig;
  WebSocketClient client(rig.scheduler, {.tls = {rig.server.caCertificates()}});
  client.open(rig.url(), "k");
  // Shared by both threads without a lock. That is sound because each worker is joined before the
  // next call starts, which also makes the order of the calls definite.
  int sequence = 0;
  auto fromMain = [&] { client.send(nlohmann::json{{"n", sequence++}, {"from", "main"}}.dump()); };
  auto fromWorker = [&] {
    std::thread worker([&] { client.send(nlohmann::json{{"n", sequence++}, {"from", "audio"}}.dump()); });
    worker.join();
  };
  // Before the handshake is done and after it.
  fromMain();
  fromWorker();
  fromMain();
  ASSERT_TRUE(runTask(client.waitUntilOpen()));
  fromWorker();
  fromMain();
  fromWorker();
  fromWorker();
  fromMain();
  const auto& connection = rig.server.connection(0);
  // Three frames were queued before the handshake and five sent after it. Event i must carry n
  // equal to i, so a frame lost, doubled or overtaken at the switch from queued to open shows up.
  ASSERT_TRUE(waitUntil([&] { return connection.events.size() == 8; }));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(connection.events[i]["n"], i);
}

// The log should hold three messages: the first socket's greeting, the second's greeting and
// "fresh". "late" and the abort of connection 0 belong to a stale generation and must leave no
// trace.
TEST(WebSocketClient, DropsWhatAReplacedSocketStillReceives) {
  Rig rig;
  WebSocketClient client(rig.scheduler, {.tls = {rig.server.caCertificates()}});
  rig.listen(client);
  const auto first = client.open(rig.url(), "k");
  client.startReceiving();
  ASSERT_TRUE(runTask(client.waitUntilOpen()));
  ASSERT_TRUE(waitUntil([&] { return rig.received.messages.size() == 1; }));
  const auto second = client.open(rig.url(), "k");
  EXPECT_NE(first, second);
  ASSERT_TRUE(runTask(client.waitUntilOpen()));
  // Receiving is started for the current socket, so the replacement needs a call of its own.
  client.startReceiving();
  rig.server.send(0, {{"type", "late"}});
  rig.server.abort(0);
  rig.server.send(1, {{"type", "fresh"}});
  ASSERT_TRUE(waitUntil([&] { return rig.received.messages.size() == 3; }));
  // Leaves time for a stray message or failure of the replaced socket to arrive before the checks.
  testing::processEventsFor(std::chrono::milliseconds(50));
  EXPECT_EQ(rig.received.messages[1].first, second);
  EXPECT_EQ(rig.received.messages[2], std::make_pair(second, std::string(R"({"type":"fresh"})")));
  EXPECT_TRUE(rig.received.failures.empty());
  EXPECT_EQ(rig.server.connection(0).closeCode, 1001) << "the replaced socket was closed as going away";

  client.send("{}");
  ASSERT_TRUE(waitUntil([&] { return rig.server.connection(1).events.size() == 1; }));
  // The same abort as above, but on the current socket, where it does count as a failure.
  rig.server.abort(1);
  ASSERT_TRUE(waitUntil([&] { return rig.received.failures.size() == 1; }));
  EXPECT_EQ(rig.received.failures[0].first, second);
  // The failed socket has not been replaced or closed, yet this frame must be dropped: the
  // server's count stays at the one event sent before.
  client.send(R"({"after":"failure"})");
  testing::processEventsFor(std::chrono::milliseconds(30));
  EXPECT_EQ(rig.server.connection(1).events.size(), 1u);
}

// ---- A hostile server ----------------------------------------------------------------------------

using testing::ResourceMeter;

// Opens a socket that receives, and waits for the server's greeting: from then on the test's
// bytes go out whole, after it.
WebSocketClient::Generation openReceiving(Rig& rig, WebSocketClient& client) {
  rig.listen(client);
  const auto generation = client.open(rig.url(), "k");
  client.startReceiving();
  EXPECT_TRUE(testing::waitUntil([&] { return !rig.received.messages.empty() || !rig.received.failures.empty(); }));
  return generation;
}

// How connection `index` ends when the server sends `bytes` after its greeting: the failure
// reported, the close code the client sent, and how many messages were handed out before.
struct Ending {
  // All fields empty means no failure was reported within the wait. A missing close code alone
  // means the server saw no close frame.
  std::string description;
  std::optional<int> closeCode;
  std::size_t messages = 0;
};
// `index` has to equal the number of connections this Rig's server has already had, since a new
// client is opened here and the server counts them in order. The greeting is included in
// `messages`, so 1 means nothing after it was handed out.
Ending endingAfter(Rig& rig, std::size_t index, const QByteArray& bytes) {
  rig.received = {};
  WebSocketClient client(rig.scheduler, {.tls = {rig.server.caCertificates()}});
  openReceiving(rig, client);
  rig.server.sendRaw(index, bytes);
  if (!testing::waitUntil([&] { return !rig.received.failures.empty(); })) return {};
  // The result is ignored on purpose: if no close frame comes, the code stays empty and the
  // caller's comparison fails with the case's name.
  testing::waitUntil([&] { return rig.server.connection(index).closeCode.has_value(); });
  return {rig.received.failures[0].second, rig.server.connection(index).closeCode, rig.received.messages.size()};
}

using testing::kHostilePeakGrowthBound;
using testing::kHostileStallBound;

TEST(WebSocketClient, AMessageOverTheLimitFailsTheConnectionAsItArrives) {
  const QByteArray oneKiB(1024, 'a');
  struct Case {
    const char* name;
    QByteArray first;     // what starts the message
    QByteArray repeated;  // what the server keeps sending
  };
  // The limit is 4,194,304 bytes. The first row declares 1,073,741,824 in one header. In the
  // second no frame is too large by itself: after "{" come pieces of 65,536 bytes, and the 64th
  // would make 4,194,305, one byte too many, so the sum over the fragments has to be checked.
  const std::vector<Case> cases = {
      // Refused from its header: nothing of it is read.
      {"one frame declaring 1 GiB", FakeRealtimeServer::frameHeader(0x1, std::uint64_t{1} << 30), oneKiB},
      {"a message that never ends", FakeRealtimeServer::frame(0x1, "{", false),
       FakeRealtimeServer::frame(0x0, QByteArray(64 << 10, ' '), false)},
  };
  for (const Case& c : cases) {
    Rig rig;
    WebSocketClient client(rig.scheduler, {.tls = {rig.server.caCertificates()}});
    const auto generation = openReceiving(rig, client);
    // Created after the connection is up, so that the cost of the TLS setup is not counted as
    // growth caused by the flood.
    ResourceMeter meter;
    rig.server.flood(0, c.first, c.repeated);
    ASSERT_TRUE(testing::waitUntil([&] { return !rig.received.failures.empty(); })) << c.name;
    EXPECT_EQ(rig.received.failures[0].first, generation);
    // 4,194,304 bytes in decimal megabytes, rounded to one digit, is 4.2 MB.
    EXPECT_EQ(rig.received.failures[0].second,
              "The server sent a message larger than 4.2 MB, the most this client takes.")
        << c.name;
    EXPECT_TRUE(meter.peakGrowthBelow(kHostilePeakGrowthBound)) << c.name;
    EXPECT_LT(meter.longestStall(), kHostileStallBound) << c.name;
    // The close code is read once the connection has ended. 1009 is the standard's code for a
    // message that is too big.
    ASSERT_TRUE(testing::waitUntil([&] { return rig.server.connection(0).ended; })) << c.name;
    EXPECT_EQ(rig.server.connection(0).closeCode, 1009) << c.name;
    EXPECT_FALSE(client.isOpen());
  }
}

TEST(WebSocketClient, APingFloodToAPeerThatReadsNothingGetsOnePongLater) {
  Rig rig;
  WebSocketClient client(rig.scheduler, {.tls = {rig.server.caCertificates()}});
  openReceiving(rig, client);
  ResourceMeter meter;
  // What the client writes from here on piles up, first in the system's buffers and then in its
  // own.
  rig.server.setReading(0, false);
  // The most a ping may carry: every one would cost a pong of 131 bytes. A sanitized client reads
  // the flood several times slower, and its memory is not measured: a quarter of the pings there.
  rig.server.flood(0, {}, FakeRealtimeServer::frame(0x9, QByteArray(125, 'p')));
  // Each ping is 127 bytes on the wire, so 160 MiB is about 1.3 million of them. Answering each
  // would leave some 173 MB of pongs waiting to be written.
  const std::size_t floodBytes = testing::kSanitizerAllocator ? (40u << 20) : (160u << 20);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.server.floodedBytes(0) > floodBytes; }, std::chrono::seconds(60)));
  EXPECT_TRUE(meter.peakGrowthBelow(kHostilePeakGrowthBound));
  EXPECT_LT(meter.longestStall(), kHostileStallBound);
  EXPECT_TRUE(client.isOpen());
  EXPECT_TRUE(rig.received.failures.empty());
  // Once the server reads again, the latest ping is answered.
  rig.server.stopFlood(0);
  rig.server.setReading(0, true);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.server.connection(0).pongs > 0; }));
}

TEST(WebSocketClient, BeforeReceivingStartsNothingIsReadAndAfterItEverythingArrives) {
  Rig rig;
  // Without a greeting every message is the flood's payload, so `arrived` must be 0 before
  // receiving starts and `unlike` 0 after it.
  rig.server.setGreeting(false);
  WebSocketClient client(rig.scheduler, {.tls = {rig.server.caCertificates()}});
  // Counted, not kept: the test itself holds nothing of what arrives.
  const QByteArray payload = R"({"type":"response.output_audio.delta","delta":")" + QByteArray(60 << 10, 'A') + R"("})";
  std::size_t arrived = 0;
  std::size_t unlike = 0;
  QObject::connect(&client, &WebSocketClient::messageReceived, &client, [&](quint64, const QByteArray& p, bool) {
    ++arrived;
    if (p != payload) ++unlike;
  });
  std::size_t failures = 0;
  QObject::connect(&client, &WebSocketClient::receiveFailed, &client, [&] { ++failures; });
  client.open(rig.url(), "k");
  ASSERT_TRUE(runTask(client.waitUntilOpen()));
  ResourceMeter meter;
  rig.server.flood(0, {}, FakeRealtimeServer::frame(0x1, payload));
  // The server is held back by TCP: it cannot get more out than the buffers on the way hold.
  testing::processEventsFor(std::chrono::milliseconds(1500));
  // Reading has not started, so this counts what the system's buffers and Qt's bounded one
  // absorbed. A client that read ahead on its own would let the number keep growing.
  EXPECT_LT(rig.server.floodedBytes(0), std::uint64_t{48} << 20);
  EXPECT_EQ(arrived, 0u);
  EXPECT_TRUE(meter.peakGrowthBelow(kHostilePeakGrowthBound));

  client.startReceiving();
  EXPECT_EQ(arrived, 0u) << "handed out after the call, never inside it";
  // Progress is measured from here, so the 64 MiB below cannot be met by bytes that were already
  // on the way.
  const std::uint64_t held = rig.server.floodedBytes(0);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.server.floodedBytes(0) > held + (64u << 20); }, std::chrono::seconds(60)));
  // A frame is 61,493 bytes: 61,440 of audio, 49 of JSON around it and a 4-byte header. 64 MiB is
  // therefore about 1,091 frames.
  EXPECT_GT(arrived, 1000u);
  EXPECT_EQ(unlike, 0u);
  EXPECT_TRUE(meter.peakGrowthBelow(kHostilePeakGrowthBound));
  EXPECT_LT(meter.longestStall(), kHostileStallBound);
  EXPECT_EQ(failures, 0u);
}

TEST(WebSocketClient, WhatTheStandardForbidsAServerFailsTheConnection) {
  struct Case {
    const char* name;
    QByteArray bytes;
    int closeCode;
    const char* description;
  };
  QByteArray reservedBits = FakeRealtimeServer::frame(0x1, "{}");
  // 0x40 is the first reserved bit, which only a negotiated extension may use, and the client
  // offers none.
  reservedBits[0] = static_cast<char>(reservedBits[0] | 0x40);
  // A length of 1 MiB forces the 64-bit form, whose highest byte is byte 2 of the header. With a
  // shorter form the same change would hit a different field.
  QByteArray topBit = FakeRealtimeServer::frameHeader(0x2, std::uint64_t{1} << 20);
  topBit[2] = static_cast<char>(topBit[2] | 0x80);
  // Each row breaks one rule. The long ping has 126 bytes, one more than a control frame may
  // carry. In the text row 0xC3 announces a two-byte character that 0x28 cannot complete, which is
  // bad data (1007) and not bad framing (1002). The bytes 03 ED are 1005, a code reserved for
  // reporting that no code came.
  const std::vector<Case> cases = {
      {"masked", FakeRealtimeServer::frame(0x1, R"({"type":"x"})", true, true), 1002,
       "The server sent a masked frame; only a client masks its frames."},
      {"reserved bits", reservedBits, 1002, "The server set reserved bits in a frame."},
      {"reserved opcode", FakeRealtimeServer::frame(0x3, "x"), 1002, "The server sent a frame with the reserved opcode 3."},
      {"fragmented ping", FakeRealtimeServer::frame(0x9, "x", false), 1002,
       "The server sent a control frame that is fragmented or longer than 125 bytes."},
      {"long ping", FakeRealtimeServer::frame(0x9, QByteArray(126, 'p')), 1002,
       "The server sent a control frame that is fragmented or longer than 125 bytes."},
      {"continuation of nothing", FakeRealtimeServer::frame(0x0, "x"), 1002,
       "The server continued a message it had not begun."},
      {"message inside a message", FakeRealtimeServer::frame(0x1, "{", false) + FakeRealtimeServer::frame(0x1, "{}"), 1002,
       "The server began a message inside an unfinished one."},
      {"length with its top bit", topBit, 1002, "The server sent a frame length with its top bit set."},
      {"text that is not UTF-8", FakeRealtimeServer::frame(0x1, "\xC3\x28"), 1007, "The server sent text that is not UTF-8."},
      {"close code that may not be sent", FakeRealtimeServer::frame(0x8, QByteArray("\x03\xED", 2)), 1002,
       "The server closed with the code 1005, which may not be sent."},
  };
  Rig rig;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The valid message sent right behind the fault must not be handed out, even if it arrives in
    // the same read.
    const Ending ending = endingAfter(rig, i, c.bytes + FakeRealtimeServer::frame(0x1, R"({"after":"it"})"));
    EXPECT_EQ(ending.description, c.description) << c.name;
    EXPECT_EQ(ending.messages, 1u) << c.name << ": the greeting, and nothing after the fault";
    EXPECT_EQ(ending.closeCode, c.closeCode) << c.name;
  }
}

TEST(WebSocketClient, TheServersCloseReasonArrivesAsOneCleanShortLine) {
  struct Case {
    const char* name;
    QByteArray reason;
    std::string description;
  };
  // In the first row an escape byte becomes a space, the run of bell, CR and LF becomes a single
  // space, and the bidi override vanishes without one, giving "nowevil". The literal is split
  // before "evil" because its "e" would otherwise be read as part of the hex escape. 123 bytes is
  // the longest reason possible, 125 less the 2-byte code; it is cut to 119 characters and an
  // ellipsis, 120 in all.
  const std::vector<Case> cases = {
      {"escape, bidi and line breaks", "Bye\x1B[2J\x1B]0;pwned\x07\r\nnow\xE2\x80\xAE" "evil", "Bye [2J ]0;pwned nowevil"},
      {"too long for a line", QByteArray(123, 'r'), std::string(119, 'r') + "\xE2\x80\xA6"},
      {"no reason", {}, "The server closed the connection."},
  };
  Rig rig;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // 4000: a code of the application's own.
    const Ending ending = endingAfter(rig, i, FakeRealtimeServer::frame(0x8, QByteArray("\x0F\xA0", 2) + c.reason));
    EXPECT_EQ(ending.description, c.description) << c.name;
    EXPECT_EQ(ending.closeCode, 4000) << c.name << ": the code is echoed";
  }
}

}  // namespace
}  // namespace kestro
