// The sandbox on bubblewrap: the layout of core/threads/sandbox_layout.h, with the credential
// paths looked at on the disk just before each command starts (a link is followed to what it
// names, so the hidden thing is what the link reaches).

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "core/threads/sandbox_layout.h"
#include "platform/sandbox.h"

namespace kestro::platform {

namespace {

SandboxLayout::DeniedPath inspect(const std::string& path) {
  SandboxLayout::DeniedPath denied{path, SandboxLayout::PathKind::missing};
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return denied;
  if (S_ISLNK(info.st_mode)) {
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) == nullptr) return denied;
    denied.path = real;
    if (::stat(real, &info) != 0) return denied;
  }
  denied.kind = S_ISDIR(info.st_mode) ? SandboxLayout::PathKind::directory : SandboxLayout::PathKind::file;
  return denied;
}

class BubblewrapSandbox final : public Sandbox {
 public:
  explicit BubblewrapSandbox(std::string executable) : executable_(std::move(executable)) {}

  std::optional<std::string> unavailableReason() override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!probed_) {
      probed_ = true;
      reason_ = probe();
    }
    return reason_;
  }

  ChildProcess::Command command(const SandboxRequest& request) override {
    SandboxLayout::Layout layout;
    layout.projectDir = request.projectDir;
    layout.homeDir = request.homeDir;
    layout.network = request.network;
    if (!request.homeDir.empty())
      for (const std::string& relative : SandboxLayout::deniedHomePaths())
        layout.denied.push_back(inspect(request.homeDir + "/" + relative));
    // The environment is bubblewrap's own, which it hands on: a key given to the command never
    // stands on a command line, where every local user could read it.
    return {executable_, SandboxLayout::bubblewrapArguments(layout, request.argv), request.environment};
  }

 private:
  std::optional<std::string> probe() const {
    if (::access(executable_.c_str(), X_OK) != 0) return "bubblewrap (" + executable_ + ") is not installed";
    SandboxRequest request;
    request.argv = {"true"};
    request.projectDir = "/";
    request.environment = {{"PATH", "/usr/bin:/bin"}};
    BubblewrapSandbox self(executable_);
    auto started = ChildProcess::start(self.command(request));
    if (auto* error = std::get_if<std::string>(&started)) return "bubblewrap could not start: " + *error;
    auto& child = std::get<std::unique_ptr<ChildProcess>>(started);
    child->closeStdin();
    child->closeStdout();
    // A probe that cannot make its namespaces fails at once; one that can ends in milliseconds.
    for (int i = 0; i < 500 && !child->hasExited(); ++i) ::usleep(10'000);
    if (!child->hasExited()) return "bubblewrap did not answer";
    if (child->exitStatus() != 0) return "bubblewrap cannot make its namespaces here";
    return std::nullopt;
  }

  std::string executable_;
  std::mutex mutex_;
  bool probed_ = false;
  std::optional<std::string> reason_;
};

}  // namespace

std::unique_ptr<Sandbox> makeBubblewrapSandbox(std::string executable) {
  return std::make_unique<BubblewrapSandbox>(std::move(executable));
}

}  // namespace kestro::platform
