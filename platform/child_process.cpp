#include "platform/child_process.h"
#include "platform/process_tree.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace kestro::platform {

namespace {

std::string systemText(int error) { return std::strerror(error); }

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Blocks SIGPIPE on this thread for the life of the guard; a SIGPIPE raised meanwhile by a write
// of ours is taken off the pending set before the old mask returns.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  void consumeRaised() {
    if (wasPending_) return;
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ~SigpipeGuard() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
};

}  // namespace

namespace {

// A process whose main thread has ended shows as a zombie while its other threads still wind
// down, holding its open files (a pipe's end of output comes only after the last of them).
bool anyThreadRuns(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return false;
  bool runs = false;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) continue;
    const char state = line[close + 2];
    if (state != 'Z' && state != 'X') {
      runs = true;
      break;
    }
  }
  ::closedir(dir);
  return runs;
}

}  // namespace

bool processGroupAlive(pid_t group) {
  if (group <= 0) return false;
  if (::kill(-group, 0) != 0 && errno == ESRCH) return false;
  // The group exists, but perhaps only as zombies that nobody reaps (orphans of a container
  // whose first process does not reap): look for a member that still runs.
  const std::vector<ProcessEntry> table = processTable();
  if (table.empty()) return true;  // /proc unreadable: the group's own answer stands
  for (const ProcessEntry& entry : table)
    if (entry.group == group && (entry.alive() || anyThreadRuns(entry.pid))) return true;
  return false;
}

namespace {

// A thread that lasts as long as the process: it forks the children that end with the thread that
// forks them. Started when first needed (again in a forked child, which has none of its parent's
// threads); never ended, nor destroyed at exit, when a static's destructor would wait for it.
class LastingThread {
 public:
  static LastingThread& instance() {
    static std::mutex made;
    static LastingThread* current = nullptr;
    const std::lock_guard lock(made);
    if (current == nullptr || current->process_ != ::getpid()) current = new LastingThread;
    return *current;
  }

  // `work` run there, once it has run.
  void run(const std::function<void()>& work) {
    std::unique_lock lock(mutex_);
    Job job{&work};
    jobs_.push_back(&job);
    queued_.notify_one();
    ran_.wait(lock, [&] { return job.done; });
  }

 private:
  struct Job {
    const std::function<void()>* work;
    bool done = false;
  };

  LastingThread() { std::thread([this] { serve(); }).detach(); }

  void serve() {
    // Signals sent to the process are for its other threads to take.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      queued_.wait(lock, [&] { return !jobs_.empty(); });
      Job* job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      (*job->work)();
      lock.lock();
      job->done = true;
      ran_.notify_all();
    }
  }

  const pid_t process_ = ::getpid();
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable ran_;
  std::deque<Job*> jobs_;
};

}  // namespace

std::variant<std::unique_ptr<ChildProcess>, std::string> ChildProcess::start(const Command& command) {
  if (!command.boundToStartingThread) return startOnThisThread(command);
  std::variant<std::unique_ptr<ChildProcess>, std::string> started;
  LastingThread::instance().run([&] { started = startOnThisThread(command); });
  return started;
}

