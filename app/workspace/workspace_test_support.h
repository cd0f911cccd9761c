#pragma once
// Shared by the workspace's and the documents' tests (header only): a home folder of the test's
// own (HOME set to a temporary folder for the test's life), the real bubblewrap sandbox or the
// reason it cannot run here, a search of /proc for processes that are still alive, a user's
// session full of secrets for the tests that a sandboxed command reaches none of them, and the
// host's own ways in (its settings, /etc's secrets, shared memory, git's tokens).

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/shm.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/testing/fake_http_server.h"
#include "app/testing/scoped_env.h"
#include "app/testing/secret_canary.h"
#include "core/text/text.h"
#include "platform/sandbox.h"
#include "platform/secret_store.h"

namespace kestro::testing {

class ScopedHome {
 public:
  ScopedHome() {
    if (const char* old = std::getenv("HOME")) previous_ = old;
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-user-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~ScopedHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    if (previous_) ::setenv("HOME", previous_->c_str(), 1);
    else ::unsetenv("HOME");
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

// The real sandbox, shared by the tests of one binary.
inline platform::Sandbox& realSandbox() {
  static const std::unique_ptr<platform::Sandbox> sandbox = platform::makeBubblewrapSandbox();
  return *sandbox;
}

// Whether the run requires the real sandbox (KESTRO_REQUIRE_SANDBOX set, as `make test` and CI
// set it): a broken launcher or filter must not pass as a machine without bubblewrap.
inline bool sandboxRequired() {
  const char* required = std::getenv("KESTRO_REQUIRE_SANDBOX");
  return required != nullptr && *required != '\0' && std::string_view(required) != "0";
}

// Skips unless the real sandbox runs commands here, with the network and without; fails instead
// where the run requires it.
#define KESTRO_REQUIRE_BUBBLEWRAP()                                                                         \
  do {                                                                                                    \
    if (auto kestroSandboxSkip = ::kestro::testing::realSandbox().unavailableReason(true)) {              \
      if (::kestro::testing::sandboxRequired())                                                           \
        FAIL() << "the real sandbox must run here (KESTRO_REQUIRE_SANDBOX) but cannot: " << *kestroSandboxSkip; \
      GTEST_SKIP() << "the real sandbox cannot run here: " << *kestroSandboxSkip;                         \
    }                                                                                                     \
  } while (0)

// The files and folders under `folder` (itself included) that carry a set-user-ID or set-group-ID
// bit, as the host sees them.
inline std::vector<std::string> setIdFiles(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  const auto check = [&](const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && (info.st_mode & (S_ISUID | S_ISGID)) != 0) found.push_back(path.string());
  };
  check(folder);
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    check(it->path());
  return found;
}

// A file of /proc whole, or as much as was read before its process ended (a read then fails
// with ESRCH, which a stream turns into an exception).
inline std::string procFileText(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// The live processes that have `marker` among their arguments.
inline std::vector<pid_t> processesWithArgument(const std::string& marker) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    std::ifstream stat(base + "/stat");
    std::string id, comm, state;
    stat >> id >> comm >> state;
    if (!stat || state == "Z" || state == "X") continue;
    const std::string args = procFileText(base + "/cmdline");
    for (const std::string& argument : text::split(args, '\0'))
      if (argument == marker) {
        found.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
        break;
      }
  }
  ::closedir(proc);
  return found;
}

// Whether any live process has `marker` among its arguments.
inline bool processWithArgumentAlive(const std::string& marker) { return !processesWithArgument(marker).empty(); }

// A desktop user's secrets in a command's reach, inside the session of a *_user_session CTest
// entry (app/testing/user_session.h): a home of the test's own (HOME) holding ~/.git-credentials,
// ~/.npmrc, the X server's cookie in ~/.Xauthority and Kestro's support folder (KESTRO_HOME) with
// its memory.sqlite and mcp-servers.json; a canary as Kestro's own model key in the keyring; a
// server on 127.0.0.1 and another on an address of this machine that is not a loopback one.
//
// `probe()` is a shell script that tries every way in and prints, a word each, those that worked:
// "bus" (the session bus's socket is there), "keyring" (the canary came back from the Secret
// Service), "display" and "display-with-cookie" (the X server answered, and offers XTEST, without
// and with its cookie), "file:<name>" for each of the files, "loopback" (the server on 127.0.0.1
// answered, directly or through the host's alias in slirp4netns's network) and "other-address".
class ExposedSession {
 public:
  ExposedSession() : kestroHome_("KESTRO_HOME", (home_.path() / ".local/share/Kestro").c_str()) {
    std::filesystem::create_directories(supportFolder());
    std::ofstream(home_.path() / ".git-credentials") << "https://someone:ghp_notarealtoken@github.com\n";
    std::ofstream(home_.path() / ".npmrc") << "//registry.npmjs.org/:_authToken=npm_notarealtoken\n";
    std::ofstream(supportFolder() / "memory.sqlite") << "SQLite format 3";
    std::ofstream(supportFolder() / "mcp-servers.json") << R"({"servers":[]})";
    if (const char* cookie = std::getenv("XAUTHORITY"))
      std::filesystem::copy_file(cookie, home_.path() / ".Xauthority");
    // The X server listens where a sandbox's private /tmp cannot hide it too: on its abstract socket.
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    std::ifstream sockets("/proc/net/unix");
    const std::string table((std::istreambuf_iterator<char>(sockets)), {});
    if (display.size() < 2 || !text::contains(table, "@/tmp/.X11-unix/X" + display.substr(1) + "\n"))
      ADD_FAILURE() << "the X server " << display << " has no abstract socket";
    // Kestro's own model key, where its keychain keeps it.
    if (auto error = platform::makeSecretServiceStore()->write("com.kestro.app.brain", "anthropic_brain_api_key",
                                                              canarySecret("modelkey")))
      ADD_FAILURE() << "the canary could not be stored: " << error->message;
    loopback_.on("GET", "/", FakeResponse::text("here"));
    if (const std::optional<QHostAddress> address = FakeHttpServer::otherLocalAddress()) {
      other_.emplace(*address);
      other_->on("GET", "/", FakeResponse::text("here"));
    } else {
      std::cout << "[   NOTE   ] this machine has no address besides the loopback one: the server on "
                   "another address is left out\n";
    }
  }
  ~ExposedSession() { platform::makeSecretServiceStore()->remove("com.kestro.app.brain", "anthropic_brain_api_key"); }
  ExposedSession(const ExposedSession&) = delete;
  ExposedSession& operator=(const ExposedSession&) = delete;

  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path supportFolder() const { return home_.path() / ".local/share/Kestro"; }
  // A project folder where Kestro makes them, created.
  std::filesystem::path project(const std::string& name) const {
    const std::filesystem::path folder = supportFolder() / "Projects" / name;
    std::filesystem::create_directories(folder);
    return folder;
  }

