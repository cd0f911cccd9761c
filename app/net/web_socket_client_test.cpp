#include "app/net/web_socket_client.h"

#include <gtest/gtest.h>
#include <QHostInfo>
#include <nlohmann/json.hpp>

#include <thread>

#include "app/testing/event_loop.h"
#include "app/testing/fake_realtime_server.h"

namespace kestro {
namespace {

using testing::FakeRealtimeServer;
using testing::runTask;
using testing::waitUntil;

struct Received {
  std::vector<std::pair<WebSocketClient::Generation, std::string>> messages;
  std::vector<std::pair<WebSocketClient::Generation, std::string>> failures;
};

struct Rig {
  Rig() { testing::ensureCoreApplication(); }
  QUrl url(const std::string& pathAndQuery = "/v1/realtime?model=m") const {
    return QUrl(QString::fromStdString("wss://" + server.host() + pathAndQuery));
  }
  void listen(WebSocketClient& client) {
    QObject::connect(&client, &WebSocketClient::messageReceived, &client,
                     [this](quint64 g, const QByteArray& p, bool) { received.messages.emplace_back(g, p.toStdString()); });
    QObject::connect(&client, &WebSocketClient::receiveFailed, &client,
                     [this](quint64 g, const QString& d) { received.failures.emplace_back(g, d.toStdString()); });
  }
  FakeRealtimeServer server;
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

// A wait for a socket that never opens ends, answering false, when the client goes away.
TEST(WebSocketClient, AWaitForTheSocketEndsWhenTheClientGoes) {
  Rig rig;
  auto client = std::make_unique<WebSocketClient>(rig.scheduler, WebSocketClient::Options{});
  ASSERT_NE(client->open(QUrl("ws://127.0.0.1:1/v1/realtime"), "k"), 0u);  // nothing listens there
  auto waiting = testing::start(client->waitUntilOpen());
  EXPECT_FALSE(waiting->has_value());
  client.reset();
  ASSERT_TRUE(waitUntil([&] { return waiting->has_value(); }));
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
  const auto& connection = rig.server.connection(0);
  EXPECT_EQ(connection.path, "/v1/realtime");
  EXPECT_EQ(connection.query, "model=m");
  int authorizations = 0;
  for (const auto& [name, value] : connection.headers) {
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
  testing::processEventsFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(rig.received.messages.empty());
  client.startReceiving();
  EXPECT_TRUE(rig.received.messages.empty());
  ASSERT_TRUE(waitUntil([&] { return rig.received.messages.size() == 1; }));
  EXPECT_EQ(rig.received.messages[0], std::make_pair(generation, std::string(R"({"type":"session.created"})")));

  client.ping();
  client.close();
  ASSERT_TRUE(waitUntil([&] { return connection.closeCode.has_value() && connection.pings == 1; }));
  EXPECT_EQ(connection.closeCode, 1001);
  EXPECT_TRUE(rig.received.failures.empty()) << "a close of our own is no failure";
}

TEST(WebSocketClient, FailsWithoutTheCaAndAfterTheHandshakeLimit) {
  Rig rig;
  {
    WebSocketClient client(rig.scheduler, {});
    rig.listen(client);
    const auto generation = client.open(rig.url(), "k");
    client.startReceiving();
    ASSERT_TRUE(waitUntil([&] { return !rig.received.failures.empty(); }));
    EXPECT_EQ(rig.received.failures[0].first, generation);
    EXPECT_EQ(rig.server.connectionCount(), 0u) << "no request went out over an untrusted connection";
  }
  rig.received = {};
  rig.server.holdHandshakes(true);
  WebSocketClient client(rig.scheduler, {.tls = {rig.server.caCertificates()}});
  rig.listen(client);
  client.open(rig.url(), "k");
  client.startReceiving();
  ASSERT_TRUE(waitUntil([&] { return rig.server.connectionCount() == 1; }));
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
  ASSERT_TRUE(waitUntil([&] { return connection.events.size() == 8; }));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(connection.events[i]["n"], i);
}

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
  client.startReceiving();
  rig.server.send(0, {{"type", "late"}});
  rig.server.abort(0);
  rig.server.send(1, {{"type", "fresh"}});
  ASSERT_TRUE(waitUntil([&] { return rig.received.messages.size() == 3; }));
  testing::processEventsFor(std::chrono::milliseconds(50));
  EXPECT_EQ(rig.received.messages[1].first, second);
  EXPECT_EQ(rig.received.messages[2], std::make_pair(second, std::string(R"({"type":"fresh"})")));
  EXPECT_TRUE(rig.received.failures.empty());
  EXPECT_EQ(rig.server.connection(0).closeCode, 1001) << "the replaced socket was closed as going away";

  client.send("{}");
  ASSERT_TRUE(waitUntil([&] { return rig.server.connection(1).events.size() == 1; }));
  rig.server.abort(1);
  ASSERT_TRUE(waitUntil([&] { return rig.received.failures.size() == 1; }));
  EXPECT_EQ(rig.received.failures[0].first, second);
  client.send(R"({"after":"failure"})");
  testing::processEventsFor(std::chrono::milliseconds(30));
  EXPECT_EQ(rig.server.connection(1).events.size(), 1u);
}

}  // namespace
}  // namespace kestro
