/*
 * Records each request and wraps its command in env: {"ls", "-l"} in /p becomes /usr/bin/env -C /p
 * -- ls -l.
 */
#include "platform/sim/sim_sandbox.h"

namespace kestro::platform {

ChildProcess::Command SimSandbox::command(const SandboxRequest& request) {
  requests_.push_back(request);
  std::vector<std::string> arguments{"-C", request.projectDir, "--"};
  arguments.insert(arguments.end(), request.argv.begin(), request.argv.end());
  return {"/usr/bin/env", std::move(arguments), request.environment};
}

}  // namespace kestro::platform
