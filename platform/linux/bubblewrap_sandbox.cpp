// The sandbox on bubblewrap and slirp4netns: the layout of core/threads/sandbox_layout.h, with the
// system folders and the resolver's configuration looked at on the disk when a command starts.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <mutex>

#include "core/text/text.h"
#include "core/threads/sandbox_layout.h"
#include "platform/sandbox.h"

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

// The file the system's resolver reads its name servers from: /etc/resolv.conf, or where its
// links lead (systemd-resolved's stub file under /run, which the sandbox does not show and so
// gets made). Empty when no file can be put there.
std::string resolverFile() {
  std::string path = "/etc/resolv.conf";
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

class BubblewrapSandbox final : public Sandbox {
 public:
  explicit BubblewrapSandbox(std::string executable) {
    tools_.bubblewrap = std::move(executable);
    // As root the network namespace is made directly; anyone else makes it inside a user
    // namespace of their own.
    tools_.userNamespace = ::geteuid() != 0;
  }

  std::optional<std::string> unavailableReason(bool network) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!offline_) offline_ = probe(false);
    if (*offline_ || !network) return *offline_;
    if (!online_) online_ = probe(true);
    return *online_;
  }

  ChildProcess::Command command(const SandboxRequest& request) override {
    SandboxLayout::Layout layout;
    layout.system = systemEntries();
    layout.homeDir = request.homeDir;
    layout.projectDir = request.projectDir;
    layout.readOnly = request.readOnly;
    layout.network = request.network;
    if (request.network) layout.resolvConf = resolverFile();
    SandboxLayout::Command command = SandboxLayout::command(layout, request.argv, tools_);
    // The environment is the launcher's own, which it hands on: a key given to the command never
    // stands on a command line, where every local user could read it.
    return {std::move(command.executable), std::move(command.arguments), request.environment};
  }

 private:
  std::optional<std::string> probe(bool network) {
    for (const std::string* tool : network ? std::vector<const std::string*>{&tools_.bubblewrap, &tools_.slirp4netns,
                                                                              &tools_.unshare, &tools_.setpriv, &tools_.bash}
                                           : std::vector<const std::string*>{&tools_.bubblewrap})
      if (::access(tool->c_str(), X_OK) != 0) {
        const std::string name = tool->substr(tool->rfind('/') + 1);
        return (name == "bwrap" ? std::string("bubblewrap") : name) + " (" + *tool + ") is not installed";
      }
    SandboxRequest request;
    request.argv = {"true"};
    request.environment = {{"PATH", "/usr/bin:/bin"}};
    request.network = network;
    ChildProcess::Command command = this->command(request);
    command.mergeStderr = true;
    auto started = ChildProcess::start(command);
    if (auto* error = std::get_if<std::string>(&started)) return "bubblewrap could not start: " + *error;
    auto& child = std::get<std::unique_ptr<ChildProcess>>(started);
    child->closeStdin();
    // A probe that cannot make its namespaces fails at once; one that can ends in milliseconds
    // (with the network, in a few tens of them).
    std::string said;
    const auto drain = [&] {
      char buffer[4096];
      for (ChildProcess::ReadResult read = child->read(buffer, sizeof buffer);
           read.kind == ChildProcess::ReadResult::Kind::data; read = child->read(buffer, sizeof buffer))
        if (said.size() < 4096) said.append(buffer, read.size);
    };
    for (int i = 0; i < 1000 && !child->hasExited(); ++i) {
      drain();
      ::usleep(10'000);
    }
    drain();
    if (!child->hasExited()) return "bubblewrap did not answer";
    if (child->exitStatus() == 0) return std::nullopt;
    const std::string why = text::trimmed(said.substr(0, said.find('\n')));
    if (network) return "the sandbox cannot reach the network here" + (why.empty() ? std::string() : ": " + why);
    return "bubblewrap cannot make its namespaces here" + (why.empty() ? std::string() : ": " + why);
  }

  SandboxLayout::Tools tools_;
  std::mutex mutex_;
  std::optional<std::optional<std::string>> offline_;
  std::optional<std::optional<std::string>> online_;
};

}  // namespace

std::unique_ptr<Sandbox> makeBubblewrapSandbox(std::string executable) {
  return std::make_unique<BubblewrapSandbox>(std::move(executable));
}

}  // namespace kestro::platform
