// The whole program, the release binary as a user runs it: signed in (an account session and own
// keys in the keyring), the walkthrough finished, the model API, the account service and the
// realtime speech API faked on 127.0.0.1, its microphone the private sound server's silent sink.
// - The start-up sequence: the longest stretch between two of its timing marks in the launch
//   line it writes ("didFinishLaunching" … "didFinishLaunching-end"); every step lies inside one
//   stretch, so none takes longer. Five launches; target 200 ms.
// - Its processor time (user + system, all threads, from /proc/<pid>/stat) over 60 s of rest
//   once the launch has settled, in six states: nothing shown (target 0 %, well under 1 %);
//   the sign-in window open, not signed in yet (its dust backdrop moving: target 5 %); the
//   walkthrough open, signed in but not through it (target 5 %); nothing shown again after
//   the walkthrough was opened and closed (target 0 %); the walkthrough's wake page covered by
//   a maximised window (target 0 %); and nothing shown after the walkthrough's swarm was shown
//   and the walkthrough closed (target 0 %). One iteration each whose manual time is the
//   processor time used; the counter percent_of_a_core is the figure, resident_MiB the
//   resident memory at the start of the rest (target: near the 30 MiB of a plain launch).
//   With it, how often the threads woke (measureRest): with nothing shown the main thread,
//   which runs every timer of Kestro's own, should not wake at all.
// - Each page of the walkthrough, 20 s each in one run (target 5 % for any page); with
//   KESTRO_BENCH_SNAPSHOT_DIR set, a picture of each page is saved there.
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
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSslCertificate>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "app/testing/private_pulse_audio.h"
#include "app/testing/say_aloud.h"
#include "core/account/managed_session.h"
#include "core/fs/atomic_file.h"
#include "platform/secret_store.h"

// Last: Xlib's macros (None, Status, KeyPress…) would break the headers above.
#include "app/testing/desktop_test_support.h"
#include "app/testing/x11_input.h"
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
  // `ownRealtimeKey` false: no OpenAI key of the user's, so live conversations are minted
  // through the account service.
  explicit Program(Shown shown = Shown::nothing, bool ownRealtimeKey = true,
                   const std::function<void(Program&)>& beforeLaunch = {})
      : signedIn_(shown != Shown::signIn) {
    home_ = std::filesystem::path(homeDir_.path().toStdString());
    auto secrets = platform::makeSecretServiceStore();
    KeychainStore keychain(*secrets);
    const auto tokens = account_.issueSession("u1");  // one the account service still takes
    const ManagedSession session{tokens.accessToken, tokens.refreshToken, "u1", "ann@example.com",
                                 std::chrono::system_clock::now() + std::chrono::hours(24 * 365)};
    // The keyring outlives a run: a session left by the last one is taken away when not wanted.
    if (!signedIn_) keychain.remove(KeychainStore::Slot::kestroSession);
    if (!ownRealtimeKey) keychain.remove(KeychainStore::Slot::brain);
    ready_ = (!signedIn_ || keychain.save(KeychainStore::Slot::kestroSession, *session.encodeKeychainString())) &&
             keychain.save(KeychainStore::Slot::claudeBrain, "sk-ant-test-key") &&
             (!ownRealtimeKey || keychain.save(KeychainStore::Slot::brain, "sk-rt-test-key"));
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
    if (beforeLaunch) beforeLaunch(*this);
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
  testing::FakeMessagesApi& api() { return api_; }
  testing::FakeAccountService& account() { return account_; }
  testing::FakeRealtimeServer& voice() { return voice_; }
  // The launch warmed its connection to the model API: the program is signed in, on the fakes.
  // (Not signed in, nothing is warmed.)
  bool warmedTheModelFake() {
    if (!signedIn_) return true;
    return testing::waitUntil([&] { return !api_.requestsTo("HEAD", "/").empty(); }, 20s);
  }
  long pid() const { return static_cast<long>(process_.processId()); }

  // Asks the program to quit (SIGTERM, which takes the same way out as the menu's Quit) and
  // answers how long it took to be gone; none when it was still there after 20 s.
  std::optional<std::chrono::duration<double>> quit() {
    QEventLoop loop;
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20s, &loop, &QEventLoop::quit);
    const auto asked = std::chrono::steady_clock::now();
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (process_.state() != QProcess::NotRunning) loop.exec();
    if (process_.state() != QProcess::NotRunning) return std::nullopt;
    return std::chrono::steady_clock::now() - asked;
  }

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

