// kestro-sandbox: starts bubblewrap for the sandbox (platform/linux/bubblewrap_sandbox.cpp) and
// does what bubblewrap cannot do itself.
//
//   kestro-sandbox --parent PID [--tasks COUNT] [--as UID] [--staging FOLDER] [--stage SOURCE]...
//                  [--slirp4netns PATH] -- BUBBLEWRAP ARGUMENTS...
//
// Always: the command starts in a new, empty session keyring (the caller's holds Kerberos
// tickets, file-system encryption keys and network shares' passwords, and bubblewrap's
// --new-session makes a new session, not a new keyring), and under the system-call filter of
// system_call_filter.h (as built with this program), which bubblewrap loads just before the
// command starts.
//
// --parent: the process that asked for the sandbox (Kestro), which must be this launcher's parent
//   once its parent-death signal is set: one that has already ended (or another's launcher) ends
//   the sandbox before it is made.
// --tasks: no systemd scope caps the sandbox's tasks. Its processes and threads are bounded at
//   COUNT by RLIMIT_NPROC, which the kernel counts per user and user namespace, and at each
//   namespace above against the bound its maker had: so bubblewrap is started in a user namespace
//   of this launcher's own (made before the bound is set, and holding nothing but the sandbox,
//   bubblewrap and slirp4netns), with the bound set there. The user's own processes elsewhere
//   count against nothing new, and a fork bomb in the sandbox ends in EAGAIN.
// --as: Kestro runs as root. The command must not be root on the host: with the host's uid 0 it
//   would own every file root owns (/etc/shadow, the ssh host keys, every sysctl in /proc/sys),
//   whatever capabilities it lacks, since those are the owner's rights and no capability check is
//   made. So it runs as UID, an identity of its own that owns nothing on the host. bubblewrap
//   runs in a user namespace that root makes and owns, whose root is UID: a process of UID
//   outside has no capability in it, nor in the namespaces bubblewrap makes below it, so it can
//   neither trace nor look into any process of the sandbox (its files, its root, its mounts),
//   which it could in a namespace of UID's own making. The folders it must show from hidden
//   places (the project, which it writes; files it reads) are root's and may lie under /root,
//   which UID cannot even pass through: each SOURCE is cloned, with root's files shown as UID's
//   (an ID-mapped mount through that same namespace, so what the command writes is root's on the
//   disk), onto FOLDER/<index> in a mount namespace of this process's own, where bubblewrap takes
//   it from. Nothing of it is seen outside that namespace. A SOURCE with a symbolic link on its
//   path is refused (status 125), the sandbox not made.
// --slirp4netns: the command may use the network. bubblewrap is started in a user and network
//   namespace pair of this launcher's own making (bubblewrap makes every other namespace, its
//   user namespace nested in that one, and gives the command its real identity); slirp4netns
//   joins it as the root of that user namespace (the user's own identity, or root's UID: never
//   the host's root) and brings the loopback and its tap device up while bubblewrap builds the
//   sandbox, whose command waits (on descriptor 4, SandboxLayout::networkReadyDescriptor) until
//   slirp4netns says the network is up. (Not bubblewrap's own network namespace: bubblewrap brings
//   its loopback up itself, racing slirp4netns's doing the same, and one of them fails. Nor its
//   block descriptor, which would hold the building of the sandbox back until then.) A slirp4netns
//   that fails stops the sandbox before the command starts (its first process, named on
//   bubblewrap's info descriptor, is killed first). slirp4netns parses every packet the command
//   sends: it runs in a sandbox of its own, with a system call filter. It runs in a process group
//   of its own, so that the caller's kill of this launcher's group finds nothing left to look
//   for, and is killed as this process ends.
//
// The exit status is bubblewrap's, or 125 when the sandbox could not be made (said on standard
// error). No command outlives its run, whichever of its processes is killed:
//   - the process that started this launcher ends (a quit, a crash, a kill): the launcher holds
//     the parent-death signal, out of the command's reach, and kills the sandbox's first process
//     when it comes (and with it everything in the sandbox's process namespace), then bubblewrap;
//   - this launcher ends, killed from outside: bubblewrap holds a parent-death signal (SIGKILL)
//     from it, set before it starts, and the command (the sandbox's first process) holds one
//     from bubblewrap, which the system-call filter lets it neither clear nor change;
//   - bubblewrap ends, killed from outside or not: the command's parent-death signal ends it, and
//     this launcher, the subreaper the first process then comes to, kills what is left of it
//     before it returns.

