#pragma once
// Kestro's one web-socket helper (the realtime voice conversation's socket), over QWebSocket.
//
// - One socket at a time. Every socket gets a generation number; opening a new one or closing
//   the current one makes the old generation stale, and nothing it still receives (frames,
//   errors) is reported. Signals carry the generation they belong to.
// - A socket carries its credential as exactly one "Authorization: Bearer …" header and goes
//   only over wss, except to this machine (ws to a loopback host is allowed); anything else is
//   refused before a connection is made. Extra CA certificates are trusted as HttpClient trusts
//   them (tests inject their throwaway CA).
// - The handshake must finish within the time limit (60 s) on the given Scheduler, else the
//   socket fails with "The request timed out.".
// - One ordered outbox: send() may be called from any thread (the microphone path appends audio
//   from the capture thread); frames go out in the order the calls were made, once the handshake
//   is done. With no socket, or for a socket that failed or was replaced, frames are dropped.
// - Receiving starts with startReceiving(); frames and the failure that arrive before are held
//   and handed out then, in order, never inside the call. A failure (an error, the server
//   closing or dropping the connection, the time limit) is reported once per socket; a socket
//   the client closed itself never reports one.
//
// The client lives on one thread (the main thread) and reports there.

#include <QObject>
#include <QUrl>
#include <QWebSocketProtocol>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/cancellation_token.h"
#include "app/base/scheduler.h"
#include "app/net/http_client.h"

class QWebSocket;

namespace kestro {

class WebSocketClient : public QObject {
  Q_OBJECT

 public:
  using Generation = std::uint64_t;  // 0: no socket

  struct Options {
    HttpClientOptions tls;
    double handshakeTimeoutSeconds = 60;
  };

  WebSocketClient(Scheduler& scheduler, Options options, QObject* parent = nullptr);
  ~WebSocketClient() override;
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // Starts a new socket and answers its generation, or 0 when the address or token is refused
  // (see the top of this file). A socket still held is closed first.
  Generation open(const QUrl& url, std::string_view bearerToken);
  // Closes the current socket with `code` and no reason, and forgets it. No effect without one.
  void close(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeGoingAway);

  // The current socket's generation, 0 when there is none. Any thread.
  Generation current() const { return current_.load(); }
  // The current socket finished its handshake and has not failed.
  bool isOpen() const;

  // Appends one text frame to the outbox. Any thread.
  void send(std::string text);
  // A protocol ping on the current open socket; the pong is not looked at.
  void ping();
  // Hands out what the current socket received so far, then everything as it arrives.
  void startReceiving();
  // Waits until the current socket is open (true) or there is no socket (false), also when the
  // client goes away meanwhile; a socket replaced meanwhile is followed to its successor.
  QCoro::Task<bool> waitUntilOpen();

 signals:
  void messageReceived(quint64 generation, const QByteArray& payload, bool binary);
  void receiveFailed(quint64 generation, const QString& description);
  // A socket opened, failed, or was replaced or forgotten.
  void connectionChanged();

 private:
  struct Socket;
  struct Inbound {
    QByteArray payload;
    bool binary = false;
    bool failure = false;
    QString description;
  };

  void deliver(Socket& socket, Inbound inbound);
  void fail(Generation generation, const QString& description);
  void drainInbox(Generation generation);
  void flush();
  void release(QWebSocketProtocol::CloseCode code);

  Scheduler& scheduler_;
  Options options_;
  std::unique_ptr<Socket> socket_;
  std::atomic<Generation> current_{0};
  Generation nextGeneration_ = 0;

  std::mutex outboxLock_;
  std::deque<std::pair<Generation, std::string>> outbox_;
  std::atomic<bool> flushPosted_{false};
  // The waits of waitUntilOpen(), woken by the next change or by the client's end.
  std::vector<CancellationToken> changeWaits_;
};

}  // namespace kestro
