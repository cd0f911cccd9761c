#include "core/mcp/mcp_command_validator.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "core/text/text.h"

namespace kestro {

std::string MCPCommandValidationError::reason() const {
  switch (kind) {
    case Kind::notAbsolute:
      return "command must be an absolute path: '" + text + "'";
    case Kind::notInAllowedRoot:
      return "command not in allowlisted root (system bin or app bundle): '" + text + "'";
    case Kind::shellInterpreterArg:
      return "shell '-c'/'-e' style args are refused for safety: '" + text + "'";
    case Kind::switchesUser:
      return "commands that run as another user are refused for safety: '" + text + "'";
  }
  return text;
}

namespace MCPCommandValidator {

namespace {

using Error = MCPCommandValidationError;

// How a program that runs code given on its command line is inspected.
struct CodeRunner {
  std::string codeLetters;   // a short option holding one of these runs inline code
  std::string valueLetters;  // a short option that takes the rest of its argument as a value
  std::vector<std::string> codeLongOptions;  // prefixes of long options that run inline code
};

const CodeRunner& shellRules() {
  static const CodeRunner rules{"ceE", "", {"--command", "--eval"}};
  return rules;
}

// Interpreters by base name (version suffix removed, lower case).
const CodeRunner* interpreterRules(const std::string& name) {
  static const std::map<std::string, CodeRunner> table = {
      {"python", {"ceE", "mWXQ", {"--command", "--eval"}}},
      {"perl", {"ceE", "IMmlixdDC0", {"--command", "--eval"}}},
      {"ruby", {"ceE", "IrCxFTWKl0", {"--command", "--eval"}}},
      {"node", {"ceEp", "rC", {"--command", "--eval", "--print"}}},
      {"bun", {"ceEp", "r", {"--command", "--eval", "--print"}}},
      {"deno", {"ceE", "", {"--command", "--eval"}}},
      {"php", {"ceErRB", "d", {"--command", "--eval"}}},
      {"osascript", {"ceE", "", {"--command", "--eval"}}},
      {"tclsh", {"ceE", "", {"--command", "--eval"}}},
      {"awk", {"ceE", "Fvf", {"--command", "--eval", "--source"}}},
      {"gawk", {"ceE", "Fvfil", {"--command", "--eval", "--source"}}},
      // Package launchers that run a shell command with -c / --call.
      {"npx", {"c", "", {"--call"}}},
      {"npm", {"c", "", {"--call"}}},
  };
  const auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

const std::set<std::string>& shells() {
  static const std::set<std::string> names{"sh", "bash", "zsh", "dash", "ksh", "fish"};
  return names;
}

const std::set<std::string>& userSwitchers() {
  static const std::set<std::string> names{"sudo", "su", "doas", "pkexec", "runuser"};
  return names;
}

// A wrapper runs the program named by one of its arguments.
struct Wrapper {
  bool skipAssignments = false;       // env: NAME=value arguments come before the program
  int leadingOperands = 0;            // timeout DURATION, flock FILE
  std::set<std::string> valueOptions; // options whose value is the next argument
  bool refusesCommandOption = false;  // flock -c / --command runs a shell command
};

const Wrapper* wrapperRules(const std::string& name) {
  static const std::map<std::string, Wrapper> table = {
      {"env", {true, 0, {}, false}},
      {"nohup", {false, 0, {}, false}},
      {"stdbuf", {false, 0, {}, false}},
      {"setsid", {false, 0, {}, false}},
      {"xargs", {false, 0, {}, false}},
      {"timeout", {false, 1, {"-s", "-k", "--signal", "--kill-after"}, false}},
      {"nice", {false, 0, {"-n", "--adjustment"}, false}},
      {"flock", {false, 1, {"-w", "-E", "--timeout", "--wait", "--conflict-exit-code"}, true}},
  };
  const auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

bool isShortCluster(std::string_view argument) {
  return argument.size() >= 2 && argument[0] == '-' && argument[1] != '-';
}

// The text after the last "/", a trailing "/" ignored.
std::string lastComponent(std::string_view command) {
  while (command.size() > 1 && command.back() == '/') command.remove_suffix(1);
  const auto slash = command.rfind('/');
  return std::string(slash == std::string_view::npos ? command : command.substr(slash + 1));
}

// "python3.12" -> "python", "/bin/SH" -> "sh": lower case without a trailing version.
std::string baseName(std::string_view name) {
  std::string lowered = text::asciiLower(name);
  std::size_t end = lowered.size();
  while (end > 0 && std::string_view("0123456789.-_").find(lowered[end - 1]) != std::string_view::npos) --end;
  if (end == 0) return lowered;
  lowered.resize(end);
  return lowered;
}

// The inline-code argument among `args`, if any.
std::optional<std::string> inlineCodeArgument(const std::vector<std::string>& args, const CodeRunner& rules) {
  for (const std::string& argument : args) {
    if (argument == "-c" || argument == "-e" || argument == "-E") return argument;
    for (const std::string& prefix : rules.codeLongOptions) {
      if (text::startsWith(argument, prefix)) return argument;
    }
    if (!isShortCluster(argument)) continue;
    for (std::size_t i = 1; i < argument.size(); ++i) {
      const char letter = argument[i];
      if (rules.codeLetters.find(letter) != std::string::npos) return argument;
      if (rules.valueLetters.find(letter) != std::string::npos) break;
    }
  }
  return std::nullopt;
}

// awk without -f takes its first operand as the program text.
std::optional<std::string> awkProgramArgument(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (argument == "--") return i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt;
    if (text::startsWith(argument, "-f") || text::startsWith(argument, "--file") ||
        text::startsWith(argument, "--exec")) {
      return std::nullopt;
    }
    if (argument == "-v" || argument == "-F" || argument == "-i" || argument == "-l") {
      ++i;  // the option's value
      continue;
    }
    if (!argument.empty() && argument[0] == '-' && argument != "-") continue;
    return argument;
  }
  return std::nullopt;
}

std::string asFolder(std::string_view root) {
  std::string folder(root);
  if (!text::endsWith(folder, "/")) folder += '/';
  return folder;
}

std::optional<Error> validateWrapped(const Wrapper& wrapper,
                                     const std::vector<std::string>& args, std::string_view bundleRoot,
                                     const std::vector<std::string>& extraAllowedRoots) {
  for (const std::string& argument : args) {
    if (argument == "-S" || text::startsWith(argument, "--split-string") ||
        (isShortCluster(argument) && argument.find('S') != std::string::npos)) {
      return Error{Error::Kind::shellInterpreterArg, "-S"};
    }
  }
  if (args.empty()) return std::nullopt;
  int operandsToSkip = wrapper.leadingOperands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (!argument.empty() && argument[0] == '-') {
      if (wrapper.refusesCommandOption &&
          (text::startsWith(argument, "--command") || (isShortCluster(argument) && argument.find('c') != std::string::npos))) {
        return Error{Error::Kind::shellInterpreterArg, argument};
      }
      if (wrapper.valueOptions.count(argument) != 0) ++i;
      continue;
    }
    if (wrapper.skipAssignments && argument.find('=') != std::string::npos) continue;
    if (operandsToSkip > 0) {
      --operandsToSkip;
      continue;
    }
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    return validate(argument, rest, bundleRoot, extraAllowedRoots);
  }
  return std::nullopt;
}

}  // namespace

const std::vector<std::string>& systemRoots() {
  static const std::vector<std::string> roots{"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/", "/usr/local/",
                                              "/opt/homebrew/"};
  return roots;
}

std::optional<MCPCommandValidationError> validate(std::string_view command, const std::vector<std::string>& args,
                                                  std::string_view bundleRoot,
                                                  const std::vector<std::string>& extraAllowedRoots) {
  const std::string commandText(command);
  if (!text::startsWith(command, "/")) return Error{Error::Kind::notAbsolute, commandText};

  std::vector<std::string> roots = systemRoots();
  if (!bundleRoot.empty()) roots.push_back(asFolder(bundleRoot));
  for (const std::string& root : extraAllowedRoots) {
    if (!root.empty()) roots.push_back(asFolder(root));
  }
  const bool inRoot = std::any_of(roots.begin(), roots.end(),
                                  [&](const std::string& root) { return text::startsWith(command, root); });
  if (!inRoot || text::contains(command, "/../") || text::endsWith(command, "/..")) {
    return Error{Error::Kind::notInAllowedRoot, commandText};
  }

  const std::string name = baseName(lastComponent(command));
  if (userSwitchers().count(name) != 0) return Error{Error::Kind::switchesUser, commandText};
  if (const Wrapper* wrapper = wrapperRules(name)) {
    return validateWrapped(*wrapper, args, bundleRoot, extraAllowedRoots);
  }
  const CodeRunner* rules = shells().count(name) != 0 ? &shellRules() : interpreterRules(name);
  if (rules == nullptr) return std::nullopt;
  if (std::optional<std::string> argument = inlineCodeArgument(args, *rules)) {
    return Error{Error::Kind::shellInterpreterArg, *argument};
  }
  if (name == "awk" || name == "gawk") {
    if (std::optional<std::string> program = awkProgramArgument(args)) {
      return Error{Error::Kind::shellInterpreterArg, *program};
    }
  }
  if (name == "deno") {
    const auto subcommand = std::find_if(args.begin(), args.end(),
                                         [](const std::string& a) { return a.empty() || a[0] != '-'; });
    if (subcommand != args.end() && *subcommand == "eval") return Error{Error::Kind::shellInterpreterArg, "eval"};
  }
  return std::nullopt;
}

std::optional<std::string> rejectedEnvKey(const std::optional<MCPStringMap>& env) {
  if (!env) return std::nullopt;
  static const std::set<std::string> codeLoaders{"NODE_OPTIONS", "PYTHONSTARTUP", "PERL5OPT", "BASH_ENV", "RUBYOPT"};
  for (const auto& [key, value] : *env) {
    std::string upper = key;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const bool control = std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (key.empty() || control || key.find('=') != std::string::npos || text::startsWith(upper, "DYLD_") ||
        text::startsWith(upper, "LD_") || codeLoaders.count(upper) != 0 || value.find('\0') != std::string::npos) {
      return key;
    }
  }
  return std::nullopt;
}

std::string rejectedEnvKeyReason(std::string_view key) {
  return "environment variable '" + std::string(key) + "' is not allowed (dynamic-linker override or malformed)";
}

}  // namespace MCPCommandValidator

}  // namespace kestro
