#pragma once
// A fake of the hosted realtime speech API on 127.0.0.1 (port chosen by the system), for tests of
// the live voice conversation. It speaks TLS with FakeHttpServer's test CA, answers the warm-up
// "HEAD /v1/realtime", and upgrades every other request to a web socket with QWebSocketServer.
// Per connection it records the opening request (path, query, headers as received), every
// client event parsed as JSON, binary frames, protocol pings and pongs and the client's close
// code. It greets each socket with "session.created", can answer each "response.create" with a
// scripted reply (response.created, the transcript, response.done with usage), sends any event a
// test gives it, can hold handshakes unanswered and can drop a connection. As a hostile server it
// writes raw frames of any shape, floods a connection for as long as the client takes it, and
// stops reading what the client sends.
//
//   FakeRealtimeServer server;
//   service host = server.host(), extra CAs = server.caCertificates()
//   waitUntil([&] { return server.connectionCount() == 1 && server.connection(0).count("session.update") == 1; });
//   server.send(0, {{"type", "response.done"}});
//   server.abort(0);
//
// Like FakeHttpServer it works on the thread that made it, through that thread's event loop.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/testing/fake_http_server.h"

class QSslServer;
class QWebSocketServer;

namespace kestro::testing {

struct FakeRealtimeConnection {
  std::string method;
  std::string path;   // up to '?'
  std::string query;  // after '?'
  FakeHeaders headers;
  bool upgraded = false;  // the web-socket handshake was answered
  bool ended = false;     // the connection is gone
  std::vector<nlohmann::json> events;  // client events in arrival order
  std::vector<std::chrono::steady_clock::time_point> arrivals;  // when each event arrived
  std::size_t unparsedFrames = 0;      // text frames that were not JSON
  std::size_t binaryFrames = 0;
  int pings = 0;
  int pongs = 0;
  std::optional<int> closeCode;  // from the client's close frame

  std::vector<nlohmann::json> eventsOfType(std::string_view type) const;
  std::size_t count(std::string_view type) const { return eventsOfType(type).size(); }
  std::optional<std::string> header(std::string_view name) const;
};

// One scripted answer to "response.create".
struct FakeRealtimeReply {
  std::string transcript = "Okay.";
  nlohmann::json usage = {{"output_tokens", 10},
                          {"input_token_details", {{"text_tokens", 100}, {"audio_tokens", 0}, {"cached_tokens", 0}}},
                          {"output_token_details", {{"text_tokens", 2}, {"audio_tokens", 8}}}};
  bool done = true;  // false: the response never finishes
};

class FakeRealtimeServer : public QObject {
  Q_OBJECT

 public:
  FakeRealtimeServer();
  ~FakeRealtimeServer() override;
  FakeRealtimeServer(const FakeRealtimeServer&) = delete;
  FakeRealtimeServer& operator=(const FakeRealtimeServer&) = delete;

  // "127.0.0.1:<port>"
  std::string host() const;
  QList<QSslCertificate> caCertificates() const { return FakeHttpServer::testCaCertificates(); }

  // Default true: every new socket is greeted with {"type":"session.created"}.
  void setGreeting(bool sendSessionCreated) { greeting_ = sendSessionCreated; }
  // Accepts connections but leaves their web-socket handshake unanswered, until released.
  void holdHandshakes(bool hold) { holdHandshakes_ = hold; }
  // Answers the handshakes held so far (and holds no more).
  void releaseHandshakes();
  // Default false. When on, each "response.create" is answered with the next queued reply, or a
  // default one.
  void setAutoReply(bool on) { autoReply_ = on; }
  void queueReply(FakeRealtimeReply reply) { replies_.push_back(std::move(reply)); }

  // Sends a server event on connection `index` (in connection order).
  void send(std::size_t index, const nlohmann::json& event);
  void sendError(std::size_t index, std::string_view message);
  // Plays a reply on connection `index`.
  void reply(std::size_t index, const FakeRealtimeReply& reply);
  // Drops the connection (no close handshake).
  void abort(std::size_t index);

  // ---- A hostile server. What these write goes past the web-socket server, as bytes on the
  // wire; a test sends them once the connection's handshake (and greeting) went out.
  // One server frame: FIN as given, the payload masked when `masked` (which only a client may do).
  static QByteArray frame(int opcode, QByteArrayView payload, bool final = true, bool masked = false);
  // The header alone of a server frame announcing `length` payload bytes.
  static QByteArray frameHeader(int opcode, std::uint64_t length, bool final = true);
  void sendRaw(std::size_t index, const QByteArray& bytes);
  // Sends `first`, then `repeated` over and over for as long as the client takes it (at most
  // about 256 KiB waits to be written), until the connection ends or stopFlood is called.
  void flood(std::size_t index, QByteArray first, QByteArray repeated);
  void stopFlood(std::size_t index);
  // Bytes a flood wrote on connection `index` so far.
  std::uint64_t floodedBytes(std::size_t index) const;
  // Default true. False: nothing more the client sends on connection `index` is read (its
  // pongs, its events), so that it waits in the client once TCP's buffers are full.
  void setReading(std::size_t index, bool reading);

  std::size_t connectionCount() const { return connections_.size(); }
  const FakeRealtimeConnection& connection(std::size_t index) const { return *connections_.at(index); }
  // Upgraded connections still open.
  std::size_t openConnectionCount() const;
  std::size_t headRequestCount() const { return headRequests_.size(); }
  const std::vector<RecordedRequest>& headRequests() const { return headRequests_; }
  // Every client event of a type across all connections.
  std::size_t countAll(std::string_view type) const;

 private:
  struct Relay;
  void accept();
  void readOuter(const std::shared_ptr<Relay>& relay);
  void relay(const std::shared_ptr<Relay>& relay);
  void attachSocket();
  void onClientEvent(std::size_t index, const QString& message);
  void topUp(const std::shared_ptr<Relay>& relay);
  std::shared_ptr<Relay> relayOf(std::size_t index) const;

  QSslServer* outer_ = nullptr;
  QWebSocketServer* sockets_ = nullptr;
  std::vector<std::shared_ptr<Relay>> relays_;
  std::vector<std::unique_ptr<FakeRealtimeConnection>> connections_;
  std::vector<RecordedRequest> headRequests_;
  std::deque<FakeRealtimeReply> replies_;
  bool greeting_ = true;
  bool holdHandshakes_ = false;
  bool autoReply_ = false;
};

}  // namespace kestro::testing
