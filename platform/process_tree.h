#pragma once
// The processes that descend from Kestro's children, and stopping them for good when Kestro
// quits. Kestro is a child subreaper: a process that leaves its parent behind (a server's
// `setsid` grandchild whose parent died, a daemon that forked twice) is adopted by Kestro instead
// of by the system, so it stays reachable, is reaped here when it ends, and can be stopped with
// the server it came from.
//
// Processes are told apart by pid and start time, so a recycled pid is never taken for the
// process it replaced. Read from /proc; no Qt.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestro::platform {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  char state = '?';             // 'R', 'S', 'Z', ...
  std::uint64_t startTime = 0;  // clock ticks after boot

  bool alive() const { return state != 'Z' && state != 'X'; }
};

// A process as a lasting identity: its pid and start time.
using ProcessIdentity = std::pair<pid_t, std::uint64_t>;

// Every process of the system (those /proc lets this user see).
std::vector<ProcessEntry> processTable();

// The processes below the roots in the table (children, their children, ...), the roots not
// included.
std::vector<ProcessEntry> descendantsOf(const std::vector<ProcessEntry>& table, const std::set<pid_t>& roots);

// The arguments a process was started with (its argv, the program's name first), as the kernel
// keeps them; empty when the process is gone or not this user's to read.
std::vector<std::string> processArguments(pid_t pid);

// The children of this process, and only those: every thread's children as the kernel lists them
// (/proc/self/task/<tid>/children), each read from its own /proc entry; where the kernel lists
// none that way, the whole table's entries whose parent is this process.
std::vector<ProcessEntry> ownChildren();

// Makes this process the reaper of its orphaned descendants. Answers whether the kernel agreed.
bool becomeChildSubreaper();

// A descriptor that becomes readable whenever a child of this process ends (or stops or goes on):
// the SIGCHLD handler installed here, once, only writes a byte to it and then hands the signal to
// the handler it took the place of. Read it empty after each wake. -1 where an ended child is
// never left to reap (SIGCHLD ignored) or the pipe cannot be made.
int childSignalDescriptor();

// Reaps the adopted children that have ended, looking only at this process's own children. A child
// that has ended is only reaped once it has been seen ended for `grace`: the children Kestro
// started itself are reaped by their owners at once, so whatever is still unreaped that much later
// was adopted.
class OrphanReaper {
 public:
  using Time = std::chrono::steady_clock::time_point;

  explicit OrphanReaper(std::chrono::steady_clock::duration grace = std::chrono::seconds(10)) : grace_(grace) {}

  // Answers how many were reaped.
  int reap(Time now = std::chrono::steady_clock::now());
  // When the next ended child that was left falls due; none while no ended child is waiting.
  std::optional<Time> nextDue() const;

 private:
  std::chrono::steady_clock::duration grace_;
  std::map<ProcessIdentity, Time> endedSince_;
};

// Stops processes for good: SIGTERM to each process and group, up to `grace` for them to go,
// then SIGKILL to whatever is left, and up to `killWait` more for the kernel to take them down;
// every one of them that is a child of this process is reaped. Processes are named by identity;
// groups by their leader's pid. Answers whether none is left.
bool stopProcesses(const std::set<ProcessIdentity>& processes, const std::set<pid_t>& groups,
                   std::chrono::milliseconds grace, std::chrono::milliseconds killWait);

}  // namespace kestro::platform
