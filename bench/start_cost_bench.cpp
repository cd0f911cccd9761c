// What starting Kestro costs, held against a bare Qt Widgets program (bare_qt_start, beside this
// bench) on the same machine in the same run:
// - BM_StartToFirstTurn: from the exec of each program to the first turn of its event loop
//   (Kestro reports it when KESTRO_REPORT_FIRST_TURN is set), Qt's offscreen platform, each in a
//   throwaway home; the two alternate, Kestro then the bare program, so that a machine that
//   speeds up or slows down during the run weighs on both. Counters: the median of each
//   (kestro_ms, bare_qt_ms) and the median of the pairs' ratios (ratio, target ≤ 2); the shared
//   objects each has mapped at its first turn; the dynamic loader's relocations at start
//   (LD_DEBUG=statistics: symbol lookups and relative ones).
// - BM_FreshResidentMemory: Kestro's resident memory 5 s after a fresh start (the same
//   offscreen start, in a throwaway home; the median of three).
//
// From build/release/bench (the program is found in build/release/app/shell):
//
//   ./start_cost_bench
//
// The signed-in program's resident memory, and where it goes, is whole_program_bench's (it needs
// the private desktop, keyring and sound server).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

long long monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

fs::path benchFolder() { return fs::canonical("/proc/self/exe").parent_path(); }
fs::path kestroPath() { return benchFolder() / ".." / "app" / "shell" / "kestro"; }
fs::path barePath() { return benchFolder() / "bare_qt_start"; }

