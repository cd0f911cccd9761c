#include "app/net/web_socket_client.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

#include "app/net/web_socket_frames.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// What one turn of the event loop spends on received frames before the rest waits for the next.
constexpr std::chrono::milliseconds kTurnBudget{4};
// Bytes taken off the socket per read of the frame reader.
constexpr std::int64_t kReadSliceBytes = 64 << 10;
// Written data waiting beyond this holds pongs back until it drains.
constexpr qint64 kPongBacklogBytes = 64 << 10;
// The longest answer to the handshake a server may give.
constexpr qsizetype kMaxHandshakeBytes = 16 << 10;
// The longest failure description handed out.
constexpr std::size_t kDescriptionCharacters = 120;
// How long a connection the client failed may wait for the server to end it.
constexpr std::chrono::milliseconds kCloseGrace{1000};

const QString kConnectionLost = QStringLiteral("The network connection was lost.");

// The sentence for a socket that failed, in the words the sentences above use; Qt's own text
// ("Connection refused") is a fragment, not a sentence.
QString socketFailure(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("Could not connect to the server.");
    case QAbstractSocket::HostNotFoundError:
      return QStringLiteral("A server with the specified hostname could not be found.");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("The request timed out.");
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError: return QStringLiteral("The Internet connection appears to be offline.");
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
      return QStringLiteral("A secure connection to the server could not be made.");
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
      return QStringLiteral("Could not connect to the server through the proxy.");
    default: return kConnectionLost;
  }
}

QString cleanLine(const QString& text) {
  return QString::fromStdString(text::displayLine(text.toStdString(), kDescriptionCharacters));
}

QByteArray acceptFor(const QByteArray& key) {
  return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

// Why the server's answer to the handshake does not open a web socket; nothing when it does.
std::optional<QString> handshakeRefusal(const QByteArray& head, const QByteArray& key) {
  const QList<QByteArray> lines = head.split('\n');
  QByteArray firstLine = lines.value(0);
  if (firstLine.endsWith('\r')) firstLine.chop(1);
  const QList<QByteArray> statusLine = firstLine.split(' ');
  if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/")) {
    return QStringLiteral("The server did not answer the web-socket handshake with HTTP.");
  }
  // Only "HTTP/1.1 101" opens a web socket: no other version, and a code of exactly three digits
  // (not "+101" or "0101", which a number parser would take for 101).
  const QByteArray& code = statusLine[1];
  const bool threeDigits =
      code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (threeDigits && code != "101") {
    return QStringLiteral("The server refused the web-socket connection (HTTP %1).").arg(QString::fromLatin1(code));
  }
  if (statusLine[0] != "HTTP/1.1" || !threeDigits) {
    return QStringLiteral("The server's answer to the web-socket handshake was not valid.");
  }
  QByteArray upgrade, connection, accept, extensions;
  bool subprotocol = false;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "upgrade") upgrade = value.toLower();
    if (name == "connection") connection = value.toLower();
    if (name == "sec-websocket-accept") accept = value;
    if (name == "sec-websocket-extensions") extensions = value;
    if (name == "sec-websocket-protocol") subprotocol = true;
  }
  bool upgradeToken = false;
  for (const QByteArray& token : connection.split(',')) upgradeToken = upgradeToken || token.trimmed() == "upgrade";
  if (upgrade != "websocket" || !upgradeToken || accept != acceptFor(key)) {
    return QStringLiteral("The server's answer to the web-socket handshake was not valid.");
  }
  // None were asked for; one the server chose would change what its frames mean.
  if (!extensions.isEmpty()) return QStringLiteral("The server chose a web-socket extension that was not offered.");
  if (subprotocol) return QStringLiteral("The server chose a web-socket subprotocol that was not offered.");
  return std::nullopt;
}

}  // namespace

struct WebSocketClient::Socket {
  explicit Socket(std::size_t maxMessageBytes) : reader(maxMessageBytes) {}

  Generation generation = 0;
  QTcpSocket* tcp = nullptr;
  QSslSocket* tls = nullptr;  // tcp itself, over wss
  QByteArray request;         // the handshake request, until it is sent
  QByteArray key;             // its Sec-WebSocket-Key
  bool open = false;
  bool failed = false;
  bool receiving = false;
  bool peerGone = false;  // the connection ended; what it left unread is still handed out
  bool pumpPosted = false;
  std::optional<QString> heldFailure;  // a failure from before receiving started
  std::optional<QByteArray> pendingPong;
  WebSocketFrameReader reader;
  ScheduledWork handshakeLimit;

