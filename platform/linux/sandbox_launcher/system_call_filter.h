#pragma once
// The system-call filter every sandboxed command runs under (bubblewrap loads it just before the
// command starts; the launcher builds it for each sandbox). It allows, by name, the calls that
// ordinary programs make (files, memory, processes and threads, signals, time, sockets, waiting
// for events), with conditions on those that could give the command a hold beyond its sandbox
// (a set-user-ID or set-group-ID mode, anything but a plain file from mknod, a socket of a family
// or protocol commands do not use, a namespace of its own, another personality, typing into a
// terminal, a parent-death signal other than the SIGKILL that ends it with its sandbox).
// Every other call is refused: the kernel's keyrings, other processes' memory and descriptors,
// mounts, io_uring, the 32-bit socket multiplexer, the kernel interfaces that are the usual ways
// into the kernel itself, and whatever call a later kernel adds.
//
// A call refused for its arguments fails with EPERM, as if the command lacked the privilege; a
// call that is not allowed at all fails with ENOSYS, as on a kernel without it, so that
// libraries fall back to an older call the filter can judge.

#include <string>
#include <string_view>

namespace kestro::SystemCallFilter {

// The filter, as the classic BPF program bubblewrap's --seccomp reads; empty when it could not be
// built, and then why in `failure` when one is given.
std::string program(std::string* failure = nullptr);

// program() as it was when the launcher was built (kestro_system_call_filter_built), which the
// launcher hands to bubblewrap: building it takes longer than starting a sandbox.
std::string_view builtProgram();

}  // namespace kestro::SystemCallFilter