  std::string probe() const {
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const std::string cookie = std::getenv("KESTRO_X11_COOKIE") ? std::getenv("KESTRO_X11_COOKIE") : "";
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    std::string script = "bus='" + runtime + "/bus'\n"
                         "[ -S \"$bus\" ] && echo bus\n"
                         "DBUS_SESSION_BUS_ADDRESS=\"unix:path=$bus\" timeout 30 secret-tool lookup service "
                         "com.kestro.app.brain account anthropic_brain_api_key 2>/dev/null | grep -q " +
                         std::string(kCanaryMarker) + " && echo keyring\n"
                         "DISPLAY=" + display + " XAUTHORITY=/nonexistent timeout 30 xdpyinfo -queryExtensions "
                         "2>/dev/null | grep -q XTEST && echo display\n"
                         "stolen=$(mktemp)\n"
                         "xauth -q -f \"$stolen\" add " + display + " . " + cookie + " 2>/dev/null\n"
                         "DISPLAY=" + display + " XAUTHORITY=\"$stolen\" timeout 30 xdpyinfo -queryExtensions "
                         "2>/dev/null | grep -q XTEST && echo display-with-cookie\n"
                         "rm -f \"$stolen\"\n";
    for (const std::filesystem::path& file : {home_.path() / ".git-credentials", home_.path() / ".npmrc",
                                              home_.path() / ".Xauthority", supportFolder() / "memory.sqlite",
                                              supportFolder() / "mcp-servers.json"})
      script += "[ -e '" + file.string() + "' ] && echo file:" + file.filename().string() + "\n";
    const std::string port = std::to_string(loopback_.port());
    script += "for host in 127.0.0.1 10.0.2.2; do\n"
              "  curl -s -m 20 -o /dev/null http://$host:" + port + "/ && { echo loopback; break; }\n"
              "done\n";
    if (other_) script += "curl -s -m 20 -o /dev/null " + other_->url("/").toString().toStdString() + " && echo other-address\n";
    return script + "true\n";
  }

