/*
 * Terminates TLS on one loopback listener, reads each client's opening request itself, then pipes
 * the bytes to a plain QWebSocketServer on a second port while parsing a copy of the client's
 * frames. A client passes through accept, readOuter, relay and attachSocket, after which its JSON
 * messages arrive in onClientEvent. The position in connections_ is the key that ties a Relay, its
 * record and the public methods together. Raw frames and floods skip the web-socket server and are
 * written straight to the TLS socket. Everything is driven by signals on the creating thread, so
 * nothing moves unless its event loop runs.
 */
#include "app/testing/fake_realtime_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

#include "app/testing/event_loop.h"

namespace kestro::testing {
namespace {

std::string lower(std::string text) {
  // std::tolower is undefined for negative values, which a plain char above 0x7F may be, hence the
  // cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::vector<nlohmann::json> FakeRealtimeConnection::eventsOfType(std::string_view type) const {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& event : events) {
    // Valid JSON that is not an object is recorded too, and value() throws on an array or a
    // number, so the is_object test has to come first.
    if (event.is_object() && event.value("type", std::string()) == type) found.push_back(event);
  }
  return found;
}

std::optional<std::string> FakeRealtimeConnection::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Names are compared without regard to case, and the first match wins when a header is
    // repeated.
    if (lower(key) == lower(std::string(name))) return value;
  }
  return std::nullopt;
}

// One TCP connection from the client. The TLS side is ours; after the opening request an
// upgrade is relayed as plain bytes to the QWebSocketServer on a second loopback port, and the
// client's frames are read on the way (pings and close codes never reach the web-socket API).
struct FakeRealtimeServer::Relay {
  // The sockets are children of the server, not owned here. A QPointer turns null when its socket
  // is destroyed, so it is tested before use.
  QPointer<QSslSocket> outer;
  QPointer<QTcpSocket> inner;
  QPointer<QWebSocket> ws;
  QByteArray head;           // the opening request as it arrives
  QByteArray pendingInner;   // bytes for the inner socket before it connected
  QByteArray frames;         // client frames not yet read whole
  // Position in connections_. It stays empty until the opening request is complete, and for good
  // after a HEAD, so comparing it with a test's index is then simply false.
  std::optional<std::size_t> index;
  // Both flags are false while the opening request is collected. `holding` parks a complete
  // request until releaseHandshakes, and `relaying` marks that bytes now go to the inner socket.
  bool relaying = false;
  bool holding = false;
  bool reading = true;
  // A flood in progress: the block written again and again, and what it wrote so far.
  QByteArray floodBlock;
  // Counts bytes handed to the outer socket's write buffer, which can be ahead of what the client
  // has received.
  std::uint64_t flooded = 0;
  bool floodWired = false;

  // Works through the frames at the front of `frames`, removing each one, so the next pass starts
  // at a header. A masked text frame "Hi" has 2 header bytes, 4 key bytes and 2 payload bytes:
  // offset goes from 2 to 6, length is 2, and 8 bytes are removed.
  void scan(FakeRealtimeConnection& record) {
    while (frames.size() >= 2) {
      // Fetched anew on each pass, since the remove() at the end of the loop may shift or
      // reallocate the buffer.
      const auto* p = reinterpret_cast<const unsigned char*>(frames.constData());
      const int opcode = p[0] & 0x0F;
      const bool masked = (p[1] & 0x80) != 0;
      // Values up to 125 are the length itself; 126 and 127 say that it follows in 2 or 8
      // big-endian bytes. After 126, the bytes 0x01 0x2C give 300.
      quint64 length = p[1] & 0x7F;
      qsizetype offset = 2;
      if (length == 126) {
        if (frames.size() < 4) return;
        length = (quint64(p[2]) << 8) | p[3];
        offset = 4;
      } else if (length == 127) {
        if (frames.size() < 10) return;
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | p[i];
        offset = 10;
      }
      // The key sits where the payload would otherwise begin, so its position is kept before
      // offset moves past it.
      const qsizetype maskAt = offset;
      if (masked) offset += 4;
      if (static_cast<quint64>(frames.size() - offset) < length) return;
      QByteArray payload = frames.mid(offset, static_cast<qsizetype>(length));
      if (masked) {
        for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ p[maskAt + (i % 4)]);
      }
      // Opcodes are 0x9 ping, 0xA pong, 0x2 binary and 0x8 close. Continuation frames carry opcode
      // 0, so a binary message split into several frames counts once.
      if (opcode == 0x9) ++record.pings;
      if (opcode == 0xA) ++record.pongs;
      if (opcode == 0x2) ++record.binaryFrames;
      if (opcode == 0x8 && payload.size() >= 2) {
        // The code is the first two payload bytes, high byte first: 0x03 0xE8 gives 1000. A close
        // frame without a payload leaves closeCode unset.
        record.closeCode = (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
      }
      frames.remove(0, offset + static_cast<qsizetype>(length));
    }
  }
};