#include <fcntl.h>
#include <grp.h>
#include <linux/keyctl.h>
#include <linux/mount.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/threads/sandbox_layout.h"
#include "platform/linux/sandbox_launcher/system_call_filter.h"

namespace {

constexpr int kSetupFailed = 125;

// What the launcher's parent-death signal is: caught, not the default KILL, so that the launcher
// takes the sandbox with it.
constexpr int kParentGone = SIGTERM;

// What ends with the launcher, once known: the sandbox's first process, bubblewrap and
// slirp4netns.
std::atomic<pid_t> firstProcess{0};
std::atomic<pid_t> bubblewrapProcess{0};
std::atomic<pid_t> connectorProcess{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

void endTheSandbox(int signal) {
  for (const std::atomic<pid_t>* process : {&firstProcess, &bubblewrapProcess, &connectorProcess})
    if (const pid_t pid = process->load(); pid > 0) ::kill(pid, SIGKILL);
  ::_exit(128 + signal);
}

// The parent-death signal waits (pending) while it is held: from the start until the sandbox's
// first process is known, which it must not miss.
void holdParentGone(bool held) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, kParentGone);
  ::sigprocmask(held ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

[[noreturn]] void fail(const std::string& what, int error = 0) {
  std::string line = "kestro-sandbox: " + what;
  if (error != 0) line += std::string(": ") + std::strerror(error);
  line += "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(kSetupFailed);
}

struct Options {
  long parent = -1;
  long tasks = 0;
  long identity = -1;
  std::string staging;
  std::vector<std::string> stages;
  std::string slirp4netns;
  std::vector<std::string> bubblewrap;  // the program, then its arguments
};

// A whole positive number, or -1.
long number(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  return text.empty() || *end != '\0' || errno != 0 || value <= 0 ? -1 : value;
}

Options parse(int argc, char** argv) {
  Options options;
  int i = 1;
  const auto value = [&](const char* name) -> std::string {
    if (i + 1 >= argc) fail(std::string(name) + " needs a value");
    return argv[++i];
  };
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "--parent") {
      options.parent = number(value("--parent"));
      if (options.parent <= 0) fail("--parent needs a process number");
    } else if (word == "--tasks") {
      options.tasks = number(value("--tasks"));
      if (options.tasks <= 0) fail("--tasks needs a count");
    } else if (word == "--as") {
      options.identity = number(value("--as"));
      if (options.identity <= 0) fail("--as needs a user number other than 0");
    } else if (word == "--staging") {
      options.staging = value("--staging");
    } else if (word == "--stage") {
      options.stages.push_back(value("--stage"));
    } else if (word == "--slirp4netns") {
      options.slirp4netns = value("--slirp4netns");
    } else {
      fail("unknown option " + word);
    }
  }
  for (; i < argc; ++i) options.bubblewrap.emplace_back(argv[i]);
  if (options.bubblewrap.empty()) fail("no bubblewrap to start");
  if (options.parent <= 0) fail("--parent is needed");
  if (options.identity > 0 && ::geteuid() != 0) fail("--as is for root");
  if (!options.stages.empty() && (options.staging.empty() || options.identity < 0))
    fail("--stage needs --staging and --as");
  return options;
}

void writeFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + path, errno);
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) fail("cannot write " + path, errno);
  ::close(fd);
}