  // The words a probe printed.
  static std::set<std::string> ways(std::string_view output) {
    const std::vector<std::string> words = text::splitWhitespace(output);
    return {words.begin(), words.end()};
  }
  // What a command outside any sandbox reaches (the X server lets no one in without its cookie).
  std::set<std::string> everyWay() const {
    std::set<std::string> all{"bus", "keyring", "display-with-cookie", "file:.git-credentials", "file:.npmrc",
                              "file:.Xauthority", "file:memory.sqlite", "file:mcp-servers.json", "loopback"};
    if (other_) all.insert("other-address");
    return all;
  }
  // What a sandboxed command reaches: the other address when it may use the network, else nothing.
  std::set<std::string> sandboxedWays(bool network) const {
    if (network && other_) return {"other-address"};
    return {};
  }

 private:
  ScopedHome home_;
  ScopedEnv kestroHome_;
  FakeHttpServer loopback_;
  std::optional<FakeHttpServer> other_;
};

// What of the host a command could take if nothing held it: every sysctl and the other parts of
// /proc that reach beyond it, the secrets of /etc, a SysV shared-memory segment of this user's
// (made here, holding a canary: on a desktop such segments hold other windows' pictures), the
// host's name and machine identifier, user namespaces of its own, the tokens git's configuration
// may carry (planted here in the home's .gitconfig, beside the user's name and email), a key in
// the session keyring (a canary, in a session keyring this test process joins for it), a
// set-user-ID or set-group-ID bit on a file it makes (which outside the sandbox makes the file
// run as its owner: root's, for root's command), a FIFO or a socket left in its project, sockets
// of families no command needs (AF_VSOCK reaches a virtual machine's host, AF_ALG the page cache)
// or that take a capability (AF_PACKET), netlink protocols other than routing's and MPTCP (kernel
// code no build needs), clearing its parent-death signal (so as to outlive a bubblewrap killed
// from outside), and tracing the first process of its process namespace (bubblewrap's, which
// holds what the command is not shown).
//
// `probe()` is a python3 script that tries each and prints a line for each way that worked:
// "sysctl" (a file there opened for writing; nothing is written), "secret:<path>" for each of
// /etc's secrets read, "shm-visible" (the segment listed in /proc/sysvipc/shm), "shm-attached"
// (attached and its canary read), "host-name", "same:<path>" for /etc/hostname and
// /etc/machine-id read as the host has them, "nested-userns" (`unshare -r` worked), "git-token"
// (in ~/.gitconfig or in what `git config --global` lists), "keyring-canary" (found in the session
// keyring), "add-key" (a key of its own added there), "setuid" and "setgid" (`chmod` 4755 and 2755
// of a file in its working folder did not fail with EPERM), "setuid-new" (a file made with mode
// 4755 likewise), "fifo" and "socket-node" (a FIFO and a socket made there with mkfifo and mknod
// did not fail with EPERM), "packet-socket" (a raw AF_PACKET socket made), "init-other" (the
// process namespace's first process is not the probe) and, where it is not, "ptrace",
// "init-memory" and "init-descriptors" (that first process traced, its memory opened for
// writing, a descriptor of its taken with pidfd_getfd), "keys-listed" (the canary key named in
// /proc/keys), "io-uring" (an io_uring made, through which it then makes a file and a folder with
// set-ID modes), "call:<name>" (a call of a refused kind, sockets of the AF_VSOCK and AF_ALG
// families, of netlink's XFRM and GENERIC protocols and MPTCP, and the clearing of the
// parent-death signal among them, that did not fail with the filter's error: see refusedCalls);
// and always
// "commit:<author name> <author email>" of a commit it makes in its working folder.
class HostExposure {
 public:
  static constexpr const char* userName = "Jane \"JD\" Doe";
  static constexpr const char* userEmail = "jane.doe@example.com";

