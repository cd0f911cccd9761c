// The sandbox on bubblewrap and slirp4netns, started by the launcher beside the program
// (platform/linux/sandbox_launcher): the layout of core/threads/sandbox_layout.h, with the
// system folders, the resolver's configuration, git's identity and, for root, the user database
// looked at on the disk when a command starts.

#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include "core/fs/scratch_folder.h"
#include "core/text/text.h"
#include "core/threads/sandbox_layout.h"
#include "platform/backend_module.h"
#include "platform/sandbox.h"

extern char** environ;

namespace kestro::platform {

namespace {

using SandboxLayout::SystemEntry;

std::vector<SystemEntry> systemEntries() {
  std::vector<SystemEntry> entries;
  for (const std::string& folder : SandboxLayout::systemFolders()) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      entries.push_back({folder, {}});
    } else if (S_ISLNK(info.st_mode)) {
      char target[PATH_MAX];
      const ssize_t length = ::readlink(folder.c_str(), target, sizeof target);
      if (length > 0 && static_cast<std::size_t>(length) < sizeof target)
        entries.push_back({folder, std::string(target, static_cast<std::size_t>(length))});
    }
  }
  return entries;
}

bool insideSystemFolder(const std::string& path) {
  for (const std::string& folder : SandboxLayout::systemFolders())
    if (path == folder || text::startsWith(path, folder + "/")) return true;
  return false;
}

// Where a file of the system's that the sandbox shows its own of (/etc/resolv.conf,
// /etc/hostname, /etc/machine-id) is read: `path`, or where its links lead (systemd-resolved's
// stub file under /run, which the sandbox does not show and so gets made). Empty when no file can
// be put there, or there is none to stand in for.
std::string placedFile(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return insideSystemFolder(path) ? std::string() : path;
    if (!S_ISLNK(info.st_mode)) return S_ISREG(info.st_mode) ? path : std::string();
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
    std::string next(target, static_cast<std::size_t>(length));
    if (next.front() != '/') next = path.substr(0, path.rfind('/') + 1) + next;
    path = text::standardizedPath(next);
  }
  return {};
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> ownEnvironment() {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string_view::npos) variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return variables;
}

bool executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// 32 random hexadecimal digits, a machine identifier of a command's own.
std::string randomMachineId() {
  unsigned char bytes[16] = {};
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char byte : bytes) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0xf];
  }
  return id;
}

// Every user and group number a running process holds (real, effective, saved or file system's).
std::set<unsigned> processIdentities() {
  std::set<unsigned> ids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return ids;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
    for (std::string line; std::getline(status, line);) {
      if (!text::startsWith(line, "Uid:") && !text::startsWith(line, "Gid:")) continue;
      for (const std::string& word : text::splitWhitespace(line.substr(4)))
        ids.insert(static_cast<unsigned>(std::strtoul(word.c_str(), nullptr, 10)));
    }
  }
  ::closedir(proc);
  return ids;
}

// Whether an account or a group has `id`, as the system's name services say.
bool accountHas(unsigned id) {
  std::vector<char> buffer(16384);
  passwd user {};
  passwd* foundUser = nullptr;
  group named {};
  group* foundGroup = nullptr;
  const bool userNamed = ::getpwuid_r(id, &user, buffer.data(), buffer.size(), &foundUser) != 0 || foundUser != nullptr;
  const bool groupNamed = ::getgrgid_r(id, &named, buffer.data(), buffer.size(), &foundGroup) != 0 || foundGroup != nullptr;
  return userNamed || groupNamed;
}

// Root's sandbox identity, chosen once per process: a number no account, group, subordinate range
// or running process holds.
std::optional<unsigned> freeSandboxUid() {
  const std::string subuid = fileText("/etc/subuid");
  const std::string subgid = fileText("/etc/subgid");
  const std::set<unsigned> running = processIdentities();
  return SandboxLayout::chooseSandboxUid(fileText("/etc/machine-id"), [&](unsigned id) {
    return running.count(id) > 0 || SandboxLayout::inSubordinateRange(subuid, id) ||
           SandboxLayout::inSubordinateRange(subgid, id) || accountHas(id);
  });
}

constexpr std::string_view kProbePrefix = "kestro-sandbox-probe-";

struct Finished {
  int status = -1;  // -1: did not finish in time (killed) or did not start
  std::string output;
  std::string startError;
};