void keepAcrossExec(int fd) { ::fcntl(fd, F_SETFD, 0); }

// The sandbox's user namespace (and, with the network, its network namespace), made by a
// process that only holds them until they are open here: its root is the host's `uid` and
// `gid`, and its owner whoever runs this (root's, for root's sandbox).
struct Namespaces {
  int user = -1;
  int network = -1;
};

Namespaces makeNamespaces(uid_t uid, gid_t gid, bool network) {
  int ready[2];
  int done[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) fail("pipe", errno);
  const pid_t holder = ::fork();
  if (holder < 0) fail("fork", errno);
  if (holder == 0) {
    char byte = 0;
    ::close(ready[0]);
    ::close(done[1]);
    if (::unshare(CLONE_NEWUSER | (network ? CLONE_NEWNET : 0)) != 0) ::_exit(1);
    (void)!::write(ready[1], "1", 1);
    (void)!::read(done[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  if (::read(ready[0], &byte, 1) != 1) fail("cannot make the sandbox's user namespace");
  const std::string proc = "/proc/" + std::to_string(holder);
  writeFile(proc + "/setgroups", "deny");
  writeFile(proc + "/uid_map", "0 " + std::to_string(uid) + " 1\n");
  writeFile(proc + "/gid_map", "0 " + std::to_string(gid) + " 1\n");
  Namespaces made;
  made.user = ::open((proc + "/ns/user").c_str(), O_RDONLY | O_CLOEXEC);
  if (made.user < 0) fail("cannot open the sandbox's user namespace", errno);
  if (network && (made.network = ::open((proc + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC)) < 0)
    fail("cannot open the sandbox's network namespace", errno);
  ::close(done[1]);
  ::close(ready[0]);
  while (::waitpid(holder, nullptr, 0) < 0 && errno == EINTR) {
  }
  return made;
}

// Each source on FOLDER/<index>, root's files shown as the identity's (through `mapping`, the
// sandbox's user namespace), in a mount namespace of this process's own; a source that does not
// exist is left out (bubblewrap's -try binds skip it).
void stage(const Options& options, int mapping) {
  if (::unshare(CLONE_NEWNS) != 0) fail("cannot make a mount namespace", errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("cannot make the mounts private", errno);
  struct Staged {
    int tree;
    bool folder;
  };
  std::vector<Staged> trees;
  for (const std::string& source : options.stages) {
    // Every name on the way is taken as it is, never as a link: root's command writes into its
    // project, and a link it left there (or anyone left on the way) would have root show it
    // whatever the link leads to, read-write, on the next run.
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int found = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, source.c_str(), &how, sizeof how));
    if (found < 0 && errno == ELOOP) fail(source + " has a symbolic link on its path");
    struct stat info {};
    if (found < 0 || ::fstat(found, &info) != 0) {
      if (found < 0 && errno != ENOENT && errno != ENOTDIR) fail("cannot open " + source, errno);
      trees.push_back({-1, false});
      continue;
    }
    const int tree = static_cast<int>(
        ::syscall(SYS_open_tree, found, "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH));
    ::close(found);
    if (tree < 0) fail("cannot clone " + source, errno);
    mount_attr attributes{};
    attributes.attr_set = MOUNT_ATTR_IDMAP;
    attributes.userns_fd = static_cast<__u64>(mapping);
    if (::syscall(SYS_mount_setattr, tree, "", AT_EMPTY_PATH, &attributes, sizeof attributes) != 0)
      fail("cannot show " + source + " to the sandbox's own user (an ID-mapped mount)", errno);
    trees.push_back({tree, S_ISDIR(info.st_mode)});
  }
  if (::mount("kestro-staging", options.staging.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=64k") != 0)
    fail("cannot mount the staging folder " + options.staging, errno);
  for (std::size_t i = 0; i < trees.size(); ++i) {
    if (trees[i].tree < 0) continue;
    const std::string target = options.staging + "/" + std::to_string(i);
    const int made = trees[i].folder ? ::mkdir(target.c_str(), 0755)
                                     : ::close(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (made != 0) fail("cannot make " + target, errno);
    if (::syscall(SYS_move_mount, trees[i].tree, "", AT_FDCWD, target.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0)
      fail("cannot mount " + target, errno);
    ::close(trees[i].tree);
  }
}

// Into the sandbox's user namespace (and `network`, when given) as its root: root's process
// leaves its groups first (the namespace allows no change of groups), then becomes the
// namespace's root, the host's UID. A change of identity forgets the parent-death signal (see
// dieWithLauncher), and leaves the process not dumpable until the next program starts.
void enter(const Namespaces& namespaces, bool root, int network) {
  if (root && ::setgroups(0, nullptr) != 0) fail("cannot leave root's groups", errno);
  if (::setns(namespaces.user, CLONE_NEWUSER) != 0) fail("cannot enter the sandbox's user namespace", errno);
  if (network >= 0 && ::setns(network, CLONE_NEWNET) != 0) fail("cannot enter the sandbox's network namespace", errno);
  if (::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) fail("cannot become the sandbox's own user", errno);
}

// A child of the launcher's, just before its program starts: killed when the launcher ends (from
// now on: one that has already ended leaves it nothing to start for).
void dieWithLauncher(pid_t launcher) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != launcher) ::_exit(kSetupFailed);
}

[[noreturn]] void execute(const std::vector<std::string>& program) {
  // Nothing of the launcher's own signal handling passes on.
  holdParentGone(false);
  std::vector<char*> argv;
  for (const std::string& word : program) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  fail("cannot start " + program[0], errno);
}

// What bubblewrap's process is made before it starts: root's stages shown, inside the sandbox's
// namespaces, its tasks bounded there, ending with the launcher.
void prepare(const Options& options, const Namespaces& namespaces, pid_t launcher) {
  if (!options.stages.empty()) stage(options, namespaces.user);
  if (namespaces.user >= 0) enter(namespaces, options.identity > 0, namespaces.network);
  if (options.tasks > 0) {
    const rlimit bound{static_cast<rlim_t>(options.tasks), static_cast<rlim_t>(options.tasks)};
    if (::setrlimit(RLIMIT_NPROC, &bound) != 0) fail("cannot bound the sandbox's tasks", errno);
  }
  dieWithLauncher(launcher);
}

int statusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 255;
  return statusOf(status);
}

// bubblewrap has ended with `status`: what is left of the sandbox ends before the launcher
// returns. Its first process, if bubblewrap did not reap it, is this launcher's child now (a
// subreaper's, which bubblewrap's orphans come to): killed, and with it everything in its process
// namespace, and waited for. One that bubblewrap reaped is left alone, its number perhaps
// another's by now.
int endWhatIsLeft(int status) {
  const pid_t first = firstProcess;
  siginfo_t info{};
  if (first > 0 && ::waitid(P_PID, first, &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
    ::kill(first, SIGKILL);
    waitFor(first);
  }
  return status;
}

// The sandbox's first process, from bubblewrap's info: {"child-pid": 1234, ...}. 0 when
// bubblewrap ended before saying.
pid_t readChildPid(int fd) {
  std::string info;
  char buffer[512];
  for (;;) {
    const std::size_t key = info.find("\"child-pid\"");
    if (key != std::string::npos) {
      std::size_t at = info.find(':', key);
      if (at != std::string::npos) {
        ++at;
        while (at < info.size() && info[at] == ' ') ++at;
        std::size_t end = at;
        while (end < info.size() && info[end] >= '0' && info[end] <= '9') ++end;
        if (end < info.size() && end > at) return static_cast<pid_t>(std::strtol(info.c_str() + at, nullptr, 10));
      }
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    info.append(buffer, static_cast<std::size_t>(n));
  }
}

// slirp4netns opens /dev/net/tun as the identity it runs as; where the host keeps the device for
// root alone (as a container does), root's helper is given one of its own for the identity, in a
// mount namespace of its own.
void tunDeviceFor(uid_t identity) {
  struct stat info {};
  if (::stat("/dev/net/tun", &info) == 0 && (info.st_mode & 0006) == 0006) return;
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    fail("cannot make a mount namespace for slirp4netns", errno);
  if (::mount("kestro-net", "/dev/net", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755,size=16k") != 0 ||
      ::mknod("/dev/net/tun", S_IFCHR | 0600, makedev(10, 200)) != 0 || ::chown("/dev/net/tun", identity, identity) != 0)
    fail("cannot give slirp4netns a tun device", errno);
}

int runWithNetwork(const Options& options, const Namespaces& namespaces, int filter, std::vector<std::string> program) {
  int made[2];
  int go[2];
  int info[2];
  int ready[2];
  if (::pipe2(made, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(info, O_CLOEXEC) != 0 ||
      ::pipe2(ready, O_CLOEXEC) != 0)
    fail("pipe", errno);
  const bool root = options.identity > 0;
  const pid_t launcher = ::getpid();

  // slirp4netns first: it takes longer to start than bubblewrap takes to build the sandbox.
  const std::vector<std::string> slirp{options.slirp4netns, "--configure", "--mtu=65520", "--disable-host-loopback",
                                       "--enable-sandbox", "--enable-seccomp",
                                       "--ready-fd=" + std::to_string(ready[1]), "--netns-type=path",
                                       "/proc/self/fd/" + std::to_string(namespaces.network), "tap0"};
  const pid_t connector = ::fork();
  if (connector < 0) fail("fork", errno);
  connectorProcess = connector;
  if (connector == 0) {
    ::setpgid(0, 0);
    if (root) tunDeviceFor(static_cast<uid_t>(options.identity));
    enter(namespaces, root, -1);
    dieWithLauncher(launcher);
    keepAcrossExec(ready[1]);
    keepAcrossExec(namespaces.network);
    // Nothing of it reaches the command's output (a slirp4netns that lingers would hold it open).
    const int quiet = ::open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(quiet, fd);
    execute(slirp);
  }
  ::close(ready[1]);

  program.insert(program.begin() + 1, {"--info-fd", std::to_string(info[1])});
  const pid_t bubblewrap = ::fork();
  if (bubblewrap < 0) {
    ::kill(connector, SIGKILL);
    fail("fork", errno);
  }
  bubblewrapProcess = bubblewrap;
  if (bubblewrap == 0) {
    keepAcrossExec(filter);
    if (::dup2(go[0], kestro::SandboxLayout::networkReadyDescriptor) < 0) fail("cannot hand the sandbox its start", errno);
    keepAcrossExec(info[1]);
    prepare(options, namespaces, launcher);
    (void)!::write(made[1], "1", 1);
    execute(program);
  }
  ::close(made[1]);
  ::close(go[0]);
  ::close(info[1]);

  // The sandbox's command waits for its start: short of it, the sandbox's first process is killed
  // (with it, everything in its process namespace), then bubblewrap.
  const auto refuse = [&](const std::string& why, int error) {
    ::kill(connector, SIGKILL);
    if (const pid_t sandbox = firstProcess; sandbox > 0) ::kill(sandbox, SIGKILL);
    ::kill(bubblewrap, SIGKILL);
    waitFor(bubblewrap);
    fail(why, error);
  };
  char byte = 0;
  ssize_t n = 0;
  while ((n = ::read(made[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  ::close(made[0]);
  if (n != 1) {  // it said why
    ::kill(connector, SIGKILL);
    return endWhatIsLeft(waitFor(bubblewrap));
  }
  firstProcess = readChildPid(info[0]);
  holdParentGone(false);
  while ((n = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  if (n != 1) refuse("slirp4netns could not connect the sandbox to the network", 0);
  if (::write(go[1], "1\n", 2) != 2) refuse("cannot let the sandbox start", errno);
  ::close(go[1]);
  return endWhatIsLeft(waitFor(bubblewrap));
}

int runOffline(const Options& options, const Namespaces& namespaces, int filter, std::vector<std::string> program) {
  int info[2];
  if (::pipe2(info, O_CLOEXEC) != 0) fail("pipe", errno);
  program.insert(program.begin() + 1, {"--info-fd", std::to_string(info[1])});
  const pid_t launcher = ::getpid();
  const pid_t bubblewrap = ::fork();
  if (bubblewrap < 0) fail("fork", errno);
  bubblewrapProcess = bubblewrap;
  if (bubblewrap == 0) {
    keepAcrossExec(filter);
    keepAcrossExec(info[1]);
    prepare(options, namespaces, launcher);
    execute(program);
  }
  ::close(info[1]);
  firstProcess = readChildPid(info[0]);
  holdParentGone(false);
  return endWhatIsLeft(waitFor(bubblewrap));
}

}  // namespace

int main(int argc, char** argv) {
  holdParentGone(true);
  struct sigaction ending {};
  ending.sa_handler = endTheSandbox;
  sigfillset(&ending.sa_mask);
  ::sigaction(kParentGone, &ending, nullptr);
  ::prctl(PR_SET_PDEATHSIG, kParentGone);
  const Options options = parse(argc, argv);
  // The parent went before it could be watched (the parent-death signal follows a parent that is
  // still there), or was never the one that asked: the sandbox is never made.
  if (::getppid() != options.parent)
    fail("its parent is not the process " + std::to_string(options.parent) + " that asked for the sandbox");
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The command's start descriptor is held, so that nothing else made here takes its number
  // (Kestro hands in nothing there: its inputs lie above it).
  if (const int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      held != kestro::SandboxLayout::networkReadyDescriptor) {
    ::dup3(held, kestro::SandboxLayout::networkReadyDescriptor, O_CLOEXEC);
    ::close(held);
  }
  const bool root = options.identity > 0;
  const bool network = !options.slirp4netns.empty();
  // Root's launcher holds root's staged folders: nothing of it may be read or traced by the
  // identity its sandbox runs as.
  if (root) ::prctl(PR_SET_DUMPABLE, 0);
  // (A kernel without keyrings has none to keep from the command.)
  if (::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) < 0 && errno != ENOSYS)
    fail("cannot make a session keyring", errno);

  const int filter = ::memfd_create("kestro-system-call-filter", MFD_CLOEXEC);
  if (filter < 0) fail("cannot hold the system call filter", errno);
  const std::string_view rules = kestro::SystemCallFilter::builtProgram();
  if (::write(filter, rules.data(), rules.size()) != static_cast<ssize_t>(rules.size()))
    fail("cannot write the system call filter", errno);
  if (::lseek(filter, 0, SEEK_SET) != 0) fail("cannot read back the system call filter", errno);
  std::vector<std::string> program{options.bubblewrap.front(), "--seccomp", std::to_string(filter)};

  // Root's sandbox always runs in a namespace root owns; an ordinary user's only needs one for
  // the network, whose namespace it owns, or for its bound on tasks.
  Namespaces namespaces;
  if (root || network || options.tasks > 0) {
    const uid_t uid = root ? static_cast<uid_t>(options.identity) : ::getuid();
    const gid_t gid = root ? static_cast<gid_t>(options.identity) : ::getgid();
    namespaces = makeNamespaces(uid, gid, network);
    // The command's own identity inside, where bubblewrap runs as its namespace's root.
    program.insert(program.end(), {"--uid", std::to_string(uid), "--gid", std::to_string(gid)});
  }
  program.insert(program.end(), options.bubblewrap.begin() + 1, options.bubblewrap.end());
  if (network) return runWithNetwork(options, namespaces, filter, std::move(program));
  return runOffline(options, namespaces, filter, std::move(program));
}
