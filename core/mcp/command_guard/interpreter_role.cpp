#include <set>

#include "core/mcp/command_guard/folders.h"
#include "core/mcp/command_guard/roles.h"
#include "core/text/text.h"

namespace kestro::command_guard {

namespace {

using Kind = Error::Kind;

// The plain inline-code forms every shell and interpreter is checked for among the options
// before its script.
std::optional<std::string> plainCodeArgument(const Args& args, std::size_t end) {
  for (std::size_t i = 0; i < std::min(end, args.size()); ++i) {
    const std::string& argument = args[i];
    if (argument == "-c" || argument == "-e" || argument == "-E" || text::startsWith(argument, "--command") ||
        text::startsWith(argument, "--eval"))
      return argument;
  }
  return std::nullopt;
}

// python's debuggers, run as a module ("python3 -m debugpy --listen 0.0.0.0:5678 srv.py"),
// wherever they are installed.
bool isDebuggerModule(std::string_view module) {
  static const std::set<std::string, std::less<>> debuggers{"pdb",  "bdb",        "debugpy", "pydevd",  "ipdb",    "pudb",
                                                            "remote_pdb", "rpdb", "web_pdb", "trepan3k", "madbg"};
  return debuggers.count(module.substr(0, module.find('.'))) != 0;
}

// Whether python would find a top-level module in the system's library folders: the standard
// library, its compiled modules, and the dist- and site-packages of the system's pythons.
bool isSystemModule(const std::string& top, const FileView& view) {
  if (top.empty()) return true;
  const auto exists = [&](const std::string& path) { return view.identity(path).has_value(); };
  for (const char* root : {"/usr/lib", "/usr/lib64", "/usr/local/lib", "/usr/local/lib64", "/opt/homebrew/lib"}) {
    for (const std::string& entry : view.folderEntries(root)) {
      if (!text::startsWith(entry, "python")) continue;
      const std::string library = std::string(root) + "/" + entry;
      for (const std::string& folder :
           {library, library + "/dist-packages", library + "/site-packages", library + "/lib-dynload"}) {
        if (exists(folder + "/" + top + ".py") || exists(folder + "/" + top)) return true;
        for (const std::string& file : view.folderEntries(folder))
          if (text::startsWith(file, top + ".") && text::endsWith(file, ".so")) return true;
      }
    }
  }
  return false;
}

// A module python is told to run (the arguments after it are the module's): uv, pipx and pip,
// and any module of theirs, are those runners; a debugger is refused, and so is a module of the
// standard library or the system's packages (timeit, cProfile, http.server: stock tools that run
// code they are given, never an MCP server). Without a view of the files, where it comes from
// can't be told: refused.
Outcome readModule(const Reading& reading, const Profile& profile, const Frame& frame, Chain& chain) {
  const auto given = std::find_if(reading.values.begin(), reading.values.end(),
                                  [&](const OptionValue& value) { return value.name == profile.moduleOption; });
  if (given == reading.values.end()) return refusalOf("-" + profile.moduleOption, kInlineCode, nullptr);
  const std::string& module = given->value;
  const std::string top = module.substr(0, module.find('.'));
  static const std::set<std::string, std::less<>> runners{"uv", "pipx", "pip"};
  if (runners.count(top) != 0)
    return chain.readWith(*profileNamed(top), {top, tail(frame.args, reading.operand), false, nullptr, frame.folder});
  if (isDebuggerModule(module)) return refusalOf(frame.args[given->argument], kDebugger, nullptr);
  const FileView& view = chain.view();
  if (!view.identity || !view.folderEntries) return refusalOf(frame.args[given->argument], kInlineCode, nullptr);
  if (isSystemModule(top, view)) return Error{Kind::libraryScript, module};
  return runsNothing();
}

// The script an interpreter or shell runs, judged by where it is written to be and by its real
// file (a relative path from the folder the program runs in): a package runner's own script is
// that runner; a module or tool of the system's library folders is none of the user's; a script
// of the distribution's program folders is that program, read as the guard reads it or refused
// as a system tool.
Outcome readScript(const std::string& located, const std::string& folder, Args rest, Chain& chain) {
  const FileView& view = chain.view();
  const std::string real = view.realPath && !located.empty() ? view.realPath(located) : std::string();
  const Profile* runner = runnerOfScript(real.empty() ? located : real);
  if (runner == nullptr) runner = runnerOfScript(located);
  if (runner) return runs({located, std::move(rest), false, runner, folder});
  const std::string written = text::startsWith(located, "/") ? text::standardizedPath(located) : std::string();
  if (inLibraryFolder(written) || inLibraryFolder(real)) return Error{Kind::libraryScript, located};
  if (!written.empty() || !real.empty()) {
    const std::string path = written.empty() ? real : written;
    if (distributionProgram(path, view)) {
      if (const Profile* profile = chain.profileAt(path))
        return chain.readWith(*profile, {path, std::move(rest), true, nullptr, folder});
      return Error{Kind::systemTool, lastComponent(located)};
    }
  }
  return runsNothing();
}

}  // namespace

Outcome readCodeRunner(const Profile& profile, const Frame& frame, Chain& chain) {
  const Args& args = frame.args;
  const Reading reading = readOptions(args, 0, profile.options);
  // What follows the script is the script's own: only the options before it are the program's.
  if (auto plain = plainCodeArgument(args, reading.refused ? reading.operand + 1 : reading.operand))
    return refusalOf(*plain, kInlineCode, nullptr);
  if (reading.refused) return refusalOf(*reading.refused, reading.refusal, &profile);
  if (auto error = chain.judgeValues(profile, reading, args, frame.folder)) return *error;
  if (!profile.moduleOption.empty() && reading.used.count(profile.moduleOption) != 0)
    return readModule(reading, profile, frame, chain);
  const std::size_t operand = reading.operand;
  if (operand >= args.size()) return runsNothing();
  const std::string& first = args[operand];
  if (profile.programTextOperand) {
    const bool fromFile = std::any_of(profile.programFileOptions.begin(), profile.programFileOptions.end(),
                                      [&](const std::string& name) { return reading.used.count(name) != 0; });
    if (!fromFile) return Error{Kind::programText, first, Family::linkerOrMalformed, lastComponent(frame.program)};
    return runsNothing();  // the operands are the files it reads
  }
  const auto named = [&](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), first) != list.end();
  };
  if (named(profile.refusedSubcommands)) return refusalOf(first, kInlineCode, nullptr);
  if (named(profile.debuggerSubcommands)) return refusalOf(first, kDebugger, nullptr);
  if (const auto sub = profile.subcommandRunners.find(first); sub != profile.subcommandRunners.end()) {
    if (const Profile* runner = profileNamed(sub->second))
      return chain.readWith(*runner, {sub->second, tail(args, operand + 1), false, nullptr, frame.folder});
  }
  std::size_t script = operand;
  if (!profile.runSubcommand.empty() && first == profile.runSubcommand) {
    const Reading run = readOptions(args, operand + 1, profile.options);
    if (run.refused) return refusalOf(*run.refused, run.refusal, &profile);
    if (auto error = chain.judgeValues(profile, run, args, frame.folder)) return *error;
    script = run.operand;
    if (script >= args.size()) return runsNothing();
  }
  return readScript(locatedIn(args[script], frame.folder), frame.folder, tail(args, script + 1), chain);
}

}  // namespace kestro::command_guard