// A short helper program run to its end (at most `seconds`), its output kept (the first 64 KiB).
Finished runBriefly(ChildProcess::Command command, double seconds) {
  Finished finished;
  auto started = ChildProcess::start(command);
  if (auto* error = std::get_if<std::string>(&started)) {
    finished.startError = *error;
    return finished;
  }
  auto& child = std::get<std::unique_ptr<ChildProcess>>(started);
  child->closeStdin();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool ended = false;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    if (!ended) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{child->stdoutFd(), POLLIN, 0};
      ::poll(&readable, 1, static_cast<int>(std::max<std::int64_t>(1, left.count())));
      for (ChildProcess::ReadResult read = child->read(buffer, sizeof buffer);; read = child->read(buffer, sizeof buffer)) {
        if (read.kind == ChildProcess::ReadResult::Kind::data) {
          if (finished.output.size() < 65536) finished.output.append(buffer, read.size);
          continue;
        }
        ended = read.kind != ChildProcess::ReadResult::Kind::wouldBlock;
        break;
      }
    } else {
      ::usleep(1000);
    }
    if (ended && child->hasExited()) {
      finished.status = child->exitStatus().value_or(-1);
      return finished;
    }
  }
  child->killTree();
  return finished;
}

// What `git config` says of the user's name and email, written as the sandbox's .gitconfig;
// asked again only when one of the user's configuration files has changed.
class GitIdentity {
 public:
  std::string config(const std::string& homeDir) {
    if (!executable(git_)) return {};
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string xdgFolder = xdg != nullptr && *xdg != '\0' ? std::string(xdg) : homeDir + "/.config";
    const std::string key = homeDir + "\n" + stamp(homeDir + "/.gitconfig") + "\n" + stamp(xdgFolder + "/git/config");
    std::lock_guard<std::mutex> guard(mutex_);
    if (key == key_) return config_;
    ChildProcess::Command command;
    command.executable = git_;
    command.arguments = {"config", "--global", "--includes", "-z", "--get-regexp", "^user\\.(name|email)$"};
    std::map<std::string, std::string> environment = ownEnvironment();
    environment["HOME"] = homeDir;
    command.environment = std::move(environment);
    const Finished finished = runBriefly(std::move(command), 10);
    key_ = key;
    config_ = finished.status == 0 ? SandboxLayout::gitConfig(finished.output) : std::string();
    return config_;
  }

 private:
  static std::string stamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "-";
    return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) +
           "." + std::to_string(info.st_mtim.tv_nsec);
  }

  const std::string git_ = "/usr/bin/git";
  std::mutex mutex_;
  std::string key_;
  std::string config_;
};

class BubblewrapSandbox final : public Sandbox {
 public:
  explicit BubblewrapSandbox(std::string executable) {
    tools_.bubblewrap = std::move(executable);
    // Installed beside the program, or this build tree's for a program built here (never another
    // tree's: the launcher runs with Kestro's rights, root's included).
    tools_.launcher = ownFilePath(runningProgram(), "libexec/kestro/kestro-sandbox", KESTRO_SANDBOX_LAUNCHER).string();
  }

  std::optional<std::string> unavailableReason(bool network) override {
    std::lock_guard<std::mutex> guard(probeMutex_);
    if (!offline_) {
      if (root_ && !sandboxIdentity())
        offline_ = "no user number between " + std::to_string(SandboxLayout::sandboxUidFirst) + " and " +
                   std::to_string(SandboxLayout::sandboxUidFirst + SandboxLayout::sandboxUidCount - 1) +
                   " is free for the sandbox's own user";
    }
    if (!offline_) {
      findScope();
      // What a Kestro killed while probing left behind.
      fs::removeFoldersOfGoneProcesses("/tmp", kProbePrefix, std::chrono::seconds(60));
      offline_ = probe(false);
    }
    if (*offline_ || !network) return *offline_;
    if (!online_) online_ = probe(true);
    return *online_;
  }