FakeRealtimeServer::FakeRealtimeServer() {
  ensureCoreApplication();
  outer_ = new QSslServer(this);
  outer_->setSslConfiguration(FakeHttpServer::serverTlsConfiguration());
  // pendingConnectionAvailable fires when a socket is in the queue that accept drains;
  // newConnection can fire before that, when nextPendingConnection would still return null.
  connect(outer_, &QTcpServer::pendingConnectionAvailable, this, &FakeRealtimeServer::accept);
  if (!outer_->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
    // ADD_FAILURE marks the test as failed but does not stop it, so construction carries on after
    // a failed listen.
    ADD_FAILURE() << "FakeRealtimeServer could not listen on 127.0.0.1: " << outer_->errorString().toStdString();
  }
  sockets_ = new QWebSocketServer(QStringLiteral("fake realtime"), QWebSocketServer::NonSecureMode, this);
  connect(sockets_, &QWebSocketServer::newConnection, this, &FakeRealtimeServer::attachSocket);
  if (!sockets_->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
    ADD_FAILURE() << "FakeRealtimeServer's socket server could not listen: " << sockets_->errorString().toStdString();
  }
}

FakeRealtimeServer::~FakeRealtimeServer() {
  for (const auto& relay : relays_) {
    // Slots are cut before the sockets are aborted: abort() emits disconnected at once, and that
    // handler would otherwise update connections_ and the inner socket in the middle of teardown.
    if (relay->ws) relay->ws->disconnect(this);
    if (relay->outer) {
      relay->outer->disconnect(this);
      relay->outer->abort();
    }
    if (relay->inner) {
      relay->inner->disconnect(this);
      relay->inner->abort();
    }
  }
}

std::string FakeRealtimeServer::host() const { return "127.0.0.1:" + std::to_string(outer_->serverPort()); }

std::size_t FakeRealtimeServer::openConnectionCount() const {
  std::size_t open = 0;
  // Connections whose handshake is held are not counted, as `upgraded` is set only once
  // attachSocket has paired the web socket.
  for (const auto& connection : connections_) open += connection->upgraded && !connection->ended ? 1 : 0;
  return open;
}

std::size_t FakeRealtimeServer::countAll(std::string_view type) const {
  std::size_t total = 0;
  for (const auto& connection : connections_) total += connection->count(type);
  return total;
}

void FakeRealtimeServer::accept() {
  while (QTcpSocket* socket = outer_->nextPendingConnection()) {
    auto relay = std::make_shared<Relay>();
    relay->outer = qobject_cast<QSslSocket*>(socket);
    socket->setParent(this);
    relays_.push_back(relay);
    // The slots hold weak pointers, so relays_ alone keeps a Relay alive. Entries are not removed
    // when a client leaves, which keeps its flood count readable.
    std::weak_ptr<Relay> weak = relay;
    connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
      if (auto r = weak.lock()) readOuter(r);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, weak] {
      auto r = weak.lock();
      if (!r) return;
      // A HEAD connection has no index and therefore no record to mark.
      if (r->index) connections_[*r->index]->ended = true;
      if (r->inner) r->inner->disconnectFromHost();
    });
    // Bytes that came in before readyRead was connected have already had their signal, so they are
    // read here.
    if (socket->bytesAvailable() > 0) readOuter(relay);
  }
}

