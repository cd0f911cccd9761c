#pragma once
// A jail for one command: it reads almost everything, writes only its project folder and its own
// /tmp, cannot read the user's credential stores, browser and mail profiles, cannot outlive
// Kestro or leave a process behind when it is killed, and reaches the network only when allowed.
// The command is an argument vector, never a shell string; the sandbox turns it into the child
// process that runs it (ChildProcess), so callers keep their own pipes, time limits and kills.
//
// Linux: bubblewrap. The sim runs the command unconfined (in its folder, with exactly its
// environment) for tests of the code around it.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace kestro::platform {

struct SandboxRequest {
  std::vector<std::string> argv;  // the program, found on the environment's PATH, and its arguments
  std::string projectDir;         // the working folder and the one folder it may write
  std::string homeDir;            // whose credential stores are hidden
  std::map<std::string, std::string> environment;  // the command's whole environment
  bool network = true;
};

class Sandbox {
 public:
  virtual ~Sandbox() = default;
  // Why no command can run sandboxed here, or nothing when one can.
  virtual std::optional<std::string> unavailableReason() = 0;
  // The child process that runs the request inside the sandbox.
  virtual ChildProcess::Command command(const SandboxRequest& request) = 0;
};

// bubblewrap at `executable`; available once a probe run has made its namespaces (asked once).
std::unique_ptr<Sandbox> makeBubblewrapSandbox(std::string executable = "/usr/bin/bwrap");

}  // namespace kestro::platform
