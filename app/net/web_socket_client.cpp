#include "app/net/web_socket_client.h"

#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <utility>

namespace kestro {

struct WebSocketClient::Socket {
  Generation generation = 0;
  QWebSocket* ws = nullptr;
  bool open = false;
  bool failed = false;
  bool receiving = false;
  std::deque<Inbound> inbox;
  ScheduledWork handshakeLimit;
};

WebSocketClient::WebSocketClient(Scheduler& scheduler, Options options, QObject* parent)
    : QObject(parent), scheduler_(scheduler), options_(std::move(options)) {
  connect(this, &WebSocketClient::connectionChanged, this, [this] {
    for (CancellationToken& wait : std::exchange(changeWaits_, {})) wait.cancel();
  });
}

WebSocketClient::~WebSocketClient() {
  release(QWebSocketProtocol::CloseCodeGoingAway);
  // The waits end too, from the event loop, where they find the client gone.
  for (CancellationToken& wait : std::exchange(changeWaits_, {})) wait.cancel();
}

bool WebSocketClient::isOpen() const { return socket_ && socket_->open && !socket_->failed; }

WebSocketClient::Generation WebSocketClient::open(const QUrl& url, std::string_view bearerToken) {
  release(QWebSocketProtocol::CloseCodeGoingAway);
  const QString scheme = url.scheme().toLower();
  const bool secure = scheme == QLatin1String("wss");
  // The bearer token travels only encrypted, except to this machine.
  if (!url.isValid() || url.host().isEmpty() || !(secure || (scheme == QLatin1String("ws") &&
                                                             HttpClient::isLoopbackHost(url.host())))) {
    return 0;
  }
  // One header line and nothing else: a token may not smuggle in more.
  if (bearerToken.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return 0;

  auto socket = std::make_unique<Socket>();
  socket->generation = ++nextGeneration_;
  socket->ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  if (secure && !options_.tls.extraCaCertificates.isEmpty()) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(options_.tls.extraCaCertificates);
    socket->ws->setSslConfiguration(configuration);
  }
  const Generation generation = socket->generation;
  QWebSocket* ws = socket->ws;
  connect(ws, &QWebSocket::connected, this, [this, generation] {
    if (!socket_ || socket_->generation != generation || socket_->failed) return;
    socket_->open = true;
    socket_->handshakeLimit.cancel();
    flush();
    emit connectionChanged();
  });
  connect(ws, &QWebSocket::textMessageReceived, this, [this, generation](const QString& message) {
    if (socket_ && socket_->generation == generation) deliver(*socket_, {message.toUtf8(), false, false, {}});
  });
  connect(ws, &QWebSocket::binaryMessageReceived, this, [this, generation](const QByteArray& message) {
    if (socket_ && socket_->generation == generation) deliver(*socket_, {message, true, false, {}});
  });
  connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this, generation, ws](QAbstractSocket::SocketError) {
    fail(generation, ws->errorString());
  });
  // An untrusted certificate ends the handshake; Qt would otherwise leave the socket waiting.
  connect(ws, &QWebSocket::sslErrors, this, [this, generation](const QList<QSslError>& errors) {
    fail(generation, errors.isEmpty() ? QStringLiteral("The TLS handshake failed.") : errors.first().errorString());
  });
  connect(ws, &QWebSocket::disconnected, this, [this, generation, ws] {
    const QString reason = ws->closeReason();
    fail(generation, reason.isEmpty() ? QStringLiteral("The network connection was lost.") : reason);
  });

  socket_ = std::move(socket);
  current_.store(generation);
  QPointer<WebSocketClient> self(this);
  socket_->handshakeLimit = scheduler_.after(options_.handshakeTimeoutSeconds, [self, generation] {
    if (!self || !self->socket_ || self->socket_->generation != generation || self->socket_->open) return;
    self->fail(generation, QStringLiteral("The request timed out."));
  });

  QNetworkRequest request(url);
  request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray(bearerToken.data(), static_cast<qsizetype>(bearerToken.size())));
  ws->open(request);
  emit connectionChanged();
  return generation;
}

void WebSocketClient::release(QWebSocketProtocol::CloseCode code) {
  if (!socket_) return;
  std::unique_ptr<Socket> socket = std::move(socket_);
  current_.store(0);
  socket->handshakeLimit.cancel();
  QWebSocket* ws = socket->ws;
  // Whatever the old socket still reports belongs to no one.
  ws->disconnect(this);
  ws->setParent(nullptr);
  if (ws->state() == QAbstractSocket::ConnectedState) {
    ws->close(code);
    // The closing handshake finishes on its own; the object goes when it has, or after 5 s.
    connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    QTimer::singleShot(5000, ws, &QObject::deleteLater);
  } else {
    ws->abort();
    ws->deleteLater();
  }
  {
    std::lock_guard lock(outboxLock_);
    outbox_.clear();
  }
}

void WebSocketClient::close(QWebSocketProtocol::CloseCode code) {
  if (!socket_) return;
  release(code);
  emit connectionChanged();
}

void WebSocketClient::deliver(Socket& socket, Inbound inbound) {
  if (socket.receiving && socket.inbox.empty()) {
    const Generation generation = socket.generation;
    if (inbound.failure) {
      emit receiveFailed(generation, inbound.description);
    } else {
      emit messageReceived(generation, inbound.payload, inbound.binary);
    }
    return;
  }
  socket.inbox.push_back(std::move(inbound));
}

void WebSocketClient::fail(Generation generation, const QString& description) {
  if (!socket_ || socket_->generation != generation || socket_->failed) return;
  socket_->failed = true;
  socket_->handshakeLimit.cancel();
  QWebSocket* ws = socket_->ws;
  ws->disconnect(this);
  ws->abort();
  {
    std::lock_guard lock(outboxLock_);
    outbox_.clear();
  }
  deliver(*socket_, {{}, false, true, description});
  emit connectionChanged();
}

void WebSocketClient::startReceiving() {
  if (!socket_ || socket_->receiving) return;
  socket_->receiving = true;
  if (socket_->inbox.empty()) return;
  QPointer<WebSocketClient> self(this);
  const Generation generation = socket_->generation;
  QMetaObject::invokeMethod(this, [self, generation] { if (self) self->drainInbox(generation); }, Qt::QueuedConnection);
}

void WebSocketClient::drainInbox(Generation generation) {
  // A handler may replace or forget the socket: each frame is checked against the current one.
  while (socket_ && socket_->generation == generation && !socket_->inbox.empty()) {
    Inbound inbound = std::move(socket_->inbox.front());
    socket_->inbox.pop_front();
    if (inbound.failure) {
      emit receiveFailed(generation, inbound.description);
    } else {
      emit messageReceived(generation, inbound.payload, inbound.binary);
    }
  }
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
  if (!socket_ || !socket_->open || socket_->failed) return;
  std::deque<std::pair<Generation, std::string>> ready;
  {
    std::lock_guard lock(outboxLock_);
    ready.swap(outbox_);
  }
  for (auto& [generation, text] : ready) {
    if (generation != socket_->generation) continue;
    socket_->ws->sendTextMessage(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }
}

void WebSocketClient::ping() {
  if (isOpen()) socket_->ws->ping();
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
