// kestro-sandbox: starts bubblewrap for the sandbox (platform/linux/bubblewrap_sandbox.cpp) and
// does the two things bubblewrap cannot do itself.
//
//   kestro-sandbox [--as UID] [--staging FOLDER] [--stage SOURCE]... [--slirp4netns PATH]
//                  -- BUBBLEWRAP ARGUMENTS...
//
// --as: Kestro runs as root. The command must not be root on the host: with the host's uid 0 it
//   would own every file root owns (/etc/shadow, the ssh host keys, every sysctl in /proc/sys),
//   whatever capabilities it lacks, since those are the owner's rights and no capability check is
//   made. So bubblewrap runs as UID, an identity of its own that owns nothing on the host. The
//   folders it must show from hidden places (the project, which it writes; files it reads) are
//   root's and may lie under /root, which UID cannot even pass through: each SOURCE is cloned,
//   with root's files shown as UID's (an ID-mapped mount, so what the command writes is root's on
//   the disk), onto FOLDER/<index> in a mount namespace of this process's own, where bubblewrap
//   takes it from. Nothing of it is seen outside that namespace.
// --slirp4netns: the command may use the network. bubblewrap is started in a user and network
//   namespace pair of this launcher's own making (bubblewrap makes every other namespace, its
//   user namespace nested in that one, and gives the command its real identity); slirp4netns
//   joins it from outside while bubblewrap builds the sandbox, brings the loopback and its tap
//   device up, and only once it says the network is up is bubblewrap let go on its block
//   descriptor. (Not bubblewrap's own network namespace: bubblewrap brings its loopback up itself,
//   racing slirp4netns's doing the same, and one of them fails.) A slirp4netns that fails stops
//   the sandbox before the command starts (its first process, named on bubblewrap's info
//   descriptor, is killed first). slirp4netns parses every packet the command sends: it runs in a
//   sandbox of its own, with a system call filter. It ends with this process.
//
// The exit status is bubblewrap's, or 125 when the sandbox could not be made (said on standard
// error). Dies with its parent.

#include <fcntl.h>
#include <grp.h>
#include <linux/mount.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSetupFailed = 125;

[[noreturn]] void fail(const std::string& what, int error = 0) {
  std::string line = "kestro-sandbox: " + what;
  if (error != 0) line += std::string(": ") + std::strerror(error);
  line += "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(kSetupFailed);
}

struct Options {
  long identity = -1;
  std::string staging;
  std::vector<std::string> stages;
  std::string slirp4netns;
  std::vector<std::string> bubblewrap;  // the program, then its arguments
};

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
    if (word == "--as") {
      const std::string text = value("--as");
      char* end = nullptr;
      options.identity = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || options.identity <= 0) fail("--as needs a user number other than 0");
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

