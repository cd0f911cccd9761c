#include "app/testing/fake_http_server.h"

#include "app/testing/event_loop.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>
#include <zlib.h>

namespace kestro::testing {

namespace {

constexpr qsizetype kMaxHeadBytes = 1 << 20;

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return QByteArray::fromRawData(a.data(), static_cast<qsizetype>(a.size()))
             .compare(QByteArray::fromRawData(b.data(), static_cast<qsizetype>(b.size())),
                      Qt::CaseInsensitive) == 0;
}

std::optional<std::string> findHeader(const FakeHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (sameNameIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 529: return "Overloaded";
    default: return "Status";
  }
}

// The throwaway CA and the 127.0.0.1/localhost server certificate it signed, made by the build
// (app/testing/make_test_tls.sh) so that no test process starts openssl; read once per process.
struct TestTls {
  QList<QSslCertificate> ca;
  QSslCertificate certificate;
  QSslKey key;
  std::string failure;
};

QByteArray readAllOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TestTls makeTestTls() {
  TestTls tls;
  const QString folder = QStringLiteral(KESTRO_TEST_TLS_FOLDER);
  if (QFile::exists(folder + "/error")) {
    tls.failure = "the build could not make the test certificates: " + readAllOf(folder + "/error").trimmed().toStdString();
    return tls;
  }
  tls.ca = QSslCertificate::fromData(readAllOf(folder + "/ca.pem"), QSsl::Pem);
  tls.certificate = QSslCertificate(readAllOf(folder + "/server.pem"), QSsl::Pem);
  tls.key = QSslKey(readAllOf(folder + "/server.key"), QSsl::Ec, QSsl::Pem);
  if (tls.ca.isEmpty() || tls.certificate.isNull() || tls.key.isNull())
    tls.failure = "the test certificates the build made in " + folder.toStdString() + " could not be read";
  return tls;
}

const TestTls& testTls() {
  static const TestTls tls = makeTestTls();
  return tls;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return findHeader(headers, name);
}

FakeResponse FakeResponse::text(std::string body, int status, std::string contentType) {
  FakeResponse response;
  response.status = status;
  response.headers = {{"Content-Type", std::move(contentType)}};
  response.body = std::move(body);
  return response;
}

FakeResponse FakeResponse::json(std::string body, int status) {
  return text(std::move(body), status, "application/json");
}

FakeResponse FakeResponse::redirect(std::string location, int status) {
  FakeResponse response;
  response.status = status;
  response.headers = {{"Location", std::move(location)}};
  return response;
}

FakeResponse FakeResponse::generatedBody(std::string filler, std::optional<std::uint64_t> totalBytes,
                                         bool announceLength, std::string contentType) {
  FakeResponse response;
  response.headers = {{"Content-Type", std::move(contentType)}};
  response.generated = Generated{std::move(filler), totalBytes, announceLength};
  return response;
}

FakeResponse FakeResponse::gzippedBody(std::string filler, std::optional<std::uint64_t> totalBytes,
                                       std::string contentType) {
  FakeResponse response = generatedBody(std::move(filler), totalBytes, false, std::move(contentType));
  response.headers.emplace_back("Content-Encoding", "gzip");
  response.generated->gzip = true;
  return response;
}

namespace {

FakeResponse flooded(FakeResponse::Flood::Kind kind, std::optional<std::uint64_t> totalBytes) {
  FakeResponse response;
  response.flood = FakeResponse::Flood{kind, totalBytes};
  return response;
}

FakeResponse trickled(FakeResponse response) {
  response.trickle = std::chrono::seconds(1);
  return response;
}

}  // namespace

std::vector<HostileAnswer> hostileAnswers(const std::string& filler) {
  constexpr std::uint64_t kBytes = 500'000'000;
  return {
      {"500 MB with its length", FakeResponse::generatedBody(filler, kBytes)},
      {"500 MB in chunks", FakeResponse::generatedBody(filler, kBytes, false)},
      {"500 MB as one server-sent event",
       FakeResponse::generatedBody("data: " + filler, kBytes, false, "text/event-stream")},
      {"500 MB gzip-encoded", FakeResponse::gzippedBody(filler, kBytes), true},
      {"a 200 MiB header line", flooded(FakeResponse::Flood::Kind::headLine, std::uint64_t{200} << 20), false,
       HostileAnswer::Harm::head},
      {"header lines without end", flooded(FakeResponse::Flood::Kind::headLines, std::nullopt), false,
       HostileAnswer::Harm::head},
      {"a chunk extension without end", flooded(FakeResponse::Flood::Kind::chunkExtension, std::nullopt), false,
       HostileAnswer::Harm::time},
      {"one byte a second", trickled(FakeResponse::json(filler + "\"}")), false, HostileAnswer::Harm::time},
  };
}

FakeResponse FakeResponse::streamed(std::vector<FakeChunk> chunks, int status,
                                    std::string contentType) {
  FakeResponse response;
  response.status = status;
  response.headers = {{"Content-Type", std::move(contentType)}, {"Cache-Control", "no-cache"}};
  response.chunks = std::move(chunks);
  return response;
}

struct FakeHttpServer::Connection {
  QPointer<QTcpSocket> socket;
  QByteArray buffer;
  bool busy = false;  // a response is being written; later requests wait in the buffer
  bool closed = false;
  // A generated body being sent: the block written each time, what is left (absent: endless),
  // and whether each block goes out as a chunk.
  QByteArray block;
  std::optional<std::uint64_t> left;
  bool chunked = false;
  // What a gzip-encoded body has sent so far.
  std::shared_ptr<GzipBody> gzip;
  // Written once the generated bytes are all out (the rest of a flooded answer).
  QByteArray tail;
};

namespace {

// Raw deflate of `input` by a stream of its own, ended by `flush`.
QByteArray rawDeflate(const QByteArray& input, int flush) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  QByteArray out;
  char buffer[16 << 10];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
  stream.avail_in = static_cast<uInt>(input.size());
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    deflate(&stream, flush);
    out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
  } while (stream.avail_out == 0);
  deflateEnd(&stream);
  return out;
}

}  // namespace

