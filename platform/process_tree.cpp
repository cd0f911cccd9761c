/*
 * Works from snapshots of /proc: each scan turns stat lines into entries, and parent links, groups
 * and start times in them decide whom to signal or reap. Stopping runs in two rounds, SIGTERM then
 * SIGKILL, and each round rescans until nothing named is alive or its time is up. Separately,
 * ended children are noticed through a SIGCHLD handler that writes to a pipe, and are reaped only
 * after a grace period remembered between calls. The pipe and the replaced signal action are
 * process-wide state, set up once on first use.
 */
#include "platform/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace kestro::platform {

namespace {

// One /proc/<pid>/stat line, read with a single read.
bool readEntry(int procFd, const char* name, ProcessEntry& entry) {
  char path[64];
  std::snprintf(path, sizeof path, "%s/stat", name);
  const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  // One byte is held back for the terminator written below, which the string scan and strtoll rely
  // on.
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return false;
  buffer[n] = '\0';
  // The command name sits in parentheses and may hold anything: read from the last ')'.
  char* close = nullptr;
  for (char* p = buffer; *p != '\0'; ++p)
    if (*p == ')') close = p;
  if (close == nullptr || close[1] == '\0') return false;
  char* cursor = close + 2;
  entry.state = *cursor;
  // Fields after the state: ppid, pgrp, then 16 more before starttime.
  long long values[20] = {};
  int field = 0;
  char* end = nullptr;
  cursor += 1;
  while (field < 20) {
    const long long value = std::strtoll(cursor, &end, 10);
    // No number where one is due means the line is too short. The state is already written by
    // then, so the entry is only usable when this function answers true.
    if (end == cursor) return false;
    values[field++] = value;
    cursor = end;
  }
  entry.pid = static_cast<pid_t>(std::atoll(name));
  entry.parent = static_cast<pid_t>(values[0]);
  entry.group = static_cast<pid_t>(values[1]);
  // values[0] is the line's fourth field (ppid), so the start time, its twenty-second, is
  // values[18].
  entry.startTime = static_cast<std::uint64_t>(values[18]);
  return true;
}

// Reaps the ended children of this process among `entries`.
void reapEnded(const std::vector<ProcessEntry>& entries) {
  const pid_t self = ::getpid();
  for (const ProcessEntry& entry : entries) {
    // Only a parent can wait for a process, so ended descendants further down are left to their
    // own parents.
    if (entry.parent != self || entry.alive()) continue;
    while (::waitpid(entry.pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
    }
  }
}

// The processes still running among the named ones, their groups and everything below them.
std::vector<ProcessEntry> remaining(const std::vector<ProcessEntry>& table, const std::set<ProcessIdentity>& processes,
                                    const std::set<pid_t>& groups) {
  // Ended but unreaped processes are kept in the result too: reapEnded needs them, and callers use
  // anyAlive to tell whether something still runs.
  std::set<pid_t> roots;
  for (const ProcessEntry& entry : table) {
    if (processes.count({entry.pid, entry.startTime}) != 0 || groups.count(entry.group) != 0) roots.insert(entry.pid);
  }
  std::vector<ProcessEntry> out;
  for (const ProcessEntry& entry : table)
    if (roots.count(entry.pid) != 0) out.push_back(entry);
  // Roots are never among the descendants, so a named process below another named one is still
  // listed once.
  for (const ProcessEntry& entry : descendantsOf(table, roots)) out.push_back(entry);
  return out;
}

bool anyAlive(const std::vector<ProcessEntry>& entries) {
  for (const ProcessEntry& entry : entries)
    if (entry.alive()) return true;
  return false;
}

void signalAll(const std::vector<ProcessEntry>& entries, const std::set<pid_t>& groups, int signal) {
  // Zero must not get through: kill(0) would signal the caller's own group. A negative number
  // would turn into a single pid.
  for (pid_t group : groups)
    if (group > 0) ::kill(-group, signal);
  // Descendants that moved to a group or session of their own are missed by the group signal, so
  // each is signalled by pid as well. Members of a named group may get the signal twice.
  for (const ProcessEntry& entry : entries)
    if (entry.alive()) ::kill(entry.pid, signal);
}

// Waits until nothing of the named processes is left or the time is up, reaping as they end.
// Processes they start meanwhile are taken in. Answers what is left.
std::vector<ProcessEntry> waitForEnd(std::set<ProcessIdentity>& processes, const std::set<pid_t>& groups,
                                     std::chrono::milliseconds limit, int signal) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::vector<ProcessEntry> table = processTable();
    std::vector<ProcessEntry> left = remaining(table, processes, groups);
    reapEnded(left);
    for (const ProcessEntry& entry : left) {
      // The caller's set grows here, so a process found only through its parent or group stays
      // known by identity after that parent dies and the link is lost. On the first pass such
      // processes count as newcomers and are signalled again.
      if (!entry.alive() || !processes.insert({entry.pid, entry.startTime}).second) continue;
      ::kill(entry.pid, signal);  // a newcomer gets what the others got
    }
    // Tested after the scan, so even a zero limit looks and reaps once.
    if (!anyAlive(left) || std::chrono::steady_clock::now() >= deadline) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::vector<ProcessEntry> processTable() {
  std::vector<ProcessEntry> table;
  const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) return table;
  DIR* proc = ::fdopendir(procFd);
  // Once fdopendir succeeds the stream owns the descriptor and closedir closes it; only on failure
  // must it be closed here.
  if (proc == nullptr) {
    ::close(procFd);
    return table;
  }
  while (const dirent* item = ::readdir(proc)) {
    if (item->d_name[0] < '0' || item->d_name[0] > '9') continue;
    ProcessEntry entry;
    // A process may end between the listing and this read; it is then simply left out.
    if (readEntry(::dirfd(proc), item->d_name, entry)) table.push_back(entry);
  }
  ::closedir(proc);
  return table;
}

std::vector<ProcessEntry> descendantsOf(const std::vector<ProcessEntry>& table, const std::set<pid_t>& roots) {
  std::multimap<pid_t, const ProcessEntry*> children;
  for (const ProcessEntry& entry : table) children.emplace(entry.parent, &entry);
  std::vector<ProcessEntry> out;
  // Starting with the roots keeps them out of the result, and visiting each pid once ends the walk
  // even if parent links form a loop. With 11 a child of 10, 12 a child of 11 and root 10, the
  // answer is 11, 12.
  std::set<pid_t> seen(roots.begin(), roots.end());
  std::vector<pid_t> pending(roots.begin(), roots.end());
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      if (!seen.insert(it->second->pid).second) continue;
      out.push_back(*it->second);
      pending.push_back(it->second->pid);
    }
  }
  return out;
}