  qint64 backlog() const { return tcp->bytesToWrite() + (tls != nullptr ? tls->encryptedBytesToWrite() : 0); }
  void write(WebSocketOpcode opcode, QByteArrayView payload) {
    tcp->write(webSocketClientFrame(opcode, payload, QRandomGenerator::global()->generate()));
  }
};

WebSocketClient::WebSocketClient(Scheduler& scheduler, Options options, QObject* parent)
    : QObject(parent), scheduler_(scheduler), options_(std::move(options)) {
  connect(this, &WebSocketClient::connectionChanged, this, [this] {
    for (CancellationToken& wait : std::exchange(changeWaits_, {})) wait.cancel();
  });
}

WebSocketClient::~WebSocketClient() {
  release(WebSocketCloseCode::goingAway);
  // The waits end too, from the event loop, where they find the client gone.
  for (CancellationToken& wait : std::exchange(changeWaits_, {})) wait.cancel();
}

WebSocketClient::Socket* WebSocketClient::socketOf(Generation generation) const {
  return socket_ && socket_->generation == generation ? socket_.get() : nullptr;
}

bool WebSocketClient::isOpen() const { return socket_ && socket_->open && !socket_->failed; }

WebSocketClient::Generation WebSocketClient::open(const QUrl& url, std::string_view bearerToken) {
  release(WebSocketCloseCode::goingAway);
  const QString scheme = url.scheme().toLower();
  const bool secure = scheme == QLatin1String("wss");
  // The bearer token travels only encrypted, except to this machine.
  if (!url.isValid() || url.host().isEmpty() || !(secure || (scheme == QLatin1String("ws") &&
                                                             HttpClient::isLoopbackHost(url.host())))) {
    return 0;
  }
  // One header line and nothing else: a token may not smuggle in more.
  if (bearerToken.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return 0;

  auto socket = std::make_unique<Socket>(options_.maxMessageBytes);
  socket->generation = ++nextGeneration_;
  const Generation generation = socket->generation;

  QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
  if (target.isEmpty()) target = "/";
  if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
  QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
  if (host.contains(':')) host = '[' + host + ']';
  if (url.port() != -1) host += ':' + QByteArray::number(url.port());
  QByteArray nonce(16, Qt::Uninitialized);
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(nonce.data()), 4);
  socket->key = nonce.toBase64();
  socket->request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + socket->key +
                    "\r\nSec-WebSocket-Version: 13\r\nAuthorization: Bearer " +
                    QByteArray(bearerToken.data(), static_cast<qsizetype>(bearerToken.size())) + "\r\n\r\n";

  QTcpSocket* tcp = nullptr;
  if (secure) {
    socket->tls = new QSslSocket(this);
    tcp = socket->tls;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!options_.tls.extraCaCertificates.isEmpty()) configuration.addCaCertificates(options_.tls.extraCaCertificates);
    socket->tls->setSslConfiguration(configuration);
    connect(socket->tls, &QSslSocket::encrypted, this, [this, generation] { sendHandshake(generation); });
    // An untrusted certificate ends the handshake; Qt would otherwise leave the socket waiting.
    connect(socket->tls, &QSslSocket::sslErrors, this, [this, generation](const QList<QSslError>& errors) {
      fail(generation, errors.isEmpty() ? QStringLiteral("The TLS handshake failed.") : errors.first().errorString());
    });
    connect(socket->tls, &QSslSocket::encryptedBytesWritten, this, [this, generation] { answerPing(generation); });
  } else {
    tcp = new QTcpSocket(this);
    connect(tcp, &QAbstractSocket::connected, this, [this, generation] { sendHandshake(generation); });
  }
  socket->tcp = tcp;
  // Qt reads no further ahead than this: a server that sends faster than the reader takes is held
  // back by TCP instead of filling memory.
  tcp->setReadBufferSize(kReadBufferBytes);
  connect(tcp, &QIODevice::readyRead, this, [this, generation] { onReadyRead(generation); });
  connect(tcp, &QIODevice::bytesWritten, this, [this, generation] { answerPing(generation); });
  connect(tcp, &QAbstractSocket::disconnected, this, [this, generation] { onPeerGone(generation); });
  connect(tcp, &QAbstractSocket::errorOccurred, this, [this, generation](QAbstractSocket::SocketError error) {
    // The end of the connection, with what it left unread still to read, comes as `disconnected`.
    if (error == QAbstractSocket::RemoteHostClosedError) return;
    fail(generation, socketFailure(error));
  });

  socket_ = std::move(socket);
  current_.store(generation);
  QPointer<WebSocketClient> self(this);
  socket_->handshakeLimit = scheduler_.after(options_.handshakeTimeoutSeconds, [self, generation] {
    if (!self) return;
    Socket* s = self->socketOf(generation);
    if (s == nullptr || s->open) return;
    self->fail(generation, QStringLiteral("The request timed out."));
  });

  const quint16 port = static_cast<quint16>(url.port(secure ? 443 : 80));
  if (secure) {
    socket_->tls->connectToHostEncrypted(url.host(), port);
  } else {
    tcp->connectToHost(url.host(), port);
  }
  emit connectionChanged();
  return generation;
}