// ---- Quitting ----------------------------------------------------------------------------------
// The time from asking the settled program to quit, nothing shown and nothing running, to the
// process being gone (target 0.1 s): five launches; slowest_ms beside the mean.

void BM_WholeProgramQuit(benchmark::State& state) {
  if (auto reason = missingPeer()) {
    state.SkipWithError(reason->c_str());
    return;
  }
  double slowest = 0;
  for (auto _ : state) {
    Program program;
    if (!program.started() || !program.launchLine() || !program.warmedTheModelFake()) {
      state.SkipWithError("the program did not launch on the fakes");
      return;
    }
    rest(2s);
    const auto took = program.quit();
    if (!took) {
      state.SkipWithError("the program did not quit within 20 s");
      return;
    }
    slowest = std::max(slowest, took->count());
    state.SetIterationTime(took->count());
  }
  state.counters["slowest_ms"] = slowest * 1000;
}
BENCHMARK(BM_WholeProgramQuit)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// The context switches (voluntary and not) of each thread of the process, by thread id, with the
// thread's name: a thread that waits in its event loop and is woken (by a timer, an event on one
// of its descriptors, a message from another thread) counts at least one each time. The main
// thread runs every timer of Kestro's own (the scheduler's, the animations'), so with nothing
// shown its count is the number of times anything at all woke it: none means no timer of
// Kestro's fired.
std::map<long, std::pair<std::string, long long>> threadSwitches(long pid) {
  std::map<long, std::pair<std::string, long long>> out;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const long tid = std::stol(task.path().filename().string());
    std::ifstream status(task.path() / "status");
    std::string line, name;
    long long switches = -1;
    while (std::getline(status, line)) {
      if (line.starts_with("Name:")) name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
        switches = std::max(switches, 0LL) + std::stoll(line.substr(line.find(':') + 1));
    }
    if (switches >= 0) out[tid] = {name, switches};
  }
  return out;
}

