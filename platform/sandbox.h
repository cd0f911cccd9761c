#pragma once
// A jail for one command: it sees the system's programs, libraries and configuration read-only
// (with a host name and machine identifier of its own), an empty home folder of its own (holding
// only git's name and email of the user; writable, bounded and gone with the run, as its own /tmp
// is), its project folder read-write, and nothing else of the user's (no home, no session bus,
// keyring, X server or sound server); it starts in an empty session keyring, under a system-call
// filter (no set-user-ID or set-group-ID bits, keyrings, tracing, mounts or namespaces); it has no
// privilege over the host, whoever runs Kestro (root's command runs as a user number of its own,
// which no account, subordinate range or other process holds and which reaches nothing of the
// sandbox from outside); it cannot outlive its run or leave a process behind, whichever of Kestro,
// the launcher and bubblewrap is killed, nor make processes without bound, and it always has a
// network of its own: none, or, when allowed, a way out to the outside world that does not reach
// this machine's loopback services. The command is an argument vector, never a shell string; the
// sandbox turns it into the child process that runs it (ChildProcess), so callers keep their own
// pipes, time limits and kills.
//
// Linux: bubblewrap, started by its launcher (platform/linux/sandbox_launcher, which also builds
// the filter), with slirp4netns for the network (core/threads/sandbox_layout.h). The sim runs the
// command unconfined (in its folder, with exactly its environment) for tests of the code around
// it.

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
  std::string homeDir;            // shown empty
  // Files or folders of hidden places the command needs, shown read-only at their own path.
  std::vector<std::string> readOnly;
  std::map<std::string, std::string> environment;  // the command's whole environment
  bool network = true;
};

class Sandbox {
 public:
  virtual ~Sandbox() = default;
  // Why no command (with the network, when `network`) can run sandboxed here, or nothing when
  // one can.
  virtual std::optional<std::string> unavailableReason(bool network) = 0;
  // The child process that runs the request inside the sandbox.
  virtual ChildProcess::Command command(const SandboxRequest& request) = 0;
};

// bubblewrap at `executable`; available once a probe run has made its namespaces (in a project
// folder of its own; those a killed Kestro left behind are removed first), and with the network
// once a probe run has reached the network through slirp4netns (each asked once).
std::unique_ptr<Sandbox> makeBubblewrapSandbox(std::string executable = "/usr/bin/bwrap");

}  // namespace kestro::platform
