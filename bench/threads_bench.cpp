// Background threads and the project workspace:
// - listing a project of 10,000 files (workspace_read_file without a path; target 2 ms);
// - the summary list of 1,000 threads (target 2 ms);
// - `true` through WorkspaceExec::run in the bubblewrap sandbox, without the network and with it
//   (through slirp4netns; target 60 ms each), each as a ratio to bubblewrap alone making all its
//   namespaces around `true` (`bwrap --unshare-all --ro-bind / / true`, through the same runner)
//   in the same run (x_bare), and with the network as a ratio to the offline run too (x_offline;
//   target at most 1.2); where this runs as root, the same with the network once more as an
//   ordinary user (this program run again through app/testing/as_unprivileged_user.sh; its
//   x_offline, target at most 1.2, and its time); beside the same program through the unsandboxed
//   process runner;
// - the system-call filter's own cost: bubblewrap alone, offline, around `true` and around
//   `python3 -c pass` (a program that makes a few thousand calls) with the filter, handed in as
//   the launcher hands it, against the same without (x_unfiltered);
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

#include <nlohmann/json.hpp>

#include <QProcess>

#include <unistd.h>

#include "app/workspace/workspace_exec.h"
#include "core/threads/agent_thread.h"
#include "core/threads/workspace_manager.h"
#include "platform/process_runner.h"
#include "platform/sandbox.h"
#include "platform/linux/sandbox_launcher/system_call_filter.h"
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

// A project folder for sandboxed runs (apart from the large scratch files, which an ordinary
// user's run of this program does not need).
struct SandboxProject {
  SandboxProject() {
    std::string pattern = (fs::temp_directory_path() / "kestro-bench-sandboxed-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~SandboxProject() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  fs::path path;
};

const fs::path& sandboxProject() {
  static const SandboxProject made;
  return made.path;
}

// Seconds of one run of `argv` through WorkspaceExec::run.
double timedRun(benchmark::State& state, kestro::platform::Sandbox& through, std::vector<std::string> argv,
                bool network) {
  const auto start = std::chrono::steady_clock::now();
  kestro::WorkspaceExec::Request request{std::move(argv), sandboxProject(), 10, {}, network};
  auto result = drive(kestro::WorkspaceExec::run(std::move(request), through));
  if (!result || result->exitStatus != 0) state.SkipWithError("the sandboxed command failed");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
  const auto timed = [&](kestro::platform::Sandbox& through, std::vector<std::string> argv, bool withNetwork) {
    return timedRun(state, through, std::move(argv), withNetwork);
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

// Root's run measures an ordinary user's too: this program again, as one, for the networked
// sandbox alone; its figures come back as this benchmark's counters (its time in ms, and its
// x_offline). The time shown is the whole child run's.
void BM_SandboxedTrueAsAnOrdinaryUser(benchmark::State& state) {
  application();
  if (::geteuid() != 0) {
    state.SkipWithError("this run is an ordinary user's already (see BM_SandboxedTrue)");
    return;
  }
  for (auto _ : state) {
    QProcess child;
    child.setProgram(KESTRO_AS_UNPRIVILEGED_USER);
    child.setArguments({"--", QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                        "--benchmark_filter=^BM_SandboxedTrue/network:1", "--benchmark_format=json"});
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start();
    if (!child.waitForFinished(300'000) || child.exitCode() != 0) {
      state.SkipWithError("the ordinary user's run failed");
      return;
    }
    const nlohmann::json report = nlohmann::json::parse(child.readAllStandardOutput().toStdString(), nullptr, false);
    const nlohmann::json* run = nullptr;
    if (report.is_object() && report.contains("benchmarks") && !report["benchmarks"].empty())
      run = &report["benchmarks"][0];
    if (run == nullptr || !run->contains("x_offline")) {
      state.SkipWithError(run != nullptr && run->contains("error_message")
                              ? run->at("error_message").get<std::string>().c_str()
                              : "the ordinary user's run reported nothing");
      return;
    }
    state.counters["x_offline"] = run->at("x_offline").get<double>();
    state.counters["ms"] = run->at("real_time").get<double>();
  }
}
BENCHMARK(BM_SandboxedTrueAsAnOrdinaryUser)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// bubblewrap alone around a program with the system-call filter the launcher hands in, on
// descriptor 9 (otherwise as SimSandbox runs a command).
class FilteredBubblewrap final : public kestro::platform::Sandbox {
 public:
  std::optional<std::string> unavailableReason(bool) override { return std::nullopt; }
  kestro::platform::ChildProcess::Command command(const kestro::platform::SandboxRequest& request) override {
    // As the unconfined stand-in runs it, with the filter's two arguments more.
    kestro::platform::ChildProcess::Command command{"/usr/bin/env", {"-C", request.projectDir, "--", request.argv.front(),
                                                                     "--seccomp", "9"}, request.environment};
    command.arguments.insert(command.arguments.end(), request.argv.begin() + 1, request.argv.end());
    command.inputs = {{9, std::string(kestro::SystemCallFilter::builtProgram())}};
    return command;
  }
};

void BM_SystemCallFilter(benchmark::State& state) {
  application();
  static kestro::platform::SimSandbox unconfined;
  static FilteredBubblewrap filtered;
  std::vector<std::string> bare{"/usr/bin/bwrap", "--unshare-all", "--ro-bind", "/", "/"};
  if (state.range(0) == 0) bare.emplace_back("true");
  else bare.insert(bare.end(), {"/usr/bin/python3", "-c", "pass"});
  double withFilter = 0;
  double without = 0;
  for (auto _ : state) {
    const double seconds = timedRun(state, filtered, bare, false);
    state.SetIterationTime(seconds);
    withFilter += seconds;
    without += timedRun(state, unconfined, bare, false);
  }
  if (without > 0) state.counters["x_unfiltered"] = withFilter / without;
}
BENCHMARK(BM_SystemCallFilter)->ArgName("python")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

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