// The process's processor time and its threads' wake-ups over a rest of `seconds`, as counters:
// percent_of_a_core (and x_server_percent_of_a_core beside it); main_thread_wakeups_per_s and
// other_threads_wakeups_per_s; and, for the other threads of each name woken at least once in
// five seconds, wakeups_per_s:<the name> (all of them) and threads:<the name> (how many).
// Answers the processor seconds, none when the program ended meanwhile.
std::optional<double> measureRest(long pid, double seconds, benchmark::State& state, const std::string& prefix = "") {
  const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
  // What the X server spends meanwhile (drawing the program's windows, cutting their shapes),
  // where with_x11_session.sh names it.
  const long server = qEnvironmentVariableIntValue("KESTRO_X11_SERVER_PID");
  const std::optional<long long> serverBefore = server > 0 ? processorTicks(server) : std::nullopt;
  const std::optional<long long> before = processorTicks(pid);
  const auto switchesBefore = threadSwitches(pid);
  rest(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
  const std::optional<long long> after = processorTicks(pid);
  const std::optional<long long> serverAfter = server > 0 ? processorTicks(server) : std::nullopt;
  const auto switchesAfter = threadSwitches(pid);
  if (!before || !after) return std::nullopt;
  const double used = static_cast<double>(*after - *before) / ticksPerSecond;
  state.counters[prefix + "percent_of_a_core"] = 100.0 * used / seconds;
  if (serverBefore && serverAfter)
    state.counters[prefix + "x_server_percent_of_a_core"] =
        100.0 * static_cast<double>(*serverAfter - *serverBefore) / ticksPerSecond / seconds;
  double others = 0;
  std::map<std::string, double> byName;
  std::map<std::string, int> threadsByName;
  for (const auto& [tid, entry] : switchesAfter) {
    const auto was = switchesBefore.find(tid);
    const long long from = was == switchesBefore.end() ? 0 : was->second.second;
    const double perSecond = static_cast<double>(entry.second - from) / seconds;
    if (tid == pid) {
      state.counters[prefix + "main_thread_wakeups_per_s"] = perSecond;
      continue;
    }
    others += perSecond;
    byName[entry.first] += perSecond;
    ++threadsByName[entry.first];
  }
  state.counters[prefix + "other_threads_wakeups_per_s"] = others;
  if (prefix.empty())
    for (const auto& [name, perSecond] : byName)
      if (perSecond >= 0.2) {
        state.counters["wakeups_per_s:" + name] = perSecond;
        state.counters["threads:" + name] = threadsByName[name];
      }
  return used;
}

// What the program is left showing for the rest: the state it launched in, or that state with
// its window closed again, or a walkthrough page covered or gone.
enum class Scene {
  nothing,             // signed in, through the walkthrough: only the tray
  signInOpen,          // the sign-in window, its backdrop moving
  walkthroughOpen,     // the walkthrough's first page
  walkthroughClosed,   // the walkthrough opened and closed again
  walkthroughCovered,  // the walkthrough's wake page (its keys breathing), under a maximised window kept above
  afterSwarm,          // the walkthrough closed after its swarm was shown (its draw demo)
};

constexpr const char* kSignInTitle = "Set up Kestro";
constexpr const char* kWalkthroughTitle = "Welcome to Kestro";

// The walkthrough on the private desktop, walked as a user clicks it.
class Walkthrough {
 public:
  // Where the walkthrough's buttons are, from its window's top-left corner.
  static constexpr QPoint kRightButton{455, 532};
  static constexpr QPoint kShowMe{260, 378};
  // Its pages from the first, as the footer's right-hand button walks them signed in (the
  // sign-in page passed by); the last one's button finishes it.
  static constexpr std::array<const char*, 14> kPages = {
      "welcome", "microphone", "speech", "accessibility", "screen-recording", "location", "wake",
      "hello",   "interrupt",  "type",   "draw",          "settings-tour",    "first-asks", "done"};

  Walkthrough(testing::XDesktop& desktop, long pid) : desktop_(desktop), pid_(pid) {}

  std::optional<QRect> frame() {
    const std::optional<::Window> client = desktop_.clientNamed(kWalkthroughTitle);
    if (!client) return std::nullopt;
    for (const testing::XWindowInfo& w : desktop_.windowsOf(pid_))
      if (w.id == *client && w.viewable) return w.frame;
    return std::nullopt;
  }
  QImage picture() {
    const std::optional<QRect> at = frame();
    if (!at) return {};
    return QGuiApplication::primaryScreen()->grabWindow(0, at->x(), at->y(), at->width(), at->height()).toImage();
  }
  // Clicks a point of the window and waits for its picture to change.
  bool click(QPoint inWindow) {
    const std::optional<QRect> at = frame();
    if (!at) return false;
    const QImage before = picture();
    input_.click(at->x() + inWindow.x(), at->y() + inWindow.y());
    return testing::waitUntil([&] { return picture() != before; }, 10s);
  }
  // To the next page; then lets it settle.
  bool next() {
    if (!click(kRightButton)) return false;
    rest(1s);
    return true;
  }
  // Walks on from the first page to the named one.
  bool walkTo(const std::string& page) {
    for (const char* name : kPages) {
      if (name == page) return true;
      if (!next()) return false;
    }
    return false;
  }

 private:
  testing::XDesktop& desktop_;
  long pid_;
  testing::XTestInput input_;
};

// A window of another program over the whole work area, kept above as the walkthrough is (so it
// covers it): a maximised window of the user's.
class CoveringWindow {
 public:
  CoveringWindow() : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    const int screen = DefaultScreen(d_);
    w_ = XCreateSimpleWindow(d_, RootWindow(d_, screen), 0, 0, static_cast<unsigned>(DisplayWidth(d_, screen)),
                             static_cast<unsigned>(DisplayHeight(d_, screen)), 0, 0, 0x303030);
    const Atom state = XInternAtom(d_, "_NET_WM_STATE", False);
    Atom states[] = {XInternAtom(d_, "_NET_WM_STATE_ABOVE", False),
                     XInternAtom(d_, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                     XInternAtom(d_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    XChangeProperty(d_, w_, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states), 3);
    XStoreName(d_, w_, "cover");
    XMapRaised(d_, w_);
    XSync(d_, False);
  }
  ~CoveringWindow() {
    if (!d_) return;
    if (w_) XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  bool isOpen() const { return w_ != 0; }

 private:
  Display* d_;
  ::Window w_ = 0;
};

void BM_WholeProgramIdleProcessorTime(benchmark::State& state) {
  if (auto reason = missingPeer()) {
    state.SkipWithError(reason->c_str());
    return;
  }
  const auto scene = static_cast<Scene>(state.range(0));
  const Shown shown = scene == Scene::nothing ? Shown::nothing : scene == Scene::signInOpen ? Shown::signIn : Shown::walkthrough;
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
    std::optional<::Window> window;
    if (title) {
      testing::waitUntil([&] { return (window = desktop.clientNamed(title)).has_value(); }, 30s);
      if (!window) {
        state.SkipWithError((std::string("no window \"") + title + "\" on the desktop").c_str());
        return;
      }
      rest(1s);
    }
    Walkthrough walkthrough(desktop, program.pid());
    std::optional<CoveringWindow> cover;
    if (scene == Scene::walkthroughCovered) {
      if (!walkthrough.walkTo("wake")) {
        state.SkipWithError("the walkthrough did not reach its wake page");
        return;
      }
      cover.emplace();
      if (!cover->isOpen()) {
        state.SkipWithError("no covering window");
        return;
      }
    }
    if (scene == Scene::afterSwarm) {
      // The draw demo's swarm: its overlay, the size of the screen, comes and goes.
      auto overlay = [&] {
        const QSize screen = QGuiApplication::primaryScreen()->size();
        for (const testing::XWindowInfo& w : desktop.windowsOf(program.pid()))
          if (w.viewable && w.frame.size() == screen) return true;
        return false;
      };
      if (!walkthrough.walkTo("draw") || !walkthrough.click(Walkthrough::kShowMe) ||
          !testing::waitUntil(overlay, 20s)) {
        state.SkipWithError("the walkthrough's draw demo showed no swarm");
        return;
      }
      if (!testing::waitUntil([&] { return !overlay(); }, 60s)) {
        state.SkipWithError("the swarm did not go");
        return;
      }
    }
    if (scene == Scene::walkthroughClosed || scene == Scene::afterSwarm) {
      desktop.askToClose(*window);
      if (!testing::waitUntil([&] { return !desktop.clientNamed(title); }, 20s)) {
        state.SkipWithError("the walkthrough did not close");
        return;
      }
    }
    rest(2s);
    const std::optional<double> resident = residentMiB(program.pid());
    const std::optional<double> used = measureRest(program.pid(), kRestSeconds, state);
    if (!used || !resident) {
      state.SkipWithError("the program ended while at rest");
      return;
    }
    const bool shownStill = scene == Scene::signInOpen || scene == Scene::walkthroughOpen || scene == Scene::walkthroughCovered;
    if (shownStill && !desktop.clientNamed(title)) {
      state.SkipWithError("the window closed during the rest");
      return;
    }
    state.counters["resident_MiB"] = *resident;
    state.SetIterationTime(*used);
  }
}
BENCHMARK(BM_WholeProgramIdleProcessorTime)
    ->ArgName("scene")  // 0 nothing shown, 1 sign-in open, 2 walkthrough open, 3 walkthrough closed,
                        // 4 walkthrough covered, 5 nothing shown after the swarm
    ->DenseRange(static_cast<int>(Scene::nothing), static_cast<int>(Scene::afterSwarm))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each page of the walkthrough in turn, 20 s each, in one run of the program: <page>:percent_of_a_core
// and the page's wake-ups.
void BM_WholeProgramWalkthroughPages(benchmark::State& state) {
  if (auto reason = missingPeer()) {
    state.SkipWithError(reason->c_str());
    return;
  }
  constexpr double kPageSeconds = 20;
  for (auto _ : state) {
    Program program(Shown::walkthrough);
    if (!program.started() || !program.launchLine() || !program.warmedTheModelFake()) {
      state.SkipWithError("the program did not launch on the fakes");
      return;
    }
    testing::XDesktop desktop;
    Walkthrough walkthrough(desktop, program.pid());
    if (!testing::waitUntil([&] { return walkthrough.frame().has_value(); }, 30s)) {
      state.SkipWithError("no walkthrough on the desktop");
      return;
    }
    rest(1s);
    // Pictures of the pages, to look at, where KESTRO_BENCH_SNAPSHOT_DIR names a folder.
    const QString pictures = qEnvironmentVariable("KESTRO_BENCH_SNAPSHOT_DIR");
    if (!pictures.isEmpty()) QDir().mkpath(pictures);
    double total = 0;
    for (std::size_t page = 0; page < Walkthrough::kPages.size(); ++page) {
      const std::string name = Walkthrough::kPages[page];
      if (!pictures.isEmpty())
        walkthrough.picture().save(pictures + "/walkthrough-" + QString::number(page) + "-" + QString::fromStdString(name) + ".png");
      const std::optional<double> used = measureRest(program.pid(), kPageSeconds, state, name + ":");
      if (!used) {
        state.SkipWithError(("the program ended on the page " + name).c_str());
        return;
      }
      total += *used;
      if (page + 1 < Walkthrough::kPages.size() && !walkthrough.next()) {
        state.SkipWithError(("the walkthrough did not go on from the page " + name).c_str());
        return;
      }
    }
    state.SetIterationTime(total);
  }
}
BENCHMARK(BM_WholeProgramWalkthroughPages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Wake-ups with nothing shown, after something was ---------------------------------------
// How often the main thread wakes once nothing is shown any more (target: only the timers the
// program names: the 2 s presentation reconciler and the 30 s key-tap watchdog, so about 0.53 a
// second), and the processor time meanwhile, over 60 s, after: Settings was opened on the
// permission list (General) and closed; a live conversation was held (a typed ask answered
// aloud) and put away; the walkthrough was walked to its end; two such conversations were held
// one after the other (every thread the two left behind shows in wakeups_per_s:<name>, each
// audio output's included). With a tray (trayer) for the menu.

// What was shown before the rest.
enum class Before {
  settingsOpenedAndClosed,
  aSession,
  theWalkthrough,
  twoSessions,
};

void BM_WholeProgramWakeupsAfterShowing(benchmark::State& state) {
  if (auto reason = missingPeer()) {
    state.SkipWithError(reason->c_str());
    return;
  }
  if (!testing::DesktopTray::installed()) {
    state.SkipWithError("trayer is not installed");
    return;
  }
  const auto before = static_cast<Before>(state.range(0));
  constexpr double kRestSeconds = 60;
  for (auto _ : state) {
    testing::DesktopTray tray;
    tray.start();
    Program program(before == Before::theWalkthrough ? Shown::walkthrough : Shown::nothing);
    if (!program.started() || !program.launchLine() || !program.warmedTheModelFake()) {
      state.SkipWithError("the program did not launch on the fakes");
      return;
    }
    testing::XDesktop desktop;
    testing::XTestInput input;
    testing::TrayMenu menu(desktop, program.pid(), input);
    if (!testing::waitUntil([&] { return testing::trayIconOf(desktop, program.pid()).has_value(); }, 30s)) {
      state.SkipWithError("no tray icon");
      return;
    }
    switch (before) {
      case Before::settingsOpenedAndClosed: {
        const char* title = "Kestro Settings";
        std::optional<::Window> window;
        if (!menu.choose(2) || !testing::waitUntil([&] { return (window = desktop.clientNamed(title)).has_value(); }, 30s)) {
          state.SkipWithError("Settings did not open");
          return;
        }
        rest(1s);
        std::optional<QRect> frame;
        for (const testing::XWindowInfo& w : desktop.windowsOf(program.pid()))
          if (w.id == *window) frame = w.frame;
        if (frame) input.click(frame->left() + 100, frame->top() + 255);  // General, the permission list
        rest(5s);
        desktop.askToClose(*window);
        if (!testing::waitUntil([&] { return !desktop.clientNamed(title); }, 20s)) {
          state.SkipWithError("Settings did not close");
          return;
        }
        break;
      }
      case Before::aSession:
      case Before::twoSessions: {
        // A live conversation (double tap of Ctrl), a typed ask answered aloud, then "Hide panel";
        // once, or twice over.
        testing::FakeRealtimeServer& voice = program.voice();
        voice.setAutoReply(true);
        const int conversations = before == Before::twoSessions ? 2 : 1;
        for (int held = 0; held < conversations; ++held) {
          const std::size_t updates = voice.countAll("session.update");
          const std::size_t asks = voice.countAll("response.create");
          const bool started = testing::askUntil(
              [&] {
                input.tap(XK_Control_L);
                rest(120ms);
                input.tap(XK_Control_L);
              },
              [&] { return voice.countAll("session.update") > updates; }, 40s, 10s);
          if (!started) {
            state.SkipWithError("no live conversation started");
            return;
          }
          const std::size_t conversation = voice.connectionCount() - 1;
          rest(1s);
          input.typeText("hello", [] { rest(15ms); });
          input.tap(XK_Return);
          if (!testing::waitUntil([&] { return voice.countAll("response.create") > asks; }, 20s)) {
            state.SkipWithError("the typed ask did not reach the conversation");
            return;
          }
          rest(3s);  // the answer plays
          if (!menu.choose(1) ||
              !testing::waitUntil([&] { return voice.connection(conversation).ended; }, 20s)) {
            state.SkipWithError("the conversation was not put away");
            return;
          }
          rest(2s);
        }
        break;
      }
      case Before::theWalkthrough: {
        Walkthrough walkthrough(desktop, program.pid());
        if (!testing::waitUntil([&] { return walkthrough.frame().has_value(); }, 30s)) {
          state.SkipWithError("no walkthrough on the desktop");
          return;
        }
        rest(1s);
        if (!walkthrough.walkTo("done") || !walkthrough.click(Walkthrough::kRightButton) ||
            !testing::waitUntil([&] { return !desktop.clientNamed(kWalkthroughTitle); }, 20s)) {
          state.SkipWithError("the walkthrough was not walked to its end");
          return;
        }
        break;
      }
    }
    rest(3s);
    const std::optional<double> used = measureRest(program.pid(), kRestSeconds, state);
    if (!used) {
      state.SkipWithError("the program ended while at rest");
      return;
    }
    state.SetIterationTime(*used);
  }
}
BENCHMARK(BM_WholeProgramWakeupsAfterShowing)
    ->ArgName("before")  // 0 Settings opened and closed, 1 a live conversation, 2 the walkthrough,
                         // 3 two live conversations one after the other
    ->DenseRange(static_cast<int>(Before::settingsOpenedAndClosed), static_cast<int>(Before::twoSessions))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- The cloud shown ---------------------------------------------------------------------------
// The notch panel's cloud once it has woken and settled, as a user leaves it up: scene 0, shown with
// the tray's "Show panel" and no session, for 60 s; scene 1, in a live conversation (a double tap of
// Alt, the realtime model faked, the microphone silent), for 20 s, as a silent session ends after
// 30 s. Target 5 % of a core for the program (percent_of_a_core).
// Beside it, at the same time on the same desktop, the yardstick: reference_animation, a plain
// widget of the panel's size repainting at the cloud's frame rate (frames_per_s, read from how
// often the program's main thread wakes before the yardstick starts), whose share is
// reference_percent_of_a_core; cloud_over_reference is the ratio of the two, which holds on a
// busy machine where the shares themselves do not. x_server_percent_of_a_core is the X server's,
// drawing both. With KESTRO_BENCH_SNAPSHOT_DIR set, a picture of the panel is saved there
// (cloud-<scene>.png) to look at.

// The notch panel of the program, while it shows.
std::optional<testing::XWindowInfo> panelOf(testing::XDesktop& desktop, long pid) {
  for (const testing::XWindowInfo& w : desktop.windowsOf(pid))
    if (w.viewable && w.frame.width() == 516 && w.frame.height() >= 300) return w;
  return std::nullopt;
}

void doubleTap(testing::XTestInput& input, KeySym key) {
  input.tap(key);
  testing::processEventsFor(120ms);
  input.tap(key);
}

// How often the process's main thread wakes a second, over `window`.
double mainThreadWakeups(long pid, std::chrono::milliseconds window) {
  const auto before = threadSwitches(pid);
  rest(window);
  const auto after = threadSwitches(pid);
  if (!before.contains(pid) || !after.contains(pid)) return 0;
  return static_cast<double>(after.at(pid).second - before.at(pid).second) /
         std::chrono::duration<double>(window).count();
}

// The yardstick window (bench/reference_animation), in the screen's bottom-left corner, clear of
// the panel at the top; ended with the bench.
class ReferenceAnimation {
 public:
  ~ReferenceAnimation() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }
  bool start(testing::XDesktop& desktop, QSize size, int framesPerSecond) {
    const int screenHeight = QGuiApplication::primaryScreen()->size().height();
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/reference_animation"),
                   {QString::number(size.width()), QString::number(size.height()), QString::number(framesPerSecond),
                    QStringLiteral("0"), QString::number(screenHeight - size.height())});
    if (!process_.waitForStarted(10000)) return false;
    return testing::waitUntil(
        [&] {
          for (const testing::XWindowInfo& w : desktop.windowsOf(pid()))
            if (w.viewable && w.frame.size() == size) return true;
          return false;
        },
        20s);
  }
  long pid() const { return static_cast<long>(process_.processId()); }

 private:
  QProcess process_;
};

void BM_WholeProgramCloudShown(benchmark::State& state) {
  if (auto reason = missingPeer()) {
    state.SkipWithError(reason->c_str());
    return;
  }
  if (!testing::DesktopTray::installed()) {
    state.SkipWithError("trayer is not installed (the tray's Show panel)");
    return;
  }
  const bool inConversation = state.range(0) == 1;
  const double restSeconds = inConversation ? 20 : 60;
  for (auto _ : state) {
    testing::DesktopTray tray;
    tray.start();
    if (!testing::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20s)) {
      state.SkipWithError("trayer did not take the tray");
      return;
    }
    Program program;
    if (!program.started() || !program.launchLine() || !program.warmedTheModelFake()) {
      state.SkipWithError("the program did not launch on the fakes");
      return;
    }
    const long pid = program.pid();
    testing::XDesktop desktop;
    testing::XTestInput input;
    if (!testing::waitUntil([&] { return testing::trayIconOf(desktop, pid).has_value(); }, 30s)) {
      state.SkipWithError("no tray icon");
      return;
    }
    const bool shown =
        inConversation
            ? testing::askUntil([&] { doubleTap(input, XK_Alt_L); },
                                [&] { return panelOf(desktop, pid) && program.voice().countAll("session.update") >= 1; },
                                40s, 10s)
            : testing::TrayMenu(desktop, pid, input).choose(1) &&
                  testing::waitUntil([&] { return panelOf(desktop, pid).has_value(); }, 20s);
    if (!shown) {
      state.SkipWithError(inConversation ? "no live conversation" : "Show panel showed no panel");
      return;
    }
    rest(3s);  // woken out of the notch and settled
    const QString pictures = qEnvironmentVariable("KESTRO_BENCH_SNAPSHOT_DIR");
    if (const auto panel = panelOf(desktop, pid); panel && !pictures.isEmpty()) {
      QDir().mkpath(pictures);
      QGuiApplication::primaryScreen()
          ->grabWindow(0, panel->frame.x(), panel->frame.y(), panel->frame.width(), panel->frame.height())
          .save(pictures + QStringLiteral("/cloud-%1.png").arg(state.range(0)));
    }
    const std::optional<testing::XWindowInfo> panel = panelOf(desktop, pid);
    const double framesPerSecond = std::clamp(std::round(mainThreadWakeups(pid, 2s)), 1.0, 60.0);
    ReferenceAnimation reference;
    if (!panel || !reference.start(desktop, panel->frame.size(), static_cast<int>(framesPerSecond))) {
      state.SkipWithError("the reference animation did not show");
      return;
    }
    rest(2s);
    const std::optional<double> resident = residentMiB(pid);
    const std::optional<long long> referenceBefore = processorTicks(reference.pid());
    const std::optional<double> used = measureRest(pid, restSeconds, state);
    const std::optional<long long> referenceAfter = processorTicks(reference.pid());
    if (!used || !resident) {
      state.SkipWithError("the program ended while at rest");
      return;
    }
    if (!panelOf(desktop, pid)) {
      state.SkipWithError("the panel went away during the rest");
      return;
    }
    if (!referenceBefore || !referenceAfter) {
      state.SkipWithError("the reference animation ended while at rest");
      return;
    }
    const double referencePercent = 100.0 * static_cast<double>(*referenceAfter - *referenceBefore) /
                                    static_cast<double>(sysconf(_SC_CLK_TCK)) / restSeconds;
    state.counters["frames_per_s"] = framesPerSecond;
    state.counters["reference_percent_of_a_core"] = referencePercent;
    if (referencePercent > 0)
      state.counters["cloud_over_reference"] = state.counters["percent_of_a_core"].value / referencePercent;
    state.counters["resident_MiB"] = *resident;
    state.SetIterationTime(*used);
  }
}
BENCHMARK(BM_WholeProgramCloudShown)
    ->ArgName("scene")  // 0 "Show panel" without a session, 1 in a live conversation
    ->Arg(0)
    ->Arg(1)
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

