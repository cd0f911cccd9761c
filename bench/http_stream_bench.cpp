// A large streamed body on loopback, read through HttpClient (as the own-key model client reads
// an event stream) and by a plain blocking socket: the client must keep at least half the plain
// read's throughput, and its memory must stay flat however long the body is.
//
// The server is a thread of this program that answers every connection with the same 55 MB
// event-stream body, made as it is sent, so it holds no copy of it.

#include "app/net/http_client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kBodyBytes = 55u << 20;

// One event of a model's text stream, repeated.
const std::string& eventPiece() {
  static const std::string piece =
      "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":"
      "{\"type\":\"text_delta\",\"text\":\"the model streams text in small pieces while it thinks\"}}\n\n";
  return piece;
}

bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

class StreamServer {
 public:
  StreamServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~StreamServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      if (!stopping_) answer(client);
      ::close(client);
    }
  }

  static void answer(int client) {
    // Read the request head (it fits in one read on loopback).
    char request[4096];
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, request, sizeof request, 0);
      if (n <= 0) return;
      head.append(request, static_cast<std::size_t>(n));
    }
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                                 std::to_string(kBodyBytes) + "\r\nConnection: close\r\n\r\n";
    if (!sendAll(client, response.data(), response.size())) return;
    std::string block;
    while (block.size() < 64 * 1024) block += eventPiece();
    std::size_t left = kBodyBytes;
    while (left > 0) {
      const std::size_t n = std::min(left, block.size());
      if (!sendAll(client, block.data(), n)) return;
      left -= n;
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

StreamServer& server() {
  static StreamServer* s = new StreamServer();
  return *s;
}

long peakResidentKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Every byte is touched, as a line reader would, so neither reader gets away with less.
std::size_t countLineFeeds(const char* data, std::size_t size) {
  std::size_t lines = 0;
  for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', size - (p - data)))); ++p) ++lines;
  return lines;
}

std::size_t readPlain(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
  const std::string request = "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  sendAll(fd, request.data(), request.size());
  std::size_t total = 0;
  std::size_t lines = 0;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    lines += countLineFeeds(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  benchmark::DoNotOptimize(lines);
  return total;
}

QCoro::Task<std::size_t> readThroughClient(kestro::HttpClient& client, int port) {
  kestro::HttpRequest request;
  request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(port));
  std::unique_ptr<kestro::HttpStream> stream = client.open(std::move(request));
  std::size_t total = 0;
  std::size_t lines = 0;
  while (std::optional<std::string> chunk = co_await stream->next()) {
    total += chunk->size();
    lines += countLineFeeds(chunk->data(), chunk->size());
  }
  benchmark::DoNotOptimize(lines);
  co_return total;
}

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "http_stream_bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

std::size_t runClient(kestro::HttpClient& client, int port) {
  QEventLoop loop;
  std::size_t total = 0;
  bool done = false;
  auto drive = [&]() -> QCoro::Task<> {
    total = co_await readThroughClient(client, port);
    done = true;
    loop.quit();
  };
  auto task = drive();
  if (!done) loop.exec();
  return total;
}

void BM_PlainSocketRead(benchmark::State& state) {
  const int port = server().port();
  std::size_t bytes = 0;
  for (auto _ : state) bytes += readPlain(port);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["peak_MiB"] = static_cast<double>(peakResidentKiB()) / 1024;
}
BENCHMARK(BM_PlainSocketRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HttpClientStream(benchmark::State& state) {
  application();
  const int port = server().port();
  kestro::HttpClient client;
  const long before = peakResidentKiB();
  std::size_t bytes = 0;
  for (auto _ : state) bytes += runClient(client, port);
  if (bytes != kBodyBytes * state.iterations()) state.SkipWithError("the body did not arrive whole");
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["peak_MiB"] = static_cast<double>(peakResidentKiB()) / 1024;
  state.counters["peak_growth_MiB"] = static_cast<double>(peakResidentKiB() - before) / 1024;
}
BENCHMARK(BM_HttpClientStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