void WebSocketClient::sendHandshake(Generation generation) {
  Socket* s = socketOf(generation);
  if (s == nullptr || s->failed || s->request.isEmpty()) return;
  s->tcp->write(std::exchange(s->request, QByteArray()));
}

void WebSocketClient::readHandshake(Generation generation) {
  Socket* s = socketOf(generation);
  if (s == nullptr || s->failed || s->open || !s->request.isEmpty()) return;
  const QByteArray peeked = s->tcp->peek(kMaxHandshakeBytes);
  const qsizetype end = peeked.indexOf("\r\n\r\n");
  if (end < 0) {
    if (peeked.size() >= kMaxHandshakeBytes) {
      fail(generation, QStringLiteral("The server's answer to the web-socket handshake was too long."));
    }
    return;
  }
  // Only the answer is taken: frames right behind it wait for the reader.
  s->tcp->skip(end + 4);
  if (const std::optional<QString> refusal = handshakeRefusal(peeked.left(end), s->key)) {
    fail(generation, *refusal);
    return;
  }
  s->open = true;
  s->handshakeLimit.cancel();
  flush();
  emit connectionChanged();
  s = socketOf(generation);
  if (s != nullptr && s->receiving) schedulePump(generation);
}

void WebSocketClient::onReadyRead(Generation generation) {
  Socket* s = socketOf(generation);
  if (s == nullptr || s->failed) return;
  if (!s->open) {
    readHandshake(generation);
    return;
  }
  if (s->receiving) schedulePump(generation);
}

void WebSocketClient::onPeerGone(Generation generation) {
  Socket* s = socketOf(generation);
  if (s == nullptr || s->failed) return;
  s->peerGone = true;
  if (!s->open) {
    readHandshake(generation);
    s = socketOf(generation);
    if (s == nullptr || s->failed) return;
    if (!s->open) {
      fail(generation, kConnectionLost);
      return;
    }
  }
  // What came before the end is handed out first; the reader reports the end after it.
  if (s->receiving) schedulePump(generation);
}

void WebSocketClient::release(std::uint16_t closeCode) {
  if (!socket_) return;
  std::unique_ptr<Socket> socket = std::move(socket_);
  current_.store(0);
  socket->handshakeLimit.cancel();
  QTcpSocket* tcp = socket->tcp;
  // Whatever the old socket still reports belongs to no one.
  tcp->disconnect(this);
  tcp->setParent(nullptr);
  if (socket->open && !socket->failed && !socket->peerGone && tcp->state() == QAbstractSocket::ConnectedState) {
    socket->write(WebSocketOpcode::close, webSocketClosePayload(closeCode));
    // The close goes out after what is still waiting; the object goes when the connection has
    // ended, or after 5 s. Nothing more is read from it: Qt holds at most its read buffer.
    connect(tcp, &QAbstractSocket::disconnected, tcp, &QObject::deleteLater);
    tcp->disconnectFromHost();
    QTimer::singleShot(5000, tcp, [tcp] {
      tcp->abort();
      tcp->deleteLater();
    });
  } else {
    tcp->abort();
    tcp->deleteLater();
  }
  {
    std::lock_guard lock(outboxLock_);
    outbox_.clear();
  }
}

void WebSocketClient::close(QWebSocketProtocol::CloseCode code) {
  if (!socket_) return;
  release(static_cast<std::uint16_t>(code));
  emit connectionChanged();
}

void WebSocketClient::fail(Generation generation, const QString& description, std::uint16_t closeCode) {
  Socket* s = socketOf(generation);
  if (s == nullptr || s->failed) return;
  s->failed = true;
  s->handshakeLimit.cancel();
  QTcpSocket* tcp = s->tcp;
  tcp->disconnect(this);
  if (closeCode != 0 && s->open && !s->peerGone && tcp->state() == QAbstractSocket::ConnectedState) {
    s->write(WebSocketOpcode::close, webSocketClosePayload(closeCode));
    tcp->flush();
    // Ended at once, the connection would be reset with the server's unread bytes, and the close
    // frame lost with it: the server gets a moment to read it and end the connection itself.
    // Nothing more is read meanwhile.
    connect(tcp, &QAbstractSocket::disconnected, tcp, &QAbstractSocket::abort);
    QTimer::singleShot(kCloseGrace, tcp, &QAbstractSocket::abort);
  } else {
    tcp->abort();
  }
  {
    std::lock_guard lock(outboxLock_);
    outbox_.clear();
  }
  const QString line = cleanLine(description);
  if (s->receiving) {
    emit receiveFailed(generation, line);
  } else {
    s->heldFailure = line;
  }
  emit connectionChanged();
}