std::variant<std::unique_ptr<ChildProcess>, std::string> ChildProcess::startOnThisThread(const Command& command) {
  // Everything the child needs is prepared before the fork: between fork and exec only
  // async-signal-safe calls are made.
  std::vector<std::string> argumentTexts;
  argumentTexts.push_back(command.executable);
  argumentTexts.insert(argumentTexts.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> environmentTexts;
  std::vector<char*> envp;
  char** environment = environ;
  if (command.environment) {
    for (const auto& [name, value] : *command.environment) environmentTexts.push_back(name + "=" + value);
    for (std::string& text : environmentTexts) envp.push_back(text.data());
    envp.push_back(nullptr);
    environment = envp.data();
  }

  int input[2];
  int output[2];
  int report[2];  // the child writes its errno here when exec fails; closed by a successful exec
  if (::pipe2(input, O_CLOEXEC) != 0) return systemText(errno);
  if (::pipe2(output, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(input[0]);
    ::close(input[1]);
    return systemText(error);
  }
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
    return systemText(error);
  }
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const bool mergeStderr = command.mergeStderr;
  // The inputs' files, and the lowest descriptor above every number they take in the child.
  struct Input {
    int file;
    int target;
  };
  std::vector<Input> inputs;
  int above = STDERR_FILENO + 1;
  const auto closeInputs = [&inputs] {
    for (const Input& input : inputs) ::close(input.file);
  };
  for (const auto& [target, data] : command.inputs) {
    const int file = target > STDERR_FILENO ? ::memfd_create("kestro-input", MFD_CLOEXEC) : -1;
    if (file < 0) {
      const int error = target > STDERR_FILENO ? errno : EBADF;
      closeInputs();
      for (int fd : {input[0], input[1], output[0], output[1], report[0], report[1], devNull})
        if (fd >= 0) ::close(fd);
      return systemText(error);
    }
    inputs.push_back({file, target});
    std::size_t written = 0;
    while (written < data.size()) {
      const ssize_t n = ::write(file, data.data() + written, data.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::lseek(file, 0, SEEK_SET);
    above = std::max(above, target + 1);
  }

  sigset_t all;
  sigfillset(&all);
  sigset_t previous;
  // No handler of ours may run in the child between fork and exec.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The report pipe above the standard descriptors and the inputs' numbers, out of the way of
    // the dup2 calls below.
    int reportFd = ::fcntl(report[1], F_DUPFD_CLOEXEC, above);
    if (reportFd < 0) reportFd = report[1];
    const auto fail = [reportFd](int error) {
      (void)!::write(reportFd, &error, sizeof error);
      ::_exit(127);
    };
    // Its own process group, so that the whole tree it starts can be signalled at once; and the
    // reaper of its own orphans, so that a process it starts that leaves its parent (a double
    // fork, a setsid daemon) stays below it, where it is found and stopped with it.
    ::setpgid(0, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    // Moved above the standard descriptors first, in case one of them was free in this process
    // and a pipe took its number.
    const int in = ::fcntl(input[0], F_DUPFD, above);
    const int out = ::fcntl(output[1], F_DUPFD, above);
    const int err = devNull < 0 ? -1 : ::fcntl(devNull, F_DUPFD, above);
    if (in < 0 || out < 0 || err < 0) fail(err < 0 && devNull < 0 ? ENOENT : errno);
    // Merged output shares the standard output's pipe; otherwise error output goes nowhere.
    const int errTarget = mergeStderr ? out : err;
    if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(errTarget, STDERR_FILENO) < 0) fail(errno);
    // Each input on its number, from a copy above them all (a file may hold another's number).
    for (Input& input : inputs)
      if ((input.file = ::fcntl(input.file, F_DUPFD, above)) < 0) fail(errno);
    for (const Input& input : inputs)
      if (::dup2(input.file, input.target) < 0) fail(errno);
    // Nothing else of ours reaches the child, whatever flags other code left on its descriptors
    // (the report pipe closes itself at exec).
    const auto closeFrom = [](unsigned first, unsigned last) {
      if (first > last) return;
      if (::syscall(SYS_close_range, first, last, 0) == 0) return;
      for (unsigned fd = first; fd <= last && fd < 65536; ++fd) ::close(static_cast<int>(fd));
    };
    // Closed around what is kept: the inputs' numbers and the report pipe, in ascending order.
    unsigned next = STDERR_FILENO + 1;
    const auto keep = [&](unsigned fd) {
      closeFrom(next, fd - 1);
      next = std::max(next, fd + 1);
    };
    for (int fd = STDERR_FILENO + 1; fd < above; ++fd) {
      bool kept = fd == reportFd;
      for (const Input& input : inputs) kept = kept || input.target == fd;
      if (kept) keep(static_cast<unsigned>(fd));
    }
    if (reportFd >= above) keep(static_cast<unsigned>(reportFd));
    closeFrom(next, ~0U);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), environment);
    fail(errno);
  }
  const int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (devNull >= 0) ::close(devNull);
  closeInputs();
  ::close(input[0]);
  ::close(output[1]);
  ::close(report[1]);
  if (pid < 0) {
    ::close(input[1]);
    ::close(output[0]);
    ::close(report[0]);
    return systemText(forkError);
  }
  // Set here as well, so that the group exists before this returns whatever the child has done.
  ::setpgid(pid, pid);
  int execError = 0;
  ssize_t n = 0;
  while ((n = ::read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof execError)) {
    ::close(input[1]);
    ::close(output[0]);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return systemText(execError);
  }
  ::fcntl(input[1], F_SETFL, ::fcntl(input[1], F_GETFL) | O_NONBLOCK);
  ::fcntl(output[0], F_SETFL, ::fcntl(output[0], F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, input[1], output[0]));
}