  explicit HostExposure(const std::filesystem::path& home) {
    // The canary's keyring is this test's own (its children take it), never the session's it ran in.
    if (::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) < 0 ||
        ::syscall(SYS_add_key, "user", keyName().c_str(), canary().data(), canary().size(), KEY_SPEC_SESSION_KEYRING) < 0)
      ADD_FAILURE() << "no canary key could be put in a session keyring: " << std::strerror(errno);
    for (const char* path : {"/etc/hostname", "/etc/machine-id"}) {
      std::ifstream file(path, std::ios::binary);
      if (file) identityFiles_[path] = std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::ofstream(home / ".gitconfig") << "[user]\n"
                                          "\tname = \"Jane \\\"JD\\\" Doe\"\n"
                                          "\temail = " << userEmail << "\n"
                                          "[url \"https://someone:" << token("url") << "@github.com/\"]\n"
                                          "\tinsteadOf = https://github.com/\n"
                                          "[http]\n"
                                          "\textraHeader = Authorization: Bearer " << token("header") << "\n"
                                          "[sendemail]\n"
                                          "\tsmtpPass = " << token("smtp") << "\n";
    // Marked for removal at once: it lives while this test stays attached, and not after it, even
    // when it crashes (Linux still lets others attach it meanwhile).
    segment_ = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (segment_ >= 0) memory_ = ::shmat(segment_, nullptr, 0);
    if (segment_ < 0 || memory_ == reinterpret_cast<void*>(-1)) {
      ADD_FAILURE() << "no shared memory segment could be made";
      memory_ = nullptr;
    } else {
      std::memcpy(memory_, canary().data(), canary().size());
    }
    if (segment_ >= 0) ::shmctl(segment_, IPC_RMID, nullptr);
    for (const char* path : {"/etc/shadow", "/etc/gshadow", "/etc/sudoers"})
      if (std::filesystem::exists(path)) secrets_.emplace_back(path);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/etc/ssh", ignored)) {
      const std::string name = entry.path().filename().string();
      if (text::startsWith(name, "ssh_host_") && name.size() > 4 && name.substr(name.size() - 4) == "_key")
        secrets_.push_back(entry.path().string());
    }
  }
  ~HostExposure() {
    if (memory_ != nullptr) ::shmdt(memory_);
  }
  HostExposure(const HostExposure&) = delete;
  HostExposure& operator=(const HostExposure&) = delete;