// A generated gzip body is the one block's deflate sent again and again: each copy is made by a
// stream of its own and ends on a full flush, so it refers to nothing before it and ends on a
// byte, and copies follow one another as they are. Compressing every block as it went out cost
// the server more than the client it served (seconds per 4 MB under a thread sanitizer), which a
// test then read as the client being slow.
struct FakeHttpServer::GzipBody {
  explicit GzipBody(const QByteArray& block)
      : block(block), blockDeflated(rawDeflate(block, Z_FULL_FLUSH)),
        blockCrc(crc32(0, reinterpret_cast<const Bytef*>(block.constData()), static_cast<uInt>(block.size()))) {}

  // The deflate of `piece` (the block or the last part of one), after the header the first time.
  QByteArray encode(const QByteArray& piece) {
    QByteArray out = std::exchange(header, {});
    if (piece.size() == block.size()) {
      out += blockDeflated;
      crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(block.size()));
    } else {
      out += rawDeflate(piece, Z_FULL_FLUSH);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.constData()), static_cast<uInt>(piece.size()));
    }
    size += static_cast<std::uint64_t>(piece.size());
    return out;
  }

  // The last block, empty, and the trailer: the decoded body's CRC and its size modulo 2^32.
  QByteArray finish() {
    QByteArray out = std::exchange(header, {}) + rawDeflate({}, Z_FINISH);
    for (const std::uint64_t word : {static_cast<std::uint64_t>(crc), size})
      for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((word >> shift) & 0xff);
    return out;
  }

  const QByteArray block;
  const QByteArray blockDeflated;
  const uLong blockCrc;
  // ID1 ID2, deflate, no flags, no time, no extra flags, unknown system.
  QByteArray header{"\x1f\x8b\x08\0\0\0\0\0\0\xff", 10};
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t size = 0;
};

FakeHttpServer::FakeHttpServer(Transport transport) : FakeHttpServer(transport, QHostAddress(QHostAddress::LocalHost)) {}

FakeHttpServer::FakeHttpServer(const QHostAddress& address) : FakeHttpServer(Transport::http, address) {}

FakeHttpServer::FakeHttpServer(Transport transport, const QHostAddress& address) : transport_(transport), address_(address) {
  ensureCoreApplication();
  if (transport_ == Transport::https) {
    auto* sslServer = new QSslServer(this);
    sslServer->setSslConfiguration(serverTlsConfiguration());
    server_ = sslServer;
  } else {
    server_ = new QTcpServer(this);
  }
  connect(server_, &QTcpServer::pendingConnectionAvailable, this, &FakeHttpServer::accept);
  if (!server_->listen(address_, 0)) {
    ADD_FAILURE() << "FakeHttpServer could not listen on " << address_.toString().toStdString() << ": "
                  << server_->errorString().toStdString();
  }
}

