#include "app/testing/private_pulse_audio.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "app/testing/event_loop.h"
#include "core/fs/atomic_file.h"

namespace kestro::testing {

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

void restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

std::string tail(const std::filesystem::path& file) {
  std::string all = fs::readFile(file).value_or("");
  if (all.size() > 600) all = all.substr(all.size() - 600);
  return all;
}

// Waits for the process to exit, through a pid file descriptor: no polling.
bool waitForExit(pid_t pid, int milliseconds) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;  // already gone
  pollfd p{fd, POLLIN, 0};
  const int ready = poll(&p, 1, milliseconds);
  close(fd);
  return ready > 0;
}

}  // namespace

PrivatePulseAudio::PrivatePulseAudio(Options options) {
  previousServer_ = env("PULSE_SERVER");
  previousClientConfig_ = env("PULSE_CLIENTCONFIG");
  if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
    error_ = "pulseaudio is not installed";
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "kestro-pulse-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    error_ = "could not make a runtime folder for pulseaudio";
    return;
  }
  folder_ = pattern;
  std::filesystem::create_directories(folder_ / "config");
  // No client of this process may start a server of its own when ours is not there.
  std::ofstream(folder_ / "client.conf") << "autospawn = no\n";
  setenv("PULSE_CLIENTCONFIG", (folder_ / "client.conf").c_str(), 1);
  setenv("PULSE_SERVER", serverAddress().c_str(), 1);
  if (!startDaemon()) return;
  if (!pactl({QStringLiteral("info")})) {
    error_ = "the private pulseaudio did not answer: " + tail(folder_ / "pulse.log");
    stopDaemon();
    return;
  }
  if (options.monitorIsDefaultSource)
    pactl({QStringLiteral("set-default-source"), QString::fromLatin1(monitorName)});
  running_ = true;
}

PrivatePulseAudio::~PrivatePulseAudio() {
  stopDaemon();
  restore("PULSE_SERVER", previousServer_);
  restore("PULSE_CLIENTCONFIG", previousClientConfig_);
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

PrivatePulseAudio& PrivatePulseAudio::shared() {
  // Destroyed at exit, after every test: the daemon never outlives the test process.
  static PrivatePulseAudio server;
  return server;
}

std::string PrivatePulseAudio::serverAddress() const { return "unix:" + (folder_ / "native").string(); }

bool PrivatePulseAudio::startDaemon() {
  const std::string dir = folder_.string();
  // The daemon tells us it is ready over the service manager's notification protocol, so the
  // wait is for its word, not for a guess at its start-up time.
  const std::string notifyPath = dir + "/notify";
  const int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (notify < 0 || notifyPath.size() >= sizeof(address.sun_path)) {
    error_ = "no notification socket for pulseaudio";
    if (notify >= 0) close(notify);
    return false;
  }
  std::strncpy(address.sun_path, notifyPath.c_str(), sizeof(address.sun_path) - 1);
  if (bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    error_ = "no notification socket for pulseaudio";
    close(notify);
    return false;
  }

  std::vector<std::string> args = {
      "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
      "--log-target=file:" + dir + "/pulse.log",
      "-L", std::string("module-null-sink sink_name=") + sinkName + " sink_properties=device.description=KestroNull",
      "-L", "module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1"};
  // The daemon gets its own home and runtime folder, and no session bus.
  std::vector<std::string> environment = {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "XDG_CONFIG_HOME=" + dir + "/config",
                                          "PULSE_RUNTIME_PATH=" + dir + "/runtime", "PULSE_STATE_PATH=" + dir + "/state",
                                          "DBUS_SESSION_BUS_ADDRESS=disabled:", "NOTIFY_SOCKET=" + notifyPath};
  if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).toStdString();

  const pid_t child = fork();
  if (child < 0) {
    error_ = "could not run pulseaudio";
    close(notify);
    return false;
  }
  if (child == 0) {
    // The server dies with the test process, whatever way that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  pid_ = child;

  const int childFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  bool ready = false;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ready && !exited) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{notify, POLLIN, 0}, {childFd, POLLIN, 0}};
    if (poll(fds, childFd >= 0 ? 2 : 1, static_cast<int>(left.count())) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      char message[512];
      const ssize_t n = recv(notify, message, sizeof message - 1, 0);
      if (n > 0) ready = std::string(message, static_cast<std::size_t>(n)).find("READY=1") != std::string::npos;
    }
    if (childFd >= 0 && (fds[1].revents & POLLIN)) exited = true;
  }
  if (childFd >= 0) close(childFd);
  close(notify);
  if (!ready) {
    error_ = "pulseaudio did not start: " + tail(folder_ / "pulse.log");
    stopDaemon();
    return false;
  }
  return true;
}

void PrivatePulseAudio::stopDaemon() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!waitForExit(pid_, 5000)) kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  running_ = false;
}

std::optional<std::string> PrivatePulseAudio::pactl(const QStringList& args) const {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromStdString(serverAddress()));
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral("pactl"), args);
  if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return std::nullopt;
  return process.readAllStandardOutput().toStdString();
}

MonitorRecorder::MonitorRecorder() {
  ensureCoreApplication();
  process_ = new QProcess(this);
  connect(process_, &QProcess::readyReadStandardOutput, this, [this] { read(); });
  process_->start(QStringLiteral("parec"),
                  {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                   QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20"), QStringLiteral("-d"),
                   QString::fromLatin1(PrivatePulseAudio::monitorName)});
  process_->waitForStarted(5000);
}

MonitorRecorder::~MonitorRecorder() {
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(5000);
  }
}

bool MonitorRecorder::isRecording() const { return process_->state() == QProcess::Running; }

void MonitorRecorder::clear() {
  peak_ = 0;
  loud_ = 0;
  samples_ = 0;
  firstLoud_.reset();
  lastLoud_ = 0;
}

double MonitorRecorder::loudSpanSeconds() const {
  if (!firstLoud_) return 0;
  return static_cast<double>(lastLoud_ - *firstLoud_) / 16000.0;
}

double MonitorRecorder::quietSeconds() const {
  if (!firstLoud_) return 0;
  return static_cast<double>(samples_ - lastLoud_) / 16000.0;
}

void MonitorRecorder::read() {
  pending_ += process_->readAllStandardOutput();
  const qsizetype whole = pending_.size() - pending_.size() % 2;
  for (qsizetype i = 0; i < whole; i += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(pending_[i]) |
                                                  (static_cast<unsigned char>(pending_[i + 1]) << 8));
    const double level = std::abs(static_cast<double>(sample)) / 32768.0;
    peak_ = std::max(peak_, level);
    if (level > 0.01) {
      ++loud_;
      if (!firstLoud_) firstLoud_ = samples_;
      lastLoud_ = samples_;
    }
    ++samples_;
  }
  pending_.remove(0, whole);
}

}  // namespace kestro::testing