void FakeRealtimeServer::readOuter(const std::shared_ptr<Relay>& relay) {
  // While reading is off the bytes stay in the socket; setReading picks them up later.
  if (!relay->outer || !relay->reading) return;
  const QByteArray data = relay->outer->readAll();
  if (relay->holding) {
    // Anything a client sends while its handshake is held is kept behind the request, and relay
    // splits the two apart again.
    relay->head += data;
    return;
  }
  if (relay->relaying) {
    relay->frames += data;
    // The frames are scanned before forwarding, so pings and close codes are recorded even though
    // the inner server consumes them.
    if (relay->index) relay->scan(*connections_[*relay->index]);
    if (relay->inner && relay->inner->state() == QAbstractSocket::ConnectedState) {
      relay->inner->write(data);
    } else {
      // Until the inner connection is up, bytes queue behind the opening request, and the
      // connected handler writes them in order.
      relay->pendingInner += data;
    }
    return;
  }
  relay->head += data;
  const qsizetype end = relay->head.indexOf("\r\n\r\n");
  // The request may arrive in several pieces; nothing is parsed until the blank line that ends the
  // headers is there.
  if (end < 0) return;
  const QByteArray request = relay->head.left(end);
  const QList<QByteArray> lines = request.split('\n');
  // value() returns an empty item when the index is out of range, so a short request line gives
  // empty strings here instead of an invalid access.
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  auto record = std::make_unique<FakeRealtimeConnection>();
  record->method = requestLine.value(0).toStdString();
  const QByteArray target = requestLine.value(1);
  // For "/v1/realtime?model=x" the path becomes "/v1/realtime" and the query "model=x".
  const qsizetype question = target.indexOf('?');
  record->path = (question < 0 ? target : target.left(question)).toStdString();
  record->query = question < 0 ? std::string() : target.mid(question + 1).toStdString();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) record->headers.emplace_back(line.left(colon).toStdString(), line.mid(colon + 1).trimmed().toStdString());
  }

  // HEAD is answered on the spot and gets no index, so warm-up requests do not shift the numbering
  // of web-socket connections.
  if (record->method == "HEAD") {
    RecordedRequest head;
    head.method = record->method;
    head.path = record->path;
    head.query = record->query;
    head.headers = record->headers;
    headRequests_.push_back(std::move(head));
    relay->head.clear();
    relay->outer->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    relay->outer->disconnectFromHost();
    return;
  }

  // Taken before the push, so it is the new record's position. The record exists even if the
  // handshake is then held, which lets a test inspect the request meanwhile.
  relay->index = connections_.size();
  connections_.push_back(std::move(record));
  if (holdHandshakes_) {
    relay->holding = true;
    return;
  }
  // The parameter hides the method of the same name, so `this->` is needed to call it.
  this->relay(relay);
}

void FakeRealtimeServer::releaseHandshakes() {
  holdHandshakes_ = false;
  for (const auto& held : relays_) {
    if (!held->holding) continue;
    // Cleared before relaying, because readOuter tests `holding` first and would go on storing
    // bytes in `head`.
    held->holding = false;
    relay(held);
  }
}

// The opening request (in `head`) and what follows go to the web-socket server from here on.
void FakeRealtimeServer::relay(const std::shared_ptr<Relay>& relay) {
  // Both callers arrive only after readOuter has found the blank line, so `end` is not negative
  // here.
  const qsizetype end = relay->head.indexOf("\r\n\r\n");
  relay->relaying = true;
  // The inner server needs the whole request to do its handshake, while `frames` starts after the
  // 4-byte separator because the request itself is not a frame.
  relay->pendingInner = relay->head;
  relay->frames = relay->head.mid(end + 4);
  relay->head.clear();
  relay->scan(*connections_[*relay->index]);

  auto* inner = new QTcpSocket(this);
  relay->inner = inner;
  std::weak_ptr<Relay> weak = relay;
  connect(inner, &QTcpSocket::connected, this, [weak] {
    auto r = weak.lock();
    if (!r || !r->inner) return;
    r->inner->write(r->pendingInner);
    r->pendingInner.clear();
  });
  connect(inner, &QTcpSocket::readyRead, this, [weak] {
    auto r = weak.lock();
    if (!r || !r->inner) return;
    const QByteArray bytes = r->inner->readAll();
    if (r->outer) r->outer->write(bytes);
  });
  connect(inner, &QTcpSocket::disconnected, this, [weak] {
    auto r = weak.lock();
    if (r && r->outer) r->outer->disconnectFromHost();
  });
  inner->connectToHost(QHostAddress(QHostAddress::LocalHost), sockets_->serverPort());
}

