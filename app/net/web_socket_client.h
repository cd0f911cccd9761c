#pragma once
// Kestro's one web-socket helper (the realtime voice conversation's socket): the client side of
// the web-socket protocol over Qt's TCP and TLS sockets.
//
// - One socket at a time. Every socket gets a generation number; opening a new one or closing
//   the current one makes the old generation stale, and nothing it still receives (frames,
//   errors) is reported. Signals carry the generation they belong to.
// - A socket carries its credential as exactly one "Authorization: Bearer …" header and goes
//   only over wss, except to this machine (ws to a loopback host is allowed); anything else is
//   refused before a connection is made. Extra CA certificates are trusted as HttpClient trusts
//   them (tests inject their throwaway CA).
// - The handshake must finish within the time limit (60 s) on the given Scheduler, else the
//   socket fails with "The request timed out."; the server's answer to it may take at most
//   16 KiB. Only an answer whose status line begins exactly "HTTP/1.1 101", with the upgrade
//   headers and the key's accept value, opens the socket; no extension or subprotocol is
//   offered, so an answer that chooses one is refused.
// - One ordered outbox: send() may be called from any thread (the microphone path appends audio
//   from the capture thread); frames go out in the order the calls were made, once the handshake
//   is done. With no socket, or for a socket that failed or was replaced, frames are dropped.
// - Receiving starts with startReceiving(). Until then nothing past the handshake is read: what
//   the server sends waits in the socket, Qt holds at most kReadBufferBytes of it and TCP holds
//   the server back. Frames, and a failure that came before, are handed out after the call, in
//   order, never inside it. A failure (an error, the server closing or dropping the connection,
//   the time limit) is reported once per socket; a socket the client closed itself never
//   reports one.
// - What a server sends costs a bounded amount:
//   - a message may hold at most `Options::maxMessageBytes` (kMaxMessageBytes); a frame that
//     would take its message past that fails the connection as soon as its header arrives;
//   - received bytes are read a slice at a time, and messages are handed out for a few
//     milliseconds per turn of the event loop before the rest waits for the next turn;
//   - a ping is answered only while little waits to be written: a server that floods pings and
//     reads nothing gets one pong, for its latest ping, once that backlog has drained;
//   - what the standard makes a client fail the connection for (a masked frame, reserved bits
//     or opcodes, text that is not UTF-8, …) fails it, with the matching close code.
// - A failure's description is one clean line (core/text's displayLine): a server's close
//   reason never brings control, escape or bidi characters into a log line or a sentence.
//
// The client lives on one thread (the main thread) and reports there.

#include <QObject>
#include <QUrl>
#include <QWebSocketProtocol>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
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

class QTcpSocket;

namespace kestro {

class WebSocketClient : public QObject {
  Q_OBJECT

 public:
  using Generation = std::uint64_t;  // 0: no socket

  // The largest message a server may send. The realtime protocol's largest events are an audio
  // delta (a few hundred milliseconds of 24 kHz audio, tens of kilobytes) and the session echoed
  // back with its instructions and tools (well under a megabyte); 4 MiB leaves room for both.
  static constexpr std::size_t kMaxMessageBytes = std::size_t{4} << 20;
  // The most Qt reads off a socket ahead of the reader.
  static constexpr std::int64_t kReadBufferBytes = 256 << 10;

  struct Options {
    HttpClientOptions tls;
    double handshakeTimeoutSeconds = 60;
    std::size_t maxMessageBytes = kMaxMessageBytes;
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

  Socket* socketOf(Generation generation) const;
  void sendHandshake(Generation generation);
  void readHandshake(Generation generation);
  void onReadyRead(Generation generation);
  void onPeerGone(Generation generation);
  void schedulePump(Generation generation);
  void pump(Generation generation);
  void answerPing(Generation generation);
  void fail(Generation generation, const QString& description, std::uint16_t closeCode = 0);
  void flush();
  void release(std::uint16_t closeCode);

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
