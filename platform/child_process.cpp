#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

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

// The state letter of a /proc stat line ("1234 (name) S ..."), and its process group.
bool readStat(const std::string& path, char& state, long& pgrp) {
  std::ifstream stat(path);
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  long parent = 0;
  fields >> state >> parent >> pgrp;
  return static_cast<bool>(fields);
}

// A process whose main thread has ended shows as a zombie while its other threads still wind
// down, holding its open files (a pipe's end of output comes only after the last of them).
bool anyThreadRuns(const std::string& process) {
  DIR* tasks = ::opendir(("/proc/" + process + "/task").c_str());
  if (tasks == nullptr) return false;
  bool runs = false;
  while (dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char state = '?';
    long pgrp = 0;
    if (readStat("/proc/" + process + "/task/" + entry->d_name + "/stat", state, pgrp) && state != 'Z' &&
        state != 'X') {
      runs = true;
      break;
    }
  }
  ::closedir(tasks);
  return runs;
}

}  // namespace

bool processGroupAlive(pid_t group) {
  if (group <= 0) return false;
  if (::kill(-group, 0) != 0 && errno == ESRCH) return false;
  // The group exists, but perhaps only as zombies that nobody reaps (orphans of a container
  // whose first process does not reap): look for a member that still runs.
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return true;
  bool alive = false;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char state = '?';
    long pgrp = 0;
    if (!readStat(std::string("/proc/") + entry->d_name + "/stat", state, pgrp) || pgrp != group) continue;
    if ((state != 'Z' && state != 'X') || anyThreadRuns(entry->d_name)) {
      alive = true;
      break;
    }
  }
  ::closedir(proc);
  return alive;
}

std::variant<std::unique_ptr<ChildProcess>, std::string> ChildProcess::start(const Command& command) {
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return systemText(errno);
  if (::pipe2(output, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(input[0]);
    ::close(input[1]);
    return systemText(error);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Nothing else of ours reaches the child, whatever flags other code left on its descriptors.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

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

  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, command.executable.c_str(), &actions, &attributes, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(input[0]);
  ::close(output[1]);
  if (error != 0) {
    ::close(input[1]);
    ::close(output[0]);
    return systemText(error);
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
    const pid_t result = ::waitpid(pid_, nullptr, WNOHANG);
    if (result == pid_) {
      reaped_ = true;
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

}  // namespace kestro::platform