void FakeRealtimeServer::attachSocket() {
  while (QWebSocket* ws = sockets_->nextPendingConnection()) {
    ws->setParent(this);
    std::shared_ptr<Relay> relay;
    for (const auto& candidate : relays_) {
      // Both are ends of the same loopback connection: the port the inner socket was given locally
      // is the one the web-socket server sees as its peer's.
      if (candidate->inner && candidate->inner->localPort() == ws->peerPort()) relay = candidate;
    }
    if (!relay || !relay->index) {
      // A socket that belongs to no relay did not come through the TLS side and is dropped.
      ws->abort();
      continue;
    }
    relay->ws = ws;
    const std::size_t index = *relay->index;
    connections_[index]->upgraded = true;
    connect(ws, &QWebSocket::textMessageReceived, this,
            [this, index](const QString& message) { onClientEvent(index, message); });
    if (greeting_) send(index, {{"type", "session.created"}});
  }
}

void FakeRealtimeServer::onClientEvent(std::size_t index, const QString& message) {
  FakeRealtimeConnection& record = *connections_[index];
  // With exceptions switched off, text that is not JSON yields a discarded value, which is counted
  // and not stored.
  nlohmann::json event = nlohmann::json::parse(message.toStdString(), nullptr, false);
  if (event.is_discarded()) {
    ++record.unparsedFrames;
    return;
  }
  // Decided before the event is moved into the record, since `event` must not be read after that.
  const bool create = event.is_object() && event.value("type", std::string()) == "response.create";
  record.events.push_back(std::move(event));
  record.arrivals.push_back(std::chrono::steady_clock::now());
  if (create && autoReply_) {
    // Used as it stands when the queue is empty, which gives the default transcript and usage.
    FakeRealtimeReply next;
    if (!replies_.empty()) {
      next = std::move(replies_.front());
      replies_.pop_front();
    }
    reply(index, next);
  }
}

void FakeRealtimeServer::send(std::size_t index, const nlohmann::json& event) {
  for (const auto& relay : relays_) {
    // Does nothing for an unknown index or one whose web socket is not attached yet.
    if (relay->index == index && relay->ws) relay->ws->sendTextMessage(QString::fromStdString(event.dump()));
  }
}

void FakeRealtimeServer::sendError(std::size_t index, std::string_view message) {
  send(index, {{"type", "error"}, {"error", {{"type", "invalid_request_error"}, {"message", message}}}});
}

void FakeRealtimeServer::reply(std::size_t index, const FakeRealtimeReply& reply) {
  send(index, {{"type", "response.created"}, {"response", {{"id", "resp_1"}, {"status", "in_progress"}}}});
  // The whole transcript goes out as a single delta, then once more in the done event.
  send(index, {{"type", "response.output_audio_transcript.delta"}, {"delta", reply.transcript}});
  send(index, {{"type", "response.output_audio_transcript.done"}, {"transcript", reply.transcript}});
  if (reply.done) {
    send(index, {{"type", "response.done"}, {"response", {{"status", "completed"}, {"usage", reply.usage}}}});
  }
}

void FakeRealtimeServer::abort(std::size_t index) {
  for (const auto& relay : relays_) {
    if (relay->index != index) continue;
    if (relay->outer) relay->outer->abort();
    if (relay->inner) relay->inner->abort();
    // Set directly as well, so the record is marked even if the outer socket no longer exists to
    // emit disconnected.
    connections_[index]->ended = true;
  }
}

}  // namespace kestro::testing