// A throwaway home for one start, removed with it.
struct Home {
  fs::path path;
  Home() {
    std::string templ = (fs::temp_directory_path() / "kestro-start-XXXXXX").string();
    if (char* made = ::mkdtemp(templ.data())) path = made;
    fs::create_directories(path / "config");
    fs::create_directories(path / "run");
    fs::permissions(path / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  ~Home() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// One started program: its standard output read through a pipe.
class Started {
 public:
  Started(const fs::path& program, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& extra) {
        return entry.substr(0, entry.find('=') + 1) == std::string_view(extra).substr(0, extra.find('=') + 1);
      });
      if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    spawnedAt_ = monotonicNanoseconds();
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Started() {
    stop();
    if (out_ >= 0) ::close(out_);
  }

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  long long spawnedAt() const { return spawnedAt_; }

  // The monotonic time the program reported for its first turn, or none within the bound.
  std::optional<long long> firstTurn(std::chrono::seconds bound = 60s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    std::string seen;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      seen.append(buffer, static_cast<std::size_t>(n));
      const std::size_t at = seen.find("first-turn ");
      if (at != std::string::npos && seen.find('\n', at) != std::string::npos)
        return std::stoll(seen.substr(at + 11));
    }
    return std::nullopt;
  }

  // SIGTERM, then SIGKILL if it has not ended after 20 s.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  long long spawnedAt_ = 0;
};

std::vector<std::string> kestroEnv(const Home& home) {
  return {"QT_QPA_PLATFORM=offscreen",
          "KESTRO_REPORT_FIRST_TURN=1",
          "KESTRO_HOME=" + home.path.string(),
          "XDG_CONFIG_HOME=" + (home.path / "config").string(),
          "XDG_RUNTIME_DIR=" + (home.path / "run").string()};
}

std::vector<std::string> bareEnv() { return {"QT_QPA_PLATFORM=offscreen"}; }

// The distinct shared objects the process has mapped.
int sharedObjects(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> objects;
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    const std::string name = fs::path(path).filename().string();
    if (name.find(".so") != std::string::npos) objects.insert(path);
  }
  return static_cast<int>(objects.size());
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct LoaderStatistics {
  double symbolRelocations = 0;
  double relativeRelocations = 0;
};

// The dynamic loader's own count of the relocations it did before the program's main function,
// from one start with LD_DEBUG=statistics.
std::optional<LoaderStatistics> loaderStatistics(const fs::path& program, std::vector<std::string> env) {
  Home scratch;
  const fs::path prefix = scratch.path / "ld";
  env.push_back("LD_DEBUG=statistics");
  env.push_back("LD_DEBUG_OUTPUT=" + prefix.string());
  {
    Started started(program, env);
    if (!started.running() || !started.firstTurn()) return std::nullopt;
  }
  for (const auto& entry : fs::directory_iterator(scratch.path)) {
    if (entry.path().filename().string().rfind("ld.", 0) != 0) continue;
    std::ifstream in(entry.path());
    LoaderStatistics found;
    bool symbol = false, relative = false;
    for (std::string line; std::getline(in, line);) {
      // The first report is the start's; a second one at exit counts the lazy ones too.
      const auto number = [&](const char* label, double& into, bool& done) {
        const std::size_t at = line.find(label);
        if (done || at == std::string::npos || line.find("final") != std::string::npos) return;
        into = std::stod(line.substr(at + std::strlen(label)));
        done = true;
      };
      number("number of relocations:", found.symbolRelocations, symbol);
      number("number of relative relocations:", found.relativeRelocations, relative);
    }
    if (symbol) return found;
  }
  return std::nullopt;
}

bool programsBuilt(benchmark::State& state) {
  for (const fs::path& p : {kestroPath(), barePath()}) {
    if (fs::exists(p)) continue;
    state.SkipWithError(("build it first: " + p.string()).c_str());
    return false;
  }
  return true;
}

void BM_StartToFirstTurn(benchmark::State& state) {
  if (!programsBuilt(state)) return;
  constexpr int kPairs = 15;
  std::vector<double> kestro, bare, ratios;
  int kestroObjects = 0, bareObjects = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      Home home;
      Started k(kestroPath(), kestroEnv(home));
      const std::optional<long long> kTurn = k.running() ? k.firstTurn() : std::nullopt;
      if (!kTurn) return state.SkipWithError("Kestro reported no first turn");
      kestroObjects = sharedObjects(k.pid());
      k.stop();
      Started b(barePath(), bareEnv());
      const std::optional<long long> bTurn = b.running() ? b.firstTurn() : std::nullopt;
      if (!bTurn) return state.SkipWithError("the bare Qt program reported no first turn");
      bareObjects = std::max(bareObjects, sharedObjects(b.pid()));
      b.stop();
      const double kMs = static_cast<double>(*kTurn - k.spawnedAt()) / 1e6;
      const double bMs = static_cast<double>(*bTurn - b.spawnedAt()) / 1e6;
      kestro.push_back(kMs);
      bare.push_back(bMs);
      ratios.push_back(kMs / bMs);
    }
    state.SetIterationTime(median(kestro) / 1000.0);
  }
  state.counters["kestro_ms"] = median(kestro);
  state.counters["kestro_min_ms"] = *std::min_element(kestro.begin(), kestro.end());
  state.counters["bare_qt_ms"] = median(bare);
  state.counters["ratio"] = median(ratios);
  state.counters["kestro_shared_objects"] = kestroObjects;
  state.counters["bare_qt_shared_objects"] = bareObjects;
  Home home;
  if (const auto k = loaderStatistics(kestroPath(), kestroEnv(home))) {
    state.counters["kestro_symbol_relocations"] = k->symbolRelocations;
    state.counters["kestro_relative_relocations"] = k->relativeRelocations;
  }
  if (const auto b = loaderStatistics(barePath(), bareEnv())) {
    state.counters["bare_qt_symbol_relocations"] = b->symbolRelocations;
    state.counters["bare_qt_relative_relocations"] = b->relativeRelocations;
  }
}
BENCHMARK(BM_StartToFirstTurn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// VmRSS of the process in MiB.
std::optional<double> residentMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("VmRSS:")) continue;
    std::istringstream fields(line.substr(6));
    long kib = 0;
    if (fields >> kib) return static_cast<double>(kib) / 1024.0;
  }
  return std::nullopt;
}

void BM_FreshResidentMemory(benchmark::State& state) {
  if (!programsBuilt(state)) return;
  std::vector<double> resident;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      Home home;
      Started k(kestroPath(), kestroEnv(home));
      if (!k.running() || !k.firstTurn()) return state.SkipWithError("Kestro reported no first turn");
      const long long at = k.spawnedAt() + 5'000'000'000LL;
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::max(0LL, at - monotonicNanoseconds())));
      const std::optional<double> mib = residentMiB(k.pid());
      if (!mib) return state.SkipWithError("Kestro ended before 5 s");
      resident.push_back(*mib);
    }
    state.SetIterationTime(0.001);
  }
  state.counters["resident_MiB"] = median(resident);
}
BENCHMARK(BM_FreshResidentMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
