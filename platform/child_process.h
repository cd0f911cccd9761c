#pragma once
// A long-lived child process that talks over its standard streams (an MCP server): standard input
// and output on pipes, standard error on the null device, in a process group of its own so that
// the whole tree it starts can be signalled and none of it outlives the child.
//
// - Both pipe ends are non-blocking: the owner reads when the output fd is readable (a socket
//   notifier) and writes what the input pipe takes now, so a child that stops reading never
//   blocks the caller's thread.
// - A write to a child that has gone fails with EPIPE as a value; it never raises SIGPIPE.
// - The child is reaped by `hasExited()`; the destructor kills the group and reaps the child if
//   the owner did not stop it first.
//
// One owner thread; no Qt.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <variant>
#include <vector>

namespace kestro::platform {

class ChildProcess {
 public:
  struct Command {
    std::string executable;  // a path; no search of PATH
    std::vector<std::string> arguments;
    // The child's whole environment; absent: the process's own environment.
    std::optional<std::map<std::string, std::string>> environment;
    // Standard error goes to the output pipe too, interleaved in the order written, instead of
    // the null device.
    bool mergeStderr = false;
    // What the child reads on these descriptors (above the standard ones): each an in-memory file
    // of its own holding the text, read from its start. Never on a command line, where every
    // local user could read it.
    std::vector<std::pair<int, std::string>> inputs = {};
    // The child ends when the thread that forks it ends, not only with this process (it holds a
    // parent-death signal, which follows the forking thread: the sandbox's launcher does). It is
    // forked by a thread that lasts as long as the process, whichever thread starts it.
    bool boundToStartingThread = false;
  };

  struct ReadResult {
    enum class Kind { data, endOfOutput, wouldBlock, failed };
    Kind kind = Kind::wouldBlock;
    std::size_t size = 0;  // data: bytes placed in the buffer
  };

  struct WriteResult {
    std::size_t written = 0;     // bytes the pipe took
    std::optional<std::string> error;  // the system's description when the write failed
  };

  // Launches the child; on failure answers the system's description of why ("No such file or
  // directory").
  static std::variant<std::unique_ptr<ChildProcess>, std::string> start(const Command& command);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Closes the pipes; when the child or any process of its group is still alive, kills the group
  // and reaps the child.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The reading end of the child's output, for a readiness notifier; -1 once closed.
  int stdoutFd() const { return stdout_; }
  int stdinFd() const { return stdin_; }

  ReadResult read(char* buffer, std::size_t capacity);
  // As many bytes as the input pipe takes now (possibly none); an error once the pipe is broken
  // or closed.
  WriteResult write(std::string_view bytes);
  void closeStdin();
  void closeStdout();

  // True once the child has exited; reaps it (at most once) when it has.
  bool hasExited();
  // Once reaped: the exit code, or 128 + the signal that ended it; none before (or when another
  // reaper took it).
  std::optional<int> exitStatus() const { return exitStatus_; }
  // True while any process of the child's group, the child included, is alive (zombies of
  // already-orphaned descendants do not count).
  bool groupAlive();
  // Sends `signal` to every process of the group.
  void signalGroup(int signal);
  // SIGKILL to the group and to every process descending from the child, also those that left
  // its group (a `setsid` grandchild), each stopped first so that none forks out of reach.
  void killTree();

 private:
  ChildProcess(pid_t pid, int stdinFd, int stdoutFd) : pid_(pid), stdin_(stdinFd), stdout_(stdoutFd) {}
  static std::variant<std::unique_ptr<ChildProcess>, std::string> startOnThisThread(const Command& command);

  pid_t pid_;
  int stdin_;
  int stdout_;
  bool reaped_ = false;
  std::optional<int> exitStatus_;
};

// Whether any live (not zombie) process belongs to process group `group`; a process counts while
// any of its threads runs, even after its main thread ended.
bool processGroupAlive(pid_t group);

}  // namespace kestro::platform