FakeHttpServer::~FakeHttpServer() {
  // Sockets go before the routes and records their handlers use.
  server_->close();
  for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>()) {
    socket->disconnect(this);
    socket->disconnect();
    socket->abort();
  }
  delete server_;
  server_ = nullptr;
}

std::optional<QHostAddress> FakeHttpServer::otherLocalAddress() {
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    const auto flags = interface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
    for (const QNetworkAddressEntry& entry : interface.addressEntries())
      if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback()) return entry.ip();
  }
  return std::nullopt;
}

bool FakeHttpServer::isListening() const { return server_ != nullptr && server_->isListening(); }

quint16 FakeHttpServer::port() const { return server_->serverPort(); }

QUrl FakeHttpServer::url(std::string_view pathAndQuery) const {
  const QString scheme = transport_ == Transport::https ? "https" : "http";
  return QUrl(QStringLiteral("%1://%2:%3%4")
                  .arg(scheme)
                  .arg(address_.toString())
                  .arg(port())
                  .arg(QString::fromUtf8(pathAndQuery.data(),
                                         static_cast<qsizetype>(pathAndQuery.size()))));
}

QUrl FakeHttpServer::localhostUrl(std::string_view pathAndQuery) const {
  QUrl u = url(pathAndQuery);
  u.setHost(QStringLiteral("localhost"));
  return u;
}

void FakeHttpServer::on(std::string method, std::string path, FakeResponse response) {
  handle(std::move(method), std::move(path),
         [response = std::move(response)](const RecordedRequest&) { return response; });
}

void FakeHttpServer::once(std::string method, std::string path, FakeResponse response) {
  routes_[{std::move(method), std::move(path)}].queued.push_back(std::move(response));
}

void FakeHttpServer::handle(std::string method, std::string path, Handler handler) {
  routes_[{std::move(method), std::move(path)}].standing = std::move(handler);
}

QList<QSslCertificate> FakeHttpServer::caCertificates() const {
  return transport_ == Transport::https ? testCaCertificates() : QList<QSslCertificate>{};
}

QList<QSslCertificate> FakeHttpServer::testCaCertificates() { return testTls().ca; }

QSslConfiguration FakeHttpServer::serverTlsConfiguration() {
  const TestTls& tls = testTls();
  if (!tls.failure.empty()) ADD_FAILURE() << "test TLS setup: " << tls.failure;
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(tls.certificate);
  configuration.setPrivateKey(tls.key);
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
  return configuration;
}

void FakeHttpServer::accept() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    ++connections_;
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
      if (!connection->socket) return;
      connection->buffer += connection->socket->readAll();
      readFrom(connection);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] { ++endedConnections_; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QIODevice::bytesWritten, this, [this, connection] { writeGenerated(connection); });
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
      connect(tls, &QSslSocket::encryptedBytesWritten, this, [this, connection] { writeGenerated(connection); });
    }
    if (socket->bytesAvailable() > 0) {
      connection->buffer += socket->readAll();
      readFrom(connection);
    }
  }
}

void FakeHttpServer::readFrom(const std::shared_ptr<Connection>& connection) {
  if (connection->busy || connection->closed || !connection->socket) return;
  const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
  if (headEnd < 0) {
    if (connection->buffer.size() > kMaxHeadBytes) connection->socket->abort();
    return;
  }
  const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  if (requestLine.size() != 3) {
    connection->closed = true;
    connection->socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    connection->socket->disconnectFromHost();
    return;
  }
  RecordedRequest request;
  request.method = requestLine[0].toStdString();
  const QByteArray target = requestLine[1];
  const qsizetype question = target.indexOf('?');
  request.path = (question < 0 ? target : target.left(question)).toStdString();
  if (question >= 0) request.query = target.mid(question + 1).toStdString();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    request.headers.emplace_back(line.left(colon).trimmed().toStdString(),
                                 line.mid(colon + 1).trimmed().toStdString());
  }
  if (const auto encoding = request.header("Transfer-Encoding");
      encoding && QByteArray::fromStdString(*encoding).toLower().contains("chunked")) {
    connection->closed = true;
    connection->socket->write("HTTP/1.1 411 Length Required\r\nContent-Length: 0\r\n\r\n");
    connection->socket->disconnectFromHost();
    return;
  }
  qsizetype length = 0;
  if (const auto contentLength = request.header("Content-Length")) {
    length = QByteArray::fromStdString(*contentLength).toLongLong();
  }
  const qsizetype bodyStart = headEnd + 4;
  if (connection->buffer.size() < bodyStart + length) return;
  request.body = connection->buffer.mid(bodyStart, length).toStdString();
  connection->buffer.remove(0, bodyStart + length);
  requests_.push_back(request);
  connection->busy = true;
  respond(connection, request);
}

