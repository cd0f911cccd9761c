#pragma once
// The client side of the web-socket framing (RFC 6455), for WebSocketClient: frames written to a
// server (always masked) and the reader of what a server sends.
//
// The reader takes its bytes straight from the socket, a bounded number per call, so that a
// server never decides how much is held or how long one call works:
// - a message (all its fragments) may hold at most `maxMessageBytes`; a frame that would go over
//   is refused from its header, before its payload is read;
// - everything the standard makes a client fail the connection for is a violation: a masked
//   frame, reserved bits or opcodes, a fragmented or over-long control frame, a continuation
//   with nothing to continue, a new message inside a fragmented one, a length with its top bit
//   set, text or a close reason that is not UTF-8, a close code that may not be sent.
// After a violation, or the server's close frame, the reader reads nothing more.

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class QIODevice;

namespace kestro {

enum class WebSocketOpcode : std::uint8_t {
  continuation = 0x0,
  text = 0x1,
  binary = 0x2,
  close = 0x8,
  ping = 0x9,
  pong = 0xA,
};

// Close codes this client sends.
namespace WebSocketCloseCode {
inline constexpr std::uint16_t normal = 1000;
inline constexpr std::uint16_t goingAway = 1001;
inline constexpr std::uint16_t protocolError = 1002;
inline constexpr std::uint16_t noStatus = 1005;  // never sent: a close frame without a code
inline constexpr std::uint16_t invalidText = 1007;
inline constexpr std::uint16_t tooBig = 1009;
}  // namespace WebSocketCloseCode

// One whole frame from the client: FIN set, the payload masked with `mask`.
QByteArray webSocketClientFrame(WebSocketOpcode opcode, QByteArrayView payload, std::uint32_t mask);
// The payload of a close frame: the code, then the reason.
QByteArray webSocketClosePayload(std::uint16_t code, QByteArrayView reason = {});

struct WebSocketInbound {
  enum class Kind { text, binary, ping, pong, close, violation };
  Kind kind = Kind::text;
  QByteArray payload;  // a whole message, or a ping's or pong's payload
  // close: the code the server sent (noStatus when it sent none); violation: the code to close
  // the connection with.
  std::uint16_t code = 0;
  // close: the server's reason as it sent it (valid UTF-8, at most 123 bytes); violation: what
  // was wrong, as a sentence.
  std::string text;
};

class WebSocketFrameReader {
 public:
  explicit WebSocketFrameReader(std::size_t maxMessageBytes) : maxMessageBytes_(maxMessageBytes) {}

  // Reads from `device` what it holds, taking at most `budget` bytes and lowering `budget` by
  // what it took; it never goes below 0. Answers the next whole message or control frame, a
  // violation, or nothing when it needs more bytes (`budget` left over) or has used its budget
  // (`budget` 0).
  std::optional<WebSocketInbound> read(QIODevice& device, std::int64_t& budget);

  // A violation or a close frame was answered; nothing more is read.
  bool ended() const { return ended_; }

 private:
  enum class Stage { header, payload };

  std::optional<WebSocketInbound> violation(std::uint16_t code, std::string what);
  std::optional<WebSocketInbound> startFrame(QIODevice& device, std::int64_t& budget);
  std::optional<WebSocketInbound> finishFrame();

  std::size_t maxMessageBytes_;
  bool ended_ = false;
  Stage stage_ = Stage::header;
  // The frame being read.
  WebSocketOpcode opcode_ = WebSocketOpcode::continuation;
  bool final_ = false;
  std::uint64_t remaining_ = 0;  // payload bytes still to read
  QByteArray control_;           // a control frame's payload
  // The data message being read: its first frame's opcode and the payload so far.
  std::optional<WebSocketOpcode> messageOpcode_;
  QByteArray message_;
};

}  // namespace kestro
