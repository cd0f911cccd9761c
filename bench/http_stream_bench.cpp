// A large streamed body on loopback, read through HttpClient (as the own-key model client reads
// an event stream), by a plain blocking socket and by curl(1), one after the other in every
// iteration: the client should keep at least half the plain read's throughput with 64 KiB chunks
// and 0.3 of it with 256-byte chunks, and its memory must stay flat however long the body is, at
// most 10 MiB above what curl(1) holds for the same stream.
//
// The server is a process of its own (forked before anything else starts), so that it never
// shares a core's time or a lock with either reader. It answers every connection with the same
// 55 MB event-stream body in chunked transfer encoding, in chunks of the size the path names: a
// proxy in front of a model passes on what its buffer holds (64 KiB), a model's own stream flushes
// about one event per chunk (256 B). It makes both answers before it accepts a connection and
// sends them in large writes, so that it is never what holds a reader back.
//
// Before the timed iterations one read of each kind warms the server, the caches and the
// client. Reported per run:
// - plain_MBps, client_MBps: bytes on the wire (chunk framing included) per second of each read;
// - ratio: client_MBps / plain_MBps;
// - client_peak_growth_MiB: the process's peak resident memory during a client read above its
//   resident memory just before it (the kernel's peak is reset first), so that nothing of the
//   bench's own counts;
// - client_cpu_ms: the process's CPU time per client read, which a loaded machine disturbs less
//   than the wall-clock figures;
// - curl_MBps, curl_ratio: curl(1)'s own time for the transfer (as it reports it, without its
//   start), and curl_MBps / plain_MBps; curl_peak_MiB: the peak resident memory of the whole curl
//   process, beside which client_peak_growth_MiB (one stream's cost inside a running program) is
//   judged;
// - first_ratio, first_client_MBps, first_cpu_ms, first_peak_growth_MiB: the same for the first read of a
//   process (a fresh copy of this program makes it, then ends), against the timed plain reads.
//   The first read is what a user waits for: nothing of the process's memory has been used and
//   freed before it, and the C library still gives every large block pages of its own.
// The time of an iteration is the client read's. The client reads as the model client does:
// an event stream, each event held to the JSON answers' bound.
//
// Beside it, what the main thread spends on the largest answer a JSON API may bring
// (kJsonAnswerMaxBytes): the account, integration-service and humanizer clients parse their
// answers there, so every shape should parse in well under 50 ms.

#include "app/net/http_client.h"
#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QEventLoop>
#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kBodyBytes = 55u << 20;
constexpr std::size_t kChunkSizes[] = {64u << 10, 256};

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

constexpr std::string_view kResponseHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";

// The size of chunkedResponse(chunkBytes), worked out rather than made.
std::size_t wireBytes(std::size_t chunkBytes) {
  std::size_t total = kResponseHead.size() + 5;  // the head, "0\r\n\r\n"
  char size[32];
  for (std::size_t at = 0; at < kBodyBytes; at += chunkBytes) {
    const std::size_t n = std::min(chunkBytes, kBodyBytes - at);
    total += static_cast<std::size_t>(std::snprintf(size, sizeof size, "%zx\r\n", n)) + n + 2;
  }
  return total;
}

// The whole response for one chunk size: head, chunks of kBodyBytes of events, last chunk.
std::string chunkedResponse(std::size_t chunkBytes) {
  std::string payload;
  payload.reserve(kBodyBytes + eventPiece().size());
  while (payload.size() < kBodyBytes) payload += eventPiece();
  payload.resize(kBodyBytes);
  std::string out(kResponseHead);
  out.reserve(kBodyBytes + kBodyBytes / chunkBytes * 12 + 64);
  char size[32];
  for (std::size_t at = 0; at < payload.size(); at += chunkBytes) {
    const std::size_t n = std::min(chunkBytes, payload.size() - at);
    out.append(size, static_cast<std::size_t>(std::snprintf(size, sizeof size, "%zx\r\n", n)));
    out.append(payload, at, n);
    out += "\r\n";
  }
  out += "0\r\n\r\n";
  return out;
}

// The server's process: answers each connection in turn; the path names the chunk size
// ("/stream/65536").
[[noreturn]] void serve(int listener) {
  std::map<std::size_t, std::string> responses;
  for (std::size_t chunk : kChunkSizes) responses.emplace(chunk, chunkedResponse(chunk));
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) _exit(0);
    char request[4096];
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, request, sizeof request, 0);
      if (n <= 0) break;
      head.append(request, static_cast<std::size_t>(n));
    }
    const auto path = head.find("/stream/");
    const std::size_t chunk = path == std::string::npos ? kChunkSizes[0] : std::strtoull(head.c_str() + path + 8, nullptr, 10);
    auto it = responses.find(chunk);
    if (it == responses.end()) it = responses.emplace(chunk, chunkedResponse(std::max<std::size_t>(chunk, 1))).first;
    // Large writes: the server sends as fast as the reader takes it.
    for (std::size_t at = 0; at < it->second.size(); at += 1u << 20)
      if (!sendAll(client, it->second.data() + at, std::min<std::size_t>(1u << 20, it->second.size() - at))) break;
    ::close(client);
  }
}

