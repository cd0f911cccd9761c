// Background threads and the project workspace:
// - listing a project of 10,000 files (workspace_read_file without a path; target 2 ms);
// - the summary list of 1,000 threads (target 2 ms);
// - `true` through WorkspaceExec::run in the bubblewrap sandbox, without the network and with it
//   (through slirp4netns; target 60 ms each), each as a ratio to bubblewrap alone making all its
//   namespaces around `true` (`bwrap --unshare-all --ro-bind / / true`, through the same runner)
//   in the same run (x_bare), and with the network as a ratio to the offline run too (x_offline;
//   target at most 1.5); beside the same program through the unsandboxed process runner;
// - reading a 200 MB file for workspace_read_file (target 300 MB/s, at most 16 MiB more memory
//   at the peak than before the read).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/workspace/workspace_exec.h"
#include "core/threads/agent_thread.h"
#include "core/threads/workspace_manager.h"
#include "platform/process_runner.h"
#include "platform/sandbox.h"
#include "platform/sim/sim_sandbox.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "kestro-bench-projects-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) root = pattern;
    many = root / "many-files";
    for (int folder = 0; folder < 100; ++folder) {
      const fs::path part = many / ("part-" + std::to_string(folder));
      fs::create_directories(part);
      for (int file = 0; file < 100; ++file) std::ofstream(part / ("page-" + std::to_string(file) + ".html")) << "<p>";
    }
    big = root / "big";
    fs::create_directories(big);
    std::ofstream out(big / "log.txt", std::ios::binary);
    std::string line;
    for (int i = 0; i < 80; ++i) line += static_cast<char>('a' + i % 26);
    line += '\n';
    std::string block;
    while (block.size() < (1 << 20)) block += line;
    for (std::size_t written = 0; written < bigBytes; written += block.size()) out << block;
    bigSize = static_cast<std::int64_t>(fs::file_size(big / "log.txt"));
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static constexpr std::size_t bigBytes = 200u * 1000 * 1000;
  fs::path root;
  fs::path many;
  fs::path big;
  std::int64_t bigSize = 0;
};

Scratch& scratch() {
  static Scratch made;
  return made;
}

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "threads_bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

template <typename T>
T drive(QCoro::Task<T> task) {
  QEventLoop loop;
  std::optional<T> result;
  auto runner = [&]() -> QCoro::Task<> {
    result.emplace(co_await std::move(task));
    loop.quit();
  };
  auto started = runner();
  if (!result) loop.exec();
  return std::move(*result);
}

long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

void BM_ListTenThousandFileProject(benchmark::State& state) {
  const fs::path project = scratch().many;
  for (auto _ : state) {
    auto listing = kestro::WorkspaceManager::read(".", project);
    benchmark::DoNotOptimize(listing);
  }
}
BENCHMARK(BM_ListTenThousandFileProject)->Unit(benchmark::kMillisecond);

void BM_SummaryOfAThousandThreads(benchmark::State& state) {
  std::vector<kestro::AgentThread> threads(1000);
  for (int i = 0; i < 1000; ++i) {
    kestro::AgentThread& t = threads[static_cast<std::size_t>(i)];
    t.id = kestro::AgentThreads::makeID(std::to_string(10000000 + i));
    t.title = "Research the market for product line " + std::to_string(i);
    t.status = i % 3 == 0 ? kestro::AgentThread::Status::running : kestro::AgentThread::Status::finished;
    t.createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(i % 200));
    t.result = std::string(700, 'r');
    if (i % 5 == 0) t.artifactURL = "file:///home/a/Report%20" + std::to_string(i) + ".pdf";
  }
  for (auto _ : state) benchmark::DoNotOptimize(kestro::AgentThreads::summaryList(threads));
}
BENCHMARK(BM_SummaryOfAThousandThreads)->Unit(benchmark::kMillisecond);

// Argument: whether the command may use the network. The time is the sandboxed run's; each
// iteration also runs, untimed, bubblewrap alone and (with the network) the offline sandbox, the
// same way, for the ratios.
void BM_SandboxedTrue(benchmark::State& state) {
  application();
  static const auto sandbox = kestro::platform::makeBubblewrapSandbox();
  static kestro::platform::SimSandbox unconfined;
  const bool network = state.range(0) != 0;
  if (auto reason = sandbox->unavailableReason(network)) {
    state.SkipWithError(reason->c_str());
    return;
  }
  const fs::path project = scratch().root / "sandboxed";
  fs::create_directories(project);
  const auto timed = [&](kestro::platform::Sandbox& through, std::vector<std::string> argv, bool withNetwork) {
    const auto start = std::chrono::steady_clock::now();
    kestro::WorkspaceExec::Request request{std::move(argv), project, 10, {}, withNetwork};
    auto result = drive(kestro::WorkspaceExec::run(std::move(request), through));
    if (!result || result->exitStatus != 0) state.SkipWithError("the sandboxed command failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double sandboxed = 0;
  double bare = 0;
  double offline = 0;
  for (auto _ : state) {
    const double seconds = timed(*sandbox, {"true"}, network);
    state.SetIterationTime(seconds);
    sandboxed += seconds;
    bare += timed(unconfined, {"/usr/bin/bwrap", "--unshare-all", "--ro-bind", "/", "/", "true"}, false);
    if (network) offline += timed(*sandbox, {"true"}, false);
  }
  if (bare > 0) state.counters["x_bare"] = sandboxed / bare;
  if (offline > 0) state.counters["x_offline"] = sandboxed / offline;
}
BENCHMARK(BM_SandboxedTrue)->ArgName("network")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_UnsandboxedTrue(benchmark::State& state) {
  application();
  for (auto _ : state) {
    kestro::platform::ProcessRequest request;
    request.program = "/usr/bin/true";
    auto result = drive(kestro::platform::runProcess(request));
    if (!result.succeeded()) state.SkipWithError("true failed");
  }
}
BENCHMARK(BM_UnsandboxedTrue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTwoHundredMegabyteFile(benchmark::State& state) {
  const fs::path project = scratch().big;
  const long before = statusKiB("VmRSS:");
  // The high-water mark is set back to what is resident now, so the peak is the read's own.
  std::ofstream("/proc/self/clear_refs") << "5";
  for (auto _ : state) {
    auto text = kestro::WorkspaceManager::read("log.txt", project);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * scratch().bigSize);
  state.counters["peak_extra_MiB"] = static_cast<double>(statusKiB("VmHWM:") - before) / 1024.0;
}
BENCHMARK(BM_ReadTwoHundredMegabyteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
