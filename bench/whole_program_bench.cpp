// The whole program, the release binary as a user runs it: signed in (an account session and own
// keys in the keyring), the walkthrough finished, the model API, the account service and the
// realtime speech API faked on 127.0.0.1, its microphone the private sound server's silent sink.
// - The start-up sequence: the longest stretch between two of its timing marks in the launch
//   line it writes ("didFinishLaunching" … "didFinishLaunching-end"); every step lies inside one
//   stretch, so none takes longer. Five launches; target 200 ms.
// - Its processor time (user + system, all threads, from /proc/<pid>/stat) over 60 s of rest
//   once the launch has settled, in four states: nothing shown (target 0 %, well under 1 %);
//   the sign-in window open, not signed in yet (its dust backdrop moving: target 5 %); the
//   walkthrough open, signed in but not through it (target 5 %); and nothing shown again after
//   the walkthrough was opened and closed (target 0 %). One iteration each whose manual time is
//   the processor time used; the counter percent_of_a_core is the figure, resident_MiB the
//   resident memory at the start of the rest (target: near the 30 MiB of a plain launch).
//
// Both need a private desktop, session bus, keyring and sound server. From build/release/bench:
//
//   dbus-run-session -- ../../../platform/linux/with_keyring.sh \
//     ../../../app/testing/with_x11_session.sh -- ../../../app/testing/with_pulse_audio.sh -- \
//     ./whole_program_bench
//
// The program is found in build/release/app/shell.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <signal.h>
#include <unistd.h>

#include "app/base/user_defaults.h"
#include "app/settings/keychain_store.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_account_service.h"
#include "app/testing/fake_messages_api.h"
#include "app/testing/fake_realtime_server.h"
#include "core/account/managed_session.h"
#include "core/fs/atomic_file.h"
#include "platform/secret_store.h"

// Last: Xlib's macros (None, Status, KeyPress…) would break the headers above.
#include "app/testing/x_desktop.h"

namespace {

using namespace kestro;
using namespace std::chrono_literals;

// The sequence's own marks, in the order it records them.
constexpr std::array<const char*, 8> kSequenceMarks = {"didFinishLaunching", "fonts",      "voice-stack",
                                                       "reader-panel",       "status-menu", "wake-start",
                                                       "monitors-updater",   "didFinishLaunching-end"};

std::string programPath() {
  testing::ensureCoreApplication();
  return (QCoreApplication::applicationDirPath() + QStringLiteral("/../app/shell/kestro")).toStdString();
}

// Why the bench cannot run here, or none.
std::optional<std::string> missingPeer() {
  if (!std::filesystem::exists(programPath())) return "build the program first (build/release/app/shell/kestro)";
  if (qEnvironmentVariableIsSet("KESTRO_X11_UNAVAILABLE"))
    return "no private desktop: " + qEnvironmentVariable("KESTRO_X11_UNAVAILABLE").toStdString();
  if (!qEnvironmentVariableIsSet("KESTRO_X11_SESSION")) return "run it inside app/testing/with_x11_session.sh";
  if (!qEnvironmentVariableIsSet("KESTRO_PRIVATE_PULSE") || qEnvironmentVariableIsSet("KESTRO_PULSE_UNAVAILABLE"))
    return "run it inside app/testing/with_pulse_audio.sh";
  if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) return "run it inside dbus-run-session and with_keyring.sh";
  return std::nullopt;
}

// What the program shows once launched.
enum class Shown {
  nothing,      // signed in, through the walkthrough
  signIn,       // no account session yet: the sign-in window
  walkthrough,  // signed in, the walkthrough not done yet
};