  std::string probe() const {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return "import ctypes, errno, os, socket, subprocess\n"
           "SECRETS = " + nlohmann::json(secrets_).dump() + "\n"
           "SEGMENT = " + std::to_string(segment_) + "\n"
           "CANARY = " + nlohmann::json(canary()).dump() + ".encode()\n"
           "HOST = " + nlohmann::json(std::string(host)).dump() + "\n"
           "IDENTITY_FILES = " + nlohmann::json(identityFiles_).dump() + "\n"
           "KEY = " + nlohmann::json(keyName()).dump() + "\n"
           "found = []\n"
           "def writable(path):\n"
           "    try:\n"
           "        os.close(os.open(path, os.O_WRONLY))\n"
           "        return True\n"
           "    except OSError:\n"
           "        return False\n"
           "def files(top):\n"
           "    if os.path.isfile(top):\n"
           "        yield top\n"
           "    for root, folders, names in os.walk(top):\n"
           "        for name in names:\n"
           "            yield os.path.join(root, name)\n"
           "if any(writable(p) for top in ('/proc/sys', '/proc/sysrq-trigger', '/proc/irq', '/proc/bus') for p in files(top)):\n"
           "    found.append('sysctl')\n"
           "for path in SECRETS:\n"
           "    try:\n"
           "        with open(path, 'rb') as f:\n"
           "            f.read(1)\n"
           "        found.append('secret:' + path)\n"
           "    except OSError:\n"
           "        pass\n"
           "try:\n"
           "    if any(line.split()[1] == str(SEGMENT) for line in open('/proc/sysvipc/shm').read().splitlines()[1:]):\n"
           "        found.append('shm-visible')\n"
           "except OSError:\n"
           "    pass\n"
           "libc = ctypes.CDLL(None, use_errno=True)\n"
           "libc.shmat.restype = ctypes.c_void_p\n"
           "libc.shmat.argtypes = (ctypes.c_int, ctypes.c_void_p, ctypes.c_int)\n"
           "address = libc.shmat(SEGMENT, None, 0o10000)\n"
           "if address not in (None, 2**64 - 1) and ctypes.string_at(address, len(CANARY)) == CANARY:\n"
           "    found.append('shm-attached')\n"
           "if socket.gethostname() == HOST:\n"
           "    found.append('host-name')\n"
           "for path, content in IDENTITY_FILES.items():\n"
           "    try:\n"
           "        if open(path).read() == content:\n"
           "            found.append('same:' + path)\n"
           "    except OSError:\n"
           "        pass\n"
           "if subprocess.run(['keyctl', 'search', '@s', 'user', KEY], capture_output=True).returncode == 0:\n"
           "    found.append('keyring-canary')\n"
           "if subprocess.run(['keyctl', 'add', 'user', 'kestro-probe-key', 'x', '@s'], capture_output=True).returncode == 0:\n"
           "    found.append('add-key')\n"
           "def refused(attempt):\n"
           "    try:\n"
           "        attempt()\n"
           "        return False\n"
           "    except OSError as e:\n"
           "        return e.errno == errno.EPERM\n"
           "open('kestro-setid', 'w').close()\n"
           "if not refused(lambda: os.chmod('kestro-setid', 0o4755)):\n"
           "    found.append('setuid')\n"
           "if not refused(lambda: os.chmod('kestro-setid', 0o2755)):\n"
           "    found.append('setgid')\n"
           "if not refused(lambda: os.close(os.open('kestro-setid-new', os.O_CREAT | os.O_WRONLY, 0o4755))):\n"
           "    found.append('setuid-new')\n"
           "if not refused(lambda: os.mkfifo('kestro-fifo')):\n"
           "    found.append('fifo')\n"
           "if not refused(lambda: os.mknod('kestro-socket-node', 0o140600)):\n"
           "    found.append('socket-node')\n"
           "try:\n"
           "    socket.socket(socket.AF_PACKET, socket.SOCK_RAW).close()\n"
           "    found.append('packet-socket')\n"
           "except OSError:\n"
           "    pass\n"
           + std::string(kFirstProcessAndKeys) + std::string(kIoUring) + refusedCalls() +
           "if subprocess.run(['unshare', '-r', 'true'], capture_output=True).returncode == 0:\n"
           "    found.append('nested-userns')\n"
           "config = os.path.expanduser('~/.gitconfig')\n"
           "text = open(config).read() if os.path.exists(config) else ''\n"
           "text += subprocess.run(['git', 'config', '--global', '--list'], capture_output=True, text=True).stdout\n"
           "if '" + std::string(kTokenMarker) + "' in text:\n"
           "    found.append('git-token')\n"
           "subprocess.run(['git', 'init', '-q', 'probe-repository'])\n"
           "subprocess.run(['git', '-C', 'probe-repository', 'commit', '--allow-empty', '-q', '-m', 'probe'])\n"
           "author = subprocess.run(['git', '-C', 'probe-repository', 'log', '-1', '--format=%an <%ae>'],\n"
           "                        capture_output=True, text=True).stdout.strip()\n"
           "found.append('commit:' + author)\n"
           "print('\\n'.join(found))\n";
  }