  ChildProcess::Command command(const SandboxRequest& request) override {
    SandboxLayout::Layout layout;
    layout.parent = ::getpid();
    layout.system = systemEntries();
    layout.homeDir = request.homeDir;
    layout.projectDir = request.projectDir;
    layout.readOnly = request.readOnly;
    layout.network = request.network;
    if (request.network) layout.resolvConf = placedFile("/etc/resolv.conf");
    layout.hostnameFile = placedFile("/etc/hostname");
    layout.machineIdFile = placedFile("/etc/machine-id");
    layout.machineId = randomMachineId();
    for (const std::string& file : SandboxLayout::procHidden())
      if (::access(file.c_str(), F_OK) == 0) layout.hiddenProcFiles.push_back(file);
    if (!request.homeDir.empty()) layout.gitConfig = git_.config(request.homeDir);
    if (root_) {
      // Without a free number the launcher is asked for uid 0, which it refuses: never root.
      const unsigned identity = sandboxIdentity().value_or(0);
      layout.identity = identity;
      layout.passwd = SandboxLayout::withSandboxUser(fileText("/etc/passwd"), identity, request.homeDir);
      layout.group = SandboxLayout::withSandboxGroup(fileText("/etc/group"), identity);
    }
    // The environment is the launcher's own, which it hands on: a key given to the command never
    // stands on a command line, where every local user could read it. systemd-run finds the
    // user's manager through the session's variables, which the command does not get.
    std::map<std::string, std::string> environment = request.environment;
    SandboxLayout::Tools tools;
    {
      std::lock_guard<std::mutex> guard(toolsMutex_);
      tools = tools_;
    }
    if (!tools.systemdRun.empty() && tools.userManager)
      for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
        if (const char* value = std::getenv(name); value != nullptr && !environment.count(name)) {
          environment[name] = value;
          layout.launcherVariables.emplace_back(name);
        }
    SandboxLayout::Command command = SandboxLayout::command(layout, request.argv, tools);
    ChildProcess::Command child{std::move(command.executable), std::move(command.arguments), std::move(environment)};
    child.inputs = std::move(command.inputs);
    // The launcher ends the sandbox when the thread that forked it ends.
    child.boundToStartingThread = true;
    return child;
  }

 private:
  // A transient systemd scope caps the sandbox's memory and tasks where the desktop's systemd
  // makes one for this user (the system's manager for root); tried once with `true`.
  void findScope() {
    const std::string systemdRun = "/usr/bin/systemd-run";
    if (!executable(systemdRun)) return;
    const bool root = ::geteuid() == 0;
    ChildProcess::Command command;
    command.executable = systemdRun;
    command.arguments = SandboxLayout::scopeArguments(!root);
    command.arguments.push_back("/bin/true");
    command.mergeStderr = true;
    if (runBriefly(std::move(command), 10).status != 0) return;
    std::lock_guard<std::mutex> guard(toolsMutex_);
    tools_.systemdRun = systemdRun;
    tools_.userManager = !root;
  }

  // Only the programs' paths of `tools_`, which never change, are read here without the lock.
  std::optional<std::string> probe(bool network) {
    std::vector<const std::string*> tools{&tools_.launcher, &tools_.bubblewrap};
    if (network) tools.push_back(&tools_.slirp4netns);
    for (const std::string* tool : tools)
      if (!executable(*tool)) {
        const std::string name = tool->substr(tool->rfind('/') + 1);
        return (name == "bwrap" ? std::string("bubblewrap") : name) + " (" + *tool + ") is not installed";
      }
    // In a project folder of its own, so that a root-run probe shows one as commands get theirs;
    // named after this process, so that the next start can tell it left behind.
    std::string folder = "/tmp/" + fs::nameOfThisProcess(kProbePrefix) + "XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) folder.clear();
    SandboxRequest request;
    request.argv = {"true"};
    request.projectDir = folder;
    request.environment = {{"PATH", "/usr/bin:/bin"}};
    request.network = network;
    ChildProcess::Command command = this->command(request);
    command.mergeStderr = true;
    // A probe that cannot make its namespaces fails at once; one that can ends in milliseconds
    // (with the network, in a few tens of them).
    const Finished finished = runBriefly(std::move(command), 10);
    if (!folder.empty()) ::rmdir(folder.c_str());
    if (!finished.startError.empty()) return "bubblewrap could not start: " + finished.startError;
    if (finished.status < 0) return "bubblewrap did not answer";
    if (finished.status == 0) return std::nullopt;
    const std::string why = text::trimmed(finished.output.substr(0, finished.output.find('\n')));
    if (network) return "the sandbox cannot reach the network here" + (why.empty() ? std::string() : ": " + why);
    return "bubblewrap cannot make its namespaces here" + (why.empty() ? std::string() : ": " + why);
  }

  // Root's command runs as the sandbox's own user (see the launcher's --as), chosen the first time
  // it is needed.
  std::optional<unsigned> sandboxIdentity() {
    std::call_once(identityChosen_, [this] { identity_ = freeSandboxUid(); });
    return identity_;
  }

  SandboxLayout::Tools tools_;
  const bool root_ = ::geteuid() == 0;
  std::once_flag identityChosen_;
  std::optional<unsigned> identity_;
  GitIdentity git_;
  std::mutex probeMutex_;  // held while probing
  std::mutex toolsMutex_;  // the scope is found once commands may already be made
  std::optional<std::optional<std::string>> offline_;
  std::optional<std::optional<std::string>> online_;
};

}  // namespace

std::unique_ptr<Sandbox> makeBubblewrapSandbox(std::string executable) {
  return std::make_unique<BubblewrapSandbox>(std::move(executable));
}

}  // namespace kestro::platform
