#pragma once
// A scriptable HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for tests of every HTTP
// client; never on any other machine's address, and on another address of this machine only for
// tests of what a sandbox can reach beside the loopback. It answers scripted responses per method and path,
// records every request it receives, can send a body in chunks with chosen boundaries and
// delays (chunked transfer, so a streaming client sees each chunk arrive on its own), and can
// speak TLS with a certificate that a throwaway CA of the build signed.
//
//   FakeHttpServer server;                                   // or FakeHttpServer(https)
//   server.on("POST", "/v1/messages", FakeResponse::json(R"({"ok":true})"));
//   auto response = runTask(client.send({.url = server.url("/v1/messages"), ...}));
//   EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer t");
//
// The server works on the thread that made it, through that thread's event loop: it answers
// while the test waits in runTask()/waitUntil() (app/testing/event_loop.h). Constructing one
// creates the process's QCoreApplication when there is none yet.
//
// Request bodies are read by Content-Length (a chunked request body is answered with 411).

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace kestro::testing {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;   // the request target up to '?', as sent (not percent-decoded)
  std::string query;  // the text after '?', empty when there is none
  FakeHeaders headers;  // as received, in order
  std::string body;

  // The first header of that name (letter case ignored), absent when there is none.
  std::optional<std::string> header(std::string_view name) const;
  bool hasHeader(std::string_view name) const { return header(name).has_value(); }
};

struct FakeChunk {
  std::string data;
  std::chrono::milliseconds delay{0};  // wait before this chunk is written
};

struct FakeResponse {
  int status = 200;
  // Written as the status line in place of "HTTP/1.1 <status> <reason>" (for tests of what a
  // client accepts there).
  std::optional<std::string> statusLine;
  FakeHeaders headers;  // Content-Length / Transfer-Encoding are added by the server
  std::string body;     // sent with Content-Length when `chunks` is empty
  // When not empty the body is these chunks, sent with chunked transfer encoding, each one
  // flushed on its own after its delay.
  std::vector<FakeChunk> chunks;
  std::chrono::milliseconds delay{0};  // wait before the status line (time-out tests)
  // Closes the connection before the body is complete: chunks without the final empty chunk,
  // or a fixed body announced with a Content-Length one byte longer than it is.
  bool endAbruptly = false;
  // Closes the connection at once instead of answering (a dropped request).
  bool dropConnection = false;
  // A body made while it is sent, for answers too big to hold: `filler` over and over,
  // `totalBytes` in all or without end. It goes out as fast as the client takes it, with at most
  // about 256 KiB waiting to be written.
  struct Generated {
    std::string filler;
    std::optional<std::uint64_t> totalBytes;  // absent: endless
    bool announceLength = true;               // Content-Length when the size is known, else chunked
    // Sent gzip-encoded (Content-Encoding: gzip, chunked); `totalBytes` counts the body decoded.
    bool gzip = false;
  };
  std::optional<Generated> generated;
  // What a hostile server floods a client with where its head or a chunk's size line should be,
  // made as it is sent: one header line that never ends, header lines without end, or a chunk
  // size followed by an extension that never ends. `totalBytes` of it, or without end.
  struct Flood {
    enum class Kind { headLine, headLines, chunkExtension };
    Kind kind = Kind::headLine;
    std::optional<std::uint64_t> totalBytes;
  };
  std::optional<Flood> flood;
  // When set, the whole answer (status line, headers and body) goes out one byte at a time, this
  // far apart.
  std::chrono::milliseconds trickle{0};

  static FakeResponse text(std::string body, int status = 200,
                           std::string contentType = "text/plain; charset=utf-8");
  static FakeResponse json(std::string body, int status = 200);
  // A redirect to `location` (absolute or relative) with the given 3xx status.
  static FakeResponse redirect(std::string location, int status = 302);
  // A body of `totalBytes` (endless when absent) made of `filler` as it is sent.
  static FakeResponse generatedBody(std::string filler, std::optional<std::uint64_t> totalBytes,
                                    bool announceLength = true, std::string contentType = "application/json");
  // The same, gzip-encoded as it is sent: `totalBytes` decoded, a thousandth of it on the wire.
  static FakeResponse gzippedBody(std::string filler, std::optional<std::uint64_t> totalBytes,
                                  std::string contentType = "application/json");
  // A chunked body (server-sent events by default).
  static FakeResponse streamed(std::vector<FakeChunk> chunks, int status = 200,
                               std::string contentType = "text/event-stream");
};

