#pragma once
// A sandbox stand-in for tests of the code around sandboxed commands: the command runs
// unconfined, in its project folder with exactly its environment, through /usr/bin/env as the
// real one does. Every request is recorded; the unavailable reason is scriptable.

#include "platform/sandbox.h"

namespace kestro::platform {

class SimSandbox final : public Sandbox {
 public:
  std::optional<std::string> unavailableReason(bool) override { return unavailableReason_; }
  ChildProcess::Command command(const SandboxRequest& request) override;

  void setUnavailableReason(std::optional<std::string> reason) { unavailableReason_ = std::move(reason); }
  const std::vector<SandboxRequest>& requests() const { return requests_; }

 private:
  std::optional<std::string> unavailableReason_;
  std::vector<SandboxRequest> requests_;
};

}  // namespace kestro::platform
