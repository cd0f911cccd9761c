#include "app/net/web_socket_frames.h"

#include <QIODevice>

#include <algorithm>
#include <string_view>

#include "core/text/collation.h"
#include "core/text/text.h"

namespace kestro {

namespace {

bool isControl(WebSocketOpcode opcode) { return static_cast<std::uint8_t>(opcode) >= 0x8; }

bool isKnownOpcode(int opcode) { return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA); }

// The codes a server may put in its close frame; 1005, 1006 and 1015 only ever stand for a
// close without a frame or a code.
bool mayBeSent(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

bool isUtf8(const QByteArray& bytes) {
  return text::isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

QByteArray webSocketClientFrame(WebSocketOpcode opcode, QByteArrayView payload, std::uint32_t mask) {
  const auto length = static_cast<std::uint64_t>(payload.size());
  QByteArray frame;
  frame.reserve(static_cast<qsizetype>(length) + 14);
  frame.append(static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
  if (length < 126) {
    frame.append(static_cast<char>(0x80 | length));
  } else if (length <= 0xFFFF) {
    frame.append(static_cast<char>(0x80 | 126));
    frame.append(static_cast<char>(length >> 8));
    frame.append(static_cast<char>(length & 0xFF));
  } else {
    frame.append(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.append(static_cast<char>((length >> shift) & 0xFF));
  }
  const char key[4] = {static_cast<char>(mask >> 24), static_cast<char>(mask >> 16), static_cast<char>(mask >> 8),
                       static_cast<char>(mask)};
  frame.append(key, 4);
  const qsizetype at = frame.size();
  frame.append(payload.data(), payload.size());
  char* out = frame.data() + at;
  for (qsizetype i = 0; i < payload.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i & 3]);
  return frame;
}

QByteArray webSocketClosePayload(std::uint16_t code, QByteArrayView reason) {
  QByteArray payload;
  payload.append(static_cast<char>(code >> 8));
  payload.append(static_cast<char>(code & 0xFF));
  payload.append(reason.data(), reason.size());
  return payload;
}

std::optional<WebSocketInbound> WebSocketFrameReader::violation(std::uint16_t code, std::string what) {
  ended_ = true;
  message_ = QByteArray();
  control_ = QByteArray();
  WebSocketInbound inbound;
  inbound.kind = WebSocketInbound::Kind::violation;
  inbound.code = code;
  inbound.text = std::move(what);
  return inbound;
}

std::optional<WebSocketInbound> WebSocketFrameReader::read(QIODevice& device, std::int64_t& budget) {
  if (ended_) return std::nullopt;
  while (budget > 0) {
    if (stage_ == Stage::header) {
      if (std::optional<WebSocketInbound> refused = startFrame(device, budget)) return refused;
      if (stage_ == Stage::header) return std::nullopt;  // the header has not arrived whole
    }
    if (remaining_ > 0) {
      if (budget <= 0) return std::nullopt;
      const qint64 available = device.bytesAvailable();
      if (available <= 0) return std::nullopt;
      const auto take = static_cast<qint64>(
          std::min<std::uint64_t>({remaining_, static_cast<std::uint64_t>(available), static_cast<std::uint64_t>(budget)}));
      QByteArray& target = isControl(opcode_) ? control_ : message_;
      const qsizetype at = target.size();
      // Grown without being filled: the read writes every byte.
      target.resize(at + take);
      const qint64 got = device.read(target.data() + at, take);
      target.resize(at + std::max<qint64>(got, 0));
      if (got <= 0) return std::nullopt;
      remaining_ -= static_cast<std::uint64_t>(got);
      budget -= got;
      if (remaining_ > 0) continue;
    }
    stage_ = Stage::header;
    if (std::optional<WebSocketInbound> inbound = finishFrame()) return inbound;
  }
  return std::nullopt;
}

std::optional<WebSocketInbound> WebSocketFrameReader::startFrame(QIODevice& device, std::int64_t& budget) {
  unsigned char head[10];
  const qint64 peeked = device.peek(reinterpret_cast<char*>(head), sizeof head);
  if (peeked < 2) return std::nullopt;
  if (head[0] & 0x70) return violation(WebSocketCloseCode::protocolError, "The server set reserved bits in a frame.");
  const int code = head[0] & 0x0F;
  if (!isKnownOpcode(code)) {
    return violation(WebSocketCloseCode::protocolError,
                     "The server sent a frame with the reserved opcode " + std::to_string(code) + ".");
  }
  if (head[1] & 0x80) {
    return violation(WebSocketCloseCode::protocolError, "The server sent a masked frame; only a client masks its frames.");
  }
  const auto opcode = static_cast<WebSocketOpcode>(code);
  const bool final = (head[0] & 0x80) != 0;
  std::uint64_t length = head[1] & 0x7F;
  if (isControl(opcode) && (!final || length > 125)) {
    return violation(WebSocketCloseCode::protocolError,
                     "The server sent a control frame that is fragmented or longer than 125 bytes.");
  }
  const int headerBytes = length == 126 ? 4 : length == 127 ? 10 : 2;
  if (peeked < headerBytes) return std::nullopt;
  // A header is taken whole or not at all: one that would go past what is left of the budget
  // waits for the next read, and the budget counts as used.
  if (budget < headerBytes) {
    budget = 0;
    return std::nullopt;
  }
  if (length == 126) {
    length = (std::uint64_t{head[2]} << 8) | head[3];
  } else if (length == 127) {
    length = 0;
    for (int i = 2; i < 10; ++i) length = (length << 8) | head[i];
    if (length >> 63) return violation(WebSocketCloseCode::protocolError, "The server sent a frame length with its top bit set.");
  }

  if (!isControl(opcode)) {
    if (opcode == WebSocketOpcode::continuation && !messageOpcode_) {
      return violation(WebSocketCloseCode::protocolError, "The server continued a message it had not begun.");
    }
    if (opcode != WebSocketOpcode::continuation && messageOpcode_) {
      return violation(WebSocketCloseCode::protocolError, "The server began a message inside an unfinished one.");
    }
    const auto held = static_cast<std::uint64_t>(message_.size());
    if (length > maxMessageBytes_ - std::min<std::uint64_t>(held, maxMessageBytes_)) {
      return violation(WebSocketCloseCode::tooBig, "The server sent a message larger than " +
                                                       text::byteCountFileStyle(static_cast<std::int64_t>(maxMessageBytes_)) +
                                                       ", the most this client takes.");
    }
    if (opcode != WebSocketOpcode::continuation) {
      messageOpcode_ = opcode;
      // A message in one frame, the usual case, gets its buffer at once; fragments grow it.
      message_.reserve(static_cast<qsizetype>(length));
    }
  } else {
    control_.clear();
  }
  device.skip(headerBytes);
  budget -= headerBytes;
  opcode_ = opcode;
  final_ = final;
  remaining_ = length;
  stage_ = Stage::payload;
  return std::nullopt;
}

std::optional<WebSocketInbound> WebSocketFrameReader::finishFrame() {
  WebSocketInbound inbound;
  switch (opcode_) {
    case WebSocketOpcode::ping:
    case WebSocketOpcode::pong:
      inbound.kind = opcode_ == WebSocketOpcode::ping ? WebSocketInbound::Kind::ping : WebSocketInbound::Kind::pong;
      inbound.payload = std::exchange(control_, QByteArray());
      return inbound;
    case WebSocketOpcode::close: {
      inbound.kind = WebSocketInbound::Kind::close;
      inbound.code = WebSocketCloseCode::noStatus;
      if (control_.size() == 1) {
        return violation(WebSocketCloseCode::protocolError, "The server sent a close frame with half a close code.");
      }
      if (control_.size() >= 2) {
        inbound.code = static_cast<std::uint16_t>((static_cast<unsigned char>(control_[0]) << 8) |
                                                  static_cast<unsigned char>(control_[1]));
        if (!mayBeSent(inbound.code)) {
          return violation(WebSocketCloseCode::protocolError,
                           "The server closed with the code " + std::to_string(inbound.code) + ", which may not be sent.");
        }
        const QByteArray reason = control_.mid(2);
        if (!isUtf8(reason)) return violation(WebSocketCloseCode::invalidText, "The server's close reason is not UTF-8.");
        inbound.text = reason.toStdString();
      }
      // Nothing the server sends after its close frame counts.
      ended_ = true;
      control_ = QByteArray();
      return inbound;
    }
    case WebSocketOpcode::continuation:
    case WebSocketOpcode::text:
    case WebSocketOpcode::binary:
      break;
  }
  if (!final_) return std::nullopt;
  const bool text = messageOpcode_ == WebSocketOpcode::text;
  if (text && !isUtf8(message_)) return violation(WebSocketCloseCode::invalidText, "The server sent text that is not UTF-8.");
  inbound.kind = text ? WebSocketInbound::Kind::text : WebSocketInbound::Kind::binary;
  inbound.payload = std::exchange(message_, QByteArray());
  messageOpcode_.reset();
  return inbound;
}

}  // namespace kestro