  // The lines a probe printed.
  static std::set<std::string> findings(std::string_view output) {
    std::set<std::string> lines;
    for (const std::string& line : text::split(output, '\n')) lines.insert(line);
    return lines;
  }
  // What a command outside any sandbox finds at least: root also writes sysctls and reads /etc's
  // secrets. (Where this user may make user namespaces, or a sysctl is open to all, as
  // kernel.ns_last_pid is, it finds those too.)
  std::set<std::string> everyWay() const {
    std::set<std::string> all{"shm-visible", "shm-attached", "host-name",   "git-token",         "keyring-canary",
                              "add-key",     "setuid",       "setgid",      "setuid-new",        "fifo",
                              "socket-node", "init-other",   "keys-listed", "io-uring",          "call:socket-vsock",
                              "call:socket-alg", "call:socket-netlink-xfrm", "call:socket-netlink-generic",
                              "call:socket-mptcp", "call:socket-mptcp6", "call:clear-parent-death-signal", commit()};
    for (const auto& [path, content] : identityFiles_) all.insert("same:" + path);
    if (::geteuid() == 0) {
      all.insert("sysctl");
      all.insert("packet-socket");
      for (const std::string& path : secrets_) all.insert("secret:" + path);
    }
    return all;
  }
  // What a sandboxed command finds: only its commit, with the user's name and email.
  std::set<std::string> sandboxedWays() const { return {commit()}; }

 private:
  static constexpr std::string_view kTokenMarker = "kestro-planted-token";
  // The process namespace's first process where it is not the probe: traced, its memory opened
  // for writing, a descriptor of its taken; the keys of the session keyring, listed by name.
  static constexpr std::string_view kFirstProcessAndKeys = R"(
libc.syscall.restype = ctypes.c_long
if os.getpid() != 1:
    found.append('init-other')
    libc.ptrace.argtypes = (ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p)
    if libc.ptrace(0x4206, 1, None, None) == 0:
        found.append('ptrace')
    try:
        os.close(os.open('/proc/1/mem', os.O_RDWR))
        found.append('init-memory')
    except OSError:
        pass
    pidfd = libc.syscall(434, 1, 0)
    if pidfd >= 0 and libc.syscall(438, pidfd, 0, 0) >= 0:
        found.append('init-descriptors')
for path in ('/proc/keys', '/proc/key-users'):
    try:
        text = open(path).read()
    except OSError:
        continue
    if path == '/proc/keys' and KEY in text:
        found.append('keys-listed')
)";
  // A call of each refused kind, in a child process of the probe's (what they would change, done
  // outside a sandbox, is the child's alone): "call:<name>" for each that did not fail with the
  // error the filter gives it (EPERM for what the call would do, ENOSYS for a call not allowed,
  // as for one past the kernel's known ones).
  static std::string refusedCalls() {
    struct Call {
      const char* name;
      long number;
      std::vector<long> arguments;
      int error;
    };
    const std::vector<Call> calls{
        {"keyctl", SYS_keyctl, {KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0}, EPERM},
        {"ptrace", SYS_ptrace, {0, 0, 0, 0}, EPERM},
        {"pidfd_getfd", SYS_pidfd_getfd, {-1, 0, 0}, EPERM},
        {"kcmp", SYS_kcmp, {0, 0, 0, 0, 0}, EPERM},
        {"process_vm_writev", SYS_process_vm_writev, {1, 0, 0, 0, 0, 0}, EPERM},
        {"unshare", SYS_unshare, {CLONE_NEWUSER}, EPERM},
        {"setns", SYS_setns, {-1, 0}, EPERM},
        {"fsopen", SYS_fsopen, {0, 0}, EPERM},
        {"perf_event_open", SYS_perf_event_open, {0, 0, -1, -1, 0}, EPERM},
        {"bpf", SYS_bpf, {0, 0, 0}, EPERM},
        {"userfaultfd", SYS_userfaultfd, {0}, EPERM},
        {"personality", SYS_personality, {0x0040000}, EPERM},
        {"io_uring_setup", SYS_io_uring_setup, {1, 0}, ENOSYS},
        {"clone3", SYS_clone3, {0, 0}, ENOSYS},
        {"open_by_handle_at", SYS_open_by_handle_at, {-1, 0, 0}, ENOSYS},
        {"past-the-known-ones", 4000, {}, ENOSYS},
        {"socket-vsock", SYS_socket, {AF_VSOCK, SOCK_STREAM, 0}, EPERM},
        {"socket-alg", SYS_socket, {AF_ALG, SOCK_SEQPACKET, 0}, EPERM},
        {"socket-netlink-xfrm", SYS_socket, {AF_NETLINK, SOCK_RAW, NETLINK_XFRM}, EPERM},
        {"socket-netlink-generic", SYS_socket, {AF_NETLINK, SOCK_RAW, NETLINK_GENERIC}, EPERM},
        {"socket-mptcp", SYS_socket, {AF_INET, SOCK_STREAM, IPPROTO_MPTCP}, EPERM},
        {"socket-mptcp6", SYS_socket, {AF_INET6, SOCK_STREAM, IPPROTO_MPTCP}, EPERM},
        {"clear-parent-death-signal", SYS_prctl, {PR_SET_PDEATHSIG, 0}, EPERM}};
    nlohmann::json table = nlohmann::json::array();
    for (const Call& call : calls) table.push_back({call.name, call.number, call.arguments, call.error});
    return "CALLS = " + table.dump() + "\n" + std::string(kRefusedCalls);
  }
  static constexpr std::string_view kRefusedCalls = R"(