// What a hostile server answers, whatever a client asked: 500 MB of `filler`, announced by its
// length, chunked, as one server-sent event that never ends, and gzip-encoded; a head of one 200
// MiB header line, a head of header lines without end, a chunk extension without end, and an
// answer sent one byte a second. Each is made as it is sent, so a client that stops reading at
// its bound costs the test no more than that.
struct HostileAnswer {
  // What the answer does to a client: a body past every bound, a head past every bound, or time
  // (it goes on until the request's deadline ends it).
  enum class Harm { body, head, time };
  std::string name;
  FakeResponse response;
  bool gzip = false;
  Harm harm = Harm::body;
};
std::vector<HostileAnswer> hostileAnswers(const std::string& filler);
// The deadline a test holds its client to (HttpClientOptions::longestDeadline) where the harm is
// time: long enough for any honest answer of a test, short enough not to slow the run.
inline constexpr std::chrono::milliseconds kHostileDeadline{2000};

class FakeHttpServer : public QObject {
  Q_OBJECT

 public:
  enum class Transport { http, https };
  using Handler = std::function<FakeResponse(const RecordedRequest&)>;

  explicit FakeHttpServer(Transport transport = Transport::http);
  // Plain HTTP on `address`, one of this machine's own (otherLocalAddress()).
  explicit FakeHttpServer(const QHostAddress& address);
  ~FakeHttpServer() override;
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  Transport transport() const { return transport_; }
  bool isListening() const;
  quint16 port() const;
  // "http://127.0.0.1:<port>" + pathAndQuery (https for a TLS server; the server's address in
  // place of 127.0.0.1 when it listens elsewhere).
  QUrl url(std::string_view pathAndQuery = "/") const;
  // The same with the host name "localhost" (the certificate names both).
  QUrl localhostUrl(std::string_view pathAndQuery = "/") const;

  // Answers every `method` request for `path` (exact match, query ignored) with `response`.
  void on(std::string method, std::string path, FakeResponse response);
  // Answers the next such request with `response`; queued answers go first, in order, before
  // the standing answer of `on`/`handle`.
  void once(std::string method, std::string path, FakeResponse response);
  // Answers every such request with whatever `handler` makes of it.
  void handle(std::string method, std::string path, Handler handler);
  // Answers every request that no route answers (any method and path) with `handler`: a front
  // that redirects or echoes whatever a client sends.
  void handleUnrouted(Handler handler) { unrouted_ = std::move(handler); }
  // Without it, requests with no route are answered 404 with the body "no route".

  // Every request received so far (complete with its body), in arrival order.
  std::vector<RecordedRequest> requests() const { return requests_; }
  std::size_t requestCount() const { return requests_.size(); }
  // The connections accepted so far (a client that keeps its connection makes one for many
  // requests).
  std::size_t connectionCount() const { return connections_; }
  // Those of them that have ended, closed by either side.
  std::size_t endedConnectionCount() const { return endedConnections_; }
  void clearRequests() { requests_.clear(); }

  // The CA that signed this server's certificate (empty for plain http). Every https server of
  // the process shares the same CA; inject it into the client under test.
  QList<QSslCertificate> caCertificates() const;
  static QList<QSslCertificate> testCaCertificates();
  // The server side of that TLS: the 127.0.0.1/localhost certificate and its key, for other
  // fake servers of the test run (FakeRealtimeServer).
  static QSslConfiguration serverTlsConfiguration();

  // An IPv4 address of this machine's own that is not a loopback address (an interface's), or
  // none when it has no such interface up.
  static std::optional<QHostAddress> otherLocalAddress();

 private:
  struct Connection;
  struct GzipBody;
  struct Route {
    std::deque<FakeResponse> queued;
    Handler standing;
  };

  FakeHttpServer(Transport transport, const QHostAddress& address);
  void accept();
  void readFrom(const std::shared_ptr<Connection>& connection);
  void respond(const std::shared_ptr<Connection>& connection, const RecordedRequest& request);
  FakeResponse answerFor(const RecordedRequest& request);
  void writeChunks(const std::shared_ptr<Connection>& connection, FakeResponse response,
                   std::size_t index);
  void finishResponse(const std::shared_ptr<Connection>& connection);
  void writeGenerated(const std::shared_ptr<Connection>& connection);
  void writeTrickle(const std::shared_ptr<Connection>& connection, QByteArray rest,
                    std::chrono::milliseconds interval);

  Transport transport_;
  QHostAddress address_;
  QTcpServer* server_ = nullptr;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::vector<RecordedRequest> requests_;
  std::size_t connections_ = 0;
  std::size_t endedConnections_ = 0;
  Handler unrouted_;
};

}  // namespace kestro::testing
