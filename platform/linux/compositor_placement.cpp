// Placing Kestro's floating panels where the compositor, not X11, decides: sway's IPC for the
// place of a managed one, and the output the user works on.
//
// sway's IPC (the i3 protocol) on its socket, $SWAYSOCK: a message is the magic "i3-ipc", the
// payload's length and the message type (32-bit, host order), then the payload; the answer comes
// the same way. Every exchange is bounded in time: a compositor that stopped answering must not
// hold the panel.

#include <QRect>
#include <QWindow>

#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/desktop_session.h"
#include "platform/desktop_windows.h"

namespace kestro::platform {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kGetOutputs = 3;
constexpr auto kAnswerWithin = std::chrono::milliseconds(1000);
// An answer larger than this is not one sway gives to these questions.
constexpr std::uint32_t kLargestAnswer = 1 << 20;

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits until `fd` can be read or written, at most until `deadline`.
bool ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, static_cast<int>(left.count())) == 1 && (p.revents & events);
}

bool sendAll(int fd, const char* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  while (size > 0) {
    if (!ready(fd, POLLOUT, deadline)) return false;
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool readAll(int fd, char* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  while (size > 0) {
    if (!ready(fd, POLLIN, deadline)) return false;
    const ssize_t got = ::recv(fd, data, size, 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// One exchange with sway; none when there is no sway or it did not answer in time.
std::optional<nlohmann::json> askSway(std::uint32_t type, const std::string& payload) {
  const char* path = std::getenv("SWAYSOCK");
  if (!path || !*path || std::strlen(path) >= sizeof(sockaddr_un::sun_path)) return std::nullopt;
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.fd() < 0) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS || !ready(socket.fd(), POLLOUT, deadline)) return std::nullopt;
  }
  std::string message(kMagic, sizeof kMagic);
  const std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
  message.append(reinterpret_cast<const char*>(header), sizeof header);
  message += payload;
  if (!sendAll(socket.fd(), message.data(), message.size(), deadline)) return std::nullopt;
  char head[sizeof kMagic + sizeof header];
  if (!readAll(socket.fd(), head, sizeof head, deadline) || std::memcmp(head, kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  std::uint32_t answer[2];
  std::memcpy(answer, head + sizeof kMagic, sizeof answer);
  if (answer[1] != type || answer[0] > kLargestAnswer) return std::nullopt;
  std::string body(answer[0], '\0');
  if (!readAll(socket.fd(), body.data(), body.size(), deadline)) return std::nullopt;
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

bool underSway() {
  const char* path = std::getenv("SWAYSOCK");
  return path && *path && desktopSession().compositor == Compositor::wlroots;
}

}  // namespace

bool placeManagedWindow(QWindow& window, const QRect& rect) {
  if (!underSway() || !window.handle()) return false;
  // The criterion is the X window's own number: only Kestro's window is moved.
  const std::string command = "[id=" + std::to_string(window.winId()) + "] floating enable, border none, sticky enable, "
                              "move absolute position " + std::to_string(rect.x()) + " " + std::to_string(rect.y());
  const std::optional<nlohmann::json> answer = askSway(kRunCommand, command);
  if (!answer || !answer->is_array() || answer->empty()) return false;
  for (const nlohmann::json& result : *answer)
    if (!result.is_object() || !result.value("success", false)) return false;
  return true;
}

std::optional<std::string> activeOutputName() {
  if (!underSway()) return std::nullopt;
  const std::optional<nlohmann::json> outputs = askSway(kGetOutputs, "");
  if (!outputs || !outputs->is_array()) return std::nullopt;
  for (const nlohmann::json& output : *outputs)
    if (output.is_object() && output.value("focused", false) && output.contains("name") && output["name"].is_string())
      return output["name"].get<std::string>();
  return std::nullopt;
}

}  // namespace kestro::platform