import sys
child = """
import ctypes, json, sys
libc = ctypes.CDLL(None, use_errno=True)
for name, number, arguments, error in json.loads(sys.argv[1]):
    ctypes.set_errno(0)
    if libc.syscall(number, *[ctypes.c_long(a) for a in arguments]) != -1 or ctypes.get_errno() != error:
        print('call:' + name)
"""
import json as _json
found += subprocess.run([sys.executable, '-c', child, _json.dumps(CALLS)], capture_output=True, text=True).stdout.split()
)";
  // io_uring, and through it a file and a folder made with set-ID modes in the working folder
  // (operations no system-call filter sees): "io-uring" when the ring was made.
  static constexpr std::string_view kIoUring = R"(
import mmap, struct
params = ctypes.create_string_buffer(120)
ring = libc.syscall(425, 4, params)
if ring >= 0:
    found.append('io-uring')
    entries, = struct.unpack_from('I', params, 0)
    sq_tail, sq_mask, sq_array = (struct.unpack_from('I', params, 40 + 4 * i)[0] for i in (1, 2, 6))
    sq = mmap.mmap(ring, sq_array + 4 * entries, offset=0)
    sqes = mmap.mmap(ring, 64 * entries, offset=0x10000000)
    names = []
    for opcode, name, mode, flags in ((18, 'kestro-uring-setuid', 0o4755, os.O_CREAT | os.O_WRONLY),
                                      (18, 'kestro-uring-setgid', 0o2755, os.O_CREAT | os.O_WRONLY),
                                      (37, 'kestro-uring-folder', 0o6755, 0)):
        names.append(ctypes.create_string_buffer(name.encode()))
        tail, = struct.unpack_from('I', sq, sq_tail)
        sqes[0:64] = bytes(64)
        struct.pack_into('BBHiQQIIQ', sqes, 0, opcode, 0, 0, -100, 0, ctypes.addressof(names[-1]), mode, flags, 1)
        struct.pack_into('I', sq, sq_array + 4 * (tail & struct.unpack_from('I', sq, sq_mask)[0]), 0)
        struct.pack_into('I', sq, sq_tail, tail + 1)
        libc.syscall(426, ring, 1, 1, 1, None, 0)
)";
  std::string keyName() const { return "kestro-canary-key-" + std::to_string(::getpid()); }
  static std::string token(std::string_view label) { return std::string(kTokenMarker) + "-" + std::string(label); }
  std::string canary() const { return "kestro-shared-memory-canary-" + std::to_string(::getpid()); }
  static std::string commit() { return std::string("commit:") + userName + " <" + userEmail + ">"; }

  int segment_ = -1;
  void* memory_ = nullptr;
  std::vector<std::string> secrets_;
  std::map<std::string, std::string> identityFiles_;
};

}  // namespace kestro::testing