FakeResponse FakeHttpServer::answerFor(const RecordedRequest& request) {
  const auto found = routes_.find({request.method, request.path});
  if (found != routes_.end()) {
    Route& route = found->second;
    if (!route.queued.empty()) {
      FakeResponse next = std::move(route.queued.front());
      route.queued.pop_front();
      return next;
    }
    if (route.standing) return route.standing(request);
  }
  if (unrouted_) return unrouted_(request);
  return FakeResponse::text("no route", 404);
}

void FakeHttpServer::respond(const std::shared_ptr<Connection>& connection,
                             const RecordedRequest& request) {
  auto response = std::make_shared<FakeResponse>(answerFor(request));
  const bool head = request.method == "HEAD";
  auto send = [this, connection, response, head] {
    QTcpSocket* socket = connection->socket;
    if (!socket) return;
    if (response->dropConnection) {
      connection->closed = true;
      socket->abort();
      return;
    }
    QByteArray out = response->statusLine ? QByteArray::fromStdString(*response->statusLine) + "\r\n"
                                          : "HTTP/1.1 " + QByteArray::number(response->status) + ' ' +
                                                reasonPhrase(response->status) + "\r\n";
    for (const auto& [name, value] : response->headers) {
      out += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
    }
    if (response->flood) {
      using Kind = FakeResponse::Flood::Kind;
      const Kind kind = response->flood->kind;
      QByteArray filler;
      switch (kind) {
        case Kind::headLine:
          out += "X-Filler: ";
          filler = "a";
          connection->tail = "\r\nContent-Length: 2\r\n\r\nok";
          break;
        case Kind::headLines:
          filler = "X-Filler: a\r\n";
          connection->tail = "Content-Length: 2\r\n\r\nok";
          break;
        case Kind::chunkExtension:
          out += "Transfer-Encoding: chunked\r\n\r\n2;";
          filler = "a";
          connection->tail = "\r\nok\r\n0\r\n\r\n";
          break;
      }
      connection->chunked = false;
      connection->gzip = nullptr;
      connection->left = response->flood->totalBytes;
      connection->block.clear();
      while (connection->block.size() < (16 << 10)) connection->block += filler;
      socket->write(out);
      writeGenerated(connection);
      return;
    }
    if (response->generated && !head) {
      const FakeResponse::Generated& generated = *response->generated;
      connection->chunked = !generated.totalBytes || !generated.announceLength || generated.gzip;
      out += connection->chunked ? QByteArray("Transfer-Encoding: chunked\r\n\r\n")
                                 : "Content-Length: " + QByteArray::number(*generated.totalBytes) + "\r\n\r\n";
      connection->left = generated.totalBytes;
      const QByteArray filler = QByteArray::fromStdString(generated.filler.empty() ? std::string(" ") : generated.filler);
      connection->block.clear();
      while (connection->block.size() < (16 << 10)) connection->block += filler;
      connection->gzip = generated.gzip ? std::make_shared<GzipBody>(connection->block) : nullptr;
      socket->write(out);
      writeGenerated(connection);
      return;
    }
    const bool chunked = !response->chunks.empty();
    if (chunked) {
      out += "Transfer-Encoding: chunked\r\n\r\n";
      socket->write(out);
      socket->flush();
      writeChunks(connection, *response, 0);
      return;
    }
    if (!findHeader(response->headers, "Content-Length")) {
      const auto announced = qsizetype(response->body.size()) + (response->endAbruptly ? 1 : 0);
      out += "Content-Length: " + QByteArray::number(announced) + "\r\n";
    }
    out += "\r\n";
    if (!head) out += QByteArray::fromStdString(response->body);
    if (response->trickle.count() > 0) {
      writeTrickle(connection, out, response->trickle);
      return;
    }
    socket->write(out);
    socket->flush();
    if (response->endAbruptly) {
      connection->closed = true;
      socket->disconnectFromHost();
      return;
    }
    finishResponse(connection);
  };
  if (response->delay.count() > 0) {
    QTimer::singleShot(response->delay, connection->socket.data(), send);
  } else {
    send();
  }
}