int serverPort = 0;
pid_t serverPid = -1;

void startServer() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 16);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  serverPort = ntohs(address.sin_port);
  const pid_t parent = ::getpid();
  serverPid = ::fork();
  if (serverPid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) _exit(0);
    serve(listener);
  }
  ::close(listener);
}

void stopServer() {
  if (serverPid <= 0) return;
  ::kill(serverPid, SIGKILL);
  ::waitpid(serverPid, nullptr, 0);
}

// A "Vm…:   1234 kB" line of /proc/self/status, in bytes.
long long statusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1)) * 1024;
  }
  return 0;
}

// Resets the kernel's record of the process's peak resident memory to what it holds now.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Every byte is touched, as a line reader would, so neither reader gets away with less.
std::size_t countLineFeeds(const char* data, std::size_t size) {
  std::size_t lines = 0;
  for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', size - (p - data)))); ++p) ++lines;
  return lines;
}

std::string requestPath(std::size_t chunkBytes) { return "/stream/" + std::to_string(chunkBytes); }

QUrl streamUrl(std::size_t chunkBytes) {
  return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort) + QString::fromStdString(requestPath(chunkBytes)));
}

// The bytes of the whole response as they come off the socket (chunk framing included).
std::size_t readPlain(std::size_t chunkBytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(serverPort));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
  const std::string request = "GET " + requestPath(chunkBytes) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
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

extern "C" char** environ;

struct CurlRead {
  double seconds = 0;  // as curl(1) reports the transfer's time
  long long peakBytes = 0;
  bool whole = false;
};

// One read of the stream by curl(1), to /dev/null: its own transfer time and its process's peak
// resident memory.
CurlRead readWithCurl(std::size_t chunkBytes) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  const std::string url = streamUrl(chunkBytes).toString().toStdString();
  const char* argv[] = {"curl", "-s", "-o", "/dev/null", "-w", "%{size_download} %{time_total}", url.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "curl", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  CurlRead read;
  if (spawned != 0) {
    ::close(out[0]);
    return read;
  }
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  unsigned long long size = 0;
  if (std::sscanf(text.c_str(), "%llu %lf", &size, &read.seconds) == 2)
    read.whole = WIFEXITED(status) && WEXITSTATUS(status) == 0 && size == kBodyBytes;
  read.peakBytes = static_cast<long long>(usage.ru_maxrss) * 1024;
  return read;
}

QCoro::Task<std::size_t> readThroughClient(kestro::HttpClient& client, std::size_t chunkBytes) {
  kestro::HttpRequest request;
  request.url = streamUrl(chunkBytes);
  std::unique_ptr<kestro::HttpStream> stream = client.openEventStream(std::move(request), kestro::kJsonAnswerMaxBytes);
  std::size_t total = 0;
  std::size_t lines = 0;
  while (std::optional<std::string> chunk = co_await stream->next()) {
    total += chunk->size();
    lines += countLineFeeds(chunk->data(), chunk->size());
  }
  benchmark::DoNotOptimize(lines);
  co_return total;
}

std::size_t runClient(kestro::HttpClient& client, std::size_t chunkBytes) {
  QEventLoop loop;
  std::size_t total = 0;
  bool done = false;
  auto drive = [&]() -> QCoro::Task<> {
    total = co_await readThroughClient(client, chunkBytes);
    done = true;
    loop.quit();
  };
  auto task = drive();
  if (!done) loop.exec();
  return total;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double processCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct FirstRead {
  double seconds = 0;
  double cpuSeconds = 0;
  long long peakGrowth = 0;
  bool whole = false;
};

// One client read, the first of a fresh process: this program run again with "--first-read".
FirstRead firstRead(std::size_t chunkBytes) {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  self[length] = '\0';
  const std::string command = std::string("'") + self + "' --first-read " + std::to_string(serverPort) + " " +
                              std::to_string(chunkBytes);
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) return {};
  FirstRead read;
  int whole = 0;
  if (std::fscanf(child, "%lf %lf %lld %d", &read.seconds, &read.cpuSeconds, &read.peakGrowth, &whole) != 4) read = {};
  read.whole = whole == 1;
  ::pclose(child);
  return read;
}

// Starts an exchange and ends it once its head has come: libcurl and the client's connection
// cache are set up, as in a program that has made a request before, and none of a body has been
// read.
void startNetworking(kestro::HttpClient& client, std::size_t chunkBytes) {
  QEventLoop loop;
  auto drive = [&]() -> QCoro::Task<> {
    kestro::HttpRequest request;
    request.url = streamUrl(chunkBytes);
    auto stream = client.openEventStream(std::move(request), kestro::kJsonAnswerMaxBytes);
    co_await stream->head();
    stream->cancel();
    loop.quit();
  };
  auto task = drive();
  loop.exec();
}