ChildProcess::~ChildProcess() {
  closeFd(stdin_);
  closeFd(stdout_);
  if (!reaped_ || processGroupAlive(pid_)) {
    ::kill(-pid_, SIGKILL);
    if (!reaped_) {
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
  }
}

ChildProcess::ReadResult ChildProcess::read(char* buffer, std::size_t capacity) {
  if (stdout_ < 0) return {ReadResult::Kind::endOfOutput, 0};
  for (;;) {
    const ssize_t n = ::read(stdout_, buffer, capacity);
    if (n > 0) return {ReadResult::Kind::data, static_cast<std::size_t>(n)};
    if (n == 0) return {ReadResult::Kind::endOfOutput, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReadResult::Kind::wouldBlock, 0};
    return {ReadResult::Kind::failed, 0};
  }
}

ChildProcess::WriteResult ChildProcess::write(std::string_view bytes) {
  if (stdin_ < 0) return {0, systemText(EBADF)};
  SigpipeGuard guard;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(stdin_, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    const int error = n < 0 ? errno : EIO;
    if (error == EPIPE) guard.consumeRaised();
    return {written, systemText(error)};
  }
  return {written, std::nullopt};
}

void ChildProcess::closeStdin() { closeFd(stdin_); }

void ChildProcess::closeStdout() { closeFd(stdout_); }

bool ChildProcess::hasExited() {
  if (reaped_) return true;
  for (;;) {
    int status = 0;
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result == pid_) {
      reaped_ = true;
      if (WIFEXITED(status)) exitStatus_ = WEXITSTATUS(status);
      else if (WIFSIGNALED(status)) exitStatus_ = 128 + WTERMSIG(status);
      return true;
    }
    if (result < 0 && errno == EINTR) continue;
    // ECHILD: someone else reaped it (a blanket SIGCHLD handler); it is gone all the same.
    if (result < 0 && errno == ECHILD) {
      reaped_ = true;
      return true;
    }
    return false;
  }
}

bool ChildProcess::groupAlive() {
  hasExited();
  return processGroupAlive(pid_);
}

void ChildProcess::signalGroup(int signal) { ::kill(-pid_, signal); }

void ChildProcess::killTree() {
  // Freeze the tree, then kill it. Killing the child first would hand a process it forked after
  // the last look at /proc (one that had already left the group with setsid) to init, out of the
  // tree's reach for good. A stopped process forks no more and keeps its children under it, so
  // each look finds what the last one missed; the tree is whole once every process in it shows
  // as stopped. A process that does not stop in time (held in the kernel) is killed all the same.
  std::set<pid_t> tree;
  if (!reaped_) {
    ::kill(-pid_, SIGSTOP);
    ::kill(pid_, SIGSTOP);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      const std::vector<ProcessEntry> table = processTable();
      const auto stopped = [](const ProcessEntry& entry) { return !entry.alive() || entry.state == 'T' || entry.state == 't'; };
      bool whole = true;
      for (const ProcessEntry& entry : table)
        if (entry.pid == pid_ && !stopped(entry)) whole = false;
      for (const ProcessEntry& entry : descendantsOf(table, {pid_})) {
        if (tree.insert(entry.pid).second) {
          ::kill(entry.pid, SIGSTOP);
          ::kill(-entry.pid, SIGSTOP);
          whole = false;
        } else if (!stopped(entry)) {
          whole = false;
        }
      }
      if (whole || std::chrono::steady_clock::now() > giveUp) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ::kill(-pid_, SIGKILL);
  if (!reaped_) ::kill(pid_, SIGKILL);
  for (pid_t pid : tree) {
    ::kill(pid, SIGKILL);
    ::kill(-pid, SIGKILL);
  }
}

}  // namespace kestro::platform