std::vector<std::string> processArguments(pid_t pid) {
  std::vector<std::string> arguments;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return arguments;
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  // Each argument ends in a NUL, an empty one too.
  std::size_t start = 0;
  // The bytes "sh", NUL, "-c", NUL, NUL give "sh", "-c" and an empty argument; start then equals
  // the size of 7, so nothing is added after the loop.
  for (std::size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // A process that rewrote its arguments may leave the last without its NUL.
  if (start < text.size()) arguments.push_back(text.substr(start));
  return arguments;
}

std::vector<ProcessEntry> ownChildren() {
  const pid_t self = ::getpid();
  std::vector<ProcessEntry> children;
  const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) return children;
  // Tells a kernel that lists no children from one without such lists; only the latter needs the
  // full scan at the end.
  bool listed = false;
  // When a thread ends, its children pass to another thread, so one pid can turn up in two lists
  // during the scan.
  std::set<pid_t> seen;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* task = ::readdir(tasks)) {
      if (task->d_name[0] < '0' || task->d_name[0] > '9') continue;
      char path[96];
      std::snprintf(path, sizeof path, "/proc/self/task/%s/children", task->d_name);
      const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;  // a thread that has just ended, or a kernel without the list
      listed = true;
      std::string text;
      char buffer[512];
      ssize_t n = 0;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
      ::close(fd);
      const char* cursor = text.c_str();
      char* end = nullptr;
      for (long pid = std::strtol(cursor, &end, 10); end != cursor; pid = std::strtol(cursor, &end, 10)) {
        cursor = end;
        if (pid <= 0 || !seen.insert(static_cast<pid_t>(pid)).second) continue;
        ProcessEntry entry;
        const std::string name = std::to_string(pid);
        // The parent is checked again because the child may have gone, and its pid been reused,
        // since the list was read.
        if (readEntry(procFd, name.c_str(), entry) && entry.parent == self) children.push_back(entry);
      }
    }
    ::closedir(tasks);
  }
  ::close(procFd);
  if (listed) return children;
  for (const ProcessEntry& entry : processTable())
    if (entry.parent == self) children.push_back(entry);
  return children;
}