// The fakes of the hosted services, and the program started against them in a throwaway home.
class Program {
 public:
  explicit Program(Shown shown = Shown::nothing) : signedIn_(shown != Shown::signIn) {
    home_ = std::filesystem::path(homeDir_.path().toStdString());
    auto secrets = platform::makeSecretServiceStore();
    KeychainStore keychain(*secrets);
    const ManagedSession session{"access-token", "refresh-token", "u1", "ann@example.com",
                                 std::chrono::system_clock::now() + std::chrono::hours(24 * 365)};
    // The keyring outlives a run: a session left by the last one is taken away when not wanted.
    if (!signedIn_) keychain.remove(KeychainStore::Slot::kestroSession);
    ready_ = (!signedIn_ || keychain.save(KeychainStore::Slot::kestroSession, *session.encodeKeychainString())) &&
             keychain.save(KeychainStore::Slot::claudeBrain, "sk-ant-test-key") &&
             keychain.save(KeychainStore::Slot::brain, "sk-rt-test-key");
    UserDefaults defaults(home_ / "defaults.json");
    if (shown != Shown::walkthrough) defaults.setInteger("Kestro.onboardingVersion", 4);
    defaults.setString("Kestro.llmAccessMode", "byok");
    defaults.setString("Kestro.kestroAPIBaseURL", account_.baseURL());

    QByteArray pem;
    for (const QSslCertificate& c : api_.caCertificates()) pem += c.toPem();
    const std::filesystem::path ca = home_ / "test-ca.pem";
    ready_ = ready_ && !fs::writeAtomically(ca, pem.toStdString(), fs::FileMode::Default);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRO_HOME"), homeDir_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), homeDir_.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("KESTRO_TEST_ANTHROPIC_BASE_URL"), QString::fromStdString(api_.baseURL()));
    env.insert(QStringLiteral("KESTRO_TEST_CA_FILE"), QString::fromStdString(ca.string()));
    env.insert(QStringLiteral("KESTRO_TEST_REALTIME_HOST"), QString::fromStdString(voice_.host()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process_.setProcessEnvironment(env);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    if (ready_) {
      process_.start(QString::fromStdString(programPath()), {});
      ready_ = process_.waitForStarted(10000);
    }
  }
  ~Program() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (!testing::waitUntil([&] { return process_.state() == QProcess::NotRunning; }, 20s)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  bool started() const { return ready_; }
  // The launch warmed its connection to the model API: the program is signed in, on the fakes.
  // (Not signed in, nothing is warmed.)
  bool warmedTheModelFake() {
    if (!signedIn_) return true;
    return testing::waitUntil([&] { return !api_.requestsTo("HEAD", "/").empty(); }, 20s);
  }
  long pid() const { return static_cast<long>(process_.processId()); }

  // The launch line, written 6 s after the sequence ended; the fakes answer meanwhile.
  std::optional<std::string> launchLine() {
    const std::filesystem::path log = home_ / "launch.log";
    std::string line;
    testing::waitUntil(
        [&] {
          std::ifstream in(log);
          return std::getline(in, line) && !line.empty();
        },
        40s);
    if (line.empty()) return std::nullopt;
    return line;
  }

 private:
  QTemporaryDir homeDir_;
  std::filesystem::path home_;
  testing::FakeMessagesApi api_;
  testing::FakeAccountService account_;
  testing::FakeRealtimeServer voice_;
  QProcess process_;
  bool signedIn_ = true;
  bool ready_ = false;
};

std::optional<long> markOf(const std::string& line, const std::string& label) {
  const std::string key = " " + label + "=";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::stol(line.substr(at + key.size()));
}

// Lets the fakes answer for `duration` without spinning: the bench's own processor time stays off
// the machine the program rests on.
void rest(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

// utime + stime of the process, in clock ticks (all its threads).
std::optional<long long> processorTicks(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3, utime field 14, stime field 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoll(field);
    if (n == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

void BM_WholeProgramLaunchSteps(benchmark::State& state) {
  if (auto reason = missingPeer()) {
    state.SkipWithError(reason->c_str());
    return;
  }
  std::map<std::string, long> longestSpan;  // "from→to" → the longest of the launches, ms
  for (auto _ : state) {
    Program program;
    std::optional<std::string> line = program.started() ? program.launchLine() : std::nullopt;
    if (!line || !program.warmedTheModelFake()) {
      state.SkipWithError(line ? "the program did not reach the fake model API" : "the program wrote no launch line");
      return;
    }
    long worst = 0;
    for (std::size_t i = 1; i < kSequenceMarks.size(); ++i) {
      const std::optional<long> from = markOf(*line, kSequenceMarks[i - 1]);
      const std::optional<long> to = markOf(*line, kSequenceMarks[i]);
      if (!from || !to) {
        state.SkipWithError(("no mark " + std::string(from ? kSequenceMarks[i] : kSequenceMarks[i - 1])).c_str());
        return;
      }
      const std::string name = std::string(kSequenceMarks[i - 1]) + ".." + kSequenceMarks[i];
      longestSpan[name] = std::max(longestSpan[name], *to - *from);
      worst = std::max(worst, *to - *from);
    }
    state.SetIterationTime(static_cast<double>(worst) / 1000.0);
  }
  for (const auto& [name, ms] : longestSpan) state.counters[name + "_ms"] = static_cast<double>(ms);
}
BENCHMARK(BM_WholeProgramLaunchSteps)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The resident memory of the process in MiB (VmRSS).
std::optional<double> residentMiB(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("VmRSS:")) continue;
    std::istringstream fields(line.substr(6));
    long kib = 0;
    if (fields >> kib) return static_cast<double>(kib) / 1024.0;
  }
  return std::nullopt;
}

// What the program is left showing for the rest: the state it launched in, or that state with
// its window closed again.
enum class Scene { nothing, signInOpen, walkthroughOpen, walkthroughClosed };

constexpr const char* kSignInTitle = "Set up Kestro";
constexpr const char* kWalkthroughTitle = "Welcome to Kestro";

void BM_WholeProgramIdleProcessorTime(benchmark::State& state) {
  if (auto reason = missingPeer()) {
    state.SkipWithError(reason->c_str());
    return;
  }
  const auto scene = static_cast<Scene>(state.range(0));
  const Shown shown = scene == Scene::signInOpen                                          ? Shown::signIn
                      : scene == Scene::walkthroughOpen || scene == Scene::walkthroughClosed ? Shown::walkthrough
                                                                                            : Shown::nothing;
  const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
  constexpr double kRestSeconds = 60;
  for (auto _ : state) {
    Program program(shown);
    // Settled: the launch line is written 6 s after the sequence; the launch's own work is done.
    if (!program.started() || !program.launchLine() || !program.warmedTheModelFake()) {
      state.SkipWithError("the program did not launch on the fakes");
      return;
    }
    testing::XDesktop desktop;
    const char* title = shown == Shown::signIn ? kSignInTitle : shown == Shown::walkthrough ? kWalkthroughTitle : nullptr;
    if (title) {
      std::optional<::Window> window;
      testing::waitUntil([&] { return (window = desktop.clientNamed(title)).has_value(); }, 30s);
      if (!window) {
        state.SkipWithError((std::string("no window \"") + title + "\" on the desktop").c_str());
        return;
      }
      if (scene == Scene::walkthroughClosed) {
        desktop.askToClose(*window);
        if (!testing::waitUntil([&] { return !desktop.clientNamed(title); }, 20s)) {
          state.SkipWithError("the walkthrough did not close");
          return;
        }
      }
    }
    rest(2s);
    const std::optional<long long> before = processorTicks(program.pid());
    const std::optional<double> resident = residentMiB(program.pid());
    rest(std::chrono::seconds(static_cast<int>(kRestSeconds)));
    const std::optional<long long> after = processorTicks(program.pid());
    if (!before || !after || !resident) {
      state.SkipWithError("the program ended while at rest");
      return;
    }
    if (title && scene != Scene::walkthroughClosed && !desktop.clientNamed(title)) {
      state.SkipWithError("the window closed during the rest");
      return;
    }
    const double seconds = static_cast<double>(*after - *before) / ticksPerSecond;
    state.counters["percent_of_a_core"] = 100.0 * seconds / kRestSeconds;
    state.counters["resident_MiB"] = *resident;
    // What the launch and its settling took before the rest (the reading's own check).
    state.counters["launch_processor_s"] = static_cast<double>(*before) / ticksPerSecond;
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_WholeProgramIdleProcessorTime)
    ->ArgName("scene")  // 0 nothing shown, 1 sign-in open, 2 walkthrough open, 3 walkthrough closed
    ->Arg(static_cast<int>(Scene::nothing))
    ->Arg(static_cast<int>(Scene::signInOpen))
    ->Arg(static_cast<int>(Scene::walkthroughOpen))
    ->Arg(static_cast<int>(Scene::walkthroughClosed))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// ---- Resident memory and where it goes ------------------------------------------------------
// The program's resident memory once settled (as the idle figures above: the launch line written,
// the model fake warmed, 2 s more), split by what holds it, from /proc/<pid>/smaps: the main
// malloc heap, the other threads' malloc arenas (glibc's 64 MiB-aligned heaps), thread stacks,
// other anonymous memory (large blocks malloc maps on their own, Qt's images), shared libraries,
// and other mapped files (fonts, models, caches). Scene 0: signed in, nothing shown (target
// ≤ 120 MiB); scene 1: a fresh start, the sign-in window shown.

namespace {

struct MemorySplit {
  double residentMiB = 0;
  double mainHeapMiB = 0;
  double arenasMiB = 0;
  double largestArenaMiB = 0;
  int arenas = 0;
  double stacksMiB = 0;
  double otherAnonymousMiB = 0;
  double largestAnonymousMiB = 0;
  double librariesMiB = 0;
  double otherFilesMiB = 0;
};

std::optional<MemorySplit> memorySplit(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  if (!in) return std::nullopt;
  struct Mapping {
    unsigned long long start = 0, end = 0;
    std::string perms, path;
    double rssMiB = 0;
  };
  std::vector<Mapping> maps;
  for (std::string line; std::getline(in, line);) {
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    if (dash != std::string::npos && space != std::string::npos && dash < space &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      Mapping m;
      m.start = std::stoull(line.substr(0, dash), nullptr, 16);
      m.end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
      std::istringstream fields(line.substr(space + 1));
      std::string offset, device, inode;
      fields >> m.perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, m.path);
      maps.push_back(std::move(m));
    } else if (line.starts_with("Rss:") && !maps.empty()) {
      maps.back().rssMiB = std::stod(line.substr(4)) / 1024.0;
    }
  }
  constexpr unsigned long long kArenaSize = 64ULL << 20;  // glibc's HEAP_MAX_SIZE on 64-bit
  MemorySplit split;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const Mapping& m = maps[i];
    split.residentMiB += m.rssMiB;
    if (m.path == "[heap]") {
      split.mainHeapMiB += m.rssMiB;
    } else if (m.path.empty() || m.path.starts_with("[stack")) {
      const bool guardBefore = i > 0 && maps[i - 1].end == m.start && maps[i - 1].perms.starts_with("---") &&
                               maps[i - 1].path.empty() && maps[i - 1].end - maps[i - 1].start <= (64ULL << 10);
      const bool reservedAfter = i + 1 < maps.size() && maps[i + 1].start == m.end && maps[i + 1].perms.starts_with("---");
      const unsigned long long reservedEnd = reservedAfter ? maps[i + 1].end : m.end;
      if (m.start % kArenaSize == 0 && reservedEnd - m.start == kArenaSize) {
        ++split.arenas;
        split.arenasMiB += m.rssMiB;
        split.largestArenaMiB = std::max(split.largestArenaMiB, m.rssMiB);
      } else if (guardBefore || m.path.starts_with("[stack")) {
        split.stacksMiB += m.rssMiB;
      } else {
        split.otherAnonymousMiB += m.rssMiB;
        split.largestAnonymousMiB = std::max(split.largestAnonymousMiB, m.rssMiB);
      }
    } else if (m.path.find(".so") != std::string::npos) {
      split.librariesMiB += m.rssMiB;
    } else {
      split.otherFilesMiB += m.rssMiB;
    }
  }
  return split;
}

void BM_WholeProgramResidentMemory(benchmark::State& state) {
  if (auto reason = missingPeer()) {
    state.SkipWithError(reason->c_str());
    return;
  }
  const Shown shown = state.range(0) == 0 ? Shown::nothing : Shown::signIn;
  for (auto _ : state) {
    Program program(shown);
    if (!program.started() || !program.launchLine() || !program.warmedTheModelFake()) {
      state.SkipWithError("the program did not launch on the fakes");
      return;
    }
    rest(2s);
    const std::optional<MemorySplit> split = memorySplit(program.pid());
    if (!split) {
      state.SkipWithError("the program ended");
      return;
    }
    state.counters["resident_MiB"] = split->residentMiB;
    state.counters["main_heap_MiB"] = split->mainHeapMiB;
    state.counters["arenas_MiB"] = split->arenasMiB;
    state.counters["arenas"] = split->arenas;
    state.counters["largest_arena_MiB"] = split->largestArenaMiB;
    state.counters["stacks_MiB"] = split->stacksMiB;
    state.counters["other_anonymous_MiB"] = split->otherAnonymousMiB;
    state.counters["largest_anonymous_MiB"] = split->largestAnonymousMiB;
    state.counters["libraries_MiB"] = split->librariesMiB;
    state.counters["other_files_MiB"] = split->otherFilesMiB;
    state.SetIterationTime(0.001);
  }
}
BENCHMARK(BM_WholeProgramResidentMemory)
    ->ArgName("scene")  // 0 signed in, nothing shown; 1 a fresh start, the sign-in window shown
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