// A user namespace in which the host's uid and gid 0 are `identity`: the mapping of an ID-mapped
// mount that shows root's files as the identity's. Its first process only holds it open.
int mappingNamespace(long identity) {
  int ready[2];
  int done[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) fail("pipe", errno);
  const pid_t holder = ::fork();
  if (holder < 0) fail("fork", errno);
  if (holder == 0) {
    char byte = 0;
    ::close(ready[0]);
    ::close(done[1]);
    if (::unshare(CLONE_NEWUSER) != 0) ::_exit(1);
    (void)!::write(ready[1], "1", 1);
    (void)!::read(done[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  if (::read(ready[0], &byte, 1) != 1) fail("cannot make a user namespace for the project's owner");
  const std::string proc = "/proc/" + std::to_string(holder);
  const std::string map = "0 " + std::to_string(identity) + " 1\n";
  writeFile(proc + "/uid_map", map);
  writeFile(proc + "/gid_map", map);
  const int fd = ::open((proc + "/ns/user").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open the mapping's user namespace", errno);
  ::close(done[1]);
  ::close(ready[0]);
  while (::waitpid(holder, nullptr, 0) < 0 && errno == EINTR) {
  }
  return fd;
}

// Each source on FOLDER/<index>, root's files shown as the identity's, in a mount namespace of
// this process's own; a source that does not exist is left out (bubblewrap's -try binds skip it).
void stage(const Options& options) {
  const int mapping = mappingNamespace(options.identity);
  if (::unshare(CLONE_NEWNS) != 0) fail("cannot make a mount namespace", errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("cannot make the mounts private", errno);
  struct Staged {
    int tree;
    bool folder;
  };
  std::vector<Staged> trees;
  for (const std::string& source : options.stages) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
      trees.push_back({-1, false});
      continue;
    }
    const int tree = static_cast<int>(::syscall(SYS_open_tree, AT_FDCWD, source.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC));
    if (tree < 0) fail("cannot clone " + source, errno);
    mount_attr attributes{};
    attributes.attr_set = MOUNT_ATTR_IDMAP;
    attributes.userns_fd = static_cast<__u64>(mapping);
    if (::syscall(SYS_mount_setattr, tree, "", AT_EMPTY_PATH, &attributes, sizeof attributes) != 0)
      fail("cannot show " + source + " to the sandbox's own user (an ID-mapped mount)", errno);
    trees.push_back({tree, S_ISDIR(info.st_mode)});
  }
  ::close(mapping);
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

void becomeIdentity(long identity) {
  const auto id = static_cast<uid_t>(identity);
  if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0)
    fail("cannot become the sandbox's own user " + std::to_string(identity), errno);
  // A change of identity forgets the parent-death signal, and leaves /proc/self root's until the
  // next program starts (the user and network namespaces are made before that).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::prctl(PR_SET_DUMPABLE, 1);
}

[[noreturn]] void execute(const std::vector<std::string>& program) {
  std::vector<char*> argv;
  for (const std::string& word : program) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  fail("cannot start " + program[0], errno);
}

// What bubblewrap's process is made before it starts: root's stages shown, the sandbox's own user.
void prepare(const Options& options) {
  if (!options.stages.empty()) stage(options);
  if (options.identity > 0) becomeIdentity(options.identity);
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

// The user and network namespaces the sandbox's network lives in, made by this (the future
// bubblewrap) process: its own user is the only one mapped, as root, which slirp4netns's sandbox
// asks of the namespace it joins (bubblewrap gives the command its real identity back).
void makeNetworkNamespace() {
  const std::string uid = std::to_string(::getuid());
  const std::string gid = std::to_string(::getgid());
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) fail("cannot make the network namespace", errno);
  writeFile("/proc/self/setgroups", "deny");
  writeFile("/proc/self/uid_map", "0 " + uid + " 1\n");
  writeFile("/proc/self/gid_map", "0 " + gid + " 1\n");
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

int runWithNetwork(const Options& options) {
  int made[2];
  int block[2];
  int info[2];
  if (::pipe2(made, O_CLOEXEC) != 0 || ::pipe2(block, O_CLOEXEC) != 0 || ::pipe2(info, O_CLOEXEC) != 0)
    fail("pipe", errno);
  const pid_t bubblewrap = ::fork();
  if (bubblewrap < 0) fail("fork", errno);
  if (bubblewrap == 0) {
    ::fcntl(block[0], F_SETFD, 0);
    ::fcntl(info[1], F_SETFD, 0);
    prepare(options);
    std::vector<std::string> program{options.bubblewrap.front(), "--uid", std::to_string(::getuid()), "--gid",
                                     std::to_string(::getgid()), "--block-fd", std::to_string(block[0]),
                                     "--info-fd", std::to_string(info[1])};
    program.insert(program.end(), options.bubblewrap.begin() + 1, options.bubblewrap.end());
    makeNetworkNamespace();
    (void)!::write(made[1], "1", 1);
    execute(program);
  }
  ::close(made[1]);
  ::close(block[0]);
  ::close(info[1]);
  char byte = 0;
  ssize_t n = 0;
  while ((n = ::read(made[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  ::close(made[0]);
  if (n != 1) return waitFor(bubblewrap);  // it said why

  // The sandbox's first process waits on the block descriptor, which lets it go when it closes:
  // it is killed first (with it, everything in its process namespace), then bubblewrap. The info
  // descriptor stays open to the end: bubblewrap writes to it.
  const auto refuse = [&](const std::string& why, int error) {
    if (const pid_t sandbox = readChildPid(info[0]); sandbox > 0) ::kill(sandbox, SIGKILL);
    ::kill(bubblewrap, SIGKILL);
    waitFor(bubblewrap);
    fail(why, error);
  };
  const std::string namespaces = "/proc/" + std::to_string(bubblewrap) + "/ns/";
  const int network = ::open((namespaces + "net").c_str(), O_RDONLY);
  const int owner = ::open((namespaces + "user").c_str(), O_RDONLY);
  if (network < 0 || owner < 0) refuse("cannot open the sandbox's network namespace", errno);
  int ready[2];
  int exit[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(exit, O_CLOEXEC) != 0) refuse("pipe", errno);
  // slirp4netns's own sandbox asks for root where it runs: an ordinary user's runs as the root of
  // the namespace it connects (which it joins before it starts), root's as itself.
  const bool root = ::geteuid() == 0;
  std::vector<std::string> slirp{options.slirp4netns, "--configure", "--mtu=65520", "--disable-host-loopback",
                                 "--enable-sandbox", "--enable-seccomp", "--ready-fd=" + std::to_string(ready[1]),
                                 "--exit-fd=" + std::to_string(exit[0])};
  if (root) slirp.push_back("--userns-path=/proc/self/fd/" + std::to_string(owner));
  slirp.insert(slirp.end(), {"--netns-type=path", "/proc/self/fd/" + std::to_string(network), "tap0"});
  const pid_t connector = ::fork();
  if (connector < 0) refuse("fork", errno);
  if (connector == 0) {
    if (!root && ::setns(owner, CLONE_NEWUSER) != 0) ::_exit(kSetupFailed);
    for (int fd : {ready[1], exit[0], owner, network}) ::fcntl(fd, F_SETFD, 0);
    // Nothing of it reaches the command's output (a slirp4netns that lingers would hold it open).
    const int quiet = ::open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(quiet, fd);
    execute(slirp);
  }
  ::close(ready[1]);
  ::close(exit[0]);
  ::close(owner);
  ::close(network);
  while ((n = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  if (n != 1) {
    ::kill(connector, SIGKILL);
    refuse("slirp4netns could not connect the sandbox to the network", 0);
  }
  if (::write(block[1], "1", 1) != 1) refuse("cannot let the sandbox start", errno);
  ::close(block[1]);
  // slirp4netns ends as its exit descriptor closes with this process (the unmaking of its
  // namespaces takes it tens of milliseconds; nobody waits for them).
  return waitFor(bubblewrap);
}

}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const Options options = parse(argc, argv);
  if (!options.slirp4netns.empty()) return runWithNetwork(options);
  prepare(options);
  execute(options.bubblewrap);
}
