#pragma once
// One function per role: each reads a program of its role as that program reads its arguments,
// and returns what it runs next or why it is refused.

#include <cstddef>
#include <string>
#include <variant>

#include "core/mcp/command_guard/chain.h"

namespace kestro::command_guard {

// A wrapper (env, nice, timeout, xvfb-run, ...): the program after its options, leading operands
// and env's assignments, in the folder it moves it to.
Outcome readWrapper(const Profile& profile, const Frame& frame, Chain& chain);
// A package runner (npx, npm exec, uvx, uv run, pipx run, pnpm dlx, go run, ...) or a runner's
// subcommand: the package or command it runs, each package a name of its registry.
Outcome readPackageRunner(const Profile& profile, const Frame& frame, Chain& chain);
// docker run, podman run: nothing of the host for the container; the words after the image read
// as an unknown program's.
Outcome readContainerRunner(const Profile& profile, const Frame& frame, Chain& chain);
// A known program started as a server (gopls mcp): its options, then its own arguments.
Outcome readServer(const Profile& profile, const Frame& frame, Chain& chain);
// A shell or an interpreter: no inline code or debugger; its script (a distribution's program
// or library script is that program, a runner's own script that runner), module or subcommand.
Outcome readCodeRunner(const Profile& profile, const Frame& frame, Chain& chain);
// busybox: the applet its first operand names.
Outcome readMultiCall(const Profile& profile, const Frame& frame, Chain& chain);
// A program of the user's the guard does not know: handed no command as a string.
Outcome readUnknown(const Frame& frame, Chain& chain);

// Where a wrapper's program stands among its arguments (`args.size()` when it runs none), read
// as the wrapper reads them, and the folder it runs the program in.
struct Wrapped {
  std::size_t program = 0;
  std::string folder;
};
std::variant<Wrapped, Error> readWrapperArguments(const Profile& profile, const Args& args, const std::string& folder,
                                                  const Chain& chain);

Args tail(const Args& args, std::size_t from);

}  // namespace kestro::command_guard