// The resident memory around a spoken command, signed in: the account has used up its realtime
// voice, so a double tap of Alt falls back to the free on-device voice, whose recogniser loads as
// the session starts to listen; "what time is it" is said into the microphone and reaches the
// model. signed_in_MiB before, after_command_MiB once the command reached the model, and
// ten_minutes_after_MiB ten minutes after it (target ≤ 120 MiB), the session having ended on its
// own meanwhile. Real time throughout: about twelve minutes.
void BM_WholeProgramMemoryAfterASpokenCommand(benchmark::State& state) {
  if (auto reason = missingPeer()) {
    state.SkipWithError(reason->c_str());
    return;
  }
  for (auto _ : state) {
    Program program(Shown::nothing, /*ownRealtimeKey=*/false, [](Program& p) {
      for (int i = 0; i < 10; ++i)
        p.account().scriptNext("POST", "/api/voice/realtime",
                               testing::FakeAccountService::refusal(429, "voice_quota_exceeded"));
      p.api().queueMessages(testing::FakeMessagesApi::streamed(
          testing::SseScript().messageStart().textBlock(0, {"It is noon."}).end()));
    });
    if (!program.started() || !program.launchLine() || !program.warmedTheModelFake()) {
      state.SkipWithError("the program did not launch on the fakes");
      return;
    }
    const long pid = program.pid();
    rest(2s);
    const std::optional<double> signedIn = residentMiB(pid);
    testing::XDesktop desktop;
    testing::XTestInput input;
    if (!testing::askUntil([&] { doubleTap(input, XK_Alt_L); },
                           [&] { return program.account().requestCount("/api/voice/realtime") >= 1 && panelOf(desktop, pid); },
                           40s, 10s)) {
      state.SkipWithError("no session started");
      return;
    }
    // As a user would: the command once the on-device voice has said why it answers. The ear on
    // the sink comes once the session has begun, so that Kestro still counts nobody else recording
    // and takes the echo of its own voice out of what it hears.
    rest(1500ms);
    {
      testing::MonitorRecorder ear;
      const bool saidWhy = testing::waitUntil([&] { return ear.loudSamples() > 0 && ear.quietSeconds() > 1.0; }, 30s);
      if (!saidWhy) {
        state.SkipWithError("the on-device voice did not say why it answers");
        return;
      }
    }
    const std::size_t asksBefore = program.api().messageRequests().size();
    // The command as the recogniser heard it: through the echo canceller, on this loopback, flite's
    // words may come back as other words, and any of them make the spoken command this measures.
    const auto heard = [&] { return program.api().messageRequests().size() > asksBefore; };
    if (!testing::say("what time is it") || !testing::waitUntil(heard, 30s)) {
      state.SkipWithError("the spoken command did not reach the model");
      return;
    }
    const auto spoken = std::chrono::steady_clock::now();
    rest(3s);
    const std::optional<double> afterCommand = residentMiB(pid);
    testing::waitUntil([&] { return !panelOf(desktop, pid); }, 5min);
    rest(std::chrono::duration_cast<std::chrono::milliseconds>(spoken + 10min - std::chrono::steady_clock::now()));
    const std::optional<double> later = residentMiB(pid);
    if (!signedIn || !afterCommand || !later) {
      state.SkipWithError("the program ended");
      return;
    }
    state.counters["signed_in_MiB"] = *signedIn;
    state.counters["after_command_MiB"] = *afterCommand;
    state.counters["ten_minutes_after_MiB"] = *later;
    state.counters["session_ended"] = panelOf(desktop, pid) ? 0 : 1;
    state.SetIterationTime(0.001);
  }
}
BENCHMARK(BM_WholeProgramMemoryAfterASpokenCommand)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
