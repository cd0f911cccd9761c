#pragma once
// The table of programs the guard reads: one row each, with its role, the convention its options
// follow, the options it may be given, each refused option with what it does, and what its role
// needs to know. A program of the distribution's own that has no row is a system tool, not a
// server. The rows are in wrappers.cpp, runners.cpp, interpreters.cpp and containers.cpp.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/command_guard/options.h"

namespace kestro::command_guard {

using MCPCommandValidator::FileView;

enum class Role : std::uint8_t {
  wrapper,          // runs the program named by its first operand (after `leadingOperands`)
  packageRunner,    // runs a package of its registry named by its first operand, or a subcommand that does
  containerRunner,  // docker run, podman run: runs an image of its registry
  server,           // a known program started as a server (gopls mcp): what follows its options is its own
  multiCall,        // busybox: the first operand names the applet
  shell,
  interpreter,
  launcher,         // bwrap, unshare, chroot: refused outright
  switchesUser,     // sudo, su: refused outright
};

// How a value rule judges an option's value.
enum class ValueCheck : std::uint8_t {
  refuses,      // `refuses(value)` says when, and the rule's refusal what it does
  program,      // a program's path, held to the allowed places like the command
  envFile,      // an env file, whose keys are judged like the environment's
  usersFolder,  // a folder of the user's own (a project uv installs as it is)
};

struct ValueRule {
  std::string option;
  ValueCheck check = ValueCheck::refuses;
  Refusal refusal = kInlineCode;
  bool (*refuses)(std::string_view value, const FileView& view) = nullptr;
};

inline ValueRule refusesValue(std::string option, Refusal refusal, bool (*refuses)(std::string_view, const FileView&)) {
  return {std::move(option), ValueCheck::refuses, refusal, refuses};
}
inline ValueRule programValue(std::string option) { return {std::move(option), ValueCheck::program}; }
inline ValueRule envFileValue(std::string option) { return {std::move(option), ValueCheck::envFile}; }
inline ValueRule usersFolderValue(std::string option) { return {std::move(option), ValueCheck::usersFolder}; }

// How a runner's packages are named: npm's (npm-package-arg), Python's (PEP 508, uv's
// "name@version") or Go's (a module path).
enum class Packages : std::uint8_t { npm, python, go };

struct Profile {
  std::string name;  // as a reason tells it ("npx", "pnpm dlx")
  Role role = Role::interpreter;
  Options options = Options();
  std::vector<ValueRule> valueRules = {};
  // Wrappers: operands before the program (timeout's duration, flock's file, chrt's priority);
  // flock's operand is a file it creates when it is missing; env's NAME=value operands; the
  // options naming the folder the program runs in (env -C, uv --directory).
  int leadingOperands = 0;
  bool lockFile = false;
  bool takesAssignments = false;
  std::vector<std::string> folderOptions = {};
  // Shells and interpreters: deno's and bun's "run", tsx's "watch" before the script; awk's
  // program text, unless one of `programFileOptions` names its file; subcommands that run code
  // or a debugger; python's -m, whose value is a module to run.
  std::string runSubcommand = {};
  bool programTextOperand = false;
  std::vector<std::string> programFileOptions = {};
  std::vector<std::string> refusedSubcommands = {};
  std::vector<std::string> debuggerSubcommands = {};
  std::string moduleOption = {};
  // Subcommands and the row that reads what follows them (npm exec -> npx, uv run -> uv run). A
  // row with `subcommands` accepts no other, and its reason says which it does accept.
  std::map<std::string, std::string> subcommandRunners = {};
  bool subcommands = false;
  std::string acceptedCommands = "only the commands that run a package of the registry are";
  // Package runners: how packages are named, the options whose values are packages (a list
  // split at commas for uv's --with), whether a package or command written as a bare name is
  // found among the program folders as npm finds it, whether the first operand is a command of
  // the package an option names, npx's own first pass, and uv run's project.
  Packages packages = Packages::npm;
  std::vector<std::string> packageOptions = {};
  std::vector<std::string> packageListOptions = {};
  bool findsProgramsByName = false;
  bool operandIsCommandWithPackage = false;
  bool npxArguments = false;
  bool projectRunner = false;
};

const std::vector<Profile>& wrapperRows();
const std::vector<Profile>& runnerRows();
const std::vector<Profile>& interpreterRows();
const std::vector<Profile>& containerRows();

// The row of a name ("npx", "pnpm dlx"); none for a program the guard does not read.
const Profile* profileNamed(const std::string& name);

// The text after the last "/", a trailing "/" ignored.
std::string lastComponent(std::string_view command);

// The name the guard knows a program by: lower case, Debian's alternative names mapped, and a
// listed name followed by a version or platform suffix taken for that name ("python3.12" ->
// "python", "/bin/SH" -> "sh", "nodejs" -> "node", "perl5.36-x86_64-linux-gnu" -> "perl"). A name
// the guard does not list comes back lower-cased.
std::string canonicalName(std::string_view path);

// The row of a program by its names: its real file's when that is known (a busybox link keeps the
// name it was called by, which picks the applet), else the name written.
const Profile* profileByName(const std::string& program, const FileView& view);

// "@scope/pkg@1.2.3" -> "pkg"; "node@20" -> "node"; "mcp-server-fetch==1.0" -> "mcp-server-fetch".
std::string packageName(std::string_view reference);

// The package runner whose own script this is, by its file's name
// ("/usr/lib/node_modules/npm/bin/npx-cli.js" is npx); none for any other script.
const Profile* runnerOfScript(std::string_view script);

}  // namespace kestro::command_guard