void WebSocketClient::startReceiving() {
  if (!socket_ || socket_->receiving) return;
  socket_->receiving = true;
  schedulePump(socket_->generation);
}

void WebSocketClient::schedulePump(Generation generation) {
  Socket* s = socketOf(generation);
  if (s == nullptr || s->pumpPosted) return;
  s->pumpPosted = true;
  QPointer<WebSocketClient> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, generation] {
        if (!self) return;
        if (Socket* posted = self->socketOf(generation)) posted->pumpPosted = false;
        self->pump(generation);
      },
      Qt::QueuedConnection);
}

void WebSocketClient::pump(Generation generation) {
  const auto deadline = std::chrono::steady_clock::now() + kTurnBudget;
  for (;;) {
    // A handler may replace or forget the socket: it is looked up again for every frame.
    Socket* s = socketOf(generation);
    if (s == nullptr || !s->receiving) return;
    if (s->failed) {
      if (s->heldFailure) emit receiveFailed(generation, *std::exchange(s->heldFailure, std::nullopt));
      return;
    }
    if (!s->open) return;
    std::int64_t budget = kReadSliceBytes;
    std::optional<WebSocketInbound> inbound = s->reader.read(*s->tcp, budget);
    if (!inbound) {
      if (budget > 0) {
        // Nothing whole is left of what arrived.
        if (s->peerGone) fail(generation, kConnectionLost);
        return;
      }
    } else {
      switch (inbound->kind) {
        case WebSocketInbound::Kind::text:
        case WebSocketInbound::Kind::binary:
          emit messageReceived(generation, inbound->payload, inbound->kind == WebSocketInbound::Kind::binary);
          break;
        case WebSocketInbound::Kind::ping:
          // Only the latest ping needs its pong.
          s->pendingPong = std::move(inbound->payload);
          answerPing(generation);
          break;
        case WebSocketInbound::Kind::pong:
          break;
        case WebSocketInbound::Kind::close: {
          const QString reason = QString::fromStdString(inbound->text);
          // The code is echoed, as the standard asks; a close without one is answered as normal.
          const std::uint16_t echo =
              inbound->code == WebSocketCloseCode::noStatus ? WebSocketCloseCode::normal : inbound->code;
          fail(generation, reason.trimmed().isEmpty() ? QStringLiteral("The server closed the connection.") : reason,
               echo);
          return;
        }
        case WebSocketInbound::Kind::violation:
          fail(generation, QString::fromStdString(inbound->text), inbound->code);
          return;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      schedulePump(generation);
      return;
    }
  }
}

void WebSocketClient::answerPing(Generation generation) {
  Socket* s = socketOf(generation);
  if (s == nullptr || !s->pendingPong || !s->open || s->failed || s->peerGone) return;
  if (s->backlog() > kPongBacklogBytes) return;  // answered once what waits has drained
  s->write(WebSocketOpcode::pong, *std::exchange(s->pendingPong, std::nullopt));
}

void WebSocketClient::send(std::string text) {
  {
    std::lock_guard lock(outboxLock_);
    const Generation generation = current_.load();
    if (generation == 0) return;
    outbox_.emplace_back(generation, std::move(text));
  }
  if (QThread::currentThread() == thread()) {
    flush();
  } else if (!flushPosted_.exchange(true)) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          flushPosted_.store(false);
          flush();
        },
        Qt::QueuedConnection);
  }
}

void WebSocketClient::flush() {
  if (!socket_ || !socket_->open || socket_->failed || socket_->peerGone) return;
  std::deque<std::pair<Generation, std::string>> ready;
  {
    std::lock_guard lock(outboxLock_);
    ready.swap(outbox_);
  }
  for (auto& [generation, text] : ready) {
    if (generation != socket_->generation) continue;
    socket_->write(WebSocketOpcode::text, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  }
}

void WebSocketClient::ping() {
  if (isOpen() && !socket_->peerGone) socket_->write(WebSocketOpcode::ping, {});
}

QCoro::Task<bool> WebSocketClient::waitUntilOpen() {
  QPointer<WebSocketClient> self(this);
  while (true) {
    if (!self || !self->socket_) co_return false;
    if (self->isOpen()) co_return true;
    // Not the change signal itself: a signal of a client that goes away never comes, and the
    // waiting coroutine would be left suspended for good.
    CancellationToken changed;
    self->changeWaits_.push_back(changed);
    co_await changed.cancelled();
  }
}

}  // namespace kestro
