#pragma once
// The system-call filter every sandboxed command runs under (bubblewrap loads it just before the
// command starts; the launcher builds it for each sandbox). It refuses what a command never needs
// and what would give it a hold beyond its sandbox: setting a set-user-ID or set-group-ID bit,
// the kernel's keyrings, other processes' memory, mounts and namespaces, and the kernel
// interfaces that are the usual ways into the kernel itself. Everything else is allowed.
//
// A refused call fails with EPERM, as if the command lacked the privilege; calls whose arguments
// the filter cannot see (they lie behind a pointer) fail with ENOSYS instead, so that libraries
// fall back to the older call, which it can judge.

#include <optional>
#include <string>

namespace kestro::SystemCallFilter {

// Writes the filter, as the classic BPF program bubblewrap's --seccomp reads, to `fd` (at its
// current offset). Nothing, or why it could not be built.
std::optional<std::string> write(int fd);

// The same program as bytes; empty when it could not be built.
std::string program();

}  // namespace kestro::SystemCallFilter