void FakeHttpServer::writeChunks(const std::shared_ptr<Connection>& connection,
                                 FakeResponse response, std::size_t index) {
  QTcpSocket* socket = connection->socket;
  if (!socket) return;
  if (index == response.chunks.size()) {
    if (response.endAbruptly) {
      connection->closed = true;
      socket->disconnectFromHost();
      return;
    }
    socket->write("0\r\n\r\n");
    socket->flush();
    finishResponse(connection);
    return;
  }
  const std::chrono::milliseconds delay = response.chunks[index].delay;
  auto send = [this, connection, response = std::move(response), index]() mutable {
    QTcpSocket* socket = connection->socket;
    if (!socket) return;
    const std::string& data = response.chunks[index].data;
    if (!data.empty()) {
      socket->write(QByteArray::number(qsizetype(data.size()), 16) + "\r\n" +
                    QByteArray::fromStdString(data) + "\r\n");
      socket->flush();
    }
    writeChunks(connection, std::move(response), index + 1);
  };
  if (delay.count() > 0) {
    QTimer::singleShot(delay, socket, std::move(send));
  } else {
    send();
  }
}

void FakeHttpServer::writeGenerated(const std::shared_ptr<Connection>& connection) {
  QTcpSocket* socket = connection->socket;
  if (!socket || connection->block.isEmpty() || socket->state() != QAbstractSocket::ConnectedState) return;
  auto* tls = qobject_cast<QSslSocket*>(socket);
  auto waiting = [&] { return socket->bytesToWrite() + (tls != nullptr ? tls->encryptedBytesToWrite() : 0); };
  const auto writeChunk = [&](QByteArray piece) {
    if (piece.isEmpty()) return;
    if (connection->chunked) piece = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    socket->write(piece);
  };
  // A little at a time: writing more in one turn would stall the thread a test measures. A gzip
  // body's encoder also stops after 1 MiB of input a turn, and goes on in the next.
  std::uint64_t encoded = 0;
  while (waiting() < (256 << 10)) {
    if (connection->left && *connection->left == 0) {
      connection->block.clear();
      socket->write(std::exchange(connection->tail, {}));
      if (connection->gzip) writeChunk(connection->gzip->finish());
      if (connection->chunked) socket->write("0\r\n\r\n");
      finishResponse(connection);
      return;
    }
    QByteArray piece = connection->block;
    if (connection->left) {
      piece.truncate(static_cast<qsizetype>(std::min<std::uint64_t>(*connection->left, static_cast<std::uint64_t>(piece.size()))));
      *connection->left -= static_cast<std::uint64_t>(piece.size());
    }
    if (!connection->gzip) {
      writeChunk(std::move(piece));
      continue;
    }
    encoded += static_cast<std::uint64_t>(piece.size());
    writeChunk(connection->gzip->encode(piece));
    if (encoded >= (1u << 20)) {
      QTimer::singleShot(0, socket, [this, connection] { writeGenerated(connection); });
      return;
    }
  }
}

void FakeHttpServer::writeTrickle(const std::shared_ptr<Connection>& connection, QByteArray rest,
                                  std::chrono::milliseconds interval) {
  QTcpSocket* socket = connection->socket;
  if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
  if (rest.isEmpty()) {
    finishResponse(connection);
    return;
  }
  socket->write(rest.left(1));
  socket->flush();
  QTimer::singleShot(interval, socket, [this, connection, rest = rest.mid(1), interval]() mutable {
    writeTrickle(connection, std::move(rest), interval);
  });
}

void FakeHttpServer::finishResponse(const std::shared_ptr<Connection>& connection) {
  connection->busy = false;
  if (!connection->buffer.isEmpty()) readFrom(connection);
}

}  // namespace kestro::testing
