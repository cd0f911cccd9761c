#pragma once
// Decides whether a local MCP server's program may be started: it must be an absolute path below
// an allowed root, must not climb out of it with "..", must not be a shell, interpreter or
// launcher handed inline code, and must not run as another user. Wrapper programs (env, nohup,
// stdbuf, setsid, xargs, timeout, nice, flock) are looked through: the program they run is
// validated in turn. A separate check refuses environment variables that override the dynamic
// linker, inject code into interpreters, or are malformed.
//
// Pure functions of their arguments: nothing touches the file system, resolves links or checks
// that the program exists. Program names are compared case-insensitively and without a trailing
// version ("python3.12" is python, "/bin/SH" is sh).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/mcp_server_config.h"

namespace kestro {

struct MCPCommandValidationError {
  enum class Kind : std::uint8_t {
    notAbsolute,          // text: the command
    notInAllowedRoot,     // text: the command
    shellInterpreterArg,  // text: the refused argument
    switchesUser,         // text: the command (sudo, su, ...)
  };
  Kind kind = Kind::notAbsolute;
  std::string text;

  // The server's unavailable reason, e.g. "command must be an absolute path: 'npx'".
  std::string reason() const;
  friend bool operator==(const MCPCommandValidationError&, const MCPCommandValidationError&) = default;
};

namespace MCPCommandValidator {

// "/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/", "/usr/local/", "/opt/homebrew/".
const std::vector<std::string>& systemRoots();

// None when the command may run with these arguments. `bundleRoot` may be empty; it and every
// extra root count as folders whether or not they end in "/".
std::optional<MCPCommandValidationError> validate(std::string_view command, const std::vector<std::string>& args,
                                                  std::string_view bundleRoot,
                                                  const std::vector<std::string>& extraAllowedRoots);

// A refused key of the environment, as written; none for an absent or acceptable environment.
// Refused: empty keys, keys holding "=" or a control character, keys beginning with "LD_" or
// "DYLD_", keys that make interpreters load code (NODE_OPTIONS, PYTHONSTARTUP, PERL5OPT,
// BASH_ENV, RUBYOPT), letter case ignored, and any key whose value holds a NUL.
std::optional<std::string> rejectedEnvKey(const std::optional<MCPStringMap>& env);

// "environment variable 'K' is not allowed (dynamic-linker override or malformed)".
std::string rejectedEnvKeyReason(std::string_view key);

}  // namespace MCPCommandValidator

}  // namespace kestro
