#include "core/mcp/command_guard/folders.h"
#include "core/mcp/command_guard/npm_options.h"
#include "core/mcp/command_guard/packages.h"
#include "core/mcp/command_guard/roles.h"
#include "core/text/text.h"

namespace kestro::command_guard {

namespace {

using Kind = Error::Kind;

// A package a runner is given: a name of its registry, with an optional version.
std::optional<Error> checkPackage(const Profile& runner, const std::string& reference) {
  const bool registry = runner.packages == Packages::npm      ? npmRegistryReference(reference)
                        : runner.packages == Packages::python ? pythonRegistryReference(reference)
                                                              : goModuleReference(reference);
  if (registry) return std::nullopt;
  return Error{Kind::notFromRegistry, reference, Family::packageSource, runner.name};
}

// No package or command is named with a blank: such an operand is a command line for a shell.
bool commandLine(const std::string& operand) { return operand.find_first_of(" \t\n") != std::string::npos; }

// A command a runner looks up by its name: on the search path, as npx and uv find what no package
// provides, and then judged as what it is there.
Frame command(std::string name, Args rest, const std::string& folder) {
  Frame frame{std::move(name), std::move(rest), false, nullptr, folder};
  frame.foundByName = true;
  return frame;
}

// A runner whose first operand is a subcommand: only the subcommands that run a package (or
// node, for yarn) are read on; every other one is refused by name.
Outcome readSubcommand(const Profile& profile, const Frame& frame, const std::string& word, Args rest,
                       const std::string& folder, Chain& chain) {
  const auto sub = profile.subcommandRunners.find(word);
  const Profile* runner = sub == profile.subcommandRunners.end() ? nullptr : profileNamed(sub->second);
  if (runner == nullptr)
    return Error{Kind::commandNotAccepted, word, Family::linkerOrMalformed, profile.name, Effect::notAccepted,
                 profile.acceptedCommands};
  return chain.readWith(*runner, {sub->second, std::move(rest), false, nullptr, folder.empty() ? frame.folder : folder});
}

// What a runner runs once its options are read: its packages are names of its registry; the
// first operand is the package, or (a package named by an option) the command to run; a runner
// given nothing runs a shell on the server's input (npm) or nothing.
Outcome runPackage(const Profile& profile, const Frame& frame, Args operands, const std::vector<std::string>& packages,
                   bool operandIsCommand) {
  for (const std::string& package : packages)
    if (auto error = checkPackage(profile, package)) return *error;
  if (operands.empty()) {
    if (profile.findsProgramsByName) return Error{Kind::noProgram, profile.name};
    return runsNothing();
  }
  const std::string first = operands.front();
  Args rest = tail(operands, 1);
  if (commandLine(first)) return Error{Kind::commandString, first};
  if (operandIsCommand && profile.operandIsCommandWithPackage) {
    if (profile.findsProgramsByName && first.find('/') != std::string::npos)
      return runs({first, std::move(rest), true, nullptr, frame.folder});
    if (profile.packages == Packages::python)
      if (auto error = checkPackage(profile, first)) return *error;
    return runs(command(first, std::move(rest), frame.folder));
  }
  if (auto error = checkPackage(profile, first)) return *error;
  // A runner runs a bare name found among its global programs or the program folders before it
  // fetches a package of that name (npm), or when the package it fetches has no such program (uv).
  Frame package{packageName(first), std::move(rest), false, nullptr, frame.folder};
  package.foundByName = first.find_first_of("@/") == std::string::npos;
  return runs(std::move(package));
}

// uv run: a script (read as python reads it), a program by its path, or a command of the
// project's or of the search path, by its name.
Outcome runProject(const Frame& frame, const Args& operands, Chain& chain) {
  if (operands.empty()) return runsNothing();
  const std::string& first = operands.front();
  if (commandLine(first)) return Error{Kind::commandString, first};
  if (text::endsWith(first, ".py") || text::endsWith(first, ".pyw")) {
    if (!frame.folder.empty()) chain.judgeFrom(frame.folder, operands);
    return chain.readWith(*profileNamed("python"), {"python", operands, false, nullptr, frame.folder});
  }
  if (first.find('/') != std::string::npos)
    return runs({locatedIn(first, frame.folder), tail(operands, 1), true, nullptr, frame.folder});
  return runs(command(first, tail(operands, 1), frame.folder));
}

// go run: a folder or files of the user's own, or a module of its proxy; what follows them is the
// built program's own.
Outcome runGo(const Profile& profile, const Frame& frame, const Args& operands, Chain& chain) {
  if (operands.empty()) return runsNothing();
  std::size_t files = 0;
  while (files < operands.size() && text::endsWith(operands[files], ".go")) ++files;
  const std::size_t named = std::max<std::size_t>(files, 1);
  for (std::size_t i = 0; i < named; ++i) {
    const std::string& target = operands[i];
    const bool path = text::startsWith(target, ".") || text::startsWith(target, "/") || files > 0;
    if (path) {
      const std::string located = locatedIn(target, frame.folder);
      if (inLibraryFolder(text::standardizedPath(located))) return Error{Kind::libraryScript, target};
      if (!usersFolder(located, chain.view()))
        return Error{Kind::notUsersFolder, target, Family::linkerOrMalformed, profile.name};
    } else if (!goModuleReference(target)) {
      return Error{Kind::notFromRegistry, target, Family::packageSource, profile.name, Effect::notAccepted,
                   "one of the toolchain's own packages"};
    }
  }
  Frame built{lastComponent(operands.front()), tail(operands, named), false, nullptr, frame.folder};
  built.unknown = true;
  return runs(std::move(built));
}

// npm and npx, read as nopt reads them (npx after its own first pass): npm's command must be
// exec; npm's options come from its short list; the packages named by --package, or else the
// first operand, are names of the registry; what runs is that package's program, or with
// --package the command named first, which npm finds among its global programs and on the
// search path before the packages' own.
Outcome readNpm(const Profile& profile, const Frame& frame) {
  if (!frame.folder.empty()) return Error{Kind::runnerInFolder, profile.name};
  std::vector<Token> tokens;
  for (const std::string& argument : frame.args) tokens.push_back({argument, argument});
  if (profile.npxArguments) {
    if (const std::optional<std::string> removed = npxFirstPass(tokens))
      return refusalOf(*removed, Effect::notAccepted, &profile);
  }
  const NoptReading reading = readNopt(std::move(tokens));
  Args operands = reading.operands;
  if (profile.subcommands) {
    // npm reads a command by its name, its aliases and any unambiguous abbreviation: among its
    // commands "exe" is exec, and "x" is exec's alias. A refused command is told before a
    // refused option.
    if (operands.empty() && !reading.refused) return Error{Kind::noProgram, profile.name};
    const std::string word = operands.empty() ? std::string() : operands.front();
    if (!operands.empty() && word != "exec" && word != "exe" && word != "x")
      return Error{Kind::commandNotAccepted, word, Family::linkerOrMalformed, profile.name, Effect::notAccepted,
                   profile.acceptedCommands};
    if (!operands.empty()) operands.erase(operands.begin());
  }
  if (reading.refused) return refusalOf(*reading.refused, reading.refusal, &profile);
  std::vector<std::string> packages;
  for (const auto& [key, value] : reading.values)
    if (key == "package") packages.push_back(value);
  return runPackage(profile, frame, std::move(operands), packages, !packages.empty());
}

}  // namespace

Outcome readPackageRunner(const Profile& profile, const Frame& frame, Chain& chain) {
  if (profile.options.convention == Convention::nopt) return readNpm(profile, frame);
  const Args& args = frame.args;
  const Reading reading = readOptions(args, 0, profile.options);
  if (reading.refused) return refusalOf(*reading.refused, reading.refusal, &profile);
  if (auto error = chain.judgeValues(profile, reading, args, frame.folder)) return *error;
  std::string folder;
  std::vector<std::string> packages;
  bool namesCommandPackage = false;  // --from, --package: the operand is a command of it
  for (const OptionValue& given : reading.values) {
    const auto named = [&](const std::vector<std::string>& names) {
      return std::find(names.begin(), names.end(), given.name) != names.end();
    };
    if (named(profile.folderOptions)) folder = locatedIn(given.value, frame.folder);
    if (named(profile.packageOptions)) {
      packages.push_back(given.value);
      namesCommandPackage = true;
    }
    if (named(profile.packageListOptions))
      for (const std::string& package : text::split(given.value, ',')) packages.push_back(package);
  }
  const std::size_t i = reading.operand;
  if (profile.subcommands) {
    if (i >= args.size()) return runsNothing();  // the runner's own help
    return readSubcommand(profile, frame, args[i], tail(args, i + 1), folder, chain);
  }
  if (profile.packages == Packages::go) return runGo(profile, frame, tail(args, i), chain);
  Frame here = frame;
  if (!folder.empty()) here.folder = folder;
  // A runner started in a folder the entry names reads that folder's settings (.npmrc, uv.toml,
  // pip.conf), which can name another registry or index: only uv running the folder's own
  // project, with no package named besides, may start there.
  if (!here.folder.empty() && !(profile.projectRunner && packages.empty()))
    return Error{Kind::runnerInFolder, profile.name};
  if (profile.projectRunner) {
    for (const std::string& package : packages)
      if (auto error = checkPackage(profile, package)) return *error;
    return runProject(here, tail(args, i), chain);
  }
  return runPackage(profile, here, tail(args, i), packages, namesCommandPackage);
}

Outcome readServer(const Profile& profile, const Frame& frame, Chain& chain) {
  const Reading reading = readOptions(frame.args, 0, profile.options);
  if (reading.refused) return refusalOf(*reading.refused, reading.refusal, &profile);
  if (auto error = chain.judgeValues(profile, reading, frame.args, frame.folder)) return *error;
  Frame own{frame.program, tail(frame.args, reading.operand), false, nullptr, frame.folder};
  own.unknown = true;
  return runs(std::move(own));
}

}  // namespace kestro::command_guard
