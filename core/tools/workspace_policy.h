#pragma once
// The fence around the agent's private coding workspace: how a project name becomes a folder,
// how a relative path is confined to the project folder, which programs a build command may
// start and how its command line is read, and the limits of what the workspace tools show.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestro {

namespace WorkspacePolicy {

constexpr std::size_t maxSlugLength = 64;
constexpr std::int64_t defaultExecTimeoutSeconds = 60;
constexpr std::int64_t maxExecTimeoutSeconds = 300;
constexpr std::size_t outputCharacterBudget = 12000;
constexpr std::size_t maxListingEntries = 200;

// The programs a command may start, compared exactly ("/usr/bin/git" and "Node" are not in it).
const std::set<std::string>& allowedBinaries();

// Why a command was refused.
struct CommandRejection {
  enum class Kind { shellOperator, binaryNotAllowed, empty, unbalancedQuote };
  Kind kind = Kind::empty;
  std::string value;  // shellOperator: the character; binaryNotAllowed: the program as written

  static CommandRejection shellOperator(std::string character) {
    return {Kind::shellOperator, std::move(character)};
  }
  static CommandRejection binaryNotAllowed(std::string name) {
    return {Kind::binaryNotAllowed, std::move(name)};
  }
  static CommandRejection emptyCommand() { return {Kind::empty, {}}; }
  static CommandRejection unbalancedQuote() { return {Kind::unbalancedQuote, {}}; }

  // The text returned to the model.
  std::string message() const;

  friend bool operator==(const CommandRejection&, const CommandRejection&) = default;
};

// The argument list (the program first) or the refusal.
using ParsedCommand = std::variant<std::vector<std::string>, CommandRejection>;

// Lower-case ASCII letters, digits and "_" kept; every run of anything else becomes one "-"
// (none at the start or the end); at most 64 characters. Absent when nothing usable remains.
std::optional<std::string> projectSlug(std::string_view name);

// The absolute, lexically standardised path inside the project folder; absent for an empty,
// absolute or "~" path, one holding NUL, CR or LF, or one that climbs out of the project.
// Symbolic links are not resolved here: the workspace manager refuses links along the way.
std::optional<std::string> resolveJailed(std::string_view relativePath,
                                         std::string_view projectRoot);

// One program and its arguments: no shell, no metacharacters anywhere (even inside quotes),
// single or double quotes group, no escapes.
ParsedCommand parseCommand(std::string_view command);

// The time limit in whole seconds: 60 when absent or unreadable, else clamped to 1...300.
std::int64_t clampTimeout(std::optional<std::string_view> timeoutSeconds);

}  // namespace WorkspacePolicy

}  // namespace kestro