namespace kestro::testing {

// Nothing ties `length` to bytes really sent, so a header can announce a payload that never
// follows. A final text header for 300 bytes is 0x81, 126, 0x01, 0x2C.
QByteArray FakeRealtimeServer::frameHeader(int opcode, std::uint64_t length, bool final) {
  QByteArray header;
  header.append(static_cast<char>((final ? 0x80 : 0x00) | (opcode & 0x0F)));
  if (length < 126) {
    header.append(static_cast<char>(length));
  } else if (length <= 0xFFFF) {
    header.append(static_cast<char>(126));
    header.append(static_cast<char>(length >> 8));
    header.append(static_cast<char>(length & 0xFF));
  } else {
    header.append(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) header.append(static_cast<char>((length >> shift) & 0xFF));
  }
  return header;
}

QByteArray FakeRealtimeServer::frame(int opcode, QByteArrayView payload, bool final, bool masked) {
  QByteArray out = frameHeader(opcode, static_cast<std::uint64_t>(payload.size()), final);
  if (!masked) {
    out.append(payload.data(), payload.size());
    return out;
  }
  // frameHeader leaves the mask bit clear, so it is set in the second byte here. With the fixed
  // key, a masked text frame "Hi" is 81 82, then 12 34 56 78, then 5A 5D.
  out[1] = static_cast<char>(out[1] | 0x80);
  const char key[4] = {0x12, 0x34, 0x56, 0x78};
  out.append(key, 4);
  for (qsizetype i = 0; i < payload.size(); ++i) out.append(static_cast<char>(payload[i] ^ key[i % 4]));
  return out;
}

std::shared_ptr<FakeRealtimeServer::Relay> FakeRealtimeServer::relayOf(std::size_t index) const {
  for (const auto& relay : relays_) {
    if (relay->index == index && relay->outer) return relay;
  }
  return nullptr;
}

void FakeRealtimeServer::sendRaw(std::size_t index, const QByteArray& bytes) {
  if (const auto relay = relayOf(index)) relay->outer->write(bytes);
}

void FakeRealtimeServer::flood(std::size_t index, QByteArray first, QByteArray repeated) {
  const auto relay = relayOf(index);
  // An empty `repeated` has to be refused, as the loop that fills the block would never end. A
  // 1000-byte one is copied 17 times, to 17000 bytes, the first size not below 16384.
  if (!relay || repeated.isEmpty()) return;
  // Whole copies of `repeated` in blocks of about 16 KiB: frames are never cut between writes.
  relay->floodBlock.clear();
  while (relay->floodBlock.size() < (16 << 10)) relay->floodBlock += repeated;
  relay->outer->write(first);
  relay->flooded += static_cast<std::uint64_t>(first.size());
  if (!relay->floodWired) {
    // Connected once per relay; a second flood reuses the slots, which would otherwise run twice
    // for each signal.
    relay->floodWired = true;
    std::weak_ptr<Relay> weak = relay;
    auto drained = [this, weak] {
      if (auto r = weak.lock()) topUp(r);
    };
    // One signal reports encrypted bytes leaving, the other plain bytes written; topUp limits the
    // sum of both backlogs, so either may make room.
    connect(relay->outer, &QSslSocket::encryptedBytesWritten, this, drained);
    connect(relay->outer, &QIODevice::bytesWritten, this, drained);
  }
  // The signals fire only after something was written, so the first blocks are pushed by hand.
  topUp(relay);
}

void FakeRealtimeServer::topUp(const std::shared_ptr<Relay>& relay) {
  QSslSocket* outer = relay->outer;
  if (!outer || relay->floodBlock.isEmpty() || outer->state() != QAbstractSocket::ConnectedState) return;
  // A little at a time: encrypting more in one turn would stall the thread the test measures.
  while (outer->bytesToWrite() + outer->encryptedBytesToWrite() < (256 << 10)) {
    // The limit is checked before each block, so the backlog can end about one block above 262144
    // bytes.
    outer->write(relay->floodBlock);
    relay->flooded += static_cast<std::uint64_t>(relay->floodBlock.size());
  }
}

void FakeRealtimeServer::stopFlood(std::size_t index) {
  for (const auto& relay : relays_) {
    // An empty block is what topUp takes as the end of the flood. Bytes already buffered still go
    // out, and the count is kept.
    if (relay->index == index) relay->floodBlock.clear();
  }
}

std::uint64_t FakeRealtimeServer::floodedBytes(std::size_t index) const {
  std::uint64_t total = 0;
  for (const auto& relay : relays_) {
    if (relay->index == index) total += relay->flooded;
  }
  return total;
}

void FakeRealtimeServer::setReading(std::size_t index, bool reading) {
  for (const auto& relay : relays_) {
    if (relay->index != index) continue;
    // Must be set before the readOuter call below, which returns at once while reading is off.
    relay->reading = reading;
    // Qt stops taking the client's bytes off the connection once this little waits unread.
    if (relay->outer) relay->outer->setReadBufferSize(reading ? 0 : 4096);
    // Bytes that piled up meanwhile may bring no new readyRead, so they are read now. A buffer
    // size of 0 means no limit.
    if (reading && relay->outer && relay->outer->bytesAvailable() > 0) readOuter(relay);
  }
}

}  // namespace kestro::testing