bool becomeChildSubreaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

namespace {

int childPipe[2] = {-1, -1};
struct sigaction replacedChildAction {};

void onChildSignal(int signal, siginfo_t* info, void* context) {
  // The handler can interrupt code that is about to read errno, and write may change it.
  const int savedErrno = errno;
  // The pipe does not block: when it is full the byte is dropped, but the descriptor is readable
  // already, so the reader still wakes.
  const char byte = 1;
  (void)!::write(childPipe[1], &byte, 1);
  errno = savedErrno;
  // Whoever handled SIGCHLD before (a library's own child watch) still hears of it.
  if ((replacedChildAction.sa_flags & SA_SIGINFO) != 0) {
    if (replacedChildAction.sa_sigaction != nullptr) replacedChildAction.sa_sigaction(signal, info, context);
  } else if (replacedChildAction.sa_handler != SIG_DFL && replacedChildAction.sa_handler != SIG_IGN) {
    replacedChildAction.sa_handler(signal);
  }
}

int installChildSignal() {
  struct sigaction current {};
  if (::sigaction(SIGCHLD, nullptr, &current) != 0) return -1;
  // Ignored, children are never left as zombies: there is nothing to reap.
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) return -1;
  if ((current.sa_flags & SA_NOCLDWAIT) != 0) return -1;
  if (::pipe2(childPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  // Stored before the handler goes in, since a signal may arrive at once and the handler reads
  // this.
  replacedChildAction = current;
  struct sigaction action {};
  action.sa_sigaction = onChildSignal;
  action.sa_mask = current.sa_mask;
  // SA_RESTART spares other code interrupted calls, and SA_NOCLDSTOP is carried over so that the
  // earlier handler hears of stops only if it did before.
  action.sa_flags = SA_SIGINFO | SA_RESTART | (current.sa_flags & SA_NOCLDSTOP);
  if (::sigaction(SIGCHLD, &action, nullptr) != 0) {
    ::close(childPipe[0]);
    ::close(childPipe[1]);
    childPipe[0] = childPipe[1] = -1;
    return -1;
  }
  return childPipe[0];
}

}  // namespace

int childSignalDescriptor() {
  // Runs once even with several threads calling; a failure is remembered too, so later calls
  // answer -1 without another try.
  static const int fd = installChildSignal();
  return fd;
}

int OrphanReaper::reap(Time now) {
  std::map<ProcessIdentity, Time> stillEnded;
  int reaped = 0;
  for (const ProcessEntry& entry : ownChildren()) {
    if (entry.alive()) continue;
    const ProcessIdentity identity{entry.pid, entry.startTime};
    const auto known = endedSince_.find(identity);
    const Time since = known == endedSince_.end() ? now : known->second;
    // With a grace of 10 s, a child first seen ended at 0 s is kept at 9 s, with its first time
    // unchanged, and reaped at 10 s.
    if (now - since < grace_) {
      stillEnded.emplace(identity, since);
      continue;
    }
    pid_t result = -1;
    while ((result = ::waitpid(entry.pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
    }
    // An owner may have reaped the child since the scan; waitpid then fails and it is not counted.
    if (result == entry.pid) ++reaped;
  }
  // Replacing the whole map forgets children that their owners have reaped meanwhile.
  endedSince_ = std::move(stillEnded);
  return reaped;
}

std::optional<OrphanReaper::Time> OrphanReaper::nextDue() const {
  std::optional<Time> due;
  // The map is ordered by pid, not by time, so the earliest has to be searched for.
  for (const auto& [identity, since] : endedSince_)
    if (!due || since + grace_ < *due) due = since + grace_;
  return due;
}

bool stopProcesses(const std::set<ProcessIdentity>& processes, const std::set<pid_t>& groups,
                   std::chrono::milliseconds grace, std::chrono::milliseconds killWait) {
  // A copy that both waits extend: what the SIGTERM round discovered is still named in the SIGKILL
  // round, even if its parent has died.
  std::set<ProcessIdentity> named = processes;
  signalAll(remaining(processTable(), named, groups), groups, SIGTERM);
  std::vector<ProcessEntry> left = waitForEnd(named, groups, grace, SIGTERM);
  if (!anyAlive(left)) return true;
  signalAll(left, groups, SIGKILL);
  left = waitForEnd(named, groups, killWait, SIGKILL);
  return !anyAlive(left);
}

}  // namespace kestro::platform