// The child's side: one plain read (the server's answer made and its pages warm), the network
// started, then the process's first read of a body through the client, reported on standard
// output.
int runFirstRead(int port, std::size_t chunkBytes, char* program) {
  serverPort = port;
  int qtArgc = 1;
  QCoreApplication application(qtArgc, &program);
  readPlain(chunkBytes);
  kestro::HttpClient client;
  startNetworking(client, chunkBytes);
  resetPeakResident();
  const long long resident = statusBytes("VmRSS");
  const double cpu = processCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const std::size_t body = runClient(client, chunkBytes);
  const double seconds = secondsSince(start);
  std::printf("%.6f %.6f %lld %d\n", seconds, processCpuSeconds() - cpu, statusBytes("VmHWM") - resident,
              body == kBodyBytes ? 1 : 0);
  return 0;
}

void BM_HttpClientAgainstPlainRead(benchmark::State& state) {
  const auto chunkBytes = static_cast<std::size_t>(state.range(0));
  const std::size_t wire = wireBytes(chunkBytes);
  kestro::HttpClient client;
  // Untimed: warms the server's answer, the caches and the client.
  if (readPlain(chunkBytes) != wire || runClient(client, chunkBytes) != kBodyBytes) {
    state.SkipWithError("the body did not arrive whole");
    return;
  }
  const FirstRead first = firstRead(chunkBytes);
  if (!first.whole) {
    state.SkipWithError("the first read did not arrive whole");
    return;
  }
  double plainSeconds = 0;
  double clientSeconds = 0;
  double clientCpuSeconds = 0;
  double curlSeconds = 0;
  long long peakGrowth = 0;
  long long curlPeak = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const std::size_t plain = readPlain(chunkBytes);
    plainSeconds += secondsSince(start);

    resetPeakResident();
    const long long resident = statusBytes("VmRSS");
    const double cpu = processCpuSeconds();
    start = std::chrono::steady_clock::now();
    const std::size_t body = runClient(client, chunkBytes);
    const double seconds = secondsSince(start);
    clientCpuSeconds += processCpuSeconds() - cpu;
    peakGrowth = std::max(peakGrowth, statusBytes("VmHWM") - resident);
    clientSeconds += seconds;
    state.SetIterationTime(seconds);

    const CurlRead curl = readWithCurl(chunkBytes);
    curlSeconds += curl.seconds;
    curlPeak = std::max(curlPeak, curl.peakBytes);
    if (plain != wire || body != kBodyBytes || !curl.whole) {
      state.SkipWithError("the body did not arrive whole");
      return;
    }
  }
  const double megabytes = static_cast<double>(wire) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["plain_MBps"] = megabytes / plainSeconds;
  state.counters["client_MBps"] = megabytes / clientSeconds;
  state.counters["ratio"] = plainSeconds / clientSeconds;
  state.counters["client_peak_growth_MiB"] = static_cast<double>(peakGrowth) / (1 << 20);
  state.counters["client_cpu_ms"] = clientCpuSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["curl_MBps"] = megabytes / curlSeconds;
  state.counters["curl_ratio"] = plainSeconds / curlSeconds;
  state.counters["curl_peak_MiB"] = static_cast<double>(curlPeak) / (1 << 20);
  const double plainPerRead = plainSeconds / static_cast<double>(state.iterations());
  state.counters["first_client_MBps"] = static_cast<double>(wire) / 1e6 / first.seconds;
  state.counters["first_ratio"] = plainPerRead / first.seconds;
  state.counters["first_cpu_ms"] = first.cpuSeconds * 1000;
  state.counters["first_peak_growth_MiB"] = static_cast<double>(first.peakGrowth) / (1 << 20);
}
BENCHMARK(BM_HttpClientAgainstPlainRead)
    ->Arg(64 << 10)
    ->Arg(256)
    ->Iterations(3)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// An answer at the limit: the envelope around one long token, two million small numbers, a
// million empty objects or half a million short strings.
std::string answerAtTheLimit(int shape) {
  std::string answer = R"({"success":true,"error":null,"data":{"value":)";
  const std::size_t end = kestro::kJsonAnswerMaxBytes - 3;
  switch (shape) {
    case 0:
      answer += '"';
      answer.append(end - answer.size() - 1, 'a');
      answer += '"';
      break;
    default: {
      static constexpr std::string_view kItems[] = {"", "1,", "{},", R"("tok",)"};
      const std::string_view item = kItems[shape];
      answer += '[';
      while (answer.size() + item.size() < end - 1) answer += item;
      answer.back() = ']';
      break;
    }
  }
  answer += "}}";
  return answer;
}

void BM_JsonAnswerAtItsLimit(benchmark::State& state) {
  const std::string answer = answerAtTheLimit(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::optional<nlohmann::json> parsed = kestro::json::parseObject(answer);
    if (!parsed) state.SkipWithError("the answer did not parse");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(answer.size()) * state.iterations());
}
BENCHMARK(BM_JsonAnswerAtItsLimit)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--first-read") {
    return runFirstRead(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10), argv[0]);
  }
  // Before any thread exists: the server is a copy of this process as it starts.
  startServer();
  int qtArgc = 1;
  QCoreApplication application(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stopServer();
  return 0;
}
